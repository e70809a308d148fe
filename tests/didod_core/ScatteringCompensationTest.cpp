// The energy-compensation tables: the IOR grid, slice and cell rules, the loader's checks of damaged
// data, the four lookups on tables of known values, and the stored tables against the values they
// stand for (recomputed here by the estimator, and the published telling values).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "didod/core/data/CompressedTables.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "hv_core/fs/Blob.h"

using namespace hv::didod;

namespace {

// One raw file block of the floats: ".1." length "." payload length "." zlib payload.
std::string rawBlock(std::vector<float> const& v)
{
    auto z = hv::compress(reinterpret_cast<unsigned char const*>(v.data()), v.size() * sizeof(float), false,
        hv::Compression::Zlib);
    uint64_t un = v.size() * sizeof(float), pl = z.size;
    std::string b = ".1.";
    b.append(reinterpret_cast<char const*>(&un), 8);
    b += '.';
    b.append(reinterpret_cast<char const*>(&pl), 8);
    b += '.';
    b.append(reinterpret_cast<char const*>(z.data), z.size);
    return b;
}

// Tables of known values: conductor (0.8, 0.2, 0.1) everywhere, dielectric slice s A = 0.01 (s + 1),
// B = 0.02 (s + 1).
struct KnownTables {
    std::string conductor, dielectric;
    KnownTables()
    {
        std::vector<float> c(3 * kCompensationEntries);
        for (int e = 0; e < kCompensationEntries; ++e)
            c[3 * e] = 0.8f, c[3 * e + 1] = 0.2f, c[3 * e + 2] = 0.1f;
        conductor = rawBlock(c);
        for (int s = 0; s < kCompensationSlices; ++s) {
            dielectric += rawBlock(std::vector<float>(kCompensationEntries, 0.01f * (s + 1)));
            dielectric += rawBlock(std::vector<float>(kCompensationEntries, 0.02f * (s + 1)));
        }
    }
};

std::string_view viewOf(hv::ds::Vector<unsigned char> const& v)
{
    return {reinterpret_cast<char const*>(v.data), v.size};
}

// Puts the program's own tables back after a test replaced them.
struct RestoreTables {
    ~RestoreTables()
    {
        EXPECT_TRUE(detail::decodeEnergyCompensationData(
            viewOf(energyCompensationTableData()), viewOf(energyCompensationTableSetData())));
    }
};

float const kRough[2] = {0.5f, 0.5f};

} // namespace

TEST(ScatteringCompensation, IorGridIndexAndSlices)
{
    float const* eta = compensationIorGrid();
    EXPECT_NEAR(eta[0], 1.0905237f, 1e-6f);
    EXPECT_NEAR(eta[1], 1.189242f, 1e-6f);
    EXPECT_NEAR(eta[14], 3.6688221f, 1e-6f);
    EXPECT_NEAR(eta[15], 4.0009375f, 1e-6f);
    uint8_t const* index = compensationIorIndex();
    for (int j = 0; j < 128; ++j) {
        float v = 1 + 3.0009372f * j / 128;
        int k = 0;
        while (!(v < eta[k])) ++k;
        EXPECT_EQ(index[j], k) << j;
    }
    // The slice is the smallest k with q < eta_k (15 from eta_14 upward), for every q.
    for (double q = 1.0; q < 5.0; q += 0.0007) {
        float f = float(q);
        int k = 0;
        while (k < 15 && !(f < eta[k])) ++k;
        if (f >= eta[14]) k = 15;
        ASSERT_EQ(compensationSlice(f), k) << q;
    }
    EXPECT_EQ(compensationSlice(1.5f), 4);
    EXPECT_EQ(compensationSlice(3.9f), 15);
    EXPECT_NEAR(compensationSliceMiddle(4), 1.4783f, 1e-4f);
    EXPECT_NEAR(compensationSliceMiddle(0), (1 + eta[0]) / 2, 1e-7f);
}

