#include "didod/core/lights/HosekSky.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "didod/core/data/CompressedTables.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/spectral/ColorMatching.h"
#include "hv_core/log/Log.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

// Quintic Bezier of six control points spaced `stride` apart.
double bezier(const double* p, size_t stride, double t)
{
    double s = 1 - t;
    return s * s * s * s * s * p[0] + 5 * s * s * s * s * t * p[stride]
        + 10 * s * s * s * t * t * p[2 * stride] + 10 * s * s * t * t * t * p[3 * stride]
        + 5 * s * t * t * t * t * p[4 * stride] + t * t * t * t * t * p[5 * stride];
}

// CIE standard clear sky (type 12): gradation and indicatrix.
double cieGradation(double cosZenith) { return 1 + -1.0 * std::exp(-0.32 / std::max(cosZenith, 1e-4)); }
double cieIndicatrix(double gamma)
{
    double c = std::cos(gamma);
    return 1 + 10 * (std::exp(-3 * gamma) - std::exp(-3 * hv::math::kPi / 2)) + 0.45 * c * c;
}

// The colour of sunlight scattered by air: 5778 K times lambda^-4, unit luminance.
float3 rayleighColor()
{
    double X = 0, Y = 0, Z = 0;
    for (double nm = 360; nm <= 830; nm += 1) {
        double l = nm * 1e-9;
        double b = 1.0
            / (l * l * l * l * l * std::expm1(6.62607015e-34 * 2.99792458e8 / (l * 1.380649e-23 * 5778)));
        double e = b / std::pow(nm / 550.0, 4);
        X += e * colorMatchX(float(nm)), Y += e * colorMatchY(float(nm)), Z += e * colorMatchZ(float(nm));
    }
    double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
    double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
    double bl = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
    EmissionColor c;
    c.set({float(std::max(r, 0.0)), float(std::max(g, 0.0)), float(std::max(bl, 0.0))});
    return c.rgb;
}

// The embedded dataset, fitted to our clear-sky simulation (lights/data/README.md); empty when it
// cannot be had.
const std::vector<double>& embeddedDataset()
{
    static const std::vector<double> data = [] {
        std::vector<double> d;
        const hv::ds::Vector<unsigned char>& bytes = skyTableData();
        if (bytes.size != HosekSky::kDatasetSize * sizeof(double)) return d;
        d.resize(HosekSky::kDatasetSize);
        std::memcpy(d.data(), bytes.data, bytes.size);
        for (double v : d)
            if (!std::isfinite(v)) return std::vector<double>();
        return d;
    }();
    return data;
}

} // namespace

HosekSky::HosekSky() : dataset(embeddedDataset()) { }

bool HosekSky::readParams(const hv::didod_sdk::Node& n)
{
    node = n;
    double t = 3;
    double3 sun {0, 0, 1};
    if (!n.isNullHandle()) {
        if (!optionalInput(n, "turbidity").isNullHandle())
            t = optionalInput(n, "turbidity").asReal(true, nullptr);
        sunDirectionOf(n, sun);
    }
    configure(sun, t, albedo);
    return true;
}

void HosekSky::configure(double3 sun, double t, double a)
{
    sunDirection = sun;
    turbidity = std::isfinite(t) ? std::clamp(t, 1.0, 10.0) : 3.0;
    albedo = std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 0.2;
    const double elevation = std::asin(std::clamp(sun.z, -1.0, 1.0));
    skyColor = rayleighColor();
    // Zenith luminance (kcd/m^2) for the clear sky from turbidity and solar elevation.
    double chi = (4.0 / 9.0 - turbidity / 120.0)
        * (hv::math::kPi - 2 * (hv::math::kPi / 2 - std::max(elevation, 0.0)));
    double yz = (4.0453 * turbidity - 4.9710) * std::tan(chi) - 0.2155 * turbidity + 2.4192;
    zenithLuminance = std::max(yz, 0.0) * 1000.0 / kLumensPerWatt;
    cells.clear();
    if (dataset.size() != kDatasetSize) return;
    const double e = std::pow(std::clamp(elevation, 0.0, hv::math::kPi / 2) / (hv::math::kPi / 2), 1.0 / 3.0);
    const int ti = std::min(int(turbidity), 10);
    const double tr = turbidity - ti;
    // The (albedo, turbidity) cells around the sky with their weights; each is evaluated apart and
    // the radiances blended, so cells fitted apart never mix their coefficients.
    for (int al = 0; al < 2; ++al)
        for (int tt = ti - 1; tt <= std::min(ti, 9); ++tt) {
            const double w = (al ? albedo : 1 - albedo) * (tt == ti - 1 ? 1 - tr : tr);
            if (!(w > 0)) continue;
            Cell cell;
            cell.weight = w;
            for (int b = 0; b < kBands; ++b) {
                const double* coef = dataset.data() + b * (kCoefficientsPerBand + kRadiancesPerBand);
                const double* rad = coef + kCoefficientsPerBand;
                const size_t at = size_t(al) * 10 + size_t(tt);
                for (int k = 0; k < 9; ++k)
                    cell.coefficients[size_t(b * 9 + k)] = bezier(coef + at * 54 + k, 9, e);
                cell.coefficients[size_t(kBands * 9 + b)] = bezier(rad + at * 6, 1, e);
            }
            cells.push_back(cell);
        }
}

