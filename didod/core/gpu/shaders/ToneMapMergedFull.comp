#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Tone-maps every pixel of the whole image with the mean of its merged sub-pixel luminances
// into unclamped RGB.
#include "Common.glsl"
#include "ToneMap.glsl"

layout(push_constant) uniform Constants
{
    TONE_BLOCK_MEMBERS
    layout(offset = 56) uvec2 sizeImage1x1;
    layout(offset = 64) float factorImageMultiplier;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufOut { float bufRGB1x1_out[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufXYZ { float bufXYZ1x1[]; };
layout(std430, set = 0, binding = 2) readonly buffer BufMerged { float bufMerged2x2[]; };

void main()
{
    uint w = ctes.sizeImage1x1.x;
    uint i = gl_GlobalInvocationID.x;
    if (i >= w * ctes.sizeImage1x1.y) return;
    uint y = i / w;
    uint x = i - y * w;
    vec3 xyz = vec3(bufXYZ1x1[3 * i], bufXYZ1x1[3 * i + 1], bufXYZ1x1[3 * i + 2]);
    uint w2 = 2u * w;
    uint o = 2u * y * w2 + 2u * x;
    float luminance = 0.25 * (bufMerged2x2[o] + bufMerged2x2[o + 1] + bufMerged2x2[o + w2] + bufMerged2x2[o + w2 + 1]);
    vec3 rgb = XyzToRgb(TONE_MAP(substitute(xyz, luminance, ctes.factorImageMultiplier)));
    bufRGB1x1_out[3 * i] = rgb.x;
    bufRGB1x1_out[3 * i + 1] = rgb.y;
    bufRGB1x1_out[3 * i + 2] = rgb.z;
}
