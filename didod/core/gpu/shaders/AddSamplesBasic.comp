#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Adds a batch of samples into the 1x1 XYZ image with plain reads and writes: exact only when
// no pixel occurs twice in one batch.
#include "Common.glsl"

layout(push_constant) uniform Constants
{
    uvec2 sizeImage1x1;
    uint sizeSamples;
    uint pad;
} ctes;

layout(std430, set = 0, binding = 0) buffer BufXYZ { float bufXYZ1x1[]; };
// Read as words so that the coordinate word keeps its bits (0xFFFFFFFF is a NaN pattern).
layout(std430, set = 0, binding = 1) readonly buffer BufSamples { uvec4 bufSampleXYZandCoords[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.sizeSamples) return;
    uvec4 record = bufSampleXYZandCoords[i];
    if (record.w == 0xFFFFFFFFu) return;
    uint o = (record.w >> 16) * ctes.sizeImage1x1.x + (record.w & 0xFFFFu);
    bufXYZ1x1[3 * o] += uintBitsToFloat(record.x);
    bufXYZ1x1[3 * o + 1] += uintBitsToFloat(record.y);
    bufXYZ1x1[3 * o + 2] += uintBitsToFloat(record.z);
}
