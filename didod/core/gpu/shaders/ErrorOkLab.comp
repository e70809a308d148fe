#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Per pixel: the OkLab distance of two RGB images times 3.5, kept as the maximum with the
// stored error when isErrorInitialized is set.
#include "Common.glsl"

layout(push_constant) uniform Constants
{
    uvec2 sizeImage;
    uint isErrorInitialized;
} ctes;

layout(std430, set = 0, binding = 0) buffer BufError { float bufError[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufA { float bufImageRgbA[]; };
layout(std430, set = 0, binding = 2) readonly buffer BufB { float bufImageRgbB[]; };

float FastCbrtApprox2(float x)
{
    if (x == 0.0) return 0.0;
    float y = sign(x) * uintBitsToFloat(floatBitsToUint(abs(x)) / 3u + 0x2A514067u);
    y = y * (y * y * y + 2.0 * x) / (2.0 * y * y * y + x);
    y = y * (y * y * y + 2.0 * x) / (2.0 * y * y * y + x);
    return y;
}

vec3 RgbToOkLab(vec3 c)
{
    float l = FastCbrtApprox2(dot(vec3(0.4122214708, 0.5363325363, 0.0514459929), c));
    float m = FastCbrtApprox2(dot(vec3(0.2119034982, 0.6806995451, 0.1073969566), c));
    float s = FastCbrtApprox2(dot(vec3(0.0883024619, 0.2817188376, 0.6299787005), c));
    return vec3(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
        1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
        0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.sizeImage.x * ctes.sizeImage.y) return;
    vec3 a = vec3(bufImageRgbA[3 * i], bufImageRgbA[3 * i + 1], bufImageRgbA[3 * i + 2]);
    vec3 b = vec3(bufImageRgbB[3 * i], bufImageRgbB[3 * i + 1], bufImageRgbB[3 * i + 2]);
    float error = length(RgbToOkLab(a) - RgbToOkLab(b)) * 3.5;
    if (ctes.isErrorInitialized != 0u) error = max(error, bufError[i]);
    bufError[i] = error;
}
