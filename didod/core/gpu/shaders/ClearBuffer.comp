#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Writes 0 to each of the first lengthBuffer words.
#include "Common.glsl"

layout(push_constant) uniform Constants { uint lengthBuffer; } ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufOut { uint bufferOut[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.lengthBuffer) return;
    bufferOut[i] = 0u;
}
