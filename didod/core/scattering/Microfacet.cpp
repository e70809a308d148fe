#include "didod/core/scattering/Microfacet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "didod/core/scattering/LobeInputs.h"
#include "didod/core/scattering/LobeMath.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

constexpr double kFltMin = 1.1754943508222875e-38;
constexpr double kMzCut = 9.999999974752427e-7; // the float 1e-6
constexpr double kInvPi = 0.3183098861837907;

struct Alpha {
    double x, y;
};

// The widths, formed in single precision.
inline Alpha alphaOf(float const r[2])
{
    float ax = r[0] * r[0], ay = r[1] * r[1];
    return {ax, ay};
}

inline double g1(double3 d, double3 m, Alpha a)
{
    if (d.z * dot(d, m) < kFltMin) return 0;
    double px = a.x * d.x, py = a.y * d.y;
    double t = (px * px + py * py) / (d.z * d.z);
    return 1 / (1 + 0.5 * (std::sqrt(1 + t) - 1));
}

inline double ggxD(double3 m, Alpha a)
{
    if (m.z < kMzCut) return 0;
    double q = m.x * m.x / (a.x * a.x) + m.y * m.y / (a.y * a.y) + m.z * m.z;
    return kInvPi / (a.x * a.y * q * q);
}

inline float g1F(float3 d, float3 m, float ax, float ay)
{
    if (d.z * dot(d, m) < FLT_MIN) return 0;
    float px = ax * d.x, py = ay * d.y;
    float t = (px * px + py * py) / (d.z * d.z);
    return 1.0f / (1.0f + 0.5f * (std::sqrt(1.0f + t) - 1.0f));
}

inline float ggxDF(float3 m, float const r[2], float ax, float ay)
{
    if (m.z < 1e-6f) return 0;
    if (r[0] == r[1]) {
        float q = (m.x * m.x + m.y * m.y) / (ax * ax) + m.z * m.z;
        return 0.31830987f / (ax * ax * q * q);
    }
    float q = m.x * m.x / (ax * ax) + m.y * m.y / (ay * ay) + m.z * m.z;
    return 0.31830987f / (ax * ay * q * q);
}

// The blend of the masking towards 1 for nearly index-matched media: 1 above a ratio of 1.01.
template <class T>
inline T indexMatchBlend(T iorA, T iorB)
{
    T q = iorA / iorB;
    if (q < 1) q = 1 / q;
    return q > T(1.01) ? T(1) : (q - 1) * T(0.990099);
}

} // namespace

// ---- Distribution --------------------------------------------------------------------------------

MicrofacetGGX::MicrofacetGGX()
{
    kind = 2;
    roughness[0] = roughness[1] = FLT_MAX;
}

double MicrofacetGGX::evalD(double3 m, float const r[2]) const { return ggxD(m, alphaOf(r)); }

double MicrofacetGGX::evalG(double3 a, double3 b, double3 m, float const r[2]) const
{
    Alpha al = alphaOf(r);
    return g1(a, m, al) * g1(b, m, al);
}

void MicrofacetGGX::sampleVisibleNormal(double3& m, double3 v, float const r[2], double u1, double u2) const
{
    Alpha a = alphaOf(r);
    double3 V = normalize(double3 {a.x * v.x, a.y * v.y, v.z});
    double3 T1 = V.z < 0.9999 ? double3 {V.y, -V.x, 0} / std::sqrt(V.x * V.x + V.y * V.y) : double3 {1, 0, 0};
    double3 T2 = cross(T1, V);
    double h = 1 / (1 + V.z);
    double rad = std::sqrt(u1);
    double p1, p2, p3;
    if (u2 < h) {
        double phi = hv::math::kPi * u2 * (1 + V.z);
        p1 = rad * std::cos(phi);
        p2 = rad * std::sin(phi);
        p3 = std::sqrt(std::max(1 - u1, 0.0));
    } else {
        double phi = hv::math::kPi * (1 + (u2 - h) / (1 - h));
        p1 = rad * std::cos(phi);
        p2 = rad * std::sin(phi) * V.z;
        p3 = std::sqrt(std::max(1 - p1 * p1 - p2 * p2, 0.0));
    }
    double3 N = T1 * p1 + T2 * p2 + V * p3;
    m = normalize(double3 {a.x * N.x, a.y * N.y, std::max(N.z, 0.0)});
}

