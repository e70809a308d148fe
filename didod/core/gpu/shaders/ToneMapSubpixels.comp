#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Tone-maps every sub-pixel of the whole image (the pixel's chromaticity with the sub-pixel's
// merged luminance) into unclamped RGB.
#include "Common.glsl"
#include "ToneMap.glsl"

layout(push_constant) uniform Constants
{
    TONE_BLOCK_MEMBERS
    layout(offset = 56) uvec2 sizeImage1x1;
    layout(offset = 64) float factorImageMultiplier;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufOut { float bufRGB2x2[]; };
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
    uint subs[4] = uint[4](o, o + 1u, o + w2, o + w2 + 1u);
    for (int k = 0; k < 4; ++k) {
        vec3 rgb = XyzToRgb(TONE_MAP(substitute(xyz, bufMerged2x2[subs[k]], ctes.factorImageMultiplier)));
        bufRGB2x2[3 * subs[k]] = rgb.x;
        bufRGB2x2[3 * subs[k] + 1] = rgb.y;
        bufRGB2x2[3 * subs[k] + 2] = rgb.z;
    }
}
