// The IES and EULUMDAT readers on small hand-written files: angles, symmetry expansion,
// multipliers, interpolation; malformed files give clear errors; the measured-profile emitter's
// power and sampling density; a missing file gives an isotropic emitter and one error.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SamplingStats.h"
#include "didod/core/lights/EmitterIES.h"
#include "didod/core/lights/PhotometricFile.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

// Rotationally symmetric: 100 cd down, 50 at 45 degrees, 0 at 90 degrees; multiplier 2.
const char* kRoundIes = "IESNA:LM-63-2002\n[TEST] round\nTILT=NONE\n"
                        "1 1000 2 3 1 1 2 0 0 0\n1 1 50\n0 45 90\n0\n100 50 0\n";

// Quadrant symmetry: planes 0 and 90, values differ per plane.
const char* kQuadrantIes = "IESNA91\nTILT=NONE\n1 -1 1 2 2 1 2 0 0 0\n1.0 1 60\n0 90\n0 90\n"
                           "10 20\n30 40\n";

std::string ldt(int sym, int mc, const std::vector<double>& c, const std::vector<double>& g,
    const std::vector<double>& values, double flux)
{
    std::string s = "Test company\n1\n" + std::to_string(sym) + "\n" + std::to_string(mc) + "\n"
        + (mc ? std::to_string(360.0 / mc) : "0") + "\n" + std::to_string(g.size())
        + "\n10\nreport\nname\nnumber\nfile\ndate\n";
    for (int i = 13; i <= 21; ++i) s += "0\n";
    s += "100\n80\n1\n0\n1\n"; // downward fraction, light output ratio, conversion, tilt, one lamp set
    s += "1\nLED\n" + std::to_string(flux) + "\n3000\n90\n10\n";
    for (int i = 0; i < 10; ++i) s += "0.5\n";
    for (double a : c) s += std::to_string(a) + "\n";
    for (double a : g) s += std::to_string(a) + "\n";
    for (double v : values) s += std::to_string(v) + "\n";
    return s;
}

} // namespace

TEST(PhotometricFiles, IesTablesAndSymmetry)
{
    PhotometricData d;
    std::string error;
    ASSERT_TRUE(parseIes(kRoundIes, d, error)) << error;
    ASSERT_EQ(d.vertical.size(), 3u);
    ASSERT_EQ(d.horizontal.size(), 1u);
    EXPECT_DOUBLE_EQ(d.intensity(0, 0), 200);
    EXPECT_DOUBLE_EQ(d.intensity(45, 123), 100);
    EXPECT_DOUBLE_EQ(d.intensity(22.5, 300), 150);
    EXPECT_DOUBLE_EQ(d.intensity(120, 0), 0) << "outside the measured range";

    ASSERT_TRUE(parseIes(kQuadrantIes, d, error)) << error;
    // Planes 0, 90 mirrored to 180 and 270 and 360.
    ASSERT_EQ(d.horizontal.size(), 5u);
    EXPECT_DOUBLE_EQ(d.horizontal.back(), 360);
    EXPECT_DOUBLE_EQ(d.intensity(0, 0), 10);
    EXPECT_DOUBLE_EQ(d.intensity(0, 90), 30);
    EXPECT_DOUBLE_EQ(d.intensity(0, 180), 10);
    EXPECT_DOUBLE_EQ(d.intensity(0, 270), 30);
    EXPECT_DOUBLE_EQ(d.intensity(90, 45), 30);
    EXPECT_DOUBLE_EQ(d.intensity(90, -45), 30);

    // A tilt block is skipped.
    std::string tilted
        = "IESNA91\nTILT=INCLUDE\n1\n2\n0 90\n1 1\n1 1000 1 3 1 1 2 0 0 0\n1 1 50\n0 45 90\n0\n100 50 0\n";
    ASSERT_TRUE(parseIes(tilted, d, error)) << error;
    EXPECT_DOUBLE_EQ(d.intensity(0, 0), 100);
}

