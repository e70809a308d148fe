// The operation and conversion kinds against the arithmetic written out in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace {

using namespace kindtest;
using V3 = hv::math::Vec3d;
using V4 = hv::math::Vec4d;

const double kInf = std::numeric_limits<double>::infinity();

struct ScalarRow {
    const char* kind;
    const char* operation; // the word as typed
    double a, b;
    double expected; // NaN: a NaN answer
};

// scalarOp and compare: trimmed, case-free words; the answers as the arithmetic gives them.
TEST(OperationNodes, ScalarOpAndCompareAnswerEachOperation)
{
    const ScalarRow rows[] = {
        {"scalarOp", "add", 1.5, 2.25, 3.75},
        {"scalarOp", "subtract", 1.5, 2.25, -0.75},
        {"scalarOp", "multiply", 1.5, 2.25, 3.375},
        {"scalarOp", " Divide ", 1, 0, kInf},
        {"scalarOp", "DIVIDE", 0, 0, std::nan("")},
        {"scalarOp", "min", 2, 2, 2},
        {"scalarOp", "min", 3, -1, -1},
        {"scalarOp", "max", 3, -1, 3},
        {"scalarOp", "average", 2, 4, 4},
        {"scalarOp", "  Power ", 2, 10, 1024},
        {"scalarOp", "threshold", 2, 2, 0},
        {"scalarOp", "threshold", 2.5, 2, 1},
        {"scalarOp", "thresholdValue", 2, 1, 2},
        {"scalarOp", "thresholdValue", 1, 2, 0},
        {"scalarOp", "unknown", 1, 2, 3},
        {"compare", "lesser", 1, 2, 1},
        {"compare", "LesserOrEqual", 2, 2, 1},
        {"compare", "equal", 0.1 + 0.2, 0.3, 0},
        {"compare", " equal", 0.5, 0.5, 1},
        {"compare", "greaterOrEqual", 1, 2, 0},
        {"compare", "GREATER", 3, 2, 1},
    };
    for (const ScalarRow& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " '" + row.operation + "'");
        Kit kit;
        Node n = kit.make(row.kind);
        const bool op = std::string(row.kind) == "scalarOp";
        n.input(String(op ? "valueA" : "a")).set(row.a);
        n.input(String(op ? "valueB" : "b")).set(row.b);
        n.input(String(op ? "operation" : "relation")).set(String(row.operation));
        ASSERT_TRUE(n.nodePrep());
        const double got = real(n, "outValue");
        if (std::isnan(row.expected))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, row.expected);
    }
}

TEST(OperationNodes, ConnectedOperandsAreEvaluatedPerCall)
{
    Kit kit;
    Node op = kit.make("scalarOp");
    op.input(String("operation")).set(String("subtract"));
    Node a = kit.feedReal(op, "valueA", 10);
    kit.feedReal(op, "valueB", 4);
    ASSERT_TRUE(op.nodePrep());
    EXPECT_EQ(real(op, "outValue"), 6.0);
    a.input(String("valueA")).set(20.0);
    ASSERT_TRUE(a.nodePrep());
    EXPECT_EQ(real(op, "outValue"), 16.0);
}

struct VectorRow {
    const char* operation;
    V3 a, b;
    V3 expected;
};

// vectorOp compares its word exactly; min and max pick one whole vector in lexicographic order.
TEST(OperationNodes, VectorOpAnswersEachOperationAndTakesOnlyExactWords)
{
    const VectorRow rows[] = {
        {"add", {{1, 2, 3}}, {{4, 5, 6}}, {{5, 7, 9}}},
        {"subtract", {{1, 2, 3}}, {{4, 5, 6}}, {{-3, -3, -3}}},
        {"multiply", {{1, 2, 3}}, {{4, 5, 6}}, {{4, 10, 18}}},
        {"divide", {{1, 2, 3}}, {{4, 5, 6}}, {{0.25, 0.4, 0.5}}},
        {"min", {{1, 5, 0}}, {{1, 2, 9}}, {{1, 2, 9}}},
        {"max", {{1, 5, 0}}, {{1, 2, 9}}, {{1, 5, 0}}},
        {"min", {{1, 1, 1}}, {{1, 1, 1}}, {{1, 1, 1}}},
        {"average", {{2, 2, 2}}, {{4, 4, 4}}, {{3, 3, 3}}},
        {"power", {{2, 3, 4}}, {{3, 2, 0.5}}, {{8, 9, 2}}},
        {"Power", {{2, 3, 4}}, {{3, 2, 0.5}}, {{5, 5, 4.5}}}, // no word: add, as a fresh block
        {"add ", {{2, 3, 4}}, {{3, 2, 0.5}}, {{5, 5, 4.5}}},
    };
    for (const VectorRow& row : rows) {
        SCOPED_TRACE(std::string("'") + row.operation + "'");
        Kit kit;
        Node n = kit.make("vectorOp");
        n.input(String("valueA")).set(row.a);
        n.input(String("valueB")).set(row.b);
        n.input(String("operation")).set(String(row.operation));
        ASSERT_TRUE(n.nodePrep());
        EvalCtx ctx = freshCtx();
        const V3 got = n.output(String("outVec3")).asVec3(&ctx);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(got.c[i], row.expected.c[i]) << i;
    }
}

