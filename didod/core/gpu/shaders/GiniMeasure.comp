#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Per sub-pixel: the merged luminance (mean of the eight luminance buffers) and, when
// monGiniFactor > 0, the Gini outlier measure (negated when one buffer is empty).
#include "Common.glsl"

layout(push_constant) uniform Constants
{
    uvec2 sizeImage2x2;
    float monGiniFactor;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufMerged { float bufIlluminancesMerged[]; };
layout(std430, set = 0, binding = 1) writeonly buffer BufMeasure { float bufOutliersMeasure[]; };
layout(std430, set = 0, binding = 2) readonly buffer BufLum0 { float bufIlluminances0[]; };
layout(std430, set = 0, binding = 3) readonly buffer BufLum1 { float bufIlluminances1[]; };
layout(std430, set = 0, binding = 4) readonly buffer BufLum2 { float bufIlluminances2[]; };
layout(std430, set = 0, binding = 5) readonly buffer BufLum3 { float bufIlluminances3[]; };
layout(std430, set = 0, binding = 6) readonly buffer BufLum4 { float bufIlluminances4[]; };
layout(std430, set = 0, binding = 7) readonly buffer BufLum5 { float bufIlluminances5[]; };
layout(std430, set = 0, binding = 8) readonly buffer BufLum6 { float bufIlluminances6[]; };
layout(std430, set = 0, binding = 9) readonly buffer BufLum7 { float bufIlluminances7[]; };
layout(std430, set = 0, binding = 10) readonly buffer BufCounts { uint bufNumSamplesDone1x1[]; };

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

float gini8(float val[8], float e)
{
    sortUpwards8(val);
    float num = 0.0;
    float den = 0.0;
    for (int k = 0; k < 8; ++k) {
        num += float(k + 1) * val[k];
        den += val[k];
    }
    if (den < kSmallestNormal) return 0.0;
    float highest = val[7];
    if (highest < 0.75) return 0.0;
    if (highest < 1.5) {
        float t = (highest - 0.75) / 0.75;
        e *= t * t;
    }
    float energy = min(highest * e, 1.0);
    float g = 2.0 * num / (8.0 * den) - 1.125;
    return clamp(g * energy, 0.0, 1.0);
}

void main()
{
    uvec2 p2 = gl_GlobalInvocationID.xy;
    if (p2.x >= ctes.sizeImage2x2.x || p2.y >= ctes.sizeImage2x2.y) return;
    uint o2 = p2.y * ctes.sizeImage2x2.x + p2.x;
    uint o1 = (p2.y >> 1) * (ctes.sizeImage2x2.x >> 1) + (p2.x >> 1);
    float val[8];
    subpixelValues(o2, o1, val);
    float sum = 0.0;
    bool anyEmpty = false;
    for (int k = 0; k < 8; ++k) {
        sum += val[k];
        anyEmpty = anyEmpty || val[k] == 0.0;
    }
    bufIlluminancesMerged[o2] = sum * 0.125;
    if (ctes.monGiniFactor > 0.0) {
        float g = gini8(val, 1.0);
        bufOutliersMeasure[o2] = anyEmpty ? -g : g;
    }
}
