// Writes the camera response curves embedded in didod_core (see ../data/README.md):
//   generate_response_curves OUTFILE
// 271 tables of 1,024 little-endian floats: the irradiance axis i / 1023, then the red, green and
// blue curve of each model in the order of kResponseModelNames. Every curve is checked before
// the file is written: 0 at 0, 1 at 1, never decreasing.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "didod/core/tonemap/CameraResponseFunctions.h"

namespace {

using hv::didod::kResponseModelCount;
using hv::didod::kResponseModelNames;
using hv::didod::kResponseSamples;

enum class Family { colourNegative, slide, blackAndWhite, motionPicture, digitalSensor, videoCamera, gamma };

// Contrast k and mid-point m of the family's log-logistic curve.
struct FamilyCurve {
    double contrast, midPoint;
};

// Indexed by Family (the gamma models do not use it).
constexpr FamilyCurve kFamilyCurves[] = {
    {0.75, 0.45}, // colour negative
    {1.35, 0.30}, // slide
    {1.0, 0.35},  // black-and-white
    {0.9, 0.40},  // motion picture
    {0.6, 0.80},  // digital sensor
    {0.5, 0.50},  // video camera
};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

Family familyOf(const std::string& name)
{
    if (startsWith(name, "GAMMAPLUS")) return Family::gamma;
    if (startsWith(name, "AGFAPAN") || startsWith(name, "AGFA_SCALA") || startsWith(name, "EASTMAN_DOUBLE_X"))
        return Family::blackAndWhite;
    if (startsWith(name, "AGFACHROME") || startsWith(name, "EKTACHROME") || startsWith(name, "KODACHROME"))
        return Family::slide;
    if (startsWith(name, "F125") || startsWith(name, "F250") || startsWith(name, "F400")
        || startsWith(name, "FCI"))
        return Family::motionPicture;
    if (startsWith(name, "KAI") || startsWith(name, "KAF") || startsWith(name, "DSCS")
        || startsWith(name, "FP"))
        return Family::digitalSensor;
    if (startsWith(name, "SONY") || startsWith(name, "OPTURA")) return Family::videoCamera;
    return Family::colourNegative;
}

// One curve for all three channels: black-and-white and gamma models, and the one video model
// measured without a colour split.
bool isMonochrome(Family f, const std::string& name)
{
    return f == Family::blackAndWhite || f == Family::gamma || name == "OPTURA981111_SLRR";
}

// I^k (1 + m^k) / (I^k + m^k): a logistic S-curve in log irradiance, scaled so that 1 maps to 1.
double logLogistic(double irradiance, double k, double m)
{
    const double p = std::pow(irradiance, k), q = std::pow(m, k);
    return p * (1.0 + q) / (p + q);
}

// The exponent g of "GAMMAPLUS<a>_<b>", g = a.b.
double gammaOf(const std::string& name)
{
    const std::string digits = name.substr(std::strlen("GAMMAPLUS"));
    return std::stod(digits.substr(0, digits.find('_')))
        + std::stod(digits.substr(digits.find('_') + 1)) / 10.0;
}

std::vector<float> sampled(double (*curve)(double, double, double), double k, double m)
{
    std::vector<float> v(kResponseSamples);
    for (unsigned i = 0; i < kResponseSamples; ++i)
        v[i] = float(curve(i / double(kResponseSamples - 1), k, m));
    v.front() = 0.0f;
    v.back() = 1.0f;
    return v;
}

double power(double x, double k, double) { return std::pow(x, k); }

bool valid(const std::vector<float>& c)
{
    if (c.size() != kResponseSamples || c.front() != 0.0f || c.back() != 1.0f) return false;
    for (size_t i = 1; i < c.size(); ++i)
        if (!(c[i] >= c[i - 1])) return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate_response_curves OUTFILE\n");
        return 2;
    }
    std::vector<float> out;
    for (unsigned i = 0; i < kResponseSamples; ++i) out.push_back(float(i) / float(kResponseSamples - 1));

    // Models of one family differ by their place in it: contrast within +-10 %, mid-point within
    // +-15 %, in list order.
    unsigned count[7] = {}, seen[7] = {};
    for (unsigned i = 0; i < kResponseModelCount; ++i) ++count[int(familyOf(kResponseModelNames[i]))];
    for (unsigned i = 0; i < kResponseModelCount; ++i) {
        const std::string name = kResponseModelNames[i];
        const Family f = familyOf(name);
        const int fi = int(f);
        const double t = count[fi] > 1 ? double(seen[fi]++) / (count[fi] - 1) - 0.5 : 0.0;
        std::vector<float> rgb[3];
        if (f == Family::gamma) {
            rgb[0] = rgb[1] = rgb[2] = sampled(power, 1.0 / gammaOf(name), 0.0);
        } else {
            const FamilyCurve base = kFamilyCurves[fi];
            const double k = base.contrast * (1.0 + 0.2 * t), m = base.midPoint * (1.0 + 0.3 * t);
            if (isMonochrome(f, name)) {
                rgb[0] = rgb[1] = rgb[2] = sampled(logLogistic, k, m);
            } else {
                // Red a little softer and later, blue a little harder and earlier than green.
                rgb[0] = sampled(logLogistic, k * 0.97, m * 1.05);
                rgb[1] = sampled(logLogistic, k, m);
                rgb[2] = sampled(logLogistic, k * 1.03, m * 0.95);
            }
        }
        for (const std::vector<float>& c : rgb) {
            if (!valid(c)) {
                std::fprintf(stderr, "curve of %s is not a response curve\n", name.c_str());
                return 1;
            }
            out.insert(out.end(), c.begin(), c.end());
        }
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const size_t written = std::fwrite(out.data(), sizeof(float), out.size(), file);
    if (std::fclose(file) != 0 || written != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf(
        "%zu tables of %u samples written to %s\n", out.size() / kResponseSamples, kResponseSamples, argv[1]);
    return 0;
}