float3 MicrofacetGGX::sampleVisibleNormalF(float3 v, float const r[2], float2 u)
{
    float ax = r[0] * r[0], ay = r[1] * r[1];
    float3 V = normalizeFast({ax * v.x, ay * v.y, v.z});
    float3 T1 = V.z < 0.9999f ? float3 {V.y, -V.x, 0} * rsqrtNewton(V.x * V.x + V.y * V.y) : float3 {1, 0, 0};
    float3 T2 = cross(T1, V);
    float h = 1.0f / (1.0f + V.z);
    float rad = std::sqrt(u.x);
    float p1, p2, p3;
    if (u.y < h) {
        float phi = 3.1415927f * u.y * (1.0f + V.z);
        p1 = rad * std::cos(phi);
        p2 = rad * std::sin(phi);
        p3 = std::sqrt(std::max(1.0f - u.x, 0.0f));
    } else {
        float phi = 3.1415927f * (1.0f + (u.y - h) / (1.0f - h));
        p1 = rad * std::cos(phi);
        p2 = rad * std::sin(phi) * V.z;
        p3 = std::sqrt(std::max(1.0f - p1 * p1 - p2 * p2, 0.0f));
    }
    float3 N = T1 * p1 + T2 * p2 + V * p3;
    return normalizeFast({ax * N.x, ay * N.y, std::max(N.z, 0.0f)});
}

// ---- Reflection and refraction terms -------------------------------------------------------------

float evalGgxReflectionF(
    float weight[8], float const fresnel[8], float3 newDir, float3 givenDir, float3 m, float const r[2])
{
    float ax = r[0] * r[0], ay = r[1] * r[1];
    float d = ggxDF(m, r, ax, ay);
    float gg = g1F(givenDir, m, ax, ay);
    if (newDir.z * dot(newDir, m) < FLT_MIN) return 0;
    float gn = g1F(newDir, m, ax, ay);
    if (gn * gg < 1e-6f) return 0;
    for (int i = 0; i < 8; ++i) weight[i] = gn * fresnel[i];
    return d * 0.25f * gg / givenDir.z;
}

float evalGgxTransmissionF(float weight[8], float const transmittance[8], float3 newDir, float3 givenDir,
    float3 m, float const r[2], float iorGiven, float iorNew)
{
    float ax = r[0] * r[0], ay = r[1] * r[1];
    float c1 = dot(newDir, m);
    if (c1 >= -1e-6f) return 0;
    float c2 = dot(givenDir, m);
    float gg = g1F(givenDir, m, ax, ay);
    if (c1 * newDir.z < FLT_MIN) return 0;
    float gn = g1F(newDir, m, ax, ay);
    if (gn * gg < FLT_MIN) return 0;
    float e = indexMatchBlend(iorGiven, iorNew);
    float h = 1.0f + e * (gn - 1.0f);
    for (int i = 0; i < 8; ++i) weight[i] = h * transmittance[i];
    float d = float(ggxD(toDouble(m), {double(ax), double(ay)}));
    float den = iorNew * c1 + iorGiven * c2;
    return (d * c2 * gg / givenDir.z) * (iorNew * iorNew * -c1) / (den * den);
}

std::pair<double, double> evalGgxReflection(float weightA[8], float weightB[8], float const fresnel[8],
    double3 a, double3 b, float const r[2], double3 m)
{
    if (a.z * dot(a, m) < kFltMin) return {0, 0};
    Alpha al = alphaOf(r);
    double ga = g1(a, m, al), gb = g1(b, m, al);
    if (ga * gb == 0) return {0, 0};
    for (int i = 0; i < 8; ++i) {
        weightA[i] = float(ga * fresnel[i]);
        weightB[i] = float(gb * fresnel[i]);
    }
    double d = ggxD(m, al);
    return {d * 0.25 * gb / b.z, d * 0.25 * ga / a.z};
}

std::pair<double, double> evalGgxTransmission(float weightA[8], float weightB[8], float const fresnel[8],
    double3 a, double3 b, float const r[2], float iorB, float iorA, double3 m)
{
    double ca = dot(a, m);
    if (ca >= -kMzCut) return {0, 0};
    double cb = dot(b, m);
    Alpha al = alphaOf(r);
    double gb = g1(b, m, al);
    if (ca * a.z < kFltMin) return {0, 0};
    double ga = g1(a, m, al);
    if (ga * gb == 0) return {0, 0};
    double e = indexMatchBlend<double>(iorB, iorA);
    for (int i = 0; i < 8; ++i) {
        double t = 1.0 - fresnel[i];
        weightA[i] = float(t * (1 + e * (ga - 1)));
        weightB[i] = float(t * (1 + e * (gb - 1)));
    }
    if (m.z < kMzCut) return {0, 0};
    double d = ggxD(m, al);
    double den = iorA * ca + iorB * cb;
    double den2 = den * den;
    double pdfA = double(iorA) * iorA * -ca / den2 * cb * d * gb / b.z;
    double pdfB = double(iorB) * iorB * cb / den2 * ca * d * ga / a.z;
    return {pdfA, pdfB};
}

