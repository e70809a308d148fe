#include "didod/core/tonemap/VisionTone.h"

#include <algorithm>
#include <cmath>

#include "didod/core/color/ColorSpace.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

// CIE XYZ to L, M, S.
constexpr double kCone[3][3]
    = {{0.21701, 0.835734, -0.0435106}, {-0.42998, 1.20389, 0.0862109}, {0.0, 0.0, 0.465792}};

constexpr float kXyzToSrgb[9] = {3.2409706f, -1.5373834f, -0.4986109f, -0.9692438f, 1.8759677f, 0.0415551f,
    0.0556301f, -0.2039769f, 1.0569717f};
constexpr float kSrgbToXyz[9] = {0.4123907f, 0.3575843f, 0.1804808f, 0.2126390f, 0.7151687f, 0.0721923f,
    0.0193308f, 0.1191947f, 0.9505321f};

float3 times(const float m[9], float3 v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
        m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// out = a b, accumulated in double precision.
void product(const float a[9], const float b[9], float out[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += double(a[3 * i + k]) * b[3 * k + j];
            out[3 * i + j] = static_cast<float>(s);
        }
}

float component(float3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

} // namespace

bool coneResponse(float2 xy, float3& lms)
{
    if (xy.y == 0.0f) return false;
    const float X = xy.x / xy.y;
    const float Z = (1.0f - xy.x - xy.y) / xy.y;
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = kCone[i][0] * X + kCone[i][1] + kCone[i][2] * Z;
    lms = {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
    return true;
}

bool coneGains(float3 v, float2 xy, float3& gains)
{
    float3 lms;
    if (!coneResponse(xy, lms)) return false;
    gains = {v.x / lms.x, v.y / lms.y, v.z / lms.z};
    return true;
}

float3 clipTowardsGrey(float3 a, float3 c)
{
    const float g[3]
        = {std::clamp(a.x, 0.0f, 1.0f), std::clamp(a.y, 0.0f, 1.0f), std::clamp(a.z, 0.0f, 1.0f)};
    const float d[3] = {c.x - g[0], c.y - g[1], c.z - g[2]};
    float t = 1.0f;
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0f) continue;
        for (const float face : {0.0f, 1.0f}) {
            const float candidate = (face - g[k]) / d[k];
            if (candidate >= 0.0f && candidate <= t) t = candidate;
        }
    }
    return {g[0] + t * d[0], g[1] + t * d[1], g[2] + t * d[2]};
}

bool VisionTone::setup(float exposure, float contrast, float vibrance, float2 white)
{
    auto s = std::make_unique<VisionToneState>();
    s->primaries[0] = {0.64f, 0.33f};
    s->primaries[1] = {0.30f, 0.60f};
    s->primaries[2] = {0.15f, 0.06f};
    s->white = white;
    std::copy(kXyzToSrgb, kXyzToSrgb + 9, s->xyzToRgb);
    std::copy(kSrgbToXyz, kSrgbToXyz + 9, s->rgbToXyz);
    s->exposure = exposure;
    s->contrast = contrast;
    s->vibrance = vibrance;

    float3 whiteCone;
    if (!coneResponse(s->white, whiteCone)) {
        hv::logError("Chroma cannot be converted.");
        return false;
    }
    for (int j = 0; j < 3; ++j) {
        float3 column;
        coneGains({float(kCone[0][j]), float(kCone[1][j]), float(kCone[2][j])}, s->white, column);
        for (int i = 0; i < 3; ++i) s->xyzToCone[3 * i + j] = component(column, i);
    }
    float3 whiteGains;
    coneGains(whiteCone, s->white, whiteGains);
    s->greyScale = 3.0f / (whiteGains.x + whiteGains.y + whiteGains.z);

    for (int i = 0; i < 9; ++i) s->centering[i] = i % 4 == 0 ? 2.0f / 3.0f : -1.0f / 3.0f;
    float centred[9];
    product(s->centering, s->xyzToCone, centred);
    for (int i = 0; i < 9; ++i) s->xyzToConeVibrant[i] = s->xyzToCone[i] + (vibrance - 1.0f) * centred[i];

    const float* m = s->xyzToCone;
    const double c00 = double(m[4]) * m[8] - double(m[5]) * m[7];
    const double c01 = double(m[5]) * m[6] - double(m[3]) * m[8];
    const double c02 = double(m[3]) * m[7] - double(m[4]) * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (det == 0.0 || !std::isfinite(det)) {
        hv::logError("Matrix determinant is zero.");
        return false;
    }
    const double k = 1.0 / det;
    const float inverse[9] = {float(c00 * k), float((double(m[2]) * m[7] - double(m[1]) * m[8]) * k),
        float((double(m[1]) * m[5] - double(m[2]) * m[4]) * k), float(c01 * k),
        float((double(m[0]) * m[8] - double(m[2]) * m[6]) * k),
        float((double(m[2]) * m[3] - double(m[0]) * m[5]) * k), float(c02 * k),
        float((double(m[1]) * m[6] - double(m[0]) * m[7]) * k),
        float((double(m[0]) * m[4] - double(m[1]) * m[3]) * k)};
    product(s->xyzToRgb, inverse, s->coneToRgb);
    state = std::move(s);
    return true;
}

float3 VisionTone::apply(float3 xyz) const
{
    const VisionToneState& s = *state;
    const float3 lms = times(s.xyzToConeVibrant, xyz);
    const float p = 0.5f * s.contrast;
    const auto response = [&](float v) {
        const float x = std::pow(std::max(v * s.exposure, 0.0f), p);
        const float r = x / (x + 1.0f);
        return r * r;
    };
    const float3 r {response(lms.x), response(lms.y), response(lms.z)};
    const float3 rgb = times(s.coneToRgb, r);
    const float g = (r.x + r.y + r.z) * (s.greyScale * 0.33333334f);
    return linearSrgbToXyz(clipTowardsGrey({g, g, g}, rgb));
}

} // namespace hv::didod
