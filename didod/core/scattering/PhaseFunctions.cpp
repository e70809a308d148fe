#include "didod/core/scattering/PhaseFunctions.h"

#include <algorithm>
#include <cmath>

#include "didod/core/base/Contracts.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/scattering/LobeMath.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

constexpr float kInv4PiF = 0.07957747f;
constexpr double kInv4Pi = 0.07957747154594767;
// The single-precision 1/(4 pi) of the Henyey-Greenstein members, widened.
constexpr double kInv4PiHg = 0.07957746833562851;

inline float schlickCos(float k, float xi)
{
    float x = 2.0f * xi - 1.0f;
    return (x + k) / (1.0f + k * x);
}

inline double schlickCos(double k, double xi)
{
    double x = 2 * xi - 1;
    return (x + k) / (1 + k * x);
}

inline float schlickValue(float k, float c)
{
    float d = 1.0f - k * c;
    return (1.0f - k * k) * kInv4PiF / (d * d);
}

inline double schlickValue(double k, double c)
{
    double d = 1 - k * c;
    return (1 - k * k) * kInv4Pi / (d * d);
}

inline float3 fromFrame(Frame const& f, float c, float cosPhi, float sinPhi)
{
    float s = std::sqrt(std::max(1.0f - c * c, 0.0f));
    return f.normal * c + (f.tangent * cosPhi + f.bitangent * sinPhi) * s;
}

inline double3 fromFrame(Frame const& f, double c, double cosPhi, double sinPhi)
{
    double s = std::sqrt(std::max(1 - c * c, 0.0));
    return toDouble(f.normal) * c + (toDouble(f.tangent) * cosPhi + toDouble(f.bitangent) * sinPhi) * s;
}

// The value of the sampling variable at which a direction of azimuth phi becomes tangent to the
// surface, clamped to [1e-16, 1 - 2^-53].
inline double schlickCut(Frame const& f, double k, double cosPhi, double sinPhi)
{
    double q = double(f.tangent.z) * cosPhi + double(f.bitangent.z) * sinPhi;
    double nz = f.normal.z;
    double A = std::sqrt(q * q + nz * nz);
    double cut = 0.5 * (1 - k) * (A - q) / (A + k * q);
    return std::clamp(cut, 1e-16, 0.9999999999999999);
}

inline double hgValue(double c, double g)
{
    if (std::fabs(g) < 1e-16) return kInv4PiHg;
    double d = 1 + g * g - 2 * g * c;
    return (1 - g * g) * kInv4PiHg / (d * std::sqrt(d));
}

inline double hgCos(double u1, double g)
{
    if (std::fabs(g) < 1e-16) return 1 - 2 * u1;
    double t = (1 - g * g) / (1 - g + 2 * g * u1);
    return std::clamp((1 + g * g - t * t) / (2 * g), -1.0, 1.0);
}

} // namespace

// ---- Schlick ------------------------------------------------------------------------------------

float schlickK(float g)
{
    float gp = 0.9381f * g;
    float k = gp * (1.55f - 0.55f * gp * gp);
    if (k < 0.0f) {
        float t = 0.95f * k + 1.0f;
        return std::max(t * t - 1.0f, -0.95f);
    }
    float t = 1.0f - k;
    return 0.995f * (1.0f - t * t);
}

double schlickPhaseFunction(double3 dirA, double3 dirB, float g)
{
    HV_DCHECK(isUnitDirection(dirA) && isUnitDirection(dirB));
    return schlickValue(double(schlickK(g)), dot(dirA, dirB));
}

float sampleSchlickPhase(float3& out, float3 axis, float g, float2 u)
{
    HV_DCHECK(isUnitDirection(axis));
    float k = schlickK(g);
    Frame f;
    f.setFromNormal(axis);
    float phi = 6.2831855f * u.y;
    float c = schlickCos(k, u.x);
    out = normalizeFast(fromFrame(f, c, std::cos(phi), std::sin(phi)));
    return schlickValue(k, c);
}

double sampleSchlickPhaseDouble(double3& out, double3 axis, float g, double u1, double u2)
{
    HV_DCHECK(isUnitDirection(axis));
    double k = schlickK(g);
    Frame f;
    f.setFromNormal(toFloat(axis));
    float phi = 6.2831855f * float(u2);
    double c = schlickCos(k, u1);
    out = normalize(fromFrame(f, c, double(std::cos(phi)), double(std::sin(phi))));
    return schlickValue(k, c);
}

double sampleSchlickPhaseUpper(double& fullPdf, double3& out, double3 axis, float g, double u1, double u2)
{
    HV_DCHECK(isUnitDirection(axis));
    double k = schlickK(g);
    Frame f;
    f.setFromNormal(toFloat(axis));
    float phi = 6.2831855f * float(u2);
    double cp = std::cos(phi), sp = std::sin(phi);
    double cut = schlickCut(f, k, cp, sp);
    double c = schlickCos(k, cut + (1 - cut) * u1);
    out = normalize(fromFrame(f, c, cp, sp));
    fullPdf = schlickValue(k, c);
    if (out.z < 1e-6) return 0;
    return fullPdf / (1 - cut);
}

