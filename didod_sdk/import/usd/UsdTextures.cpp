// The texture shaders: a UsdUVTexture becomes a file texture, a normal map (reached through
// "normal") or a bump map (through "displacement"), with its wrap and colour space; a
// UsdTransform2d that changes anything becomes a "texform"; primvar readers make nothing.
#include <cmath>

#include "didod_sdk/import/usd/UsdSurfaceInputs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

void setWrap(Node texform, const hvusd::TfToken& wrapS, const hvusd::TfToken& wrapT)
{
    texform["wrapU"] = wrapS == "repeat";
    texform["wrapV"] = wrapT == "repeat";
    texform["mirrorU"] = wrapS == "mirror";
    texform["mirrorV"] = wrapT == "mirror";
}

} // namespace

// DirectX-style normal maps (green flipped) unless the path names the OpenGL convention.
bool usdNormalMapFlipGreen(const hv::String& path)
{
    const auto has = [&](const char* text) { return path.contains(hv::String(text), true); };
    if ((has("dx") || has("directx")) && !has("opengl") && !has("normalgl") && !has("_gl_")) return true;
    if (has("gl") && !has("directx") && !has("normaldx") && !has("_dx_")) return false;
    return true;
}

Node ImporterUsd::readUvTexture(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
    const hvusd::UsdShadeConnectableAPI& shader, const hv::String& inputName, const hv::String& nodeName,
    const hv::String& displayName)
{
    const hvusd::UsdPrim prim = shader.GetPrim();
    const bool strictAlpha = usdGetOr(prim.GetAttribute(hvusd::TfToken("didod:strictAlpha")), timeCode, true);
    const auto read = [&](const char* name, auto& value) {
        return readShaderInput(materialPrim, consumerPrim, shader, hv::String(name), value);
    };
    hvusd::SdfAssetPath file;
    read("file", file);
    hv::math::Vec2d st {{0.0, 0.0}};
    ShaderInputResult stIn = read("st", st);
    hvusd::TfToken wrapS("useMetadata"), wrapT("useMetadata");
    read("wrapS", wrapS);
    read("wrapT", wrapT);
    hv::math::Vec4d fallback {{0.0, 0.0, 0.0, 0.0}}, scale {{1.0, 1.0, 1.0, 1.0}},
        bias {{0.0, 0.0, 0.0, 0.0}};
    const ShaderInputResult fallbackIn = read("fallback", fallback);
    read("scale", scale);
    read("bias", bias);
    hvusd::TfToken colorSpace("auto");
    read("sourceColorSpace", colorSpace);

    hv::String path = usdAssetFilePath(file);
    if (path.isEmpty() && !file.GetAssetPath().empty()) {
        // Not read: say which prim asked for which file, and keep the path on the node so that
        // the asset-path step can still look for the file by name.
        path = usdAssetFilePath(hvusd::SdfAssetPath(file.GetAssetPath(), file.GetAnchoredPath()));
        const std::string primPath = prim.GetPath().GetString();
        if (warnedTextures.insert(primPath).second) {
            const char* why = path.isEmpty() ? "refused"
                : hv::Path::exists(path)     ? "not a regular file"
                                             : "not found";
            hv::logWarning("USD: Texture file of %s %s: %s", primPath.c_str(), why,
                path.isEmpty() ? file.GetAssetPath().c_str() : path.buf());
        }
    }
    const char* kind = inputName == "displacement" ? "bumpMap"
        : inputName == "normal"                    ? "normalMap"
                                                   : "fileTexture";
    const hv::String label = displayName + " (" + hv::Path::file(path, false, true) + ")";
    Node node = findOrCreateNode(nullptr, kind, nodeName, label);
    node.setPath(path);
    const bool normalMap = node.isTypeOf("normalMap");
    const bool bumpMap = node.isTypeOf("bumpMap");
    if (normalMap) {
        node["flipGreen"] = usdNormalMapFlipGreen(path);
        node["strength"] = 1.0;
    }
    node["colorSpace"] = colorSpace == "raw" ? hv::String("linear") : hv::String(colorSpace.GetText());
    if (bumpMap) node["strength"] = 0.5;
    if (node.hasInput("strictAlpha", AttrType::Null)) node["strictAlpha"] = strictAlpha;
    if (bumpMap || normalMap) node["interpolation"] = "bicubic";
    if (node.hasInput("borderColor", AttrType::Null)) {
        node["borderColor"] = hv::math::Rgbad {fallback[0], fallback[1], fallback[2], fallback[3]};
        node["borderColor"] |= usdInputOutput(fallbackIn, "outColor");
    }

    Node coords = stIn.source;
    const auto repeats = [](const hvusd::TfToken& wrap) { return wrap == "repeat" || wrap == "useMetadata"; };
    if (coords.isNullHandle() && !repeats(wrapS) && !repeats(wrapT)) {
        coords = findOrCreateNode(nullptr, "texform", nodeName + "_xf", displayName + " (texform)");
        stIn.source = coords;
    }
    if (!coords.isNullHandle()) {
        setWrap(coords, wrapS, wrapT);
        node["uvCoord"] |= usdInputOutput(stIn, "outUV");
    }
    return node;
}

Node ImporterUsd::readTransform2d(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
    const hvusd::UsdShadeConnectableAPI& shader, const hv::String& nodeName, const hv::String& displayName)
{
    const auto read = [&](const char* name, auto& value) {
        return readShaderInput(materialPrim, consumerPrim, shader, hv::String(name), value);
    };
    hv::math::Vec2d in {{0.0, 0.0}}, scale {{1.0, 1.0}}, translation {{0.0, 0.0}};
    float rotation = 0.0f;
    read("in", in);
    read("rotation", rotation);
    read("scale", scale);
    read("translation", translation);
    if (std::fabs(double(rotation)) < 1e-5 && std::fabs(scale[0] - 1.0) < 1e-12
        && std::fabs(scale[1] - 1.0) < 1e-12 && std::fabs(translation[0]) < 1e-12
        && std::fabs(translation[1]) < 1e-12)
        return Node();
    Node node = findOrCreateNode(nullptr, "texform", nodeName, displayName + " (texform)");
    node["mode"] = "usd";
    node["rotate"] = double(rotation);
    node["repeat"] = scale;
    node["offset"] = translation;
    node["center"] = hv::math::Vec2d {{0.0, 1.0}};
    return node;
}

} // namespace hv::didod_sdk