TEST(PhotometricFiles, MalformedFilesGiveErrors)
{
    const char* bad[] = {
        "", "IESNA91\nno tilt\n", "IESNA91\nTILT=NONE",
        "IESNA91\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 50\n0 45 90\n0\n100 50\n",   // truncated
        "IESNA91\nTILT=NONE\n1 1000 1 -3 1 1 2 0 0 0\n1 1 50\n",                      // negative count
        "IESNA91\nTILT=NONE\n1 1000 1 0 1 1 2 0 0 0\n1 1 50\n",                       // no angles
        "IESNA91\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 50\n0 90 45\n0\n100 50 0\n", // not ascending
        "IESNA91\nTILT=NONE\n1 1000 1 2 1 1 2 0 0 0\n1 1 50\n0 200\n0\n1 1\n",        // beyond 180
        "IESNA91\nTILT=NONE\n1 1000 1 2 1 1 2 0 0 0\n1 1 50\n0 90\n0\n1 nan\n",       // not a number
        "IESNA91\nTILT=NONE\n1 1000 1 99999999 99999999 1 2 0 0 0\n1 1 50\n",         // too large
        "IESNA91\nTILT=INCLUDE\n1\n5\n0 90\n",                                        // truncated tilt
    };
    for (const char* text : bad) {
        PhotometricData d;
        std::string error;
        EXPECT_FALSE(parseIes(text, d, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_TRUE(d.empty() || !error.empty());
    }
    std::vector<std::string> badLdt = {
        "", "company\n1\n", ldt(1, 0, {}, {0, 90}, {1, 1}, 1000),  // no planes
        ldt(1, 1, {0}, {0, 90}, {1}, 1000),                        // truncated intensities
        ldt(2, 6, {0, 60, 120, 180, 240, 300}, {0, 90}, {}, 1000), // count does not suit the symmetry
        ldt(9, 4, {0, 90, 180, 270}, {0, 90}, {1, 1}, 1000),       // no such symmetry
        ldt(0, 2, {0, 180}, {90, 0}, {1, 1, 1, 1}, 1000),          // gamma not ascending
    };
    for (const std::string& text : badLdt) {
        PhotometricData d;
        std::string error;
        EXPECT_FALSE(parseEulumdat(text, d, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(PhotometricFiles, EulumdatSymmetries)
{
    PhotometricData d;
    std::string error;
    // Rotational symmetry, cd per 1000 lm times a 2000 lm lamp.
    ASSERT_TRUE(parseEulumdat(ldt(1, 4, {0, 90, 180, 270}, {0, 90, 180}, {100, 50, 0}, 2000), d, error))
        << error;
    EXPECT_DOUBLE_EQ(d.intensity(0, 77), 200);
    EXPECT_DOUBLE_EQ(d.intensity(90, 0), 100);
    // Symmetric about the C0-C180 plane: C0, C90, C180 stored; C270 equals C90.
    ASSERT_TRUE(parseEulumdat(ldt(2, 4, {0, 90, 180, 270}, {0, 90}, {1, 2, 3, 4, 5, 6}, 1000), d, error))
        << error;
    EXPECT_DOUBLE_EQ(d.intensity(90, 270), d.intensity(90, 90));
    EXPECT_DOUBLE_EQ(d.intensity(90, 90), 4);
    EXPECT_DOUBLE_EQ(d.intensity(90, 180), 6);
    // Symmetric about both planes: C0 and C90 stored.
    ASSERT_TRUE(parseEulumdat(ldt(4, 4, {0, 90, 180, 270}, {0, 90}, {1, 2, 3, 4}, 1000), d, error)) << error;
    EXPECT_DOUBLE_EQ(d.intensity(90, 180), 2);
    EXPECT_DOUBLE_EQ(d.intensity(90, 270), 4);
    // No symmetry: every plane.
    ASSERT_TRUE(
        parseEulumdat(ldt(0, 4, {0, 90, 180, 270}, {0, 90}, {1, 2, 3, 4, 5, 6, 7, 8}, 1000), d, error))
        << error;
    EXPECT_DOUBLE_EQ(d.intensity(90, 270), 8);
    EXPECT_DOUBLE_EQ(d.intensity(90, 315), 5) << "between the last plane and plane 0";
}

TEST(PhotometricFiles, ProfileEmitterPowerAndDensity)
{
    PhotometricData d;
    std::string error;
    ASSERT_TRUE(parseIes(kQuadrantIes, d, error));
    EmitterIES e;
    e.setProfile(d, 683); // candela of the file x 683 / 683
    // Analytic integral of the profile: bilinear in angles, quadrature in the test by a finer
    // midpoint rule in (theta, phi).
    double integral = 0;
    const int nt = 720, np = 720;
    for (int i = 0; i < nt; ++i)
        for (int k = 0; k < np; ++k) {
            double t = (i + 0.5) * hv::math::kPi / nt, p = (k + 0.5) * 2 * hv::math::kPi / np;
            integral += d.intensity(180 - t * 180 / hv::math::kPi, p * 180 / hv::math::kPi) * std::sin(t)
                * (hv::math::kPi / nt) * (2 * hv::math::kPi / np);
        }
    EXPECT_NEAR(e.power(), integral, 2e-3 * integral);
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> uni(0, 1);
    double sum = 0;
    const int n = 200000;
    for (int s = 0; s < n; ++s) {
        EmissionSample es;
        ASSERT_TRUE(e.sampleEmission(es, {uni(rng), uni(rng)}, nullptr));
        EXPECT_NEAR(es.pdf, e.emissionPdf(es.direction), 1e-9 * es.pdf);
        sum += es.values[0] / es.pdf;
    }
    EXPECT_NEAR(sum / n, integral, 0.01 * integral);

    // A missing file: one error naming it, an isotropic emitter.
    LogCapture log;
    PhotometricData none;
    EXPECT_FALSE(readPhotometricFile("/nonexistent/lamp.ies", none));
    EXPECT_TRUE(log.contains("/nonexistent/lamp.ies"));
    EXPECT_EQ(log.lines().size(), 1u);
    EmitterIES iso;
    iso.setProfile(none, 683);
    EXPECT_EQ(iso.importanceAt({0.3, 0.4, std::sqrt(0.75)}), 1.0);
    EXPECT_NEAR(iso.emissionPdf({0, 0, 1}), 1 / (4 * hv::math::kPi), 1e-12);
}