void splitSchlickSample(
    SchlickSplitSample& r, Frame const& f, float k, float cosPhi, float sinPhi, float cut, float u1)
{
    float c1 = schlickCos(k, cut + (1.0f - cut) * u1);
    r.upper = normalizeFast(fromFrame(f, c1, cosPhi, sinPhi));
    r.upperValue = (cut >= 0.99999994f || !(r.upper.z >= 1e-6f)) ? 0.0f : schlickValue(k, c1);
    float c2 = schlickCos(k, cut * u1);
    r.lower = normalizeFast(fromFrame(f, c2, cosPhi, sinPhi));
    r.lowerValue = (cut < 1e-16f || r.lower.z > -1e-6f) ? 0.0f : schlickValue(k, c2);
    r.cut = cut;
}

void sampleSchlickPhaseTruncated(SchlickSplitSample& record, float3 axis, float g, float u1, float u2)
{
    float k = schlickK(g);
    Frame f;
    f.setFromNormal(axis);
    float phi = 6.2831855f * u2;
    float cp = std::cos(phi), sp = std::sin(phi);
    float cut = float(schlickCut(f, k, cp, sp));
    splitSchlickSample(record, f, k, cp, sp, cut, u1);
}

double2 rotateSchlickPlanar(double a, double b, float g, double u)
{
    double k = schlickK(g);
    bool positive = u < 0.5;
    double xi = positive ? 2 * u : 2 * u - 1;
    double x = 2 * xi - 1;
    double c = (x + k) / (1 + k * x);
    double s = std::sqrt(std::max(1 - c * c, 0.0));
    if (!positive) s = -s;
    return {a * c - b * s, a * s + b * c};
}

// ---- Henyey-Greenstein --------------------------------------------------------------------------

double hgPhase(double3 dirA, double3 dirB, double g) { return hgValue(dot(dirA, dirB), g); }

double hgPhaseF(double3 dirA, double3 dirB, double g) { return hgValue(double(float(dot(dirA, dirB))), g); }

double hgPhaseCos(double cosTheta, double g) { return hgValue(cosTheta, g); }

double hgPhaseCosF(float cosTheta, float g) { return hgValue(cosTheta, g); }

double sampleHgPhase(double& weight, double3& out, double2 u, double g)
{
    double c = hgCos(u.x, g);
    double s = std::sqrt(std::max(1 - c * c, 0.0));
    double phi = 2 * hv::math::kPi * u.y;
    out = {s * std::sin(phi), s * std::cos(phi), c};
    weight = 1;
    return hgValue(c, g);
}

double sampleHgPhaseCos(double& weight, double& cosTheta, double u1, double g)
{
    cosTheta = hgCos(u1, g);
    weight = 1;
    return hgValue(cosTheta, g);
}

// ---- Diffuse transmission ------------------------------------------------------------------------

void sampleDiffuseTransmissionF(LobeSampleF& r, LobeHitHeader const& hitData, float2 u)
{
    if (u.x > 1.0f) {
        r.pdf = 0;
        return;
    }
    float c = std::sqrt(1.0f - u.x), rad = std::sqrt(u.x), phi = 6.2831855f * u.y;
    r.direction = {-rad * std::sin(phi), -rad * std::cos(phi), -c};
    r.pdf = c * 0.31830987f;
    std::fill(r.weight, r.weight + 8, 1.0f);
    r.enteredIor = hitData.otherIor;
    r.smoothness = 0;
    r.wavelengthIndex = kAllWavelengths;
}

bool sampleDiffuseTransmission(LobeSample& r, LobeHitHeader const& hitData, double2 u, bool skip)
{
    if (skip || u.x > 0.999999999999) return false;
    double c = std::sqrt(1 - u.x), rad = std::sqrt(u.x), phi = 2 * hv::math::kPi * u.y;
    r.direction = {-rad * std::sin(phi), -rad * std::cos(phi), -c};
    r.pdf = c * 0.3183098861837907;
    r.pdfReverse = r.pdf;
    std::fill(r.weight, r.weight + 8, 1.0f);
    std::fill(r.weightReverse, r.weightReverse + 8, 1.0f);
    r.enteredIor = hitData.otherIor;
    r.smoothness = 0;
    r.wavelengthIndex = kAllWavelengths;
    return true;
}

bool diffuseTransmissionEval(LobeValue& r, double3 dirNew, double3 dirGiven)
{
    HV_DCHECK(isUnitDirection(dirNew) && isUnitDirection(dirGiven));
    if (dirNew.z >= -9.999999974752427e-7) return false;
    r.pdf = std::fabs(dirNew.z) * 0.3183098861837907;
    r.pdfReverse = dirGiven.z * 0.3183098861837907;
    std::fill(r.weight, r.weight + 8, 1.0f);
    std::fill(r.weightReverse, r.weightReverse + 8, 1.0f);
    return true;
}

void evalDiffuseTransmissionF(LobeValueF& r, float cosNew)
{
    if (cosNew >= -1e-6f) {
        r.pdf = 0;
        return;
    }
    r.pdf = std::fabs(cosNew) * 0.31830987f;
    std::fill(r.weight, r.weight + 8, 1.0f);
}

} // namespace hv::didod
