#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Fills region pixels that have no samples yet at this iteration with the cubic B-spline
// weighted mean of sampled neighbours (radius 6, 5, 4, then 2). Only unsampled pixels are
// written and only sampled ones read.
#include "Common.glsl"

layout(push_constant) uniform Constants
{
    uvec2 sizeImage;
    uvec2 sizeRegion;
    uvec2 beginRegion;
    uvec2 outRegion;
    uint iIteration;
} ctes;

layout(std430, set = 0, binding = 0) buffer BufRgb { float vRgb1x1[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufIterations { uint vIterations1x1[]; };

float FilterCubicBetaSpline(float t)
{
    t = abs(t);
    if (t < 1.0) return 2.0 / 3.0 + t * t * (t * 0.5 - 1.0);
    if (t < 2.0) {
        float u = 2.0 - t;
        return u * u * u / 6.0;
    }
    return 0.0;
}

void main()
{
    uvec2 r2 = gl_GlobalInvocationID.xy;
    if (r2.x >= ctes.sizeRegion.x || r2.y >= ctes.sizeRegion.y) return;
    ivec2 p = ivec2(ctes.beginRegion + r2);
    uint o = uint(p.x) + uint(p.y) * ctes.sizeImage.x;
    if (vIterations1x1[o] <= ctes.iIteration) return;
    int radius = ctes.iIteration < 3u ? 6 - int(ctes.iIteration) : 2;
    float radiusFactor = 2.0 / float(radius + 1);
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int dy = -radius; dy <= radius; ++dy) {
        int qy = p.y + dy;
        if (qy < int(ctes.beginRegion.y) || qy >= int(ctes.outRegion.y)) continue;
        for (int dx = -radius; dx <= radius; ++dx) {
            int qx = p.x + dx;
            if (qx < int(ctes.beginRegion.x) || qx >= int(ctes.outRegion.x)) continue;
            uint q = uint(qx) + uint(qy) * ctes.sizeImage.x;
            if (vIterations1x1[q] > ctes.iIteration) continue;
            float w = FilterCubicBetaSpline(radiusFactor * float(dx)) * FilterCubicBetaSpline(radiusFactor * float(dy));
            vec3 rgb = vec3(vRgb1x1[3 * q], vRgb1x1[3 * q + 1], vRgb1x1[3 * q + 2]);
            if (rgb == vec3(0.0)) w *= 0.5;
            sum += rgb * w;
            weights += w;
        }
    }
    if (weights > 0.0) {
        vec3 mean = sum / weights;
        vRgb1x1[3 * o] = mean.x;
        vRgb1x1[3 * o + 1] = mean.y;
        vRgb1x1[3 * o + 2] = mean.z;
    }
}
