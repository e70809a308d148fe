#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Tone-maps each region pixel with its luminance replaced by a per-pixel luminance.
#include "Common.glsl"
#include "ToneMap.glsl"

layout(push_constant) uniform Constants
{
    TONE_BLOCK_MEMBERS
    layout(offset = 56) uvec2 sizeImage;
    layout(offset = 64) uvec2 sizeRegion;
    layout(offset = 72) uvec2 beginRegion;
    layout(offset = 80) uvec2 outRegion;
    layout(offset = 88) float factorImageMultiplier;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufOut { float bufRgb1x1[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufXYZ { float bufXYZ1x1[]; };
layout(std430, set = 0, binding = 2) readonly buffer BufLuminance { float bufLuminances1x1[]; };

void store(uint pixel, vec3 rgb)
{
    bufRgb1x1[3 * pixel] = rgb.x;
    bufRgb1x1[3 * pixel + 1] = rgb.y;
    bufRgb1x1[3 * pixel + 2] = rgb.z;
}

vec3 pixelXyz(uint pixel) { return vec3(bufXYZ1x1[3 * pixel], bufXYZ1x1[3 * pixel + 1], bufXYZ1x1[3 * pixel + 2]); }

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.sizeRegion.x * ctes.sizeRegion.y) return;
    uint ry = i / ctes.sizeRegion.x;
    uvec2 p = ctes.beginRegion + uvec2(i - ry * ctes.sizeRegion.x, ry);
    uint pixel = p.y * ctes.sizeImage.x + p.x;
    vec3 xyz = substitute(pixelXyz(pixel), bufLuminances1x1[pixel], ctes.factorImageMultiplier);
    store(pixel, clamp(XyzToRgb(TONE_MAP(xyz)), 0.0, 1.0));
}
