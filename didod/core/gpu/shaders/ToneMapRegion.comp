#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Tone-maps the render region of the XYZ image times imageFactor into clamped RGB.
#include "Common.glsl"
#include "ToneMap.glsl"

layout(push_constant) uniform Constants
{
    TONE_BLOCK_MEMBERS
    layout(offset = 56) uvec2 sizeImage1x1;
    layout(offset = 64) uvec2 sizeRegion1x1;
    layout(offset = 72) uvec2 beginRegion1x1;
    layout(offset = 80) uvec2 outRegion1x1;
    layout(offset = 88) float imageFactor;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufOut { float bufRgb1x1[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufXYZ { float bufXYZ1x1[]; };

void store(uint pixel, vec3 rgb)
{
    bufRgb1x1[3 * pixel] = rgb.x;
    bufRgb1x1[3 * pixel + 1] = rgb.y;
    bufRgb1x1[3 * pixel + 2] = rgb.z;
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.sizeRegion1x1.x * ctes.sizeRegion1x1.y) return;
    uint ry = i / ctes.sizeRegion1x1.x;
    uvec2 p = ctes.beginRegion1x1 + uvec2(i - ry * ctes.sizeRegion1x1.x, ry);
    uint pixel = p.y * ctes.sizeImage1x1.x + p.x;
    vec3 xyz = vec3(bufXYZ1x1[3 * pixel], bufXYZ1x1[3 * pixel + 1], bufXYZ1x1[3 * pixel + 2]) * ctes.imageFactor;
    store(pixel, clamp(XyzToRgb(TONE_MAP(xyz)), 0.0, 1.0));
}
