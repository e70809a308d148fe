// Shader inputs: their values with fallbacks (double-precision values pass through single
// precision), their connected sources, and the input reader that translates a connected source
// before its consumer. The shaders being translated form a chain; a connection back into it
// reads as unconnected, so a cyclic network ends.
#include <algorithm>

#include "didod_sdk/import/usd/ImporterUsd.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

// Deeper networks read as unconnected below this depth, so a long chain cannot exhaust the stack.
constexpr size_t kMaxShaderDepth = 256;

template <class U>
U inputValue(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name, hvusd::UsdTimeCode time,
    const U& fallback)
{
    const hvusd::UsdShadeInput input = shader.GetInput(hvusd::TfToken(name.buf()));
    const hvusd::UsdAttribute& attr = input.GetAttr();
    U value;
    if (attr.IsValid() && hvusd::UsdShadeInput::IsInput(attr) && attr.Get(&value, time)) return value;
    return fallback;
}

template <class V, class G, int N>
V widened(const G& g)
{
    V v {};
    for (int i = 0; i < N; ++i) v[static_cast<unsigned long>(i)] = g[i];
    return v;
}

template <class G, class V, int N>
G narrowed(const V& v)
{
    G g;
    for (int i = 0; i < N; ++i) g[i] = static_cast<float>(v[static_cast<unsigned long>(i)]);
    return g;
}

} // namespace

#define HV_USD_PLAIN_INPUT(T)                                                                                \
    T getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,                       \
        hvusd::UsdTimeCode time, const T& fallback)                                                          \
    {                                                                                                        \
        return inputValue(shader, name, time, fallback);                                                     \
    }
HV_USD_PLAIN_INPUT(hvusd::GfVec3f)
HV_USD_PLAIN_INPUT(hvusd::GfVec2f)
HV_USD_PLAIN_INPUT(hvusd::GfVec4f)
HV_USD_PLAIN_INPUT(hvusd::TfToken)
HV_USD_PLAIN_INPUT(hvusd::SdfAssetPath)
#undef HV_USD_PLAIN_INPUT

int getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name, hvusd::UsdTimeCode time,
    int fallback)
{
    return inputValue(shader, name, time, fallback);
}

float getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, float fallback)
{
    return inputValue(shader, name, time, fallback);
}

hv::math::Rgbad getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hv::math::Rgbad& fallback)
{
    const hvusd::GfVec3f def(
        static_cast<float>(fallback.r), static_cast<float>(fallback.g), static_cast<float>(fallback.b));
    const hvusd::GfVec3f v = inputValue(shader, name, time, def);
    return hv::math::Rgbad {v[0], v[1], v[2], 1.0};
}

hv::math::Vec2d getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hv::math::Vec2d& fallback)
{
    const auto v = inputValue(shader, name, time, narrowed<hvusd::GfVec2f, hv::math::Vec2d, 2>(fallback));
    return widened<hv::math::Vec2d, hvusd::GfVec2f, 2>(v);
}

hv::math::Vec3d getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hv::math::Vec3d& fallback)
{
    const auto v = inputValue(shader, name, time, narrowed<hvusd::GfVec3f, hv::math::Vec3d, 3>(fallback));
    return widened<hv::math::Vec3d, hvusd::GfVec3f, 3>(v);
}

hv::math::Vec4d getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hv::math::Vec4d& fallback)
{
    const auto v = inputValue(shader, name, time, narrowed<hvusd::GfVec4f, hv::math::Vec4d, 4>(fallback));
    return widened<hv::math::Vec4d, hvusd::GfVec4f, 4>(v);
}

