#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Tone-maps the sub-pixels of each region pixel's 3 x 3 neighbourhood (coordinates outside the region repeat the pixel's own) and sums the central 4 x 4 with the filter weights.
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
layout(std430, set = 0, binding = 2) readonly buffer BufMerged { float bufMerged2x2[]; };
layout(std140, set = 0, binding = 3) uniform UBO { vec4 pWeights4x4[4]; };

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
    uint w2 = 2u * ctes.sizeImage.x;
    vec3 sum = vec3(0.0);
    // Row r of the 6 x 6 block is sub-row (r & 1) of neighbour row (r >> 1) - 1.
    for (int r = 1; r <= 4; ++r) {
        int ny = int(p.y) + (r >> 1) - 1;
        if (ny < int(ctes.beginRegion.y) || ny >= int(ctes.outRegion.y)) ny = int(p.y);
        for (int c = 1; c <= 4; ++c) {
            int nx = int(p.x) + (c >> 1) - 1;
            if (nx < int(ctes.beginRegion.x) || nx >= int(ctes.outRegion.x)) nx = int(p.x);
            uint neighbour = uint(ny) * ctes.sizeImage.x + uint(nx);
            uint s = (2u * uint(ny) + uint(r & 1)) * w2 + 2u * uint(nx) + uint(c & 1);
            vec3 xyz = substitute(pixelXyz(neighbour), bufMerged2x2[s], ctes.factorImageMultiplier);
            sum += clamp(XyzToRgb(TONE_MAP(xyz)), 0.0, 1.0) * pWeights4x4[r - 1][c - 1];
        }
    }
    store(pixel, sum);
}