TEST(ScatteringCompensation, CellIndexAndEffectiveRoughness)
{
    EXPECT_EQ(compensationCellIndex(0.5f, 1.0f), compensationCellIndex(0.5f, 0.998f));
    EXPECT_EQ(compensationCellIndex(0.5f, 1.0f), 128u * 256 + 255);
    EXPECT_EQ(compensationCellIndex(1.0f, 0.0f), 255u * 256);
    EXPECT_EQ(compensationCellIndex(0.0f, 0.5f), 128u);
    // A negative or NaN value selects the last cell.
    EXPECT_EQ(compensationCellIndex(0.5f, -0.25f), 128u * 256 + 255);
    EXPECT_EQ(compensationCellIndex(0.5f, std::nanf("")), 128u * 256 + 255);
    EXPECT_EQ(compensationCellIndex(-1.0f, 0.0f), 255u * 256);
    float pair[2] = {0.4f, 0.6f};
    EXPECT_NEAR(compensationRoughness(pair), 0.51f, 1e-6f);
    float iso[2] = {0.37f, 0.37f};
    EXPECT_EQ(compensationRoughness(iso), 0.37f);
}

TEST(ScatteringCompensation, DamagedDataLeavesTheTablesUnavailable)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    RestoreTables restore;
    KnownTables good;
    std::string badDigit = good.conductor;
    badDigit[1] = '4';
    std::string badLength = good.conductor;
    badLength[3] ^= 1; // the stated uncompressed length
    std::string longPayload = good.conductor;
    longPayload[12] = char(0xff); // a payload longer than the bytes left
    struct Case {
        char const* name;
        std::string conductor, dielectric;
    } const cases[] = {
        {"empty", "", ""},
        {"short header", good.conductor.substr(0, 10), good.dielectric},
        {"truncated payload", good.conductor.substr(0, good.conductor.size() - 7), good.dielectric},
        {"compression digit", badDigit, good.dielectric},
        {"stated length", badLength, good.dielectric},
        {"payload past the end", longPayload, good.dielectric},
        {"31 dielectric blocks", good.conductor,
            good.dielectric.substr(0, good.dielectric.size() - good.dielectric.size() / 32)},
        {"truncated dielectric", good.conductor, good.dielectric.substr(0, good.dielectric.size() - 1)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(detail::decodeEnergyCompensationData(c.conductor, c.dielectric));
        EXPECT_FALSE(energyCompensationAvailable());
        // Every lookup then acts as for a roughness below 1/256.
        float w[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, wr[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        float f[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(lookupEnergyCompensation(w, f, 0.5f, 0.5f, kRough, 1), 1.0f);
        EXPECT_EQ(w[0], 0.5f);
        EXPECT_EQ(lookupDielectricEnergyCompensation(w, true, 0.5f, kRough, 1, 1.5f, 0, 2), 1.0f);
        EXPECT_EQ(w[0], 1.0f);
        auto p = applyEnergyCompensation(w, wr, f, {0, 0, 1}, {0, 0, 1}, false, kRough, true);
        EXPECT_EQ(p.first, 1.0f);
        EXPECT_EQ(w[0], 1.0f);
        EXPECT_EQ(conductorCompensationEntry(0, true).x, 1.0f);
    }
    EXPECT_TRUE(detail::decodeEnergyCompensationData(good.conductor, good.dielectric));
    EXPECT_TRUE(energyCompensationAvailable());
}

TEST(ScatteringCompensation, LookupsOnKnownTables)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    RestoreTables restore;
    KnownTables known;
    ASSERT_TRUE(detail::decodeEnergyCompensationData(known.conductor, known.dielectric));
    float f[8] = {1, 0.5f, 0.25f, 0, 1, 1, 1, 1};
    auto fresh = [](float(&w)[8], float v) { std::fill(w, w + 8, v); };
    float w[8], wr[8];

    // Conductor, sampling: cosine-shaped, uniform, a blend (whose cosine part carries newCos).
    fresh(w, 0.5f);
    EXPECT_FLOAT_EQ(lookupEnergyCompensation(w, f, 0.5f, 0.5f, kRough, 1), 1 / 0.8f);
    EXPECT_FLOAT_EQ(w[1], 0.5f + 0.5f * 0.2f * 0.5f);
    fresh(w, 0.5f);
    lookupEnergyCompensation(w, f, 0.5f, 0.5f, kRough, 0);
    EXPECT_FLOAT_EQ(w[1], 0.5f + 0.1f * 0.5f);
    fresh(w, 0.5f);
    lookupEnergyCompensation(w, f, 0.5f, 0.5f, kRough, 0.25f);
    EXPECT_FLOAT_EQ(w[0], 0.5f + 0.25f * 0.5f * 0.2f + 0.75f * 0.1f);
    // A roughness component below 1/256 leaves everything alone.
    float smooth[2] = {0.003f, 0.5f};
    fresh(w, 0.5f);
    EXPECT_EQ(lookupEnergyCompensation(w, f, 0.5f, 0.5f, smooth, 1), 1.0f);
    EXPECT_EQ(w[0], 0.5f);

    // Dielectric, sampling: the slice of the IOR, enter or exit by the side.
    fresh(w, 0.5f);
    EXPECT_FLOAT_EQ(lookupDielectricEnergyCompensation(w, true, 0.5f, kRough, 1, 1.5f, 0, 2), 1 / 0.8f);
    EXPECT_FLOAT_EQ(w[0], 1.0f + 0.05f); // slice 4 of the enter table
    fresh(w, 0.5f);
    lookupDielectricEnergyCompensation(w, true, 0.5f, kRough, 3.9f, 1, 0, 1);
    EXPECT_FLOAT_EQ(w[0], 0.5f + 0.32f); // slice 15 of the exit table
    fresh(w, 0.5f);
    lookupDielectricEnergyCompensation(w, false, 0.5f, kRough, 3.9f, 1, 0, 1);
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    fresh(w, 0.5f);
    EXPECT_EQ(lookupDielectricEnergyCompensation(w, true, 0.5f, kRough, 1.005f, 1, 0, 3), 1.0f);
    EXPECT_FLOAT_EQ(w[0], 1.5f); // index-matched: only scaled
    fresh(w, 0.5f);
    EXPECT_FLOAT_EQ(lookupDielectricEnergyCompensation(w, true, 0.5f, smooth, 1, 1.5f, 1.5f, 2), 1 / 0.8f);
    EXPECT_FLOAT_EQ(w[0], 1.0f); // a coat: scaled, nothing added, 1 / p0 whatever the roughness

    // Conductor, evaluation: the four rows of the table.
    double3 n {0, 0.6, 0.8}, g {0, -0.8, 0.6};
    for (bool cosine : {true, false}) {
        for (bool radiance : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "cosine " << cosine << " radiance " << radiance);
            fresh(w, 0.5f), fresh(wr, 0.25f);
            auto p = applyEnergyCompensation(w, wr, f, n, g, radiance, kRough, cosine);
            EXPECT_FLOAT_EQ(p.first, 1 / 0.8f);
            EXPECT_FLOAT_EQ(p.second, 1 / 0.8f);
            float v = cosine ? 0.2f : 0.1f;
            float wn = cosine ? 0.8f : (radiance ? std::min(0.8f / 0.6f, 16.0f) : 1.0f);
            float wg = cosine ? 0.6f : (radiance ? 1.0f : std::min(0.6f / 0.8f, 16.0f));
            if (!cosine && radiance) wg = 1;
            if (!cosine && !radiance) wn = 1;
            EXPECT_FLOAT_EQ(w[1], 0.5f + wn * v * 0.5f);
            EXPECT_FLOAT_EQ(wr[1], 0.25f + wg * v * 0.5f);
        }
    }

    // Dielectric, evaluation: zero reverse weights change nothing but the scale.
    fresh(w, 0.5f), fresh(wr, 0);
    auto p = applyDielectricEnergyCompensation(w, wr, n, g, true, true, kRough, 1, 1.5f, 0, 2, 2);
    EXPECT_EQ(p.first, 1.0f);
    EXPECT_EQ(p.second, 1.0f);
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    // A reflected pair entering glass with multiple scattering, transport from the light.
    fresh(w, 0.5f), fresh(wr, 0.5f);
    p = applyDielectricEnergyCompensation(w, wr, n, g, false, true, kRough, 1, 1.5f, 0, 1, 1);
    EXPECT_FLOAT_EQ(p.first, 1 / 0.8f);
    EXPECT_FLOAT_EQ(w[0], 0.5f + 0.05f);
    EXPECT_FLOAT_EQ(wr[0], (0.05f + 0.5f) / 0.5f * 0.5f);
}

TEST(ScatteringCompensation, LoaderRunsOnceAndTheResourcesHaveTheirShapes)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    EXPECT_TRUE(loadEnergyCompensationTables());
    EXPECT_TRUE(energyCompensationAvailable());
    EXPECT_GT(energyCompensationTableData().size, 21u);
    EXPECT_GT(energyCompensationTableSetData().size, 32u * 21u);
    // The same bytes on every call.
    EXPECT_EQ(energyCompensationTableData().data, energyCompensationTableData().data);
    // Roughness cell 0 holds p0 = 1 and zeros.
    for (uint32_t j : {0u, 128u, 255u}) {
        EXPECT_EQ(conductorCompensationEntry(j, true).x, 1.0f);
        EXPECT_EQ(conductorCompensationEntry(j, true).y, 0.0f);
        EXPECT_EQ(conductorCompensationEntry(j, false).y, 0.0f);
        EXPECT_EQ(dielectricCompensationEntry(7, j, true).y, 0.0f);
        EXPECT_EQ(dielectricCompensationEntry(7, j, false).y, 0.0f);
    }
}

