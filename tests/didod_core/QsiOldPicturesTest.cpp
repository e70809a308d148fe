// Pictures of the legacy render image: the direct path against per-pixel formulas, the display
// picture, the sharpness filter and row reduction against direct sums, the solver-dependent
// queries and the own host entry of a written file, and the legacy picture writer.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SolverTestKit.h"
#include "tests/didod_core/TempFolder.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/lens/FireflyFactor.h"
#include "didod/core/qsi/PictureFiles.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/tonemap/Tonemapping.h"

namespace {

using hv::didod::float3;
using hv::didod::QsiOld;
using hv::didod::uint2;
using solvertest::RecordingSolver;
namespace sdk = hv::didod_sdk;

// Hands out the XYZ of a fixed linear RGB colour per column: (column value) -> chosen colours.
struct FixedTone : hv::didod::Tonemapping {
    float3 apply(float3 xyz) const override { return xyz; }
};

TEST(QsiOldPictures, DirectPathShiftsNegativeColoursAndCapsAtOne)
{
    QsiOld q;
    ASSERT_TRUE(q.resize({4, 11}));
    q.header.iterations = 4;
    q.exposure = 2.0f;
    struct Case {
        float3 rgb, expected;
    };
    Case const cases[]
        = {{{-0.2f, 0.5f, 1.4f}, {0.0f, 0.7f, 1.0f}}, {{0.25f, 0.5f, 0.75f}, {0.25f, 0.5f, 0.75f}},
            {{2.0f, 0.5f, -1.0f}, {1.0f, 1.0f, 0.0f}}, {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    // The sums are addressed as x + y * row length, without the border offset; scale 2 / 4.
    for (uint32_t y = 0; y < 11; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            float3 const xyz = hv::didod::linearSrgbToXyz(cases[x].rgb);
            q.tristimulusSum.data[y * q.tristimulusSum.width + x] = {2 * xyz.x, 2 * xyz.y, 2 * xyz.z};
        }
    FixedTone tone;
    ASSERT_TRUE(q.generateImage(false, "linear", tone, false, false));
    for (uint32_t y = 0; y < 11; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            float3 const p = q.picture(x, y), e = cases[x].expected;
            EXPECT_NEAR(p.x, e.x, 2e-6) << x << "," << y;
            EXPECT_NEAR(p.y, e.y, 2e-6) << x << "," << y;
            EXPECT_NEAR(p.z, e.z, 2e-6) << x << "," << y;
        }
    EXPECT_EQ(q.display(1, 5).a, 255);
    // No iterations: a black picture, no division by zero.
    q.header.iterations = 0;
    ASSERT_TRUE(q.generateImage(false, "linear", tone, false, false));
    EXPECT_EQ(q.picture(1, 3), (float3 {0, 0, 0}));
    EXPECT_EQ(q.display(1, 3).r, 0);
}

TEST(QsiOldPictures, AnImageWithCountsGoesToTheProductionPathAndPassesItsResultOn)
{
    QsiOld q;
    ASSERT_TRUE(q.create({2, 2}, nullptr, 0.0f));
    q.picture.fill({0.5f, 0.5f, 0.5f});
    FixedTone tone;
    bool const production = q.generateProduction(false, "linear", tone, false, false);
    EXPECT_EQ(q.generateImage(false, "linear", tone, false, false), production);
    EXPECT_FALSE(q.pool.running) << "the pool is not used";
}

TEST(QsiOldPictures, DisplayPicture)
{
    QsiOld q;
    ASSERT_TRUE(q.resize({3, 5}));
    float const values[3] = {1.0f, 0.0f, 3.0f};
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 3; ++x) q.picture(x, y) = {values[x], values[x], values[x]};
    q.toDisplay("sRGB", nullptr, false);
    for (uint32_t y = 0; y < 5; ++y) {
        EXPECT_EQ(q.display(0, y).r, 255);
        EXPECT_EQ(q.display(1, y).g, 0);
        EXPECT_EQ(q.display(2, y).b, 255);
    }
    EXPECT_TRUE(q.converted.empty()) << "exists only while the display is built";
    // forceLinear: 0.2 stays near 51 in linear, about 124 in sRGB; keepColorSpace keeps sRGB.
    q.picture.fill({0.2f, 0.2f, 0.2f});
    q.toDisplay("sRGB", nullptr, true);
    EXPECT_NEAR(q.display(1, 2).r, 51, 1);
    q.keepColorSpace = true;
    q.toDisplay("sRGB", nullptr, true);
    EXPECT_NEAR(q.display(1, 2).r, 124, 1);
    // A source of its own size gives the display that size.
    hv::didod::Vector2d<float3, true> other({2, 2});
    other.fill({1, 1, 1});
    q.toDisplay("linear", &other, false);
    EXPECT_EQ(q.display.dims(), (uint2 {2, 2}));
}

TEST(QsiOldPictures, SharpnessFilterAndRowReduction)
{
    QsiOld q;
    float soft[16], sharp[16];
    q.buildSharpnessFilter(0.0f);
    std::copy(q.sharpnessFilter, q.sharpnessFilter + 16, soft);
    q.buildSharpnessFilter(100.0f);
    std::copy(q.sharpnessFilter, q.sharpnessFilter + 16, sharp);
    for (float const* k : {soft, sharp}) {
        double sum = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                sum += k[4 * r + c];
                EXPECT_FLOAT_EQ(k[4 * r + c], k[4 * c + r]);
                EXPECT_FLOAT_EQ(k[4 * r + c], k[4 * (3 - r) + c]);
            }
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    EXPECT_GT(sharp[5], soft[5]);

    // Rows of 8 cells: 3 output pixels, each the filter over columns 2j to 2j + 3.
    float3 cells[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) cells[r][c] = {float(r + c), float(r * c), 1.0f};
    cells[1][3] = {50.0f, 50.0f, 50.0f}; // a bright centre for pixel 1
    float3 const* rows[4] = {cells[0], cells[1], cells[2], cells[3]};
    for (bool firefly : {false, true}) {
        float3 out[3];
        QsiOld::reduceRow(out, rows, 3, sharp, firefly);
        for (uint32_t j = 0; j < 3; ++j) {
            float w11 = sharp[5];
            if (firefly) {
                float around[8];
                int const at[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
                auto const mean = [](float3 v) { return (v.x + v.y + v.z) / 3.0f; };
                for (int i = 0; i < 8; ++i) around[i] = mean(cells[at[i][0]][2 * j + at[i][1]]);
                w11 *= hv::didod::fireflyFactor(around, mean(cells[1][2 * j + 1]));
            }
            double ex = 0;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    ex += double(r == 1 && c == 1 ? w11 : sharp[4 * r + c]) * cells[r][2 * j + c].x;
            EXPECT_NEAR(out[j].x, ex, 1e-4 * std::max(1.0, std::fabs(ex)))
                << j << (firefly ? " firefly" : "");
        }
    }
}

TEST(QsiOldSolver, QueriesThroughTheSolver)
{
    RecordingSolver solver(sdk::Node(), false);
    solver.hostSeed = 7;
    QsiOld q;
    ASSERT_TRUE(q.create({2, 2}, &solver, 0.0f));
    ASSERT_EQ(q.hostIds.size, 1u);
    EXPECT_EQ(q.hostIds[0], 7u);
    EXPECT_EQ(q.hostSeconds[0], 0u);
    ASSERT_TRUE(q.hostIds.allocate(2) && q.hostSeconds.allocate(2));
    q.hostIds[0] = 5;
    q.hostIds[1] = 7;
    q.hostSeconds[0] = 10;
    q.hostSeconds[1] = 20;
    uint64_t own = 0;
    EXPECT_EQ(q.ownHostSeconds(&own), 30u);
    EXPECT_EQ(own, 20u);
    EXPECT_FALSE(q.stopGivesUpPicture());
    solver.stopRequested = true;
    solver.abortRequested = true;
    EXPECT_TRUE(q.stopGivesUpPicture());
    EXPECT_TRUE(q.isAbortRequested());
    ASSERT_TRUE(q.resize({3, 3}));
    EXPECT_FALSE(q.stopGivesUpPicture()) << "a resize lets go of the solver";

    struct Case {
        bool counts, diffraction, bloom, denoise;
        uint32_t stages;
    };
    for (Case const& c : {Case {true, false, false, true, 1}, Case {true, true, true, true, 4},
             Case {true, false, true, false, 2}, Case {false, true, true, true, 1}}) {
        QsiOld g;
        if (c.counts) g.ensureSampleCounts({1, 1});
        g.camera.diffraction = c.diffraction;
        g.camera.bloom = c.bloom;
        EXPECT_EQ(g.generationMode(c.denoise), c.stages);
    }
}

TEST(QsiOldSolver, TheOwnHostEntryOfAWrittenFile)
{
    TempFolder folder("didod-qsi-hosts");
    struct Case {
        uint64_t own;
        std::vector<uint64_t> ids, seconds;
    };
    for (Case const& c : {Case {500, {900, 500, 400}, {1, 42, 2}}, Case {400, {900, 400}, {1, 42}},
             Case {100, {900, 400, 100}, {1, 2, 42}}}) {
        SCOPED_TRACE(c.own);
        RecordingSolver solver(sdk::Node(), false);
        solver.hostSeed = c.own;
        solver.ownResumedSeconds = 42;
        QsiOld q;
        ASSERT_TRUE(q.create({2, 1}, &solver, 0.0f));
        ASSERT_TRUE(q.hostIds.allocate(2) && q.hostSeconds.allocate(2));
        q.hostIds[0] = 900;
        q.hostIds[1] = 400;
        q.hostSeconds[0] = 1;
        q.hostSeconds[1] = 2;
        q.header.iterations = 1;
        hv::String const path(folder.at("h.qsi").c_str());
        ASSERT_TRUE(q.write(sdk::Node(), path, nullptr));
        EXPECT_EQ(std::vector<uint64_t>(q.hostIds.begin(), q.hostIds.end()), c.ids) << "kept in the image";
        QsiOld back;
        hv::didod::QsiHeader h;
        ASSERT_TRUE(back.loadWithCreate(h, path, nullptr));
        EXPECT_EQ(h.numHosts, c.ids.size());
        EXPECT_EQ(std::vector<uint64_t>(back.hostIds.begin(), back.hostIds.end()), c.ids);
        EXPECT_EQ(std::vector<uint64_t>(back.hostSeconds.begin(), back.hostSeconds.end()), c.seconds);
    }
    // An empty table stays empty, even with a solver.
    RecordingSolver solver(sdk::Node(), false);
    solver.hostSeed = 3;
    QsiOld q;
    ASSERT_TRUE(q.create({2, 1}, &solver, 0.0f));
    q.hostIds.release();
    q.hostSeconds.release();
    q.header.iterations = 1;
    q.sampleCounts.fill(1);
    ASSERT_TRUE(q.write(sdk::Node(), hv::String(folder.at("e.qsi").c_str()), nullptr));
    EXPECT_EQ(q.hostIds.size, 0u);
}

TEST(QsiOldPictureFiles, LegacyWriterLayoutAndColourSpaces)
{
    TempFolder folder("didod-qsi-pictures");
    QsiOld q;
    ASSERT_TRUE(q.resize({4, 2}));
    q.picture.fill({0.25f, 0.5f, 1.0f});
    struct Case {
        char const* name;
        uint64_t depth;
        char const* resolved;
        int channels;
        OIIO::TypeDesc::BASETYPE type;
    };
    for (Case const& c : {Case {"a.tif", 16, "sRGB", 3, OIIO::TypeDesc::UINT16},
             Case {"b.tif", 32, "linear", 3, OIIO::TypeDesc::FLOAT},
             Case {"c.png", 32, "sRGB", 3, OIIO::TypeDesc::UINT16},
             Case {"d.png", 8, "sRGB", 4, OIIO::TypeDesc::UINT8},
             Case {"e.exr", 32, "linear", 3, OIIO::TypeDesc::FLOAT}}) {
        SCOPED_TRACE(c.name);
        hv::String cs;
        ASSERT_TRUE(
            hv::didod::writeOutputImageOld(q, {}, hv::String(folder.at(c.name).c_str()), c.depth, cs));
        EXPECT_STREQ(cs.buf(), c.resolved);
        auto in = OIIO::ImageInput::open(folder.at(c.name));
        ASSERT_TRUE(in);
        EXPECT_EQ(in->spec().nchannels, c.channels);
        EXPECT_EQ(in->spec().format.basetype, c.type);
        float px[4 * 4] = {}; // one scanline of up to four channels
        ASSERT_TRUE(in->read_scanline(0, 0, OIIO::TypeDesc::FLOAT, px));
        if (std::string(c.resolved) == "linear") {
            EXPECT_NEAR(px[0], 0.25f, 1e-6);
        } else {
            EXPECT_NEAR(px[0], 0.5371f, 0.01f) << "sRGB encoding of 0.25";
        }
        in->close();
    }
    LogCapture log;
    hv::String cs;
    hv::didod::Vector2d<float3, true> empty;
    EXPECT_FALSE(
        hv::didod::writeOutputImageOld(q, {}, hv::String(folder.at("f.png").c_str()), 8, cs, &empty));
    EXPECT_TRUE(log.contains("Cannot write image, Rgb buffer is not valid."));
}

} // namespace
