#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// The 4 x 4 weighted sum of clamped sub-pixels around each pixel (the central 4 x 4 of its
// 3 x 3 neighbourhood's sub-pixels); out-of-image neighbours repeat the pixel's own coordinate.
#include "Common.glsl"

layout(push_constant) uniform Constants { uvec2 sizeImage1x1; } ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufOut { float bufRgb1x1[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufIn { float bufRGB2x2[]; };
layout(std140, set = 0, binding = 2) uniform UBO { vec4 pWeights4x4[4]; };

void main()
{
    uint w = ctes.sizeImage1x1.x;
    uint h = ctes.sizeImage1x1.y;
    uint i = gl_GlobalInvocationID.x;
    if (i >= w * h) return;
    int y = int(i / w);
    int x = int(i - uint(y) * w);
    vec3 sum = vec3(0.0);
    // Row r of the 6 x 6 block is sub-row (r & 1) of neighbour row (r >> 1) - 1.
    for (int r = 1; r <= 4; ++r) {
        int ny = y + (r >> 1) - 1;
        if (ny < 0 || ny >= int(h)) ny = y;
        int sy = 2 * ny + (r & 1);
        for (int c = 1; c <= 4; ++c) {
            int nx = x + (c >> 1) - 1;
            if (nx < 0 || nx >= int(w)) nx = x;
            int sx = 2 * nx + (c & 1);
            uint s = 3u * (uint(sy) * 2u * w + uint(sx));
            vec3 v = clamp(vec3(bufRGB2x2[s], bufRGB2x2[s + 1], bufRGB2x2[s + 2]), 0.0, 1.0);
            sum += v * pWeights4x4[r - 1][c - 1];
        }
    }
    bufRgb1x1[3 * i] = sum.x;
    bufRgb1x1[3 * i + 1] = sum.y;
    bufRgb1x1[3 * i + 2] = sum.z;
}
