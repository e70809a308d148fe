// The grating filter: lines against properties of a true line (one pixel per step along the major
// axis, within half a pixel), the widths of thick lines, the pattern types through the node, the
// rejected inputs, and the random lines against their generator written out in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "didod_nodes/lens/GratingFilter.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using hv::String;
using hv::didod::Rgb8;
using hv::didod_nodes::GratingImage;
using hv::didod_sdk::Node;

GratingImage whiteImage(uint32_t w, uint32_t h)
{
    GratingImage image({w, h});
    std::fill(image.data, image.data + image.elementCount(), Rgb8 {255, 255, 255});
    return image;
}

bool dark(const GratingImage& image, uint32_t x, uint32_t y)
{
    return image.data[uint64_t(y) * image.width + x].r != 255;
}

TEST(GratingLines, OnePixelLinesFollowTheTrueLine)
{
    struct Line {
        float x0, y0, x1, y1;
    };
    const Line lines[] = {{2, 3, 40, 17}, {40, 17, 2, 3}, {5, 40, 9, 1}, {0, 0, 30, 30}, {30, 0, 0, 30},
        {7, 7, 7, 7}, {1, 20, 45, 20}, {12, 2, 12, 44}};
    for (const Line& l : lines) {
        SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " - " << l.x1 << "," << l.y1);
        GratingImage image = whiteImage(48, 48);
        hv::didod_nodes::drawGratingLine(image, {0, 0, 0}, l.x0, l.y0, l.x1, l.y1);
        const double dx = l.x1 - l.x0, dy = l.y1 - l.y0;
        const bool xMajor = std::fabs(dx) >= std::fabs(dy);
        int count = 0;
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 48; ++x) {
                if (!dark(image, x, y)) continue;
                ++count;
                // Within half a pixel of the line along the minor axis, between the end points.
                if (xMajor) {
                    const double t = dx == 0 ? 0 : (x - l.x0) / dx;
                    EXPECT_GE(t, -1e-9);
                    EXPECT_LE(t, 1 + 1e-9);
                    EXPECT_LE(std::fabs(l.y0 + t * dy - y), 0.5 + 1e-9) << x << "," << y;
                } else {
                    const double t = (y - l.y0) / dy;
                    EXPECT_GE(t, -1e-9);
                    EXPECT_LE(t, 1 + 1e-9);
                    EXPECT_LE(std::fabs(l.x0 + t * dx - x), 0.5 + 1e-9) << x << "," << y;
                }
            }
        // One pixel for each step along the major axis, end points included.
        EXPECT_EQ(count, int(std::max(std::fabs(dx), std::fabs(dy))) + 1);
    }
}

TEST(GratingLines, ThickLinesAndTheImageEdges)
{
    // An axis-parallel line of thickness T covers 2 floor((T - 1) / 2) + 1 rows.
    for (auto [t, rows] :
        {std::pair {1.0f, 1u}, std::pair {4.0f, 3u}, std::pair {8.0f, 7u}, std::pair {64.0f, 63u}}) {
        SCOPED_TRACE(t);
        GratingImage image = whiteImage(100, 100);
        hv::didod_nodes::drawThickGratingLine(image, {0, 0, 0}, 0, 50, 99, 50, t);
        uint32_t covered = 0;
        for (uint32_t y = 0; y < 100; ++y) covered += dark(image, 10, y);
        EXPECT_EQ(covered, rows);
        EXPECT_TRUE(dark(image, 10, 50 - (rows - 1) / 2));
        EXPECT_TRUE(dark(image, 10, 50 + (rows - 1) / 2));
        // Row 0 keeps only the copies below it.
        GratingImage top = whiteImage(100, 100);
        hv::didod_nodes::drawThickGratingLine(top, {0, 0, 0}, 0, 0, 99, 0, t);
        covered = 0;
        for (uint32_t y = 0; y < 100; ++y) covered += dark(top, 10, y);
        EXPECT_EQ(covered, (rows + 1) / 2);
    }
    // A vertical line drawn upwards, thickness 5: columns 8 to 12, rows 2 to 10.
    GratingImage image = whiteImage(32, 32);
    hv::didod_nodes::drawThickGratingLine(image, {0, 0, 0}, 10, 10, 10, 2, 5);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            EXPECT_EQ(dark(image, x, y), x >= 8 && x <= 12 && y >= 2 && y <= 10) << x << "," << y;
    // The last column is never written; a thickness far beyond the image ends at once.
    GratingImage wide = whiteImage(16, 16);
    hv::didod_nodes::drawThickGratingLine(wide, {0, 0, 0}, 0, 8, 15, 8, 1e12f);
    for (uint32_t y = 0; y < 16; ++y) {
        EXPECT_TRUE(dark(wide, 14, y));
        EXPECT_FALSE(dark(wide, 15, y));
    }
}