hvusd::UsdShadeConnectableAPI getUsdConnectedSource(const hvusd::UsdShadeConnectableAPI& shader,
    const hv::String& inputName, hv::String& sourceName, hvusd::UsdShadeAttributeType& sourceType)
{
    sourceName = hv::String();
    sourceType = hvusd::UsdShadeAttributeType::Invalid;
    const hvusd::UsdShadeInput input = shader.GetInput(hvusd::TfToken(inputName.buf()));
    const hvusd::UsdAttribute& attr = input.GetAttr();
    if (!attr.IsValid() || !hvusd::UsdShadeInput::IsInput(attr)
        || !hvusd::UsdShadeConnectableAPI::HasConnectedSource(input))
        return hvusd::UsdShadeConnectableAPI();
    hvusd::UsdShadeConnectableAPI source;
    hvusd::TfToken name;
    if (!hvusd::UsdShadeConnectableAPI::GetConnectedSource(input, &source, &name, &sourceType)) {
        sourceType = hvusd::UsdShadeAttributeType::Invalid;
        return hvusd::UsdShadeConnectableAPI();
    }
    sourceName = hv::String(name.GetText());
    return source;
}

template <class T>
ImporterUsd::ShaderInputResult ImporterUsd::readShaderInput(const hvusd::UsdPrim& materialPrim,
    const hvusd::UsdPrim& nodeGraphPrim, const hvusd::UsdShadeConnectableAPI& shader,
    const hv::String& inputName, T& value)
{
    value = getUsdInput(shader, inputName, timeCode, value);
    ShaderInputResult result;
    const hvusd::UsdPrim prim = shader.GetPrim();
    const hvusd::UsdAttribute attr = usdFindInputAttribute(prim, inputName);
    result.authored = attr.IsValid() && attr.IsAuthored();

    const hvusd::UsdShadeConnectableAPI source
        = getUsdConnectedSource(shader, inputName, result.sourceOutputName, result.sourceType);
    if (!source.GetPrim().IsValid() || !source.IsCompatible()) return result;

    const std::string sourcePath = source.GetPrim().GetPath().GetString();
    const bool cyclic = std::find(shaderChain.begin(), shaderChain.end(), sourcePath) != shaderChain.end();
    if (cyclic || shaderChain.size() >= kMaxShaderDepth) {
        const std::string inputPath = prim.GetPath().GetString() + ".inputs:" + inputName.buf();
        if (cyclicInputs.insert(inputPath).second) {
            if (cyclic)
                hv::logWarning(
                    "USD: Cyclic shader connection at %s, input left unconnected.", inputPath.c_str());
            else
                hv::logWarning("USD: Shader network deeper than %d shaders at %s, input left unconnected.",
                    static_cast<int>(kMaxShaderDepth), inputPath.c_str());
        }
        return ShaderInputResult {
            Node(), hv::String(), hvusd::UsdShadeAttributeType::Invalid, result.authored};
    }
    // A connection to an interface input takes that input's value; only outputs make nodes.
    const Node node = result.sourceType == hvusd::UsdShadeAttributeType::Input
        ? Node()
        : readMaterial(materialPrim, nodeGraphPrim, source, inputName);
    if (!node.isNullHandle())
        result.source = node;
    else
        value = getUsdInput(source, result.sourceOutputName, timeCode, value);
    return result;
}

#define HV_USD_SHADER_INPUT(T)                                                                               \
    template ImporterUsd::ShaderInputResult ImporterUsd::readShaderInput<T>(const hvusd::UsdPrim&,           \
        const hvusd::UsdPrim&, const hvusd::UsdShadeConnectableAPI&, const hv::String&, T&);
HV_USD_SHADER_INPUT(hv::math::Rgbad)
HV_USD_SHADER_INPUT(int)
HV_USD_SHADER_INPUT(hv::math::Vec3d)
HV_USD_SHADER_INPUT(hvusd::SdfAssetPath)
HV_USD_SHADER_INPUT(hv::math::Vec4d)
HV_USD_SHADER_INPUT(hvusd::TfToken)
HV_USD_SHADER_INPUT(float)
HV_USD_SHADER_INPUT(hv::math::Vec2d)
#undef HV_USD_SHADER_INPUT

} // namespace hv::didod_sdk
