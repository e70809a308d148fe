#include "didod/core/scattering/BsdfOrenNayar.h"

#include <algorithm>
#include <cmath>

#include "didod/core/base/Contracts.h"
#include "didod/core/scattering/LobeInputs.h"
#include "didod/core/scattering/MaterialHit.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {
constexpr double kInvPi = 0.3183098861837907;
constexpr float kInvPiF = 0.31830987f;
} // namespace

bool BsdfOrenNayar::readParams(hv::didod_sdk::Node const& node)
{
    reflectance = node["reflectance"];
    reflectanceCurve.read(reflectance);
    gd = node["gd"];
    if (!gd.connected()) {
        double e = std::clamp(gd.asReal(true, nullptr) * 0.01, 0.0, 1.0);
        if (!(e == e)) e = 0;
        s = 4 * e * e * e;
    }
    return true;
}

void BsdfOrenNayar::setupHit(void* data, MaterialHit& hit, float const*, float const*, int, bool) const
{
    HitData& d = *static_cast<HitData*>(data);
    d.hit = &hit;
    if (!reflectanceCurve.values(d.reflectance, hit.wavelengthSet)) {
        float3 rgb = reflectance.connected() && hit.context ? evalInputRgb(*hit.context, reflectance)
                                                            : inputRgb(reflectance, true);
        if (hit.wavelengthSet) {
            rgbToSpectral(d.reflectance, rgb, *hit.wavelengthSet);
            for (float& v : d.reflectance) v = std::clamp(v, 0.0f, 1.0f);
        } else {
            std::fill(d.reflectance, d.reflectance + 8, 0.0f);
        }
    }
    if (gd.connected() && hit.context) {
        float a = evalInputReal01(*hit.context, gd);
        d.s = 4.0f * a * a * a;
    } else {
        d.s = float(s);
    }
}

double BsdfOrenNayar::roughnessFactor(double s, double c1, double c2)
{
    if (s < 1e-6) return 1;
    double t1 = std::acos(std::min(std::fabs(c1), 1.0)), t2 = std::acos(std::min(std::fabs(c2), 1.0));
    double A = 1 - 0.5 * s / (s + 0.33), B = 0.45 * s / (s + 0.09);
    return A + B * kInvPi * std::sin(std::max(t1, t2)) * std::tan(std::min(t1, t2));
}

float BsdfOrenNayar::roughnessFactorF(float s, float c1, float c2)
{
    if (s < 1e-6f) return 1;
    float t1 = std::acos(std::min(std::fabs(c1), 1.0f)), t2 = std::acos(std::min(std::fabs(c2), 1.0f));
    float A = 1.0f - 0.5f * s / (s + 0.33f), B = 0.45f * s / (s + 0.09f);
    return A + B * kInvPiF * std::sin(std::max(t1, t2)) * std::tan(std::min(t1, t2));
}

namespace {
// The azimuth-mean part of the directional albedo without B: (2 / pi) times the integral over the
// hemisphere of sin(max) tan(min) cos / pi, in closed form over the two ranges of the other cosine.
double orenNayarSlopeIntegral(double mu)
{
    mu = std::clamp(mu, 0.0, 1.0);
    double const sinT = std::sqrt(std::max(1 - mu * mu, 0.0));
    // Below the given cosine the other angle is the larger: sin(t') tan(t) integrated with its cosine.
    double const below = mu > 1e-12 ? sinT / mu * (1 - sinT * sinT * sinT) / 3 : 0.0;
    // Above it: sin(t) tan(t') cos(t') = sin(t) sin(t').
    double const above = sinT * (hv::math::kQuarterPi - 0.5 * (mu * sinT + std::asin(mu)));
    return 2 * hv::math::kInvPi * (below + above);
}

double orenNayarA(double s) { return 1 - 0.5 * s / (s + 0.33); }
double orenNayarB(double s) { return 0.45 * s / (s + 0.09); }

// 2 int orenNayarSlopeIntegral(mu) mu dmu, once.
double orenNayarMeanSlopeIntegral()
{
    static double const mean = [] {
        int const n = 4096;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            double const mu = (i + 0.5) / n;
            sum += 2 * orenNayarSlopeIntegral(mu) * mu / n;
        }
        return sum;
    }();
    return mean;
}
} // namespace