struct GratingKit : kindtest::Kit {
    Node grating = make("gratingFilter");

    GratingKit& set(const char* input, unsigned long v)
    {
        grating.input(String(input)) = v;
        return *this;
    }
    GratingKit& set(const char* input, double v)
    {
        grating.input(String(input)) = v;
        return *this;
    }
    GratingKit& type(const char* t)
    {
        grating.input(String("type")) = t;
        return *this;
    }
    hv::BufRef buffer()
    {
        EXPECT_TRUE(grating.nodePrep());
        hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
        return grating.output(String("outBuffer")).asBuffer(&ctx);
    }
};

const Rgb8* texels(const hv::BufRef& b) { return static_cast<const Rgb8*>(b.ptr); }

TEST(GratingFilter, ParallelLines)
{
    GratingKit k;
    k.type("parallel")
        .set("resolution", 1024ul)
        .set("lineSpacing", 128ul)
        .set("lineThickness", 1ul)
        .set("opacity", 100.0);
    const hv::BufRef b = k.buffer();
    ASSERT_EQ(b.count, 1024u * 1024u);
    EXPECT_EQ(b.type, hv::DataType::Rgb8);
    EXPECT_EQ(b.step(), 3u);
    int wrong = 0;
    for (uint32_t y = 0; y < 1024; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            const Rgb8 t = texels(b)[y * 1024 + x];
            const bool line = y % 128 == 0 && x <= 1022;
            wrong += !(t == (line ? Rgb8 {0, 0, 0} : Rgb8 {255, 255, 255}));
        }
    EXPECT_EQ(wrong, 0);
    // Eval hands out the same texels every time, never a copy.
    hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
    EXPECT_EQ(k.grating.output(String("outBuffer")).asBuffer(&ctx).ptr, b.ptr);
}

TEST(GratingFilter, SizesGreyLevelsAndStarFamilies)
{
    GratingKit k;
    k.set("resolution", 1000ul).set("lineSpacing", 128ul);
    EXPECT_EQ(k.type("4star").buffer().count, 1024u * 1024u);
    EXPECT_EQ(k.type("6star").buffer().count, 1024u * 1024u);
    EXPECT_EQ(k.type("parallel").buffer().count, 1000u * 1000u);

    struct Grey {
        double opacity;
        uint8_t grey;
    };
    for (const Grey& g : {Grey {50, 127}, Grey {0, 255}, Grey {100, 0}, Grey {150, 0}, Grey {-20, 255}}) {
        SCOPED_TRACE(g.opacity);
        k.set("opacity", g.opacity);
        EXPECT_EQ(texels(k.buffer())[5].r, g.grey);
    }

    // The 8-point star at 256 with spacing 128: a texel on each family.
    GratingKit star;
    star.type("8star").set("resolution", 256ul).set("lineSpacing", 128ul);
    const hv::BufRef b = star.buffer();
    auto at = [&](uint32_t x, uint32_t y) { return texels(b)[y * 256 + x].r == 0; };
    EXPECT_TRUE(at(5, 128));   // horizontal
    EXPECT_TRUE(at(128, 5));   // vertical
    EXPECT_TRUE(at(40, 40));   // diagonal from (0, 0)
    EXPECT_TRUE(at(200, 72));  // diagonal from (128, 0)
    EXPECT_TRUE(at(20, 108));  // anti-diagonal (128, 0)-(0, 128)
    EXPECT_TRUE(at(200, 183)); // anti-diagonal from (255, 128)
    EXPECT_FALSE(at(60, 20));
}

