#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Replaces outlier sub-pixels' merged luminance by a trimmed mean of their eight values. The
// neighbours are read from a copy of the merged luminance taken before the pass.
#include "Common.glsl"

layout(push_constant) uniform Constants
{
    uvec2 sizeImage2x2;
    float nProductionIterationsExcludingBasic;
} ctes;

layout(std430, set = 0, binding = 0) buffer BufMerged { float bufIlluminancesMerged[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufMeasure { float bufOutliersMeasure[]; };
layout(std430, set = 0, binding = 2) readonly buffer BufLum0 { float bufIlluminances0[]; };
layout(std430, set = 0, binding = 3) readonly buffer BufLum1 { float bufIlluminances1[]; };
layout(std430, set = 0, binding = 4) readonly buffer BufLum2 { float bufIlluminances2[]; };
layout(std430, set = 0, binding = 5) readonly buffer BufLum3 { float bufIlluminances3[]; };
layout(std430, set = 0, binding = 6) readonly buffer BufLum4 { float bufIlluminances4[]; };
layout(std430, set = 0, binding = 7) readonly buffer BufLum5 { float bufIlluminances5[]; };
layout(std430, set = 0, binding = 8) readonly buffer BufLum6 { float bufIlluminances6[]; };
layout(std430, set = 0, binding = 9) readonly buffer BufLum7 { float bufIlluminances7[]; };
layout(std430, set = 0, binding = 10) readonly buffer BufCounts { uint bufNumSamplesDone1x1[]; };
layout(std430, set = 0, binding = 11) readonly buffer BufMergedBefore { float bufIlluminancesMergedBefore[]; };

// The eight luminance values of sub-pixel o2 (of pixel o1), each scaled by 32 / n; 0 without samples.
void subpixelValues(uint o2, uint o1, out float val[8])
{
    uint n = bufNumSamplesDone1x1[o1];
    float scale = n == 0u ? 0.0 : 32.0 / float(n);
    val[0] = bufIlluminances0[o2] * scale;
    val[1] = bufIlluminances1[o2] * scale;
    val[2] = bufIlluminances2[o2] * scale;
    val[3] = bufIlluminances3[o2] * scale;
    val[4] = bufIlluminances4[o2] * scale;
    val[5] = bufIlluminances5[o2] * scale;
    val[6] = bufIlluminances6[o2] * scale;
    val[7] = bufIlluminances7[o2] * scale;
}

uint giniC(uint n, float g) { return uint(g * float(n >> 1)); }

float gini21(inout float val[21], uint n)
{
    for (uint a = 1u; a < n; ++a) {
        float v = val[a];
        uint b = a;
        while (b > 0u && val[b - 1u] > v) {
            val[b] = val[b - 1u];
            --b;
        }
        val[b] = v;
    }
    float num = 0.0;
    float den = 0.0;
    for (uint k = 0u; k < n; ++k) {
        num += float(k + 1u) * val[k];
        den += val[k];
    }
    if (den < kSmallestNormal) return 0.0;
    return clamp(2.0 * num / (float(n) * den) - float(n + 1u) / float(n), 0.0, 1.0);
}

void main()
{
    uvec2 p2 = gl_GlobalInvocationID.xy;
    uvec2 size = ctes.sizeImage2x2;
    if (p2.x >= size.x || p2.y >= size.y) return;
    uint o2 = p2.y * size.x + p2.x;
    float m = bufOutliersMeasure[o2];
    if (abs(m) <= 0.25) return;
    float around[21];
    uint count = 0u;
    uint empty = 0u;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            if (dx * dx + dy * dy >= 8) continue;
            int qx = int(p2.x) + dx;
            int qy = int(p2.y) + dy;
            if (qx < 0 || qy < 0 || qx >= int(size.x) || qy >= int(size.y)) continue;
            float v = bufIlluminancesMergedBefore[uint(qy) * size.x + uint(qx)];
            if (v == 0.0) ++empty;
            around[count++] = v;
        }
    }
    bool outlier = false;
    if (m < 0.0) {
        m = -m;
        float threshold = max(0.25, 0.9 - ctes.nProductionIterationsExcludingBasic * 0.025);
        outlier = float(empty) > float(count) * threshold;
    } else {
        float g = gini21(around, count);
        if (g > 0.25) {
            uint c = giniC(count, g);
            outlier = bufIlluminancesMergedBefore[o2] >= around[count - 1u - c];
        }
    }
    if (!outlier) return;
    uint o1 = (p2.y >> 1) * (size.x >> 1) + (p2.x >> 1);
    float val[8];
    subpixelValues(o2, o1, val);
    sortUpwards8(val);
    uint c = min(giniC(8u, m), 3u);
    float sum = 0.0;
    for (uint k = c; k < 8u - c; ++k) sum += val[k];
    bufIlluminancesMerged[o2] = sum / float(8u - 2u * c);
}
