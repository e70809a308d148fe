#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Per pixel: the eight luminance buffers summed over its sub-pixels (times 8 / n), sorted; A is
// the mean of the lowest four, B of the highest four, R their mean.
#include "Common.glsl"

layout(push_constant) uniform Constants
{
    uvec2 sizeImage1x1;
    uvec2 sizeImage2x2;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufR { float bufIlluminacesR[]; };
layout(std430, set = 0, binding = 1) writeonly buffer BufA { float bufIlluminacesA[]; };
layout(std430, set = 0, binding = 2) writeonly buffer BufB { float bufIlluminacesB[]; };
layout(std430, set = 0, binding = 3) readonly buffer BufLum0 { float bufIlluminances0[]; };
layout(std430, set = 0, binding = 4) readonly buffer BufLum1 { float bufIlluminances1[]; };
layout(std430, set = 0, binding = 5) readonly buffer BufLum2 { float bufIlluminances2[]; };
layout(std430, set = 0, binding = 6) readonly buffer BufLum3 { float bufIlluminances3[]; };
layout(std430, set = 0, binding = 7) readonly buffer BufLum4 { float bufIlluminances4[]; };
layout(std430, set = 0, binding = 8) readonly buffer BufLum5 { float bufIlluminances5[]; };
layout(std430, set = 0, binding = 9) readonly buffer BufLum6 { float bufIlluminances6[]; };
layout(std430, set = 0, binding = 10) readonly buffer BufLum7 { float bufIlluminances7[]; };
layout(std430, set = 0, binding = 11) readonly buffer BufCounts { uint bufNumSamplesDone1x1[]; };

#define SUM4(buf) (buf[o] + buf[o + 1u] + buf[o + w2] + buf[o + w2 + 1u])

void main()
{
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= ctes.sizeImage1x1.x || p.y >= ctes.sizeImage1x1.y) return;
    uint o1 = p.y * ctes.sizeImage1x1.x + p.x;
    uint w2 = ctes.sizeImage2x2.x;
    uint o = 2u * p.y * w2 + 2u * p.x;
    uint n = bufNumSamplesDone1x1[o1];
    float scale = n == 0u ? 0.0 : 8.0 / float(n);
    float val[8] = float[8](SUM4(bufIlluminances0), SUM4(bufIlluminances1), SUM4(bufIlluminances2),
        SUM4(bufIlluminances3), SUM4(bufIlluminances4), SUM4(bufIlluminances5), SUM4(bufIlluminances6),
        SUM4(bufIlluminances7));
    for (int k = 0; k < 8; ++k) val[k] *= scale;
    sortUpwards8(val);
    float a = 0.25 * (val[0] + val[1] + val[2] + val[3]);
    float b = 0.25 * (val[4] + val[5] + val[6] + val[7]);
    bufIlluminacesA[o1] = a;
    bufIlluminacesB[o1] = b;
    bufIlluminacesR[o1] = 0.5 * (a + b);
}