float clampSelectionProbability(float x)
{
    if (x < 1e-6f) return 0;
    if (x > 0.999999f) return 1;
    if (x < 0.125f) return x <= 0.0003125f ? 0.03125f : std::min(100.0f * x, 0.125f);
    if (x <= 0.875f) return x;
    return x <= 0.99875f ? 0.875f : std::min(1.0f + 100.0f * (x - 1.0f), 0.96875f);
}

float2 sampleGgxVisibleSlopes(float t, float u1, float u2)
{
    if (t < 1e-9f) {
        float s = std::sqrt(u1 / (1.0f - u1)), phi = 6.2831855f * u2;
        return {s * std::cos(phi), s * std::sin(phi)};
    }
    float A = (1.0f + std::sqrt(1.0f + t * t)) * (1.0f - u1) - 1.0f;
    float T = 1.0f / (A * A - 1.0f);
    float D = std::sqrt(std::max(0.0f, t * t * T * T - (A * A - t * t) * T));
    float sx = t * T + D;
    if (A < 0.0f || sx > 1.0f / t) sx = t * T - D;
    float l = 2.0f * std::fabs(u2 - 0.5f);
    float S = u2 > 0.5f ? 1.0f : -1.0f;
    float sy = S * std::sqrt(1.0f + sx * sx) * l * (l * (0.27385f * l - 0.73369f) + 0.46341f)
        / (l * (l * (0.093073f * l + 0.30942f) - 1.0f) + 0.597999f);
    return {sx, sy};
}

// ---- Roughness inputs ----------------------------------------------------------------------------

void Microfacet::readRoughness()
{
    double v = roughnessInput.asReal(true, nullptr);
    float r = v <= 0.10000001 ? 0.001f : std::min(float(0.01 * v), 1.0f);
    roughness[0] = roughness[1] = r;
    rotation = 0;
    constexpr double kDegToRad = 0.017453292519943295;
    if (anisotropyInput.connected()) {
        roughnessConstant = 0;
        rotation = float(rotationInput.asReal(true, nullptr) * kDegToRad);
        return;
    }
    roughnessConstant = !roughnessInput.connected();
    anisotropy = std::clamp(float(0.01 * anisotropyInput.asReal(true, nullptr)), 0.0f, 1.0f);
    if (!(anisotropy > 0)) return;
    rotation = float(rotationInput.asReal(true, nullptr) * kDegToRad);
    if (rotationInput.connected()) roughnessConstant = 0;
    float s = std::sqrt(std::sqrt(1.0f - 0.9f * anisotropy));
    roughness[0] = std::clamp(r * s, 0.001f, 1.0f);
    roughness[1] = std::clamp(r / s, 0.001f, 1.0f);
}

float Microfacet::evalRoughness(float out[2], ShadingContext* context) const
{
    out[0] = roughness[0];
    out[1] = roughness[1];
    if (roughnessConstant || !context) return rotation;
    bool roughConnected = roughnessInput.connected();
    if (roughConnected) out[0] = out[1] = std::clamp(evalInputReal(*context, roughnessInput), 0.001f, 1.0f);
    float rot = rotation;
    float a;
    if (anisotropyInput.connected()) {
        a = std::clamp(evalInputReal(*context, anisotropyInput), 0.0f, 1.0f);
        if (!(a > 0)) return rot;
    } else {
        a = anisotropy;
        if (!(a > 0)) return rot;
        // Without a roughness texture the stored pair already carries the anisotropy.
        if (!roughConnected) return evalInputReal(*context, rotationInput) * 6.2831855f;
    }
    float s = std::sqrt(std::sqrt(1.0f - 0.9f * a));
    out[0] = std::clamp(out[0] * s, 0.001f, 1.0f);
    out[1] = std::clamp(out[1] / s, 0.001f, 1.0f);
    if (!rotationInput.connected()) return rot;
    return evalInputReal(*context, rotationInput) * 6.2831855f;
}

} // namespace hv::didod
