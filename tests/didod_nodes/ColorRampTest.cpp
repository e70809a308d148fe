// The colour ramp: stops sorted by position at Prep, the three lookup modes, equal positions,
// values outside the stops, the exact mode text and connected positions and colours.
#include <gtest/gtest.h>

#include <string>

#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace {

using hv::String;
using hv::didod_sdk::Node;
using hv::math::Rgbad;

const Rgbad kRed {1, 0, 0, 1}, kBlue {0, 0, 1, 1}, kGreen {0, 1, 0, 1}, kGrey {0.5, 0.5, 0.5, 0.5};

struct RampKit : kindtest::Kit {
    Node ramp = make("colorRamp");
    int count = 0;

    // Adds a stop; an object array always holds one element, which the first stop takes.
    hv::didod_sdk::Input stop(Rgbad colour, double position)
    {
        hv::didod_sdk::Input stops = ramp.input(String("stops"));
        hv::didod_sdk::Input element = count++ == 0 ? stops.input(0ul) : stops.appendElement();
        element.input(String("color")) = colour;
        element.input(String("position")) = position;
        return element;
    }
    void mode(const char* text) { ramp.input(String("mode")) = text; }
    Rgbad at(double value, const char* output = "outColor")
    {
        ramp.input(String("value")) = value;
        EXPECT_TRUE(ramp.nodePrep());
        hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
        return ramp.output(String(output)).asRgba(&ctx);
    }
};

void expectRgba(const Rgbad& got, const Rgbad& want, double tol = 1e-12)
{
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
    EXPECT_NEAR(got.a, want.a, tol);
}

Rgbad lerp(const Rgbad& a, const Rgbad& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

TEST(ColorRamp, NoStopsAndOneStop)
{
    RampKit none;
    ASSERT_TRUE(none.ramp.input(String("stops")).removeInput(0ul));
    expectRgba(none.at(0.3), {0, 0, 0, 1});
    expectRgba(none.at(0.3, "outColorInv"), {1, 1, 1, 0});
    EXPECT_EQ(kindtest::real(none.ramp, "outAlpha"), 1);

    RampKit one;
    one.stop(kGrey, 0.4);
    for (double v : {0.0, 0.4, 0.7, 1.0}) expectRgba(one.at(v), kGrey);
}

TEST(ColorRamp, StopsOutOfOrderAndValuesOutside)
{
    RampKit k;
    k.stop(kRed, 0.8);
    k.stop(kBlue, 0.2);
    expectRgba(k.at(0.5), {0.5, 0, 0.5, 1});
    expectRgba(k.at(0.2), kBlue);
    expectRgba(k.at(0.1), kBlue);
    expectRgba(k.at(0.95), kRed);
    // A connected value beyond the definition's limits: no extrapolation.
    for (double v : {-3.0, 7.0}) {
        SCOPED_TRACE(v);
        k.feedReal(k.ramp, "value", v);
        ASSERT_TRUE(k.ramp.nodePrep());
        hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
        expectRgba(k.ramp.output(String("outColor")).asRgba(&ctx), v < 0 ? kBlue : kRed);
    }
}

TEST(ColorRamp, EqualPositionsKeepElementOrder)
{
    {
        RampKit k;
        k.stop(kRed, 0.5);   // S1
        k.stop(kGreen, 0.5); // S2
        k.stop(kBlue, 1);    // S3
        expectRgba(k.at(0.5), kRed);
        expectRgba(k.at(0.75), lerp(kGreen, kBlue, 0.5));
    }
    {
        RampKit k;
        k.stop(kGrey, 0);
        k.stop(kRed, 0.5);
        k.stop(kGreen, 0.5);
        k.stop(kBlue, 1);
        expectRgba(k.at(0.5), kRed);
        expectRgba(k.at(0.5 + 1e-9), lerp(kGreen, kBlue, 2e-9), 1e-9);
        // Closest and smooth-step reach the first of the equal stops from below too.
        k.mode("closest");
        expectRgba(k.at(0.5), kRed);
        k.mode("smoothStep");
        expectRgba(k.at(0.5), kRed);
    }
}

TEST(ColorRamp, Modes)
{
    RampKit k;
    k.stop(kBlue, 0);
    k.stop(kRed, 1);
    // Linear by default.
    expectRgba(k.at(0.25), lerp(kBlue, kRed, 0.25));
    k.mode("closest");
    expectRgba(k.at(0.5), kBlue); // an exact tie gives the lower stop
    expectRgba(k.at(0.5000001), kRed);
    expectRgba(k.at(0.49), kBlue);
    k.mode("smoothStep");
    expectRgba(k.at(0.25), lerp(kBlue, kRed, 0.15625));
    expectRgba(k.at(0.5), lerp(kBlue, kRed, 0.5));
    // The mode text is compared exactly: anything else is linear.
    for (const char* text : {"Closest", "", "SMOOTHSTEP"}) {
        SCOPED_TRACE(text);
        k.mode(text);
        expectRgba(k.at(0.25), lerp(kBlue, kRed, 0.25));
    }
}

TEST(ColorRamp, ConnectedPositionIsFixedAtPrepAndColoursFollowTheirConnections)
{
    RampKit k;
    k.stop(kBlue, 0);
    hv::didod_sdk::Input upper = k.stop(kRed, 1);
    Node position = k.make("scalarOp");
    position.input(String("valueA")) = 0.5;
    ASSERT_TRUE(position.nodePrep());
    upper.input(String("position")) |= position.output(String("outValue"));
    expectRgba(k.at(0.25), lerp(kBlue, kRed, 0.5));
    // A new position takes effect at the next Prep only.
    position.input(String("valueA")) = 1.0;
    ASSERT_TRUE(position.nodePrep());
    hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
    expectRgba(k.ramp.output(String("outColor")).asRgba(&ctx), lerp(kBlue, kRed, 0.5));
    expectRgba(k.at(0.25), lerp(kBlue, kRed, 0.25));

    // A connected colour is evaluated at every Eval: the source changes, the ramp is not prepared
    // again.
    Node source = k.make("colorRamp", "source");
    hv::didod_sdk::Input sourceStops = source.input(String("stops"));
    sourceStops.input(0ul).input(String("color")) = kGreen;
    hv::didod_sdk::Input top = sourceStops.appendElement();
    top.input(String("color")) = kBlue;
    top.input(String("position")) = 1.0;
    ASSERT_TRUE(source.nodePrep());
    hv::didod_sdk::Input lower = k.ramp.input(String("stops")).input(0ul).input(String("color"));
    lower |= source.output(String("outColor"));
    expectRgba(k.at(0), kGreen);
    source.input(String("value")) = 1.0;
    ASSERT_TRUE(source.nodePrep());
    hv::didod_sdk::EvalCtx again = kindtest::freshCtx();
    expectRgba(k.ramp.output(String("outColor")).asRgba(&again), kBlue);
}

TEST(ColorRamp, ColoursAreNotClamped)
{
    RampKit k;
    k.stop({2, 0, 0, 1}, 0.5);
    k.at(0.5);
    EXPECT_EQ(kindtest::real(k.ramp, "outR"), 2);
    EXPECT_EQ(kindtest::real(k.ramp, "outRInv"), -1);
}

} // namespace
