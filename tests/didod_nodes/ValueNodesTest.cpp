// The value, random-number and decimal-time kinds.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "didod_nodes/random/RandomNodes.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace {

using namespace kindtest;

struct NumberRow {
    double value, min, max;
    double outValue, outPercent;
    const char* outString;
};

TEST(ValueNodes, NumberClampsItsValueAndAnswersItAsAFractionAndAsText)
{
    const NumberRow rows[] = {
        {50, 0, 100, 50, 0.5, "50"},
        {150, 0, 100, 100, 1.5, "100"},
        {-5, 0, 100, -0, -0.05, "0"},
        {10, 80, 20, 80, (10 - 80) / (20.0 - 80), "80"},
        {50, 80, 20, 20, (50 - 80) / (20.0 - 80), "20"},
        {1.0 / 3, 0, 100, 1.0 / 3, (1.0 / 3) / 100, "0.333333333333"},
        {0.1, 0, 100, 0.1, 0.1 / 100, "0.1"},
        {2.5, 0, 100, 2.5, 0.025, "2.5"},
    };
    for (const NumberRow& row : rows) {
        SCOPED_TRACE(row.value);
        Kit kit;
        Node n = kit.make("number");
        n.input(String("value")).set(row.value);
        n.input(String("min")).set(row.min);
        n.input(String("max")).set(row.max);
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(real(n, "outValue"), row.outValue);
        EXPECT_DOUBLE_EQ(real(n, "outPercent"), row.outPercent);
        EXPECT_EQ(text(n, "outString"), row.outString);
    }
    // A NaN value answers the maximum; an empty range an infinite fraction.
    Kit kit;
    Node n = kit.make("number");
    n.input(String("max")).set(0.0);
    ASSERT_TRUE(n.nodePrep());
    EXPECT_TRUE(std::isinf(real(n, "outPercent")));
    EXPECT_EQ(real(n, "outValue"), 0.0);
}

TEST(ValueNodes, PercentAnswersTheFractionAndTheValueAsText)
{
    for (double value : {50.0, 150.0}) {
        Kit kit;
        Node n = kit.make("percent");
        n.input(String("value")).set(value);
        ASSERT_TRUE(n.nodePrep());
        EXPECT_EQ(real(n, "outValue"), value / 100);
        EXPECT_EQ(text(n, "outString"), value == 50 ? "50" : "150");
    }
}

TEST(ValueNodes, StringDirAndPathAnswerTheirTexts)
{
    Kit kit;
    Node s = kit.make("string");
    s.input(String("value")).set(String("hello"));
    Node d = kit.make("dir");
    d.input(String("dir")).set(String("/tmp/x"));
    Node p = kit.make("inputPath"); // served by the path callbacks
    p.input(String("dir")).set(String("/tmp/a"));
    p.input(String("file")).set(String("b"));
    p.input(String("ext")).set(String(".png"));
    for (Node n : {s, d, p}) ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(text(s, "outValue"), "hello");
    EXPECT_EQ(text(d, "outDir"), "/tmp/x");
    EXPECT_EQ(text(p, "outDir"), "/tmp/a");
    EXPECT_EQ(text(p, "outFile"), "b");
    EXPECT_EQ(text(p, "outExt"), ".png");
    EXPECT_EQ(text(p, "outPath"), "/tmp/a/b.png");
    p.input(String("ext")).set(String("*"));
    ASSERT_TRUE(p.nodePrep());
    EXPECT_EQ(text(p, "outPath"), "/tmp/a/b*");
}

TEST(ValueNodes, PathInitBindsAnExistingBlockInPlace)
{
    Kit kit;
    Node p = kit.make("inputPath");
    void* block = p.data();
    void* data = block;
    EXPECT_TRUE(proc<InitProc>("pathInit")(p.impl(), &data));
    EXPECT_EQ(data, block);
    void* none = nullptr;
    EXPECT_TRUE(proc<InitProc>("referenceFree")(p.impl(), &none));
    EXPECT_EQ(none, nullptr);
}

