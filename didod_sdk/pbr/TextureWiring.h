#pragma once
// Texture nodes of a PBR texture set wired into an uber or principled material: one table of
// the fourteen texture rows and one routine, shared by applying a texture set and by
// converting a pbr material.
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/pbr/PbrTextureSet.h"

namespace hv::didod_sdk::impl {

enum TextureRow : int {
    TexOpacity,
    TexColor,
    TexRoughness,
    TexMetallic,
    TexMetallicInv,
    TexSpecular,
    TexGlossinessInv,
    TexAniso,
    TexAnisoRotation,
    TexBump,
    TexNormal,
    TexDisplacement,
    TexScattering,
    TexAo,
    TextureRowCount
};

struct TextureRowInfo {
    int channel; // PbrChannel
    const char* kind;
    const char* suffix;
};

const TextureRowInfo& textureRow(int row);

// Where the two callers differ.
struct TextureWiring {
    hv::didod_sdk::Output uv; // feeds every texture's "uvCoord"
    bool setInterpolation = false;
    hv::String interpolation;
    // The normal texture's flip: from its own path's convention, or the value given.
    bool flipFromPath = true;
    bool flipGreen = false;
    bool setNormalStrength = false;
    double normalStrength = 1.0;
    double bumpStrength = 0.5; // bump or displacement texture feeding the normal
    // The colour and ambient-occlusion textures take this border colour and its source.
    bool setBorder = false;
    hv::math::Rgbad border {};
    hv::didod_sdk::Output borderSource;
    // Opacity: the value and the source that win over the opacity texture.
    bool setOpacity = false;
    double opacity = 1.0;
    hv::didod_sdk::Output opacitySource;
    double specularRoughness = 50.0;
    double specularIor = 1.5;
    const char* scatteringOutput = "outAverage";
    bool uber = false;
};

// Finds or creates "<material name><suffix>" for every row whose channel has a path, points it
// at the path and wires the material; rows without a path count as absent and disconnect.
void wireTextureSet(hv::didod_sdk::Scene scene, hv::didod_sdk::Node material, const PbrTextureSet& set,
    const TextureWiring& wiring);

} // namespace hv::didod_sdk::impl
