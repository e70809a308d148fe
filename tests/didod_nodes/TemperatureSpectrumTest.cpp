// The temperature kind (Planck's law against the physical constants, the display colour and its
// clamped temperature) and the spectrum kind (points passed on, colour made at Prep).
#include <gtest/gtest.h>

#include <cmath>

#include "didod_nodes/spectral/TemperatureColor.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace {

using namespace kindtest;
using hv::BufRef;
using hv::math::Rgbad;

// Spectral radiance by Planck's law from CODATA constants, wavelength in nm.
double planck(double nm, double kelvin)
{
    const double h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23;
    const double l = nm * 1e-9;
    return h * c * c / (std::pow(l, 5) * std::expm1(h * c / (l * k * kelvin)));
}

const double* pairsOf(const BufRef& b) { return static_cast<const double*>(b.ptr); }

void expectColor(const Rgbad& c, const Rgbad& want)
{
    EXPECT_NEAR(c.r, want.r, 1e-12);
    EXPECT_NEAR(c.g, want.g, 1e-12);
    EXPECT_NEAR(c.b, want.b, 1e-12);
    EXPECT_EQ(c.a, want.a);
}

struct Temperature : ::testing::Test {
    Kit kit;
    Node node = kit.make("temperature", "t");
    EvalCtx ctx = freshCtx();
    BufRef spectrum() { return node.output(String("outSpectrum")).asBuffer(&ctx); }
    Rgbad color() { return node.output(String("outColor")).asRgba(&ctx); }
};

TEST_F(Temperature, SpectrumIsPlancksLawAtEveryWholeNanometre)
{
    EXPECT_EQ(spectrum().count, 0u);
    EXPECT_EQ(spectrum().ptr, nullptr);
    ASSERT_TRUE(node.nodePrep());
    const BufRef b = spectrum();
    ASSERT_EQ(b.count, 401u);
    EXPECT_EQ(b.type, hv::DataType::Vec2d);
    for (unsigned long i = 0; i < b.count; ++i) {
        EXPECT_EQ(pairsOf(b)[2 * i], 380.0 + double(i));
        EXPECT_NEAR(
            pairsOf(b)[2 * i + 1], planck(380.0 + double(i), 6503), 1e-9 * planck(380.0 + double(i), 6503));
    }
}

TEST_F(Temperature, Colours)
{
    struct Case {
        double kelvin;
        Rgbad color;
    };
    const Case cases[] = {
        {6503, {1, 252 / 255.0, 1, 1}},
        {6500, {1, 1, 1, 1}},
        {3200, {1, 188 / 255.0, 122 / 255.0, 1}},
        {10000, {205 / 255.0, 221 / 255.0, 1, 1}},
        {2000, {1, 140 / 255.0, 0, 1}},
        {2001, {1, 140 / 255.0, 21 / 255.0, 1}},
        {1500, {1, 108 / 255.0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kelvin);
        node.input(String("value")).set(c.kelvin);
        ASSERT_TRUE(node.nodePrep());
        expectColor(color(), c.color);
    }
    EXPECT_DOUBLE_EQ(node.output(String("outAverage")).asReal(&ctx), (1 + 108 / 255.0) / 3); // the last row
    node.input(String("value")).set(6500.0);
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(node.output(String("outAverage")).asReal(&ctx), 1.0);
    expectColor(node.output(String("outColorInv")).asRgba(&ctx), {0, 0, 0, 0});
}

TEST_F(Temperature, ConnectedTemperaturesOutsideTheRange)
{
    // The spectrum clamps to [1, 20000] K; the colour clamps to [0, 65535] K before it truncates.
    struct Case {
        double kelvin;
        double spectrumKelvin;
        double colourKelvin;
    };
    const Case cases[] = {{0.5, 1, 0}, {25000, 20000, 25000}, {70000, 20000, 65535}, {-1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kelvin);
        kit.feedReal(node, "value", c.kelvin);
        ASSERT_TRUE(node.nodePrep());
        const BufRef b = spectrum();
        ASSERT_EQ(b.count, 401u);
        for (unsigned long i = 0; i < b.count; i += 50) {
            const double want = planck(380.0 + double(i), c.spectrumKelvin);
            EXPECT_NEAR(pairsOf(b)[2 * i + 1], want, 1e-9 * want);
        }
        expectColor(color(), hv::didod_nodes::temperatureColor(c.colourKelvin));
    }
    expectColor(hv::didod_nodes::temperatureColor(0), {1, 0, 0, 1});
    // 65535 K and 70000 K: the same colour; below the white point's temperature no longer.
    const Rgbad top = hv::didod_nodes::temperatureColor(65535);
    EXPECT_EQ(top.b, 1.0);
    EXPECT_LT(top.r, 1.0);
}

TEST_F(Temperature, UnknownOutputsAndNullResultsAreRefused)
{
    ASSERT_TRUE(node.nodePrep());
    EvalProc eval = proc<EvalProc>("temperatureEval");
    EvalCtx c = freshCtx();
    c.nodeData = node.impl()->data();
    c.output = node.output(String("outSpectrum")).impl();
    EXPECT_FALSE(eval(&c, nullptr));
    EXPECT_FALSE(eval(nullptr, nullptr));
}

struct SpectrumKind : ::testing::Test {
    Kit kit;
    Node node = kit.make("spectrum", "s");
    EvalCtx ctx = freshCtx();

    void setPoints(const std::vector<double>& v)
    {
        BufRef b;
        b.ptr = const_cast<double*>(v.data());
        b.type = hv::DataType::Vec2d;
        b.count = v.size() / 2;
        node.input(String("points")).set(b);
    }
    BufRef points() { return node.output(String("outPoints")).asBuffer(&ctx); }
    Rgbad color() { return node.output(String("outColor")).asRgba(&ctx); }
};

TEST_F(SpectrumKind, PointsAndColour)
{
    // No points: a null view and grey.
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(points().count, 0u);
    EXPECT_EQ(points().ptr, nullptr);
    expectColor(color(), {0.5, 0.5, 0.5, 1});

    // One point integrates to nothing.
    setPoints({550, 1});
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(points().count, 1u);
    expectColor(color(), {0, 0, 0, 1});

    // Decreasing wavelengths are kept in their order; the data text changes nothing.
    const std::vector<double> down = {700, 1, 600, 2, 500, 3, 400, 4};
    setPoints(down);
    node.input(String("data")).set(String("anything"));
    ASSERT_TRUE(node.nodePrep());
    ASSERT_EQ(points().count, 4u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pairsOf(points())[i], down[i]);
    const Rgbad before = color();

    // The colour is made at Prep only.
    setPoints({400, 1, 700, 1});
    EXPECT_EQ(points().count, 4u);
    expectColor(color(), before);
    node.input(String("data")).set(String(""));
    setPoints(down);
    ASSERT_TRUE(node.nodePrep());
    expectColor(color(), before);
}

TEST_F(SpectrumKind, AFlatSpectrumIsNeutralGrey)
{
    // Equal energy through the standard observer: X, Y and Z equal in proportion to the matrix's
    // white, so red, green and blue come out equal within the single-precision steps.
    std::vector<double> flat;
    for (int nm = 360; nm <= 830; ++nm) flat.insert(flat.end(), {double(nm), 1.0});
    setPoints(flat);
    ASSERT_TRUE(node.nodePrep());
    const Rgbad c = color();
    EXPECT_GT(c.r, 0.0);
    EXPECT_NEAR(c.g / c.r, 1.0, 0.15);
    EXPECT_NEAR(c.b / c.r, 1.0, 0.15);
}

} // namespace
