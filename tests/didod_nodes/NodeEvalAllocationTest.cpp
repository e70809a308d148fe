// Eval of the core kinds allocates nothing (string outputs aside): operator new is replaced in
// this test program to count the allocations of the calling thread while a count is open. Under
// AddressSanitizer, which owns operator new, nothing is replaced and the count is not taken.
#include <gtest/gtest.h>

#define HV_REPLACE_OPERATOR_NEW
#include "tests/AllocationCount.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace {

using namespace kindtest;
using hv::didod_sdk::AttrType;

// Allocations of 10,000 evaluations of each output of the node (strings skipped).
unsigned long allocationsOfEvals(const Node& n)
{
    EvalCtx ctx = freshCtx();
    EvalCtx::Uv uvs[16] = {};
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    hv::math::Mat4d result {}; // room for the widest answer
    unsigned long total = 0;
    for (unsigned long o = 0; o < n.outputCount(); ++o) {
        const hv::didod_sdk::Output out = n.output(o);
        if (out.type() == AttrType::String) continue;
        hv::didod_sdk::interfaces::IOutput* impl = out.impl();
        impl->asMat4(result, &ctx); // first-use set-up of the process is not the Eval's
        unsigned long allocations = 0;
        {
            alloccount::ThreadAllocations const counting;
            for (int i = 0; i < 10000; ++i) {
                uvs[0] = {0.001f * (i % 3000), 0.002f * (i % 1500)};
                impl->asMat4(result, &ctx);
            }
            allocations = counting.count();
        }
        total += allocations;
        EXPECT_EQ(allocations, 0u) << n.type().buf() << "." << out.name().buf();
    }
    return total;
}

// The colour kinds with layers, stops, adjustments and a picture: their Evals allocate nothing.
TEST(NodeEvalAllocation, EvalsOfTheColourKindsAllocateNothing)
{
    if (!HV_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns operator new";
    Kit kit;
    Node blend = kit.make("colorBlend");
    Node ramp = kit.make("colorRamp");
    for (const char* mode : {"softLight", "multiply", "normal"}) {
        hv::didod_sdk::Input layer = blend.input(String("colors")).appendElement();
        layer.input(String("blendMode")).set(String(mode));
        layer.input(String("color")).set(hv::math::Rgbad {0.3, 0.6, 0.9, 0.8});
        ramp.input(String("stops")).appendElement().input(String("position")).set(0.5);
    }
    ramp.input(String("mode")).set(String("smoothStep"));
    kit.feedReal(ramp, "value", 0.7);
    Node xform = kit.make("rgbXform");
    xform.input(String("saturation")).set(0.4);
    Node perPoint = kit.make("rgbXform");
    kit.feedReal(perPoint, "hue", 0.25);
    Node bitmap = kit.make("bitmapTexture");
    const unsigned char texels[6] = {255, 0, 0, 0, 0, 255};
    hv::BufRef picture;
    picture.ptr = const_cast<unsigned char*>(texels);
    picture.type = hv::DataType::Rgb8;
    picture.count = 2;
    bitmap.input(String("ldrRgb")).set(picture);
    bitmap.input(String("xRes")).set(2ul);
    bitmap.input(String("yRes")).set(1ul);
    for (Node n : {blend, ramp, xform, perPoint, bitmap}) {
        SCOPED_TRACE(n.type().buf());
        ASSERT_TRUE(n.nodePrep());
        allocationsOfEvals(n);
    }
}

TEST(NodeEvalAllocation, EvalsOfEveryKindAllocateNothing)
{
    if (!HV_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns operator new";
    Kit kit;
    for (const char* kind : {"defaultUVs", "namedUV", "impactInfo", "scalarOp", "vectorOp", "compare",
             "scalarToVector", "vectorToScalar", "invert", "texform", "mayaTexform", "number", "percent",
             "randomNumber", "decimalTime", "location", "sun", "color", "randomColor", "checker", "grid",
             "triplanar", "thicknessMap", "noise", "voronoi", "flakes", "scratches"}) {
        SCOPED_TRACE(kind);
        Node n = kit.make(kind);
        ASSERT_TRUE(n.nodePrep());
        allocationsOfEvals(n);
    }
    // Connected operands and a colour space are evaluated without allocating either.
    Node op = kit.make("scalarOp");
    kit.feedReal(op, "valueA", 2);
    kit.feedReal(op, "valueB", 3);
    Node inv = kit.make("invert");
    inv.input(String("colorSpace")).set(String("sRGB"));
    kit.feedVector(inv, "vector", 4, hv::math::Vec4d {{0.1, 0.2, 0.3, 0.4}});
    Node maya = kit.make("mayaTexform");
    maya.input(String("coverage")).set(hv::math::Vec2d {{0.5, 0.7}});
    maya.input(String("rotateFrame")).set(30.0);
    for (Node n : {op, inv, maya}) {
        ASSERT_TRUE(n.nodePrep());
        allocationsOfEvals(n);
    }
    // Every Voronoi pattern, and a colour varied per instance.
    for (const char* mode : {"closest", "edge", "voronoise", "watercolor"})
        for (const char* dimension : {"2D", "3D"})
            for (const bool chromatic : {false, true}) {
                Node v = kit.make("voronoi");
                v.input(String("mode")).set(String(mode));
                v.input(String("dimension")).set(String(dimension));
                v.input(String("chromatic")).set(chromatic);
                ASSERT_TRUE(v.nodePrep());
                allocationsOfEvals(v);
            }
    Node colour = kit.make("color");
    colour.input(String("variation")).set(0.5);
    ASSERT_TRUE(colour.nodePrep());
    allocationsOfEvals(colour);
}

} // namespace
