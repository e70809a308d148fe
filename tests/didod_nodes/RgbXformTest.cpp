// The RGB transform: hue, saturation, brightness and contrast against a reference built in the
// test (a Rodrigues turn about the grey axis after the saturation and contrast steps), inversion,
// clamping, negligible and connected adjustments, and the source colour space of a file texture.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/didod_nodes/TextureFilesSupport.h"
#include "hv_core/math/Constants.h"

namespace {

using hv::String;
using hv::didod_sdk::Node;
using hv::math::Rgbad;
using hv::math::Vec3d;

struct XformKit : kindtest::Kit {
    Node xf = make("rgbXform");

    XformKit& set(const char* input, double v)
    {
        xf.input(String(input)) = v;
        return *this;
    }
    Vec3d vector(Rgbad map, const char* output = "outVector")
    {
        xf.input(String("map")) = map;
        EXPECT_TRUE(xf.nodePrep());
        hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
        return xf.output(String(output)).asVec3(&ctx);
    }
    Rgbad colour(Rgbad map)
    {
        xf.input(String("map")) = map;
        EXPECT_TRUE(xf.nodePrep());
        hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
        return xf.output(String("outColor")).asRgba(&ctx);
    }
};

void expectVec(const Vec3d& got, const Vec3d& want, double tol = 1e-12)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "channel " << i;
}

// The adjustments as the kind's help describes them, step by step: saturation about the weighted
// luminance and contrast about mid-grey, a turn by h half turns about the grey axis (Rodrigues),
// then the brightness offset b^3.
Vec3d reference(Vec3d x, double h, double s, double b, double c, const double w[3])
{
    const double lum = w[0] * x[0] + w[1] * x[1] + w[2] * x[2];
    const double k = 1 + c * c * c;
    Vec3d y;
    for (int i = 0; i < 3; ++i) y[i] = k * ((1 + s) * x[i] - s * lum);
    const double t = h * hv::math::kPi, n = 1 / std::sqrt(3.0);
    const double dot = n * (y[0] + y[1] + y[2]);
    const Vec3d cross = {n * (y[2] - y[1]), n * (y[0] - y[2]), n * (y[1] - y[0])}; // (n x y)
    Vec3d z;
    for (int i = 0; i < 3; ++i)
        z[i] = y[i] * std::cos(t) + cross[i] * std::sin(t) + n * dot * (1 - std::cos(t)) + b * b * b
            - 0.5 * c * c * c;
    return z;
}

const double kLinearWeights[3] = {0.2125, 0.7154, 0.0721};

TEST(RgbXform, DefaultsClampTheMap)
{
    XformKit k;
    expectVec(k.vector({1.5, 0.5, -0.2, 1}), {1, 0.5, 0});
    const Rgbad c = k.colour({1.5, 0.5, -0.2, 0.3});
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 0.3);
}

