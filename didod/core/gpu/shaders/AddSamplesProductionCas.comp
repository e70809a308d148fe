#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Adds a production batch: XYZ and sample count per pixel, Y into the sample's luminance buffer
// at its sub-pixel. A luminance index of 8 or more adds nothing. Float adds are compare-and-swap loops on the float's bits.
#include "Common.glsl"

layout(push_constant) uniform Constants
{
    uvec2 sizeImage1x1;
    uint sizeSamples;
    uint pad;
} ctes;
#define PARAMS ctes

layout(std430, set = 0, binding = 0) buffer BufLum0 { uint bufLuminances0[]; };
layout(std430, set = 0, binding = 1) buffer BufLum1 { uint bufLuminances1[]; };
layout(std430, set = 0, binding = 2) buffer BufLum2 { uint bufLuminances2[]; };
layout(std430, set = 0, binding = 3) buffer BufLum3 { uint bufLuminances3[]; };
layout(std430, set = 0, binding = 4) buffer BufLum4 { uint bufLuminances4[]; };
layout(std430, set = 0, binding = 5) buffer BufLum5 { uint bufLuminances5[]; };
layout(std430, set = 0, binding = 6) buffer BufLum6 { uint bufLuminances6[]; };
layout(std430, set = 0, binding = 7) buffer BufLum7 { uint bufLuminances7[]; };
layout(std430, set = 0, binding = 8) buffer BufCounts { uint bufNumSamplesDone1x1[]; };
layout(std430, set = 0, binding = 9) buffer BufXYZ { uint bufXYZ1x1[]; };
layout(std430, set = 0, binding = 10) readonly buffer BufSamples { uvec4 bufSampleXYZandCoords[]; };
layout(std430, set = 0, binding = 11) readonly buffer BufIndexes { uint indexesLuminance[]; };

#define ADD_FLOAT(target, value)                                                                        \
    {                                                                                                        \
        uint expected = target;                                                                              \
        for (;;) {                                                                                           \
            uint wanted = floatBitsToUint(uintBitsToFloat(expected) + (value));                              \
            uint seen = atomicCompSwap(target, expected, wanted);                                            \
            if (seen == expected) break;                                                                     \
            expected = seen;                                                                                 \
        }                                                                                                    \
    }

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= PARAMS.sizeSamples) return;
    uint k = (indexesLuminance[i >> 2] >> (8u * (i & 3u))) & 0xFFu;
    if (k >= 8u) return;
    uvec4 record = bufSampleXYZandCoords[i];
    uint x2 = record.w & 0xFFFFu;
    uint y2 = record.w >> 16;
    uint o2 = y2 * (2u * PARAMS.sizeImage1x1.x) + x2;
    uint o1 = (y2 >> 1) * PARAMS.sizeImage1x1.x + (x2 >> 1);
    vec3 xyz = uintBitsToFloat(record.xyz);
    ADD_FLOAT(bufXYZ1x1[3 * o1], xyz.x);
    ADD_FLOAT(bufXYZ1x1[3 * o1 + 1], xyz.y);
    ADD_FLOAT(bufXYZ1x1[3 * o1 + 2], xyz.z);
    atomicAdd(bufNumSamplesDone1x1[o1], 1u);
    switch (k) {
    case 0: ADD_FLOAT(bufLuminances0[o2], xyz.y); break;
    case 1: ADD_FLOAT(bufLuminances1[o2], xyz.y); break;
    case 2: ADD_FLOAT(bufLuminances2[o2], xyz.y); break;
    case 3: ADD_FLOAT(bufLuminances3[o2], xyz.y); break;
    case 4: ADD_FLOAT(bufLuminances4[o2], xyz.y); break;
    case 5: ADD_FLOAT(bufLuminances5[o2], xyz.y); break;
    case 6: ADD_FLOAT(bufLuminances6[o2], xyz.y); break;
    case 7: ADD_FLOAT(bufLuminances7[o2], xyz.y); break;
    }
}