TEST(ScatteringCompensation, StoredTablesMatchTheTellingValues)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    struct Conductor {
        uint32_t i, j;
        float p0, p1, p2;
    } const conductor[] = {
        {0, 128, 1, 0, 0},
        {128, 128, 0.9293f, 0.144f, 0.0808f},
        {255, 0, 0.9981f, 0.766f, 0.3835f},
        {255, 128, 0.6672f, 0.7659f, 0.3835f},
        {255, 255, 0.5045f, 0.7734f, 0.3871f},
    };
    for (auto const& c : conductor) {
        SCOPED_TRACE(::testing::Message() << "cell " << c.i << ", " << c.j);
        uint32_t e = c.i * 256 + c.j;
        EXPECT_NEAR(conductorCompensationEntry(e, true).x, c.p0, 0.003);
        EXPECT_NEAR(conductorCompensationEntry(e, true).y, c.p1, 0.01 * c.p1 + 1e-6);
        EXPECT_NEAR(conductorCompensationEntry(e, false).y, c.p2, 0.003);
    }
    // A up to roughness 1 within 0.003; B within 0.005 up to roughness 0.6 (our exit tables follow the
    // stated rule above it, without the published excess).
    struct Dielectric {
        int slice;
        float a[3], b;
    } const dielectric[] = {
        {0, {0.035f, 0.9296f, 0.3138f}, 0.1055f},
        {7, {0.0235f, 0.6006f, 0.2518f}, 0.1041f},
        {15, {0.0322f, 0.4774f, 0.2712f}, 0.0855f},
    };
    uint32_t const cells[3] = {128 * 256 + 128, 255 * 256, 255 * 256 + 128};
    for (auto const& d : dielectric) {
        SCOPED_TRACE(::testing::Message() << "slice " << d.slice);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(dielectricCompensationEntry(d.slice, cells[k], true).y, d.a[k], 0.003);
        EXPECT_NEAR(dielectricCompensationEntry(d.slice, cells[0], false).y, d.b, 0.005);
    }
}

