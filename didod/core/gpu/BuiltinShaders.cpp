// The shader code table over the embedded SPIR-V streams.
#include "didod/core/gpu/BuiltinShaders.h"

#include <cstring>
#include <string>

#include "hv_core/base/Embedded.h"

#define DIDOD_SHADERS(X)                                                                                     \
    X(AddSamplesBasic)                                                                                       \
    X(AddSamplesProductionCas)                                                                               \
    X(AddSamplesProductionAtomic)                                                                            \
    X(DownsampleWeighted)                                                                                    \
    X(ClampRgb)                                                                                              \
    X(ToneMapRegion)                                                                                         \
    X(ToneMapMergedWeighted)                                                                                 \
    X(ToneMapMergedAverage)                                                                                  \
    X(ToneMapLuminance)                                                                                      \
    X(ToneMapSubpixels)                                                                                      \
    X(ToneMapMergedFull)                                                                                     \
    X(ReconstructBSpline)                                                                                    \
    X(ClearBuffer)                                                                                           \
    X(RemoveOutliers)                                                                                        \
    X(DualIlluminances)                                                                                      \
    X(GiniMeasure)                                                                                           \
    X(ErrorCam16Ucs)                                                                                         \
    X(ErrorOkLab)

#define DIDOD_DECLARE_SHADER(NAME) HV_DECLARE_EMBEDDED(didodShader_##NAME)
DIDOD_SHADERS(DIDOD_DECLARE_SHADER)
HV_DECLARE_EMBEDDED(didodShader_Raster_vert)
HV_DECLARE_EMBEDDED(didodShader_Raster_frag)

namespace hv::didod {

namespace {

ShaderCode toCode(const std::string& bytes)
{
    ShaderCode code;
    code.words.resize(bytes.size() / sizeof(uint32_t));
    std::memcpy(code.words.data(), bytes.data(), code.words.size() * sizeof(uint32_t));
    return code;
}

} // namespace

const ShaderCode& getComputeShaderCode(BuiltinComputeShader shader)
{
    switch (shader) {
#define DIDOD_SHADER_CASE(NAME)                                                                              \
    case BuiltinComputeShader::NAME: {                                                                       \
        static const ShaderCode code = toCode(HV_EMBEDDED_TEXT(didodShader_##NAME));                         \
        return code;                                                                                         \
    }
        DIDOD_SHADERS(DIDOD_SHADER_CASE)
#undef DIDOD_SHADER_CASE
    }
    static const ShaderCode none;
    return none;
}

const ShaderCode& getRasterShaderCode(BuiltinRasterShader shader)
{
    if (shader == BuiltinRasterShader::Vertex) {
        static const ShaderCode code = toCode(HV_EMBEDDED_TEXT(didodShader_Raster_vert));
        return code;
    }
    static const ShaderCode code = toCode(HV_EMBEDDED_TEXT(didodShader_Raster_frag));
    return code;
}

} // namespace hv::didod