// randomNumber with seed 0: successive evaluations take streams 0, 1, 2, ... of PCG32.
TEST(RandomNodes, CountingSeedsGiveSuccessiveStreams)
{
    Kit kit;
    Node n = kit.make("randomNumber");
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(real(n, "outValue"), 0.4132151732717675);
    EXPECT_EQ(real(n, "outValue"), 0.4521884833118385);
    EXPECT_EQ(real(n, "outValue"), 0.07037729562036163);
    n.input(String("seed")).set(5l);
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(real(n, "outValue"), 0.8668724517028015);
    // Another output still takes a stream.
    const auto* info = static_cast<const hv::didod_sdk::RandomNumberNodeInfo*>(n.data());
    EvalCtx ctx = freshCtx();
    ctx.nodeData = n.data();
    ctx.output = nullptr;
    double out = 0;
    EXPECT_FALSE(proc<EvalProc>("randomNumberEval")(&ctx, &out));
    EXPECT_EQ(info->counter.load(), 7);
}

TEST(RandomNodes, ANegativeSeedFollowsTheInstanceHash)
{
    Kit kit;
    Node n = kit.make("randomNumber");
    n.input(String("seed")).set(-1l);
    n.input(String("mean")).set(10.0);
    n.input(String("deviation")).set(2.0);
    ASSERT_TRUE(n.nodePrep());
    EvalCtx ctx = freshCtx();
    ctx.id = 0x1234abcd5678ull;
    const double first = real(n, "outValue", &ctx);
    EXPECT_EQ(real(n, "outValue", &ctx), first);
    const double v = hv::PcgRng(ctx.id).uniformDouble();
    EXPECT_EQ(first, v * 12 + (1 - v) * 8);
    const auto* info = static_cast<const hv::didod_sdk::RandomNumberNodeInfo*>(n.data());
    EXPECT_EQ(info->counter.load(), 0);
    n.input(String("deviation")).set(0.0);
    ASSERT_TRUE(n.nodePrep());
    EXPECT_EQ(real(n, "outValue", &ctx), 10.0);
}

// The draws of successive streams are uniform over [mean - deviation, mean + deviation]:
// chi-square over 20 bins, 40,000 draws taken from 4 threads at once.
TEST(RandomNodes, DrawsAreUniformInTheBandAndEveryStreamIsTakenOnce)
{
    Kit kit;
    Node n = kit.make("randomNumber");
    n.input(String("mean")).set(10.0);
    n.input(String("deviation")).set(2.0);
    ASSERT_TRUE(n.nodePrep());
    const hv::didod_sdk::Output out = n.output(String("outValue"));
    constexpr int kBins = 20, kPerThread = 10000, kThreads = 4;
    std::atomic<int> bins[kBins] = {};
    std::atomic<int> outside {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            EvalCtx ctx = freshCtx();
            for (int i = 0; i < kPerThread; ++i) {
                const double x = out.asReal(&ctx);
                if (x < 8 || x >= 12) {
                    ++outside;
                    continue;
                }
                ++bins[std::min(kBins - 1, int((x - 8) / 4 * kBins))];
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(outside.load(), 0);
    const double expected = double(kPerThread * kThreads) / kBins;
    double chi2 = 0;
    for (auto& b : bins) chi2 += (b - expected) * (b - expected) / expected;
    EXPECT_LT(chi2, 43.82); // 19 degrees of freedom, p = 0.001
    const auto* info = static_cast<const hv::didod_sdk::RandomNumberNodeInfo*>(n.data());
    EXPECT_EQ(info->counter.load(), kPerThread * kThreads);
}

struct TimeRow {
    double time;
    unsigned long hour, minute, second;
};

TEST(RandomNodes, DecimalTimeTruncatesClampsAndSaturates)
{
    const TimeRow rows[] = {
        {12, 12, 0, 0},
        {12.5, 12, 30, 0},
        {0.1, 0, 6, 0},
        {6.755, 6, 45, 17},
        {23.999, 23, 59, 56},
        {25.5, 24, 30, 0},
        {-1.5, 0, 0, 0},
        {std::nan(""), 0, 0, 0},
        {1e20, 24, 60, 60},
        {-1e20, 0, 0, 0},
    };
    for (const TimeRow& row : rows) {
        SCOPED_TRACE(row.time);
        Kit kit;
        Node n = kit.make("decimalTime");
        kit.feedReal(n, "time", row.time); // past the input's limits
        ASSERT_TRUE(n.nodePrep());
        EvalCtx ctx = freshCtx();
        EXPECT_EQ(n.output(String("outHour")).asUInt(&ctx), row.hour);
        EXPECT_EQ(n.output(String("outMinute")).asUInt(&ctx), row.minute);
        EXPECT_EQ(n.output(String("outSecond")).asUInt(&ctx), row.second);
    }
}

} // namespace