TEST(ScatteringCompensation, StoredTablesAgreeWithTheEstimator)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    // 20 cells spread over the table, recomputed at 64 x 64 samples (the stored ones have 256 x 256).
    uint32_t const cells[20][2] = {{1, 3}, {5, 200}, {13, 60}, {26, 128}, {40, 10}, {51, 250}, {77, 77},
        {90, 1}, {102, 180}, {128, 128}, {140, 30}, {155, 220}, {170, 100}, {185, 5}, {200, 160}, {215, 45},
        {230, 240}, {240, 90}, {250, 15}, {255, 255}};
    for (auto const& c : cells) {
        SCOPED_TRACE(::testing::Message() << "cell " << c[0] << ", " << c[1]);
        CompensationCell est = estimateCompensationCell(int(c[0]), int(c[1]), 64);
        uint32_t e = c[0] * 256 + c[1];
        // Stratified estimates: the error is well below the binomial bound used here.
        double n = 64.0 * 64.0;
        double sp = 4 * std::sqrt(est.p0 * (1 - est.p0) / n) + 2e-3;
        EXPECT_NEAR(conductorCompensationEntry(e, true).x, est.p0, sp);
        EXPECT_NEAR(conductorCompensationEntry(e, false).y, est.p2, 0.01);
        EXPECT_NEAR(conductorCompensationEntry(e, true).y, est.p1, 0.02 * std::fabs(est.p1) + 0.01);
        for (int s : {0, 4, 9, 15}) {
            EXPECT_NEAR(dielectricCompensationEntry(s, e, true).y, est.enter[s], 0.01) << "slice " << s;
            EXPECT_NEAR(dielectricCompensationEntry(s, e, false).y, est.exit[s], 0.01) << "slice " << s;
        }
    }
}