bool HosekSky::setDataset(const std::vector<double>& data)
{
    if (data.size() != kDatasetSize) return false;
    for (double v : data)
        if (!std::isfinite(v)) return false;
    dataset = data;
    configure(sunDirection, turbidity, albedo);
    return true;
}

bool HosekSky::loadDataset(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        hv::logError("Cannot read the sky dataset \"%s\".", path.c_str());
        return false;
    }
    std::vector<double> data;
    std::string token;
    while (in >> token) {
        for (char& c : token)
            if (c == ',') c = ' ';
        std::istringstream parts(token);
        double v;
        while (parts >> v) data.push_back(v);
        if (data.size() > kDatasetSize) break;
    }
    if (!setDataset(data)) {
        hv::logError(
            "The sky dataset \"%s\" does not have the expected %zu numbers; the sky keeps its model.",
            path.c_str(), kDatasetSize);
        return false;
    }
    return true;
}

namespace {

// The fitted skies end with the sun on the horizon; below it the sky keeps the horizon's form and
// fades to black over civil twilight (6 degrees), so that a night sky is dark.
double twilightFactor(double3 sun)
{
    const double elevation = std::asin(std::clamp(sun.z, -1.0, 1.0));
    constexpr double kTwilight = 6.0 * hv::math::kPi / 180.0;
    return elevation >= 0 ? 1.0 : std::pow(std::max(0.0, 1.0 + elevation / kTwilight), 3.0);
}

} // namespace

float3 HosekSky::radianceRgb(double3 dir) const
{
    const double twilight = twilightFactor(sunDirection);
    if (!(twilight > 0)) return {0, 0, 0};
    double len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (!(len > 0)) return {0, 0, 0};
    double3 d = dir / len;
    double cosTheta = std::max(d.z, 0.0);
    double cosGamma
        = std::clamp(d.x * sunDirection.x + d.y * sunDirection.y + d.z * sunDirection.z, -1.0, 1.0);
    double gamma = std::acos(cosGamma);
    if (!cells.empty()) {
        double out[3] = {0, 0, 0};
        const double expGammaArg = gamma, ray = cosGamma * cosGamma, rootCos = std::sqrt(cosTheta);
        for (const Cell& cell : cells)
            for (int b = 0; b < kBands; ++b) {
                const double* c = cell.coefficients.data() + b * 9;
                const double mie
                    = (1 + ray) / std::pow(std::max(1 + c[8] * c[8] - 2 * c[8] * cosGamma, 1e-12), 1.5);
                const double f = (1 + c[0] * std::exp(c[1] / (cosTheta + 0.01)))
                    * (c[2] + c[3] * std::exp(c[4] * expGammaArg) + c[5] * ray + c[6] * mie + c[7] * rootCos);
                out[b] += cell.weight * std::max(f * cell.coefficients[size_t(kBands * 9 + b)], 0.0);
            }
        return {float(out[0] * twilight), float(out[1] * twilight), float(out[2] * twilight)};
    }
    // CIE clear sky relative to its zenith.
    double sunZenith = std::acos(std::clamp(sunDirection.z, -1.0, 1.0));
    double rel = cieGradation(std::max(cosTheta, 1e-3)) * cieIndicatrix(gamma)
        / (cieGradation(1.0) * cieIndicatrix(sunZenith));
    return skyColor * float(std::max(rel, 0.0) * zenithLuminance * twilight);
}

int32_t HosekSky::radiance(float out[8], const WavelengthSet* set, uint8_t, double3 dir, float2) const
{
    float3 c = radianceRgb(dir);
    illuminantValues(out, c, set);
    return -1;
}

bool HosekSky::sunRecord(DirectionalLightRecord& out) const
{
    out = DirectionalLightRecord();
    float3 rgb;
    double lux;
    sunLight(std::asin(std::clamp(sunDirection.z, -1.0, 1.0)), rgb, lux);
    if (!(lux > 0)) return false;
    double omega = hv::math::kPi * std::pow(std::sin(0.5 * EmitterDirectional::kSunAngularSize), 2);
    float s = float(lux / kLumensPerWatt / omega);
    out.color[0] = rgb.x * s, out.color[1] = rgb.y * s, out.color[2] = rgb.z * s;
    out.direction[0] = float(sunDirection.x), out.direction[1] = float(sunDirection.y),
    out.direction[2] = float(sunDirection.z);
    out.angularSize = float(EmitterDirectional::kSunAngularSize);
    out.cosAngle = float(std::cos(0.5 * EmitterDirectional::kSunAngularSize));
    out.valid = true;
    return true;
}

} // namespace hv::didod
