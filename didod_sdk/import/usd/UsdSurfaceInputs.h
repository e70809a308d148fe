#pragma once
// The inputs and custom attributes of one UsdPreviewSurface, read once and shared by the
// preview-surface translation and the extended and spectral kinds.
#include "didod_sdk/import/usd/ImporterUsd.h"

namespace hv::didod_sdk {

struct ImporterUsd::SurfaceInputs {
    using Result = ShaderInputResult;
    float didodOpacity = 1.0f;
    Result didodOpacityIn;
    hv::math::Rgbad diffuseColor {0.18, 0.18, 0.18, 1.0};
    Result diffuseColorIn;
    hv::math::Rgbad emissiveColor {0.0, 0.0, 0.0, 1.0};
    Result emissiveColorIn;
    int useSpecularWorkflow = 0;
    hv::math::Rgbad specularColor {0.0, 0.0, 0.0, 1.0};
    Result specularColorIn;
    float metallic = 0.0f;
    Result metallicIn;
    float roughness = 0.5f;
    Result roughnessIn;
    float clearcoat = 0.0f;
    Result clearcoatIn;
    float clearcoatRoughness = 0.01f;
    Result clearcoatRoughnessIn;
    float opacity = 1.0f;
    Result opacityIn;
    float opacityThreshold = 0.0f;
    float ior = 1.5f;
    Result normalIn;
    Result displacementIn;
    Result occlusionIn;

    // Custom attributes (token texts trimmed and lower-cased).
    bool dispersion = false;
    float abbe = 59.0f;
    hv::String type;
    hv::String pbrPath;
    hv::String sgType;
    hv::String quickType;
    hv::String quickGemType;
    float quickSpecularity = 0.5f;
    float quickTranslucence = 0.25f;
    float quickAnisotropy = 0.05f;
    float quickRotation = 0.0f;
    float quickDepth = 3.0f;
    hv::String quickEmitterUnit;
    float quickEmitterEnergy = 1000.0f;
    hvusd::VtArray<hvusd::GfVec2f> quickEmitterSpd;

    // The opacity input in effect: "didod:opacity" when authored, else "opacity".
    const Result& chosenOpacityIn() const { return didodOpacityIn.authored ? didodOpacityIn : opacityIn; }
    float chosenOpacity() const { return didodOpacityIn.authored ? didodOpacity : opacity; }
};

// The output a consumer connects to: the result's "r", "g" or "b" channel when the connection
// names one, else the given output.
Output usdInputOutput(
    const ImporterUsd::ShaderInputResult& result, const char* output, bool inverted = false);
// True when the input's source made a node.
inline bool usdConnected(const ImporterUsd::ShaderInputResult& result)
{
    return !result.source.isNullHandle();
}

// The custom didod and sg attributes of a preview-surface prim.
void usdReadCustomAttributes(
    const hvusd::UsdPrim& prim, hvusd::UsdTimeCode time, ImporterUsd::SurfaceInputs& in);
// opacity = the chosen opacity x 100, connected to its source's alpha.
void usdWireOpacity(Node node, const ImporterUsd::SurfaceInputs& in);

} // namespace hv::didod_sdk
