#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Clamps each pixel's RGB to [0, 1].
#include "Common.glsl"

layout(push_constant) uniform Constants { uvec2 sizeImage1x1; } ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufOut { float bufRgb1x1[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufIn { float bufRGB1x1_in[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.sizeImage1x1.x * ctes.sizeImage1x1.y) return;
    for (uint c = 0; c < 3; ++c) bufRgb1x1[3 * i + c] = clamp(bufRGB1x1_in[3 * i + c], 0.0, 1.0);
}
