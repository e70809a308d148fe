#include "didod/core/lights/EmitterIES.h"

#include <algorithm>
#include <cmath>

#include "didod/core/lights/EmitterArea.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {
constexpr double kDeg = 180.0 / hv::math::kPi;
}

EmitterIES::EmitterIES(const hv::didod_sdk::Node& n) { EmitterIES::readParams(n); }

bool EmitterIES::readParams(const hv::didod_sdk::Node& n)
{
    Material::readParams(n);
    readEmitterInputs(n);
    EmissionUnit unit = EmissionUnit::Lumen;
    double amount = n.isNullHandle() ? 1.0 : lightNodeAmount(n, unit, EmissionUnit::Lumen);
    PhotometricData data;
    if (!n.isNullHandle() && n.isPath()) {
        hv::String path = n.asPath();
        if (!path.isEmpty()) readPhotometricFile(path.buf(), data);
    }
    setProfile(data, amount);
    if (data.empty()) scale = intensityFromAmount(amount, unit, 4 * hv::math::kPi);
    return true;
}

void EmitterIES::setProfile(const PhotometricData& p, double amount)
{
    profile = p;
    scale = amount / kLumensPerWatt;
    buildSampling();
}

double EmitterIES::importanceAt(double3 d) const
{
    if (profile.empty()) return 1;
    double v = std::acos(std::clamp(-d.z, -1.0, 1.0)) * kDeg;
    double h = std::atan2(d.y, d.x) * kDeg;
    return profile.intensity(v, h < 0 ? h + 360 : h);
}

uint32_t EmitterIES::cellOf(double3 d) const
{
    uint32_t i = std::min(uint32_t((std::clamp(d.z, -1.0, 1.0) + 1) * 0.5 * kCosBins), kCosBins - 1);
    double phi = std::atan2(d.y, d.x);
    if (phi < 0) phi += 2 * hv::math::kPi;
    uint32_t j = std::min(uint32_t(phi / (2 * hv::math::kPi) * kPhiBins), kPhiBins - 1);
    return i * kPhiBins + j;
}

void EmitterIES::buildSampling()
{
    weights.assign(kCosBins * kPhiBins, 1.0);
    profileIntegral = 4 * hv::math::kPi;
    if (!profile.empty()) {
        // 4 x 4 midpoints per cell give the cell's mean intensity and the profile's integral.
        double integral = 0;
        const double cellArea = (2.0 / kCosBins) * (2 * hv::math::kPi / kPhiBins);
        for (uint32_t i = 0; i < kCosBins; ++i)
            for (uint32_t j = 0; j < kPhiBins; ++j) {
                double sum = 0;
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b) {
                        double z = -1 + (i + (a + 0.5) / 4) * 2.0 / kCosBins;
                        double phi = (j + (b + 0.5) / 4) * 2 * hv::math::kPi / kPhiBins;
                        double s = std::sqrt(std::max(0.0, 1 - z * z));
                        sum += importanceAt({s * std::cos(phi), s * std::sin(phi), z});
                    }
                weights[i * kPhiBins + j] = sum / 16;
                integral += sum / 16 * cellArea;
            }
        profileIntegral = integral;
        // A floor of 1e-3 of the mean keeps every lit direction reachable.
        double mean = integral / (4 * hv::math::kPi);
        for (double& w : weights) w += 1e-3 * mean;
        if (!(integral > 0)) weights.assign(kCosBins * kPhiBins, 1.0);
    }
    cdf.resize(weights.size());
    double s = 0;
    for (size_t k = 0; k < weights.size(); ++k) cdf[k] = (s += weights[k]);
    total = s;
}

double EmitterIES::emissionPdf(double3 d) const
{
    if (!(total > 0)) return 0;
    const double cellArea = (2.0 / kCosBins) * (2 * hv::math::kPi / kPhiBins);
    return weights[cellOf(d)] / total / cellArea;
}

bool EmitterIES::sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const
{
    if (!(total > 0)) return false;
    double x = u.x * total;
    size_t k = size_t(std::upper_bound(cdf.begin(), cdf.end(), x) - cdf.begin());
    k = std::min(k, cdf.size() - 1);
    double lo = k > 0 ? cdf[k - 1] : 0.0;
    double f = weights[k] > 0 ? std::clamp((x - lo) / weights[k], 0.0, 1.0) : 0.5;
    uint32_t i = uint32_t(k / kPhiBins), j = uint32_t(k % kPhiBins);
    double z = -1 + (i + f) * 2.0 / kCosBins;
    double phi = (j + u.y) * 2 * hv::math::kPi / kPhiBins;
    double s = std::sqrt(std::max(0.0, 1 - z * z));
    out.direction = {s * std::cos(phi), s * std::sin(phi), z};
    out.origin = {0, 0, 0};
    out.pdf = emissionPdf(out.direction);
    emittedRadiance(out.values, out.direction, set);
    return out.pdf > 0;
}

} // namespace hv::didod
