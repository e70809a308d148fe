#pragma once
// The eighteen built-in compute shaders, compiled to SPIR-V at build time and embedded
// compressed; each is inflated on first request and kept for the life of the process.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hv::didod {

enum class BuiltinComputeShader : uint32_t {
    AddSamplesBasic,
    AddSamplesProductionCas,
    AddSamplesProductionAtomic,
    DownsampleWeighted,
    ClampRgb,
    ToneMapRegion,
    ToneMapMergedWeighted,
    ToneMapMergedAverage,
    ToneMapLuminance,
    ToneMapSubpixels,
    ToneMapMergedFull,
    ReconstructBSpline,
    ClearBuffer,
    RemoveOutliers,
    DualIlluminances,
    GiniMeasure,
    ErrorCam16Ucs,
    ErrorOkLab,
};
constexpr uint32_t kBuiltinComputeShaderCount = 18;

// SPIR-V code: the words and their byte count (empty when the embedded stream is damaged).
struct ShaderCode {
    std::vector<uint32_t> words;
    size_t byteSize() const { return words.size() * sizeof(uint32_t); }
};

const ShaderCode& getComputeShaderCode(BuiltinComputeShader shader);

// The two stages of the developer raster preview, embedded the same way.
enum class BuiltinRasterShader : uint32_t { Vertex, Fragment };
const ShaderCode& getRasterShaderCode(BuiltinRasterShader shader);

} // namespace hv::didod