double BsdfOrenNayar::directionalAlbedo(double s, double cosine)
{
    if (s < 1e-6) return 1;
    return orenNayarA(s) + orenNayarB(s) * orenNayarSlopeIntegral(std::fabs(cosine));
}

double BsdfOrenNayar::hemisphericalAlbedo(double s)
{
    if (s < 1e-6) return 1;
    return orenNayarA(s) + orenNayarB(s) * orenNayarMeanSlopeIntegral();
}

double BsdfOrenNayar::multipleScattering(double s, double cosNew, double cosGiven)
{
    if (s < 1e-6) return 0;
    double const missing = 1 - hemisphericalAlbedo(s);
    if (!(missing > 1e-9)) return 0;
    return (1 - directionalAlbedo(s, cosNew)) * (1 - directionalAlbedo(s, cosGiven)) / missing;
}

bool BsdfOrenNayar::sample(LobeSample& out, HitData const& data, double3 dirGiven, double2 u)
{
    HV_DCHECK(isUnitDirection(dirGiven));
    double sinT = std::sqrt(u.x), cosT = std::sqrt(std::max(1 - u.x, 0.0)), phi = 2 * hv::math::kPi * u.y;
    out.direction = {sinT * std::sin(phi), sinT * std::cos(phi), cosT};
    double cGiven = std::min(std::fabs(dirGiven.z), 1.0);
    out.pdf = cosT * kInvPi;
    out.pdfReverse = cGiven * kInvPi;
    double f = roughnessFactor(data.s, cosT, cGiven);
    for (int j = 0; j < 8; ++j) out.weight[j] = out.weightReverse[j] = float(f * data.reflectance[j]);
    out.enteredIor = nullptr;
    out.smoothness = 0;
    out.wavelengthIndex = kAllWavelengths;
    return u.x <= 0.99999999999013045 && cGiven >= 3.1415926456580341e-6;
}

bool BsdfOrenNayar::sampleF(LobeSampleF& out, HitData const& data, float cosGiven, float2 u)
{
    if (u.x > 1.0f) return false;
    float sinT = std::sqrt(u.x), cosT = std::sqrt(1.0f - u.x), phi = 6.2831855f * u.y;
    out.direction = {sinT * std::sin(phi), sinT * std::cos(phi), cosT};
    out.pdf = cosT * kInvPiF;
    float f = roughnessFactorF(data.s, cosT, std::min(std::fabs(cosGiven), 1.0f));
    for (int j = 0; j < 8; ++j) out.weight[j] = f * data.reflectance[j];
    out.enteredIor = nullptr;
    out.smoothness = 0;
    out.wavelengthIndex = kAllWavelengths;
    return true;
}

void BsdfOrenNayar::eval(LobeSample& out, double3 dirNew, double3 dirGiven, HitData const& data)
{
    HV_DCHECK(isUnitDirection(dirNew) && isUnitDirection(dirGiven));
    double c1 = std::min(std::fabs(dirNew.z), 1.0);
    if (c1 < 9.999999974752427e-7) {
        out.pdf = 0;
        return;
    }
    double c2 = std::min(std::fabs(dirGiven.z), 1.0);
    out.pdf = c1 * kInvPi;
    out.pdfReverse = c2 * kInvPi;
    double f = roughnessFactor(data.s, c1, c2);
    for (int j = 0; j < 8; ++j) out.weight[j] = out.weightReverse[j] = float(f * data.reflectance[j]);
}

void BsdfOrenNayar::evalF(LobeSampleF& out, HitData const& data, float cosNew, float cosGiven)
{
    float c1 = std::min(std::fabs(cosNew), 1.0f);
    if (c1 < 1e-6f) {
        out.pdf = 0;
        return;
    }
    out.pdf = c1 * kInvPiF;
    float f = roughnessFactorF(data.s, c1, std::min(std::fabs(cosGiven), 1.0f));
    for (int j = 0; j < 8; ++j) out.weight[j] = f * data.reflectance[j];
}

} // namespace hv::didod
