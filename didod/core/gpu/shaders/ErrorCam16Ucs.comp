#version 450
#extension GL_GOOGLE_cpp_style_line_directive : require
#extension GL_GOOGLE_include_directive : require
// Per pixel: the CAM16-UCS colour difference of two RGB images times 0.05, kept as the maximum
// with the stored error when isErrorInitialized is set.
#include "Common.glsl"

struct SetupCam16 {
    float _F;
    float _FLquarticRoot;
    float _c;
    float _Nc;
    float _DL;
    float _DM;
    float _DS;
    float _FL;
    float _n;
    float _z;
    float _Nbb;
    float _Ncb;
    float _Aw;
    float pad14;
    float pad15;
    float pad16;
};

layout(push_constant) uniform Constants
{
    SetupCam16 setupCam16;
    uvec2 sizeImage;
    uint isErrorInitialized;
} ctes;

layout(std430, set = 0, binding = 0) buffer BufError { float bufError[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufA { float bufImageRgbA[]; };
layout(std430, set = 0, binding = 2) readonly buffer BufB { float bufImageRgbB[]; };

vec3 XyzToLms(vec3 c)
{
    return vec3(dot(vec3(0.401288, 0.650173, -0.051461), c), dot(vec3(-0.250268, 1.204414, 0.045854), c),
        dot(vec3(-0.002079, 0.048952, 0.953127), c));
}

float compress(float c)
{
    float s = c < 0.0 ? -1.0 : 1.0;
    return s * 400.0 * (1.0 - 27.13 / (pow(ctes.setupCam16._FL * abs(c) * 0.01, 0.42) + 27.13)) + 0.1;
}

vec3 ComputeUCS(vec3 xyz)
{
    SetupCam16 v = ctes.setupCam16;
    vec3 lms = XyzToLms(100.0 * xyz) * vec3(v._DL, v._DM, v._DS);
    float La = compress(lms.x);
    float Ma = compress(lms.y);
    float Sa = compress(lms.z);
    float a = La + (Sa - 12.0 * Ma) / 11.0;
    float b = (La + Ma - 2.0 * Sa) / 9.0;
    float h = atan(b, a);
    float et = 0.25 * (cos(h + 2.0) + 3.8);
    float A = v._Nbb * (2.0 * La + Ma + 0.05 * Sa);
    float Jroot = pow(A / v._Aw, 0.5 * v._c * v._z);
    float J = 100.0 * Jroot * Jroot;
    float t = (50000.0 / 13.0 * v._Nc * v._Ncb * et * sqrt(a * a + b * b)) / (La + Ma + 1.05 * Sa + 0.305);
    float alpha = pow(t, 0.9) * pow(1.64 - pow(0.29, v._n), 0.73);
    float M = alpha * Jroot * v._FLquarticRoot;
    float Jp = 1.7 * J / (1.0 + 0.007 * J);
    float Mp = log(1.0 + 0.0228 * M) / 0.0228;
    return vec3(Jp, Mp * cos(h), Mp * sin(h));
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.sizeImage.x * ctes.sizeImage.y) return;
    vec3 a = vec3(bufImageRgbA[3 * i], bufImageRgbA[3 * i + 1], bufImageRgbA[3 * i + 2]);
    vec3 b = vec3(bufImageRgbB[3 * i], bufImageRgbB[3 * i + 1], bufImageRgbB[3 * i + 2]);
    vec3 d = ComputeUCS(RgbToXyz(a)) - ComputeUCS(RgbToXyz(b));
    float error = 1.41 * pow(dot(d, d), 0.315) * 0.05;
    if (ctes.isErrorInitialized != 0u) error = max(error, bufError[i]);
    bufError[i] = error;
}
