// The `spectrum` kind: (wavelength, value) points passed on unchanged on `outPoints`, and their
// colour (through CIE XYZ to linear sRGB, unclamped) on the standard texture outputs.
#include "didod/core/spectral/ColorMatching.h"
#include "didod/core/spectral/Spectrum.h"
#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/spectral/SpectralSources.h"
#include "didod_sdk/api/Handles.h"

using namespace hv::didod_sdk;
using namespace hv::didod_nodes;

namespace {

struct SpectrumNodeInfo {
    auto slots() { return std::tie(texture, points, data, outPoints); }
    TextureNodeInfo texture;
    NodeInputSlot<hv::BufRef> points {"points"};
    NodeInputSlot<hv::String> data {"data"};
    NodeOutputSlot outPoints {"outPoints"};
    SpectralPairs pairs;
    hv::math::Rgbad color {0.5, 0.5, 0.5, 1.0};
};

// The colour of the points: their XYZ integral, scaled per axis and taken to linear sRGB, in
// single precision.
hv::math::Rgbad spectrumColor(const SpectralPairs& pairs)
{
    hv::ds::Vector<float> wavelengths, values;
    for (unsigned long i = 0; i < pairs.size; ++i) {
        wavelengths.push_back(float(pairs.data[i].c[0]));
        values.push_back(float(pairs.data[i].c[1]));
    }
    hv::didod::TabulatedCurve curve;
    curve.fromArrays(values.data, wavelengths.data, uint32_t(pairs.size));
    const hv::didod::float3 xyz = hv::didod::curveToXyz(curve);
    const float x = 0.47523528f * xyz.x, y = 0.5f * xyz.y, z = 0.54441434f * xyz.z;
    const float r = 3.2404542f * x - 1.5371385f * y - 0.4985314f * z;
    const float g = -0.969266f * x + 1.8760108f * y + 0.041556f * z;
    const float b = 0.0556434f * x - 0.2040259f * y + 1.0572252f * z;
    return {double(r), double(g), double(b), 1.0};
}

} // namespace

DIDOD_NODE_INIT_FREE(spectrum, SpectrumNodeInfo)

DIDOD_NODE_EXPORT bool spectrumPrep(INode* inode, void* block)
{
    SpectrumNodeInfo* info = prepNodeInfo<SpectrumNodeInfo>(inode, block);
    if (!info) return false;
    info->pairs.release();
    info->color = {0.5, 0.5, 0.5, 1.0};
    // Read again through the handle, so that a connection delivers its output's buffer.
    const Node node(inode);
    appendPairs(node.input(hv::String("points")).asBuffer(true, nullptr), info->pairs);
    node.input(hv::String("data")).asString(true, nullptr); // read, without effect
    if (info->pairs.size > 0) info->color = spectrumColor(info->pairs);
    return true;
}

DIDOD_NODE_EXPORT bool spectrumEval(EvalCtx* ctx, void* result)
{
    const SpectrumNodeInfo* info = evalNodeInfo<SpectrumNodeInfo>(ctx);
    if (!info) return false;
    if (info->outPoints.requested(*ctx)) {
        if (!result) return false;
        writePairsView(result, info->pairs);
        return true;
    }
    return evalTextureOutput(ctx, result, info->texture, info->color);
}