TEST(RgbXform, AdjustmentsMatchTheReference)
{
    struct Row {
        double h, s, b, c;
        Vec3d x;
    };
    const Row rows[] = {
        {2.0 / 3, 0, 0, 0, {1, 0, 0}},
        {1, 0, 0, 0, {1, 0, 0}},
        {1.0 / 3, 0, 0, 0, {1, 0, 0}},
        {0, -1, 0, 0, {1, 0, 0}},
        {0, 0.5, 0, 0, {0.8, 0.4, 0.2}},
        {0, 0, 0, 1, {0.25, 0.5, 0.75}},
        {0, 0, 0.5, 0, {0.25, 0.5, 0.75}},
        {0.3, 0.4, 0.2, -0.5, {0.3, 0.5, 0.7}},
        {-0.8, -0.3, -0.6, 0.7, {0.9, 0.1, 0.4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.h << " " << r.s << " " << r.b << " " << r.c);
        XformKit k;
        k.set("hue", r.h).set("saturation", r.s).set("brightness", r.b).set("contrast", r.c);
        k.set("min", -10).set("max", 10);
        expectVec(k.vector({r.x[0], r.x[1], r.x[2], 1}), reference(r.x, r.h, r.s, r.b, r.c, kLinearWeights));
    }
    // The figures of the kind's description.
    XformKit k;
    k.set("min", -10).set("max", 10).set("hue", 2.0 / 3);
    expectVec(k.vector({1, 0, 0, 1}), {0, 1, 0});
    k.set("hue", 1);
    expectVec(k.vector({1, 0, 0, 1}), {-1.0 / 3, 2.0 / 3, 2.0 / 3});
    k.set("hue", 1.0 / 3);
    expectVec(k.vector({1, 0, 0, 1}), {2.0 / 3, 2.0 / 3, -1.0 / 3});
    k.set("hue", 0).set("saturation", -1);
    expectVec(k.vector({1, 0, 0, 1}), {0.2125, 0.2125, 0.2125});
    k.set("saturation", 0.5);
    expectVec(k.vector({0.8, 0.4, 0.2, 1}), {0.96471, 0.36471, 0.06471}, 5e-6);
    k.set("saturation", 0).set("contrast", 1);
    expectVec(k.vector({0.25, 0.5, 0.75, 1}), {0, 0.5, 1});
    k.set("contrast", 0).set("brightness", 0.5);
    expectVec(k.vector({0.25, 0.5, 0.75, 1}), {0.375, 0.625, 0.875});
    // Within the default range the turned red is clamped.
    XformKit clamped;
    clamped.set("hue", 1);
    expectVec(clamped.vector({1, 0, 0, 1}), {0, 2.0 / 3, 2.0 / 3});
}

TEST(RgbXform, InvertAlphaAndRange)
{
    XformKit k;
    k.xf.input(String("invert")) = true;
    k.colour({0.2, 0.4, 0.6, 0.25});
    EXPECT_EQ(kindtest::real(k.xf, "outAlpha"), 0.25);
    EXPECT_EQ(kindtest::real(k.xf, "outAlphaInv"), 0.75);
    EXPECT_EQ(kindtest::real(k.xf, "outA"), 0.75);
    const Rgbad c = k.colour({0.2, 0.4, 0.6, 0.25});
    EXPECT_NEAR(c.r, 0.8, 1e-15);
    EXPECT_NEAR(c.a, 0.75, 1e-15);

    XformKit range;
    range.set("min", 0.6).set("max", 0.4);
    expectVec(range.vector({0.1, 0.5, 0.9, 1}), {0.4, 0.4, 0.4});
    expectVec(range.vector({0.1, 0.5, 0.9, 1}, "outVectorInv"), {0.6, 0.6, 0.6});
}

TEST(RgbXform, NegligibleAndConnectedAdjustments)
{
    XformKit tiny;
    tiny.set("hue", 1e-13);
    const Vec3d v = tiny.vector({0.3, 0.6, 0.9, 1});
    EXPECT_EQ(v[0], 0.3);
    EXPECT_EQ(v[1], 0.6);
    EXPECT_EQ(v[2], 0.9);

    XformKit k;
    k.set("min", -10).set("max", 10);
    Node hue = k.feedReal(k.xf, "hue", 2.0 / 3);
    expectVec(k.vector({1, 0, 0, 1}), {0, 1, 0});
    // The connection is read at every evaluation, without preparing the transform again.
    hue.input(String("valueA")) = 1.0 / 3;
    ASSERT_TRUE(hue.nodePrep());
    hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
    expectVec(k.xf.output(String("outVector")).asVec3(&ctx), {2.0 / 3, 2.0 / 3, -1.0 / 3});
}

TEST(RgbXform, AdjustsInTheSourceColourSpace)
{
    texfiles::ScratchDir dir;
    ASSERT_TRUE(texfiles::writeImage(dir.path("red.tif"), 1, 1, 3, {1, 0, 0}));
    texfiles::FileTex tex;
    tex.setFile(dir, "red", ".tif");
    tex.in("colorSpace").set(String("sRGB"));
    ASSERT_TRUE(tex.node.nodePrep());
    Node xf = tex.kit.make("rgbXform");
    xf.input(String("map")) |= tex.out("outColor");
    xf.input(String("saturation")) = -1.0;
    ASSERT_TRUE(xf.nodePrep());
    tex.uvs[0] = {0.5f, 0.5f};
    // Red is (1, 0, 0) in both spaces; the grey takes the source space's weights.
    expectVec(xf.output(String("outVector")).asVec3(&tex.ctx), {0.3086, 0.3086, 0.3086}, 1e-6);
    const Rgbad c = xf.output(String("outColor")).asRgba(&tex.ctx);
    EXPECT_NEAR(c.g, texfiles::srgbToLinear(0.3086), 1e-6);

    // The adjustment is made before the colour returns to linear: + 0.1 in sRGB, then clamped.
    xf.input(String("saturation")) = 0.0;
    xf.input(String("brightness")) = std::cbrt(0.1);
    ASSERT_TRUE(xf.nodePrep());
    const Rgbad bright = xf.output(String("outColor")).asRgba(&tex.ctx);
    EXPECT_NEAR(bright.r, 1, 1e-6); // clamped
    EXPECT_NEAR(bright.g, texfiles::srgbToLinear(0.1), 1e-6);

    // The shared processors convert for many threads at once, each with its own context.
    std::vector<std::thread> threads;
    std::atomic<int> wrong {0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            hv::didod_sdk::EvalCtx ctx = tex.ctx;
            hv::didod_sdk::EvalCtx::Uv uvs[16] = {};
            uvs[0] = {0.5f, 0.5f};
            ctx.uvs = uvs;
            const hv::didod_sdk::Output out = xf.output(String("outColor"));
            for (int i = 0; i < 2000; ++i)
                if (out.asRgba(&ctx).g != bright.g) ++wrong;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
