#pragma once
// Helpers that several kinds of the core node library share: the sixteen standard texture outputs
// from one colour, dotted paths in XML documents, hidden nodes of preset kinds, the reference
// chain text and the progress receiver of referenced scene reads.
#include <cstdint>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/color/OiioAdaptor.h"
#include "didod_sdk/graph/TextureSlots.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/fs/FileStamp.h"

class TiXmlNode;

namespace hv::didod_sdk {

// One scene file of a chain of files that refer to each other.
struct ReferencedFile {
    bool exists = false;     // the path names an existing regular file
    hv::fs::FileStamp stamp; // its stamp when the record was made
    hv::String path;         // canonical when the file exists, else normalised
    hv::String name;         // the file name with its extension
};

// The file names (with extensions) of the records' paths joined by " -> ".
hv::String referenceChainText(const hv::ds::Vector<ReferencedFile>& chain);

// Answers the standard output of the texture block that the context asks for from the colour;
// false, with nothing written, for a null context or result or an output that is none of them.
bool evalTextureOutput(const EvalCtx* ctx, void* result, const TextureNodeInfo& info, hv::math::Rgbad color);

// Converts (r, g, b) in place through the processor, in single precision; nothing without one.
void applyColorProcessor(const oiio::ColorProcessorHandle& processor, double* rgb);

// The node reached from root by the path's dot-separated parts (empty parts skipped), each the
// first child of that value; null when a part matches no child. An empty path answers root.
TiXmlNode* findXmlElementByPath(TiXmlNode* root, const hv::String& path);

// The scene's node of that name whatever its type, else a new node of the type under that name.
Node findOrCreateNode(Scene& scene, const hv::String& name, const hv::String& type);

// Progress of a referenced scene read, on the log's progress line; the message is data, never a
// format.
class RefProgress : public SceneProgress {
public:
    void progress(const hv::String& message, double fraction) override;
};

} // namespace hv::didod_sdk
