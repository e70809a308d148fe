// The texture rows and their wiring into a material.
#include "didod_sdk/pbr/TextureWiring.h"

namespace hv::didod_sdk::impl {

namespace {

const TextureRowInfo kRows[TextureRowCount] = {
    {PbrOpacity, "fileTexture", "_opacityTex"},
    {PbrColor, "fileTexture", "_colorTex"},
    {PbrRoughness, "fileTexture", "_roughnessTex"},
    {PbrMetallic, "fileTexture", "_metallicTex"},
    {PbrMetallic, "fileTexture", "_metallicInvTex"},
    {PbrSpecular, "fileTexture", "_specularTex"},
    {PbrGlossiness, "fileTexture", "_glossinessInvTex"},
    {PbrAniso, "fileTexture", "_anisoTex"},
    {PbrAnisoRotation, "fileTexture", "_anisoRotationTex"},
    {PbrBump, "bumpMap", "_bumpTex"},
    {PbrNormal, "normalMap", "_normalTex"},
    {PbrDisplacement, "bumpMap", "_displacementTex"},
    {PbrScattering, "fileTexture", "_scatteringTex"},
    {PbrAo, "fileTexture", "_aoTex"},
};

const hv::math::Rgbad kGreyBorder {0.5, 0.5, 0.5, 1.0};

hv::didod_sdk::Output outputOf(const hv::didod_sdk::Node& node, const char* name)
{
    return node.impl() ? node.output(hv::String(name)) : hv::didod_sdk::Output();
}

} // namespace

const TextureRowInfo& textureRow(int row) { return kRows[row]; }

void wireTextureSet(hv::didod_sdk::Scene scene, hv::didod_sdk::Node material, const PbrTextureSet& set,
    const TextureWiring& w)
{
    using hv::didod_sdk::Node;
    const hv::String id = material.id();
    Node tex[TextureRowCount];
    for (int row = 0; row < TextureRowCount; ++row) {
        const hv::String path = set.channelPath(kRows[row].channel);
        if (path.isEmpty()) continue;
        const hv::String name = id + kRows[row].suffix;
        tex[row] = scene.findNode(name);
        if (!tex[row].impl()) tex[row] = scene.createNode(kRows[row].kind, name, hv::String());
        if (!tex[row].impl()) continue;
        tex[row].setPath(path);
        tex[row]["uvCoord"] |= w.uv;
        if (w.setInterpolation) tex[row]["interpolation"].set(w.interpolation);
    }

    Node normalSource;
    if (tex[TexNormal].impl()) {
        tex[TexNormal]["flipGreen"].set(
            w.flipFromPath ? needsGreenFlip(tex[TexNormal].asPath()) : w.flipGreen);
        if (w.setNormalStrength) tex[TexNormal]["strength"].set(w.normalStrength);
        normalSource = tex[TexNormal];
    } else if (tex[TexBump].impl()) {
        tex[TexBump]["strength"].set(w.bumpStrength);
        normalSource = tex[TexBump];
    } else if (tex[TexDisplacement].impl()) {
        tex[TexDisplacement]["strength"].set(w.bumpStrength);
        normalSource = tex[TexDisplacement];
    }

    if (w.setBorder)
        for (int row : {TexColor, TexAo}) {
            tex[row]["borderColor"].set(w.border);
            tex[row]["borderColor"] |= w.borderSource;
        }
    for (int row : {TexOpacity, TexMetallic, TexRoughness}) tex[row]["borderColor"].set(kGreyBorder);
    tex[TexMetallicInv]["invert"].set(true);
    tex[TexGlossinessInv]["invert"].set(true);

    material["normal"] |= outputOf(normalSource, "outNormal");
    if (w.setOpacity) material["opacity"].set(w.opacity);
    if (w.opacitySource.impl())
        material["opacity"] |= w.opacitySource;
    else if (tex[TexOpacity].impl())
        material["opacity"] |= outputOf(tex[TexOpacity], "outAlpha");
    else
        material["opacity"].disconnect();

    hv::didod_sdk::Input base = material["base"];
    hv::didod_sdk::Input specular = material["specular"];
    hv::didod_sdk::Input transmission = material["transmission"];
    hv::didod_sdk::Input subsurface = material["subsurface"];

    base["weight"].set(1.0);
    base["metallic"].set(0.0);
    base["metallicRoughness"].set(75.0);
    base["color"] |= outputOf(tex[TexColor], "outColor");
    base["weight"] |= outputOf(tex[TexAo], "outAverage");
    base["metallic"] |= outputOf(tex[TexMetallic], "outAverage");
    base["metallicRoughness"] |= outputOf(tex[TexRoughness], "outAverage");

    specular["weight"].set(1.0);
    specular["roughness"].set(w.specularRoughness);
    specular["ior"].set(w.specularIor);
    specular["weight"] |= outputOf(tex[TexMetallicInv], "outAverage");
    specular["roughness"] |= outputOf(tex[TexRoughness], "outAverage");
    if (!tex[TexMetallicInv].impl()) {
        if (tex[TexSpecular].impl()) specular["weight"] |= outputOf(tex[TexSpecular], "outAverage");
        if (tex[TexGlossinessInv].impl())
            specular["roughness"] |= outputOf(tex[TexGlossinessInv], "outAverage");
    }

    subsurface["weight"].set(0.0);
    subsurface["weight"] |= outputOf(tex[TexScattering], w.scatteringOutput);
    subsurface["color"] |= outputOf(tex[TexColor], "outColor");

    if (w.uber) {
        for (hv::didod_sdk::Input* layer : {&base, &specular, &transmission})
            (*layer)["anisotropy"] |= outputOf(tex[TexAniso], "outAverage");
        for (hv::didod_sdk::Input* layer : {&base, &specular, &transmission})
            (*layer)["rotation"] |= outputOf(tex[TexAnisoRotation], "outAverage");
    }
}

} // namespace hv::didod_sdk::impl
