#pragma once
// The file-texture family's data block: the 3-D texture part, the file texture's slots, the state
// of the loaded image and the image itself (shared through the image cache, or read by the image
// library when the shared loader cannot take the file). The bump, normal and displacement maps
// begin their blocks with it (MapNodes.h).
#include <cstdint>

#include <OpenImageIO/imagebuf.h>

#include "didod/core/texture/TextureImage.h"
#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/KeptExamination.h"
#include "didod_sdk/color/OiioAdaptor.h"
#include "didod_sdk/graph/TextureSlots.h"
#include "hv_core/fs/Path.h"

namespace hv::didod_nodes {

// What the last Prep found of the image and the inputs that shape it.
struct FileTextureState {
    bool loaded = false;            // an image is in `image` or `fallbackImage`
    hv::Path path;                  // the resolved image path
    hv::String colorSpace {"auto"}; // the colour-space request
    bool colorSpaceAuto = true;     // the request is "auto" (any case)
    hv::String colorSpaceUsed {"auto"};
    hv::String sceneColorSpace; // the scene settings' colour space
    hv::String filter {"none"};
    int32_t filterMode = 0; // 0 nearest, 1 bilinear, 2 bicubic
    bool invert = false;
    bool imageNeeded = false; // the block is reused, or an output that needs the image is connected
    bool borderConnected = false;
    bool hasAlpha = false;
    int64_t alphaChannel = -1;
    hv::String orientation {"useExif"};
    int32_t exifOrientation = 1; // 1 to 8
    bool varied = false;         // |variation| >= 1e-12
    bool strictAlpha = false;

    // The values above; the colour-space request is kept when asked.
    void reset(bool borderConnected, bool varied, bool keepColorSpace, const hv::String& sceneColorSpace);
    // Both paths have one canonical form, agree on naming an existing file and on its stamp.
    bool sameFile(const FileTextureState& other) const;
};

// The image path text of the last Prep, built from the node's dir, file and ext, and the
// examination of the file it named.
struct ExaminedImagePath {
    hv::String dir, file, ext; // the parts the text was built from
    hv::String text;           // the node's path for those parts
    KeptExamination examination;

    // The node's path text from its evaluated dir, file and ext (null when one could not be
    // read), built again only when a part differs from the kept ones.
    hv::String textOf(hv::didod_sdk::interfaces::INode* node, const hv::String* parts);
};

struct FileTextureNodeInfo {
    FileTextureNodeInfo();
    ~FileTextureNodeInfo();
    FileTextureNodeInfo(const FileTextureNodeInfo&) = delete;
    FileTextureNodeInfo& operator=(const FileTextureNodeInfo&) = delete;

    // The state reset, the fallback image emptied and the processor of a node without an image:
    // from the requested colour space, else the scene's, else none.
    void resetImage(
        bool borderConnected, bool varied, bool keepColorSpace, const hv::String& sceneColorSpace);

    hv::didod_sdk::Texture3dNodeInfo texture3d;
    hv::didod_sdk::NodeInputSlot<bool> invert {"invert"};
    hv::didod_sdk::NodeInputSlot<hv::String> colorSpace {"colorSpace"};
    hv::didod_sdk::NodeInputSlot<hv::String> interpolation {"interpolation"};
    hv::didod_sdk::NodeInputSlot<hv::String> orientation {"orientation"};
    hv::didod_sdk::NodeInputSlot<double> variation {"variation"};
    hv::didod_sdk::NodeInputSlot<bool> strictAlpha {"strictAlpha"};
    hv::didod_sdk::NodeInputSlot<hv::math::Rgbad> borderColor {"borderColor"};
    hv::didod_sdk::NodeInputSlot<hv::String> dir {"dir"};
    hv::didod_sdk::NodeInputSlot<hv::String> file {"file"};
    hv::didod_sdk::NodeInputSlot<hv::String> ext {"ext"};
    hv::didod_sdk::NodeOutputSlot outVector {"outVector"};
    hv::didod_sdk::NodeOutputSlot outVectorInv {"outVectorInv"};
    hv::didod_sdk::NodeOutputSlot outRes {"outRes"};
    hv::didod_sdk::NodeOutputSlot outAspect {"outAspect"};
    hv::didod_sdk::NodeOutputSlot outDir {"outDir"};
    hv::didod_sdk::NodeOutputSlot outFile {"outFile"};
    hv::didod_sdk::NodeOutputSlot outExt {"outExt"};
    hv::didod_sdk::NodeOutputSlot outPath {"outPath"};
    hv::didod_sdk::NodeOutputSlot outColorSpace {"outColorSpace"};
    bool reused = false; // Init found the block already made (always so for the map kinds)
    FileTextureState state;
    ExaminedImagePath examined;
    OIIO::ImageBuf fallbackImage; // the image library's read when the shared loader failed
    OIIO::ImageSpec spec;         // the description of the last image read
    int32_t loadStatus = 0;
    hv::didod::TextureImage* image = nullptr; // one reference to the shared image
    hv::didod_sdk::oiio::ColorProcessorHandle toLinear;
};

// The processor from the colour space to "linear"; none for "linear" itself or an empty name.
hv::didod_sdk::oiio::ColorProcessorHandle toLinearFrom(const hv::String& space);

// Context flag bits that a file texture honours.
constexpr uint32_t kRawEvalBit = 4;  // no conversion to linear
constexpr uint32_t kDataEvalBit = 2; // conversion only for an explicitly chosen colour space

// The colour (r, g, b) varied per instance by the amount v in [-1, 1] and the instance's draw x
// in [0, 1): hue turned, value moved towards 1 (v > 0) or 0 (v < 0) in proportion to the
// greyness. Alpha is not varied.
void varyColour(double* rgb, double v, double x);

} // namespace hv::didod_nodes

// The file texture's callbacks, also chained to by the map kinds.
DIDOD_NODE_EXPORT bool fileTextureInit(hv::didod_sdk::interfaces::INode* node, void** data);
DIDOD_NODE_EXPORT bool fileTexturePrep(hv::didod_sdk::interfaces::INode* node, void* data);
DIDOD_NODE_EXPORT bool fileTextureEval(hv::didod_sdk::EvalCtx* ctx, void* result);
DIDOD_NODE_EXPORT bool fileTextureFree(hv::didod_sdk::interfaces::INode* node, void** data);
