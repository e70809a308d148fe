// The `spd` kind: a spectral power distribution for emitters on `outSpectrum`, from a text file
// named by a path node ("path"), the `data` text ("data") or a luminaire preset of that name.
// Its colour outputs answer the fixed (1, 1, 0, 1).
#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/spectral/LuminairePresets.h"
#include "didod_nodes/spectral/SpdFile.h"
#include "didod_nodes/spectral/SpectralSources.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/log/Log.h"

using namespace hv::didod_sdk;
using namespace hv::didod_nodes;

namespace {

constexpr hv::math::Rgbad kSpdColor {1.0, 1.0, 0.0, 1.0};

struct SpdNodeInfo {
    auto slots() { return std::tie(texture, type, path, data, outSpectrum); }
    TextureNodeInfo texture;
    NodeInputSlot<hv::String> type {"type"};
    NodeInputSlot<INode*> path {"path"};
    NodeInputSlot<hv::String> data {"data"};
    NodeOutputSlot outSpectrum {"outSpectrum"};
    SpectralPairs spectrum;
    hv::String unit {"radiance"};
};

bool loadFile(const Node& node, SpdNodeInfo& info)
{
    const Node pathNode(info.path.eval(nullptr));
    const hv::Path path = pathNode.isTypeOf("path") ? hv::Path(pathNode.asPath(), true) : hv::Path();
    hv::String text;
    if (readSpectralDataFile(path, text) && readSpdFile(text, info.spectrum, info.unit)) return true;
    info.spectrum.release();
    info.unit = hv::String("radiance");
    if (path.isFile())
        hv::logWarning("%s: failed to load SPD file: '%s'.", node.id().buf(), path.file(false).buf());
    return false;
}

bool loadData(const Node& node, SpdNodeInfo& info)
{
    const hv::String text = info.data.eval(nullptr).trim(true, true);
    if (readSpdFile(text, info.spectrum, info.unit)) return true;
    if (!text.isEmpty()) hv::logWarning("%s: failed to load SPD data.", node.id().buf());
    return false;
}

} // namespace

DIDOD_NODE_INIT_FREE(spd, SpdNodeInfo)

DIDOD_NODE_EXPORT bool spdPrep(INode* inode, void* block)
{
    SpdNodeInfo* info = prepNodeInfo<SpdNodeInfo>(inode, block);
    if (!info) return false;
    info->spectrum.release();
    info->unit = hv::String("radiance");
    const Node node(inode);
    const hv::String source = info->type.eval(nullptr);
    if (source == "path" && loadFile(node, *info)) return true;
    if (source == "data" && loadData(node, *info)) return true;
    info->spectrum = spdPresetData(source);
    info->unit = spdPresetUnit(source);
    return true;
}

DIDOD_NODE_EXPORT bool spdEval(EvalCtx* ctx, void* result)
{
    const SpdNodeInfo* info = evalNodeInfo<SpdNodeInfo>(ctx);
    if (!info) return false;
    if (info->outSpectrum.requested(*ctx)) {
        if (!result) return false;
        writePairsView(result, info->spectrum);
        return true;
    }
    return evalTextureOutput(ctx, result, info->texture, kSpdColor);
}
