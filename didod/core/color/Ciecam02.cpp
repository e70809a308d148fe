#include "didod/core/color/Ciecam02.h"

#include <cmath>

namespace hv::didod {

Ciecam02::Ciecam02()
    : whitePoint {95.0470581f, 100.0f, 108.882874f},
      backgroundY(20),
      adaptingLuminance(50),
      surroundF(1),
      flRoot(0.890898705f),
      surroundC(0.69f),
      surroundNc(1),
      adaptation {1.02249861f, 0.985453725f, 0.929841459f},
      fl(0.629960537f),
      n(0.2f),
      z(1.92721367f),
      nbb(1.00030398f),
      ncb(1.00030398f),
      aw(0)
{
    Responses w = postAdaptationResponse(this, 97.5553284f, 101.646873f, 108.476807f);
    aw = (2 * w.r + w.g + 0.05f * w.b - 0.305f) * nbb;
}

Ciecam02 const defaultCiecam02;

namespace {
inline float compress(float x, float d, float fl)
{
    float v = d * x;
    float y = std::pow(std::fabs(v) * fl * 0.01f, 0.42f);
    float s = (v < 0) ? -1.0f : 1.0f;
    return s * 400 * (1 - 27.13f / (y + 27.13f)) + 0.1f;
}
} // namespace

Ciecam02::Responses Ciecam02::postAdaptationResponse(Ciecam02 const* m, float r, float g, float b)
{
    if (!m) m = &defaultCiecam02;
    return {compress(r, m->adaptation[0], m->fl), compress(g, m->adaptation[1], m->fl),
        compress(b, m->adaptation[2], m->fl)};
}

float3 Ciecam02::fromXyz(Ciecam02 const* m, float3 c)
{
    if (!m) m = &defaultCiecam02;
    float X = c.x * 100, Y = c.y * 100, Z = c.z * 100;
    float R = 0.401288f * X + 0.650173f * Y + -0.051461f * Z;
    float G = -0.250268f * X + 1.204414f * Y + 0.045854f * Z;
    float B = -0.002079f * X + 0.048952f * Y + 0.953127f * Z;
    Responses p = postAdaptationResponse(m, R, G, B);
    float a = p.r + (p.b - 12 * p.g) * 0.0909090936f;
    float b = (p.r + p.g - 2 * p.b) * 0.111111112f;
    float h = std::atan2(b, a);
    float A = (2 * p.r + p.g + 0.05f * p.b) * m->nbb;
    float ratio = A / m->aw;
    float J = 100 * std::pow(ratio, m->surroundC * m->z);
    float sqrtJ = std::pow(ratio, m->surroundC * m->z / 2);
    float t = 961.538452f * (std::cos(h + 2) + 3.8f) * m->surroundNc * m->ncb * std::sqrt(a * a + b * b)
        / (p.r + p.g + 1.05f * p.b + 0.305f);
    float q = std::pow(t, 0.9f) * sqrtJ * std::pow(1.64f - std::exp(-1.23787439f * m->n), 0.73f);
    float M = q * m->flRoot;
    float Jp = 1.7f * J / (1 + 0.007f * J);
    float Mp = 43.8596497f * std::log(1 + 0.0228f * M);
    return {Jp, Mp * std::cos(h), Mp * std::sin(h)};
}

} // namespace hv::didod
