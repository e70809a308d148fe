// The bitmap texture: nearest texels of in-memory pictures of the four texel kinds, the edges of
// the UV square, the border colour with and without a connection, compositing, the choice among
// the buffers, the resolution output, and buffers whose elements are not texels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace {

using hv::String;
using hv::didod_sdk::Node;
using hv::math::Rgbad;

template <class T>
void setBuffer(hv::didod_sdk::Input in, hv::DataType type, const std::vector<T>& values)
{
    hv::BufRef b;
    b.ptr = const_cast<T*>(values.data());
    b.type = type;
    b.count = values.size() * sizeof(T) / hv::typeSize(type);
    ASSERT_TRUE(in.set(b));
}

struct BitmapKit : kindtest::Kit {
    Node bitmap = make("bitmapTexture");

    BitmapKit(unsigned long w, unsigned long h)
    {
        bitmap.input(String("xRes")) = w;
        bitmap.input(String("yRes")) = h;
    }
    hv::didod_sdk::Input in(const char* name) { return bitmap.input(String(name)); }
    void at(double u, double v)
    {
        in("uvCoord") = hv::math::Vec2d {{u, v}};
        ASSERT_TRUE(bitmap.nodePrep());
    }
    // Evaluated with a context without UV channels: the stored coordinate counts.
    Rgbad colour(const char* output = "outColor")
    {
        hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
        return bitmap.output(String(output)).asRgba(&ctx);
    }
    hv::math::Vec3d vector(const char* output = "outVector")
    {
        hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
        return bitmap.output(String(output)).asVec3(&ctx);
    }
    double real(const char* output) { return kindtest::real(bitmap, output); }
};

void expectRgba(const Rgbad& got, const Rgbad& want, double tol = 1e-7)
{
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
    EXPECT_NEAR(got.a, want.a, tol);
}

TEST(BitmapTexture, NearestTexelOfAnEightBitPicture)
{
    BitmapKit k(2, 1);
    setBuffer<uint8_t>(k.in("ldrRgb"), hv::DataType::Rgb8, {255, 0, 0, 0, 0, 255});
    k.at(0.25, 0.5);
    expectRgba(k.colour(), {1, 0, 0, 1});
    EXPECT_NEAR(k.real("outAlpha"), 1.0 / 3, 1e-7);
    EXPECT_NEAR(k.real("outAlphaInv"), 2.0 / 3, 1e-7);
    EXPECT_NEAR(k.real("outMax"), 1, 1e-7);
    EXPECT_NEAR(k.real("outMin"), 0, 1e-7);
    k.at(0.75, 0.5);
    expectRgba(k.colour(), {0, 0, 1, 1});
    expectRgba(k.colour("outColorInv"), {1, 1, 0, 0});

    // The shading point's UV channel 0, reduced to its fractional part, when uvCoord is unconnected.
    hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
    hv::didod_sdk::EvalCtx::Uv uvs[16] = {};
    uvs[0] = {1.25f, 0.5f};
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    expectRgba(k.bitmap.output(String("outColor")).asRgba(&ctx), {1, 0, 0, 1});
}