TEST(ConversionNodes, ScalarToVectorTakesAllWhenItIsConnected)
{
    Kit kit;
    Node n = kit.make("scalarToVector");
    const char* names[] = {"x", "y", "z", "w"};
    for (int i = 0; i < 4; ++i) n.input(String(names[i])).set(double(i + 1));
    ASSERT_TRUE(n.nodePrep());
    EvalCtx ctx = freshCtx();
    const auto v2 = n.output(String("outVec2")).asVec2(&ctx);
    const auto v4 = n.output(String("outVec4")).asVec4(&ctx);
    EXPECT_EQ(v2.c[0], 1.0);
    EXPECT_EQ(v2.c[1], 2.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v4.c[i], i + 1.0);
    kit.feedReal(n, "all", 0.3);
    ASSERT_TRUE(n.nodePrep());
    const auto v3 = n.output(String("outVec3")).asVec3(&ctx);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v3.c[i], 0.3);
}

TEST(ConversionNodes, VectorToScalarReadsTheWidestConnectedInput)
{
    Kit kit;
    Node n = kit.make("vectorToScalar");
    n.input(String("vec4")).set(V4 {{4, -2, 8, 6}});
    n.input(String("vec3")).set(V3 {{100, 100, 100}});
    ASSERT_TRUE(n.nodePrep());
    // Nothing connected: the vec4 value.
    EXPECT_EQ(real(n, "outW"), 6.0);
    EXPECT_EQ(real(n, "outMin"), -2.0);
    EXPECT_EQ(real(n, "outMax"), 8.0);
    EXPECT_EQ(real(n, "outAverage"), ((8.0 + -2.0) + (4.0 + 6.0)) * 0.25);
    // vec2 connected alone: only its two components count.
    kit.feedVector(n, "vec2", 2, V4 {{3, -1, 0, 0}});
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(real(n, "outMin"), -1.0);
    EXPECT_EQ(real(n, "outMax"), 3.0);
    EXPECT_EQ(real(n, "outAverage"), 1.0);
    EXPECT_EQ(real(n, "outZ"), 0.0);
    // vec2 and vec3 connected: vec3 wins, and outW is 0.
    kit.feedVector(n, "vec3", 3, V4 {{0.5, 0.25, 2, 0}});
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(real(n, "outX"), 0.5);
    EXPECT_EQ(real(n, "outZ"), 2.0);
    EXPECT_EQ(real(n, "outW"), 0.0);
    EXPECT_EQ(real(n, "outMin"), 0.25);
    EXPECT_EQ(real(n, "outAverage"), ((0.5 + 2.0) + 0.25) * 0.3333333333333333);
}

TEST(ConversionNodes, InvertIsOneMinusInDoublePrecisionWhenLinear)
{
    for (const char* space : {"linear", "LINEAR", ""}) {
        Kit kit;
        Node n = kit.make("invert");
        n.input(String("colorSpace")).set(String(space));
        n.input(String("scalar")).set(0.25);
        n.input(String("vector")).set(V4 {{0.1, 0.2, 0.3, 0.4}});
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(real(n, "outScalar"), 0.75) << space;
        EvalCtx ctx = freshCtx();
        const auto v = n.output(String("outVec3")).asVec3(&ctx);
        EXPECT_EQ(v.c[0], 1 - 0.1);
        EXPECT_EQ(v.c[2], 1 - 0.3);
    }
}

TEST(ConversionNodes, InvertOfAConnectedVectorKeepsItsFourthComponent)
{
    Kit kit;
    Node n = kit.make("invert");
    kit.feedVector(n, "vector", 4, V4 {{0.2, 0.4, 0.6, 1.0}});
    ASSERT_TRUE(n.nodePrep());
    EXPECT_DOUBLE_EQ(real(n, "outScalar"), 1 - ((0.4 + 0.6) + (0.2 + 1.0)) * 0.25);
    EvalCtx ctx = freshCtx();
    const auto v = n.output(String("outVec4")).asVec4(&ctx);
    EXPECT_EQ(v.c[0], 1 - 0.2);
    EXPECT_EQ(v.c[1], 1 - 0.4);
    EXPECT_EQ(v.c[2], 1 - 0.6);
    EXPECT_EQ(v.c[3], 1.0);
}

// The sRGB transfer functions written out; the node works in single precision through the
// built-in processors (their vectorised power is good to a few units in 1e5).
float toSrgb(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f; }
float fromSrgb(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

TEST(ConversionNodes, InvertInSrgbInvertsTheEncodedValue)
{
    Kit kit;
    Node n = kit.make("invert");
    n.input(String("colorSpace")).set(String("sRGB"));
    n.input(String("scalar")).set(0.25);
    n.input(String("vector")).set(V4 {{0.05, 0.5, 0.9, 0.3}});
    ASSERT_TRUE(n.nodePrep());
    EXPECT_NEAR(real(n, "outScalar"), fromSrgb(1 - toSrgb(0.25f)), 2e-5);
    EvalCtx ctx = freshCtx();
    const auto v = n.output(String("outVec4")).asVec4(&ctx);
    const float in[3] = {0.05f, 0.5f, 0.9f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.c[i], fromSrgb(1 - toSrgb(in[i])), 2e-5) << i;
    EXPECT_EQ(v.c[3], 0.3);
    // The values went through single precision.
    EXPECT_EQ(v.c[0], double(float(v.c[0])));
}

} // namespace