TEST(GratingFilter, RejectedInputsKeepThePreviousPattern)
{
    GratingKit k;
    k.type("parallel").set("resolution", 1024ul);
    const hv::BufRef before = k.buffer();
    ASSERT_EQ(before.count, 1024u * 1024u);
    struct Case {
        const char* type;
        unsigned long resolution, spacing;
        const char* message;
    };
    const Case cases[] = {
        {"8Star", 1024, 128, "Invalid gratingFilter type: 8Star"},
        {"4star", 1024, 0, "Invalid gratingFilter lineSpacing: 0"},
        {"parallel", 60000, 128, "Invalid gratingFilter resolution: 60000"},
        {"random", 16385, 128, "Invalid gratingFilter resolution: 16385"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        defstest::LogLines log;
        k.type(c.type).set("resolution", c.resolution).set("lineSpacing", c.spacing);
        const hv::BufRef after = k.buffer();
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_EQ(after.ptr, before.ptr);
        EXPECT_EQ(after.count, before.count);
    }
    // Only outBuffer is answered.
    hv::didod_sdk::EvalCtx ctx = kindtest::freshCtx();
    ctx.nodeData = k.grating.data();
    hv::BufRef out;
    EXPECT_FALSE(kindtest::proc<kindtest::EvalProc>("gratingFilterEval")(&ctx, &out));
}

// The random lines' generator, written out: PCG32 (XSH-RR) with increment 3 from the fixed state.
struct ReferencePcg {
    uint64_t state = 0x6147d0b53255fcb7ull;
    uint32_t next()
    {
        const uint64_t old = state;
        state = old * 6364136223846793005ull + 3;
        const uint32_t xs = uint32_t(((old >> 18) ^ old) >> 27), rot = uint32_t(old >> 59);
        return (xs >> rot) | (xs << ((32 - rot) & 31));
    }
};

GratingImage referenceRandomLines(uint32_t side, int lines)
{
    GratingImage image = whiteImage(side, side);
    ReferencePcg pcg;
    const float s = float(side - 51) * 0x1p-32f;
    for (int i = 0; i < lines; ++i) {
        float o[6];
        for (float& v : o) v = float(pcg.next());
        const uint8_t g = uint8_t(o[4] * 5.937181e-8f);
        hv::didod_nodes::drawThickGratingLine(image, {g, g, g}, std::trunc(std::fma(o[0], s, 25.0f)),
            std::trunc(std::fma(o[1], s, 25.0f)), std::trunc(std::fma(o[2], s, 25.0f)),
            std::trunc(std::fma(o[3], s, 25.0f)), std::fma(o[5], 2.0954756e-9f, 1.0f));
    }
    return image;
}

TEST(RandomGratingLines, MatchTheirGeneratorAndRepeat)
{
    GratingImage image;
    hv::didod_nodes::drawRandomGratingLines(image, 300ull | (300ull << 32), 0);
    ASSERT_EQ(image.elementCount(), 300u * 300u);
    EXPECT_TRUE(std::all_of(image.data, image.data + image.elementCount(), [](Rgb8 t) {
        return t == Rgb8 {255, 255, 255};
    }));

    for (int lines : {1, 7, 40}) {
        SCOPED_TRACE(lines);
        hv::didod_nodes::drawRandomGratingLines(image, 300ull | (300ull << 32), lines);
        const GratingImage want = referenceRandomLines(300, lines);
        ASSERT_EQ(image.elementCount(), want.elementCount());
        EXPECT_TRUE(std::equal(image.data, image.data + image.elementCount(), want.data));
    }
    GratingImage again;
    hv::didod_nodes::drawRandomGratingLines(again, 300ull | (300ull << 32), 40);
    EXPECT_TRUE(std::equal(again.data, again.data + again.elementCount(), image.data));

    // The node's random type: its resolution on both sides, randomLines lines.
    GratingKit k;
    k.type("random").set("resolution", 1024ul).set("randomLines", 25ul);
    const hv::BufRef b = k.buffer();
    const GratingImage want = referenceRandomLines(1024, 25);
    ASSERT_EQ(b.count, want.elementCount());
    EXPECT_TRUE(std::equal(texels(b), texels(b) + b.count, want.data));
}

TEST(RandomGratingLines, SmallHugeAndTooManyLines)
{
    // Sides below 52 pixels have no spread: every end point is (25, 25), and the call ends at once.
    for (uint32_t side : {10u, 0u, 51u}) {
        SCOPED_TRACE(side);
        GratingImage image;
        hv::didod_nodes::drawRandomGratingLines(image, side | (uint64_t(side) << 32), 1000);
        EXPECT_EQ(image.elementCount(), uint64_t(side) * side);
        for (uint64_t i = 0; i < image.elementCount(); ++i) {
            const uint32_t x = uint32_t(i % side), y = uint32_t(i / side);
            // Only the thick dots around (25, 25) may be drawn, and only where the image reaches.
            if (!(image.data[i] == Rgb8 {255, 255, 255})) {
                EXPECT_TRUE(std::abs(int(x) - 25) <= 5 && std::abs(int(y) - 25) <= 5);
            }
        }
    }
    // 2^32 texels: an empty image.
    GratingImage huge;
    hv::didod_nodes::drawRandomGratingLines(huge, 65536ull | (65536ull << 32), 10);
    EXPECT_EQ(huge.elementCount(), 0u);
    EXPECT_EQ(huge.data, nullptr);

    // More lines than the definition allows count as its maximum.
    GratingKit k;
    k.type("random").set("resolution", 64ul).set("randomLines", 1000000ul);
    const hv::BufRef most = k.buffer();
    const std::vector<Rgb8> kept(texels(most), texels(most) + most.count);
    k.set("randomLines", 5000000ul);
    const hv::BufRef beyond = k.buffer();
    ASSERT_EQ(beyond.count, kept.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), texels(beyond)));
}

} // namespace