TEST(BitmapTexture, EdgesOfTheSquareReadTheLastColumnAndRow)
{
    BitmapKit k(2, 2);
    // Row 0 at v = 0: red, green; row 1: blue, white.
    setBuffer<uint8_t>(k.in("ldrRgba"), hv::DataType::Rgba8,
        {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    struct Row {
        double u, v;
        Rgbad want;
    };
    for (const Row& r : {Row {1, 1, {1, 1, 1, 1}}, Row {0, 0, {1, 0, 0, 1}}, Row {1, 0, {0, 1, 0, 1}},
             Row {0, 1, {0, 0, 1, 1}}, Row {0.49, 0.51, {0, 0, 1, 1}}}) {
        SCOPED_TRACE(testing::Message() << r.u << " " << r.v);
        k.at(r.u, r.v);
        expectRgba(k.colour(), r.want);
    }
}

TEST(BitmapTexture, OutsideGivesTheBorderColour)
{
    BitmapKit k(1, 1);
    setBuffer<float>(k.in("hdrRgb"), hv::DataType::Vec3f, {0.1f, 0.2f, 0.3f});
    k.in("borderColor") = Rgbad {0.5, 0.5, 0.5, 0.8};
    for (auto [u, v] : {std::pair {-0.01, 0.5}, std::pair {0.5, 1.01}, std::pair {1.5, -3.0}}) {
        SCOPED_TRACE(testing::Message() << u << " " << v);
        k.at(u, v);
        expectRgba(k.colour(), {0.5, 0.5, 0.5, 0.8}, 0);
        EXPECT_EQ(k.real("outAlpha"), 0); // an unconnected border has no alpha of its own
        EXPECT_EQ(k.real("outAlphaInv"), 1);
        EXPECT_NEAR(k.real("outAverage"), 0.5, 1e-15);
        EXPECT_NEAR(k.vector("outVectorInv")[0], 0.5, 1e-15);
    }
    // A connected border gives its alpha.
    Node border = k.make("colorRamp", "border");
    border.input(String("stops")).input(0ul).input(String("color")) = Rgbad {0.2, 0.4, 0.6, 0.3};
    ASSERT_TRUE(border.nodePrep());
    k.in("borderColor") |= border.output(String("outColor"));
    k.at(-0.01, 0.5);
    expectRgba(k.colour(), {0.2, 0.4, 0.6, 0.3}, 1e-15);
    EXPECT_NEAR(k.real("outAlpha"), 0.3, 1e-15);
    EXPECT_NEAR(k.real("outAlphaInv"), 0.7, 1e-15);

    // No picture at all: every point is outside.
    BitmapKit none(4, 4);
    none.in("borderColor") = Rgbad {0, 1, 0, 1};
    none.at(0.5, 0.5);
    expectRgba(none.colour(), {0, 1, 0, 1}, 0);
}

TEST(BitmapTexture, FloatTexelOverTheBorderAndBufferPrecedence)
{
    BitmapKit k(1, 1);
    setBuffer<float>(k.in("hdrRgba"), hv::DataType::Vec4f, {1, 0, 0, 0.5f});
    k.in("borderColor") = Rgbad {0, 0, 1, 1};
    k.at(0.5, 0.5);
    expectRgba(k.colour(), {0.5, 0, 0.5, 0.5});
    const hv::math::Vec3d v = k.vector();
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(k.real("outAlpha"), 0.5);

    // hdrRgba, then hdrRgb, then ldrRgba, then ldrRgb.
    BitmapKit both(1, 1);
    setBuffer<uint8_t>(both.in("ldrRgba"), hv::DataType::Rgba8, {255, 255, 255, 255});
    setBuffer<uint8_t>(both.in("ldrRgb"), hv::DataType::Rgb8, {0, 255, 0});
    setBuffer<float>(both.in("hdrRgb"), hv::DataType::Vec3f, {0.25f, 0.5f, 2});
    both.at(0.5, 0.5);
    expectRgba(both.colour(), {0.25, 0.5, 2, 1});
    ASSERT_TRUE(both.in("hdrRgb").set(hv::BufRef {}));
    both.at(0.5, 0.5);
    expectRgba(both.colour(), {1, 1, 1, 1});
}

TEST(BitmapTexture, ResolutionAndUnansweredOutputs)
{
    BitmapKit k(640, 480);
    k.at(0.5, 0.5);
    hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
    const hv::math::Vec2d res = k.bitmap.output(String("outRes")).asVec2(&ctx);
    EXPECT_EQ(res[0], 640);
    EXPECT_EQ(res[1], 480);
    double out = 0;
    for (const char* name : {"outR", "outA", "outGInv"}) {
        SCOPED_TRACE(name);
        ctx.output = static_cast<hv::didod_sdk::interfaces::IOutput*>(k.bitmap.output(String(name)).impl());
        ctx.nodeData = k.bitmap.data();
        EXPECT_FALSE(kindtest::proc<kindtest::EvalProc>("bitmapTextureEval")(&ctx, &out));
    }
}

TEST(BitmapTexture, TexelsAreCountedByTheBufferBytes)
{
    // Six floats bound to hdrRgba hold one whole RGBA texel, not six: a 2 x 1 picture reads
    // texel 0 on both halves and never past the buffer's end.
    BitmapKit k(2, 1);
    setBuffer<float>(k.in("hdrRgba"), hv::DataType::Float, {0.25f, 0.5f, 0.75f, 1, 9, 9});
    for (double u : {0.25, 0.75}) {
        SCOPED_TRACE(u);
        k.at(u, 0.5);
        expectRgba(k.colour(), {0.25, 0.5, 0.75, 1});
    }
    // Fewer bytes than one texel: no picture.
    BitmapKit tiny(1, 1);
    setBuffer<uint8_t>(tiny.in("ldrRgba"), hv::DataType::Byte, {1, 2, 3});
    tiny.in("borderColor") = Rgbad {0.5, 0, 0, 1};
    tiny.at(0.5, 0.5);
    expectRgba(tiny.colour(), {0.5, 0, 0, 1}, 0);
}

} // namespace
