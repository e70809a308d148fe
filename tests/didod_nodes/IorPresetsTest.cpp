// The refractive-index presets: names and groups, every table's shape, the rows the measurements
// publish, and the copies handed out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "didod_nodes/spectral/IorPresets.h"

namespace {

using hv::String;
using namespace hv::didod_nodes;

std::string joined(const hv::StringVector& v)
{
    std::string s;
    for (unsigned long i = 0; i < v.size(); ++i) s += std::string(i ? " " : "") + v[i].buf();
    return s;
}

// The value of the row at that wavelength (to 1e-6 nm), NaN when there is none.
double at(const SpectralPairs& t, double nm)
{
    for (unsigned long i = 0; i < t.size; ++i)
        if (std::abs(t.data[i].c[0] - nm) < 1e-6 * std::max(1.0, nm)) return t.data[i].c[1];
    return std::nan("");
}

TEST(IorPresets, GroupsAndNames)
{
    EXPECT_EQ(joined(iorPresetGroups()), "liquid glass metal plastic crystal soot");
    EXPECT_EQ(iorPresetNames().size(), 37u);
    EXPECT_EQ(joined(iorPresetGroupNames(String("glass"))),
        "baf10 bk7 soda_lime_bronze soda_lime_clear soda_lime_green soda_lime_grey");
    EXPECT_EQ(joined(iorPresetGroupNames(String("soot"))), "acetylene diesel propane");
    for (const char* other : {"Glass", "", "metals"})
        EXPECT_TRUE(iorPresetGroupNames(String(other)).empty()) << other;
    for (const char* other : {"", "path", "data", "Gold", " gold"}) {
        const SpectralPairs n = iorPresetN(String(other));
        EXPECT_EQ(n.data, nullptr) << other;
        EXPECT_EQ(n.size, 0u);
        EXPECT_EQ(n.capacity, 0u);
    }
}

TEST(IorPresets, EveryTableHasItsRowsAndRange)
{
    struct Shape {
        const char* name;
        unsigned long nRows;
        double first, last;
        unsigned long kRows; // 0: none
    };
    const Shape shapes[] = {
        {"acetone", 101, 476.5, 830, 0},
        {"benzene", 101, 450, 1551, 0},
        {"water", 169, 200, 200000, 169},
        {"baf10", 101, 350, 2500, 21},
        {"bk7", 101, 300, 2500, 25},
        {"soda_lime_bronze", 101, 320, 4600, 105},
        {"soda_lime_clear", 101, 310, 4600, 106},
        {"soda_lime_green", 101, 320, 4600, 105},
        {"soda_lime_grey", 101, 320, 4600, 105},
        {"aluminum", 200, 61.992, 247970, 200},
        {"brass", 611, 210, 55555.6, 611},
        {"copper", 200, 206.64, 12398, 200},
        {"gold", 200, 247.97, 6199.2, 200},
        {"iron", 49, 188, 1937, 49},
        {"lead", 72, 450, 12000, 72},
        {"mercury", 76, 63.58, 6199.21, 76},
        {"platinum", 200, 247.97, 12398, 200},
        {"silver", 200, 247.97, 12398, 200},
        {"titanium", 49, 188, 1937, 49},
        {"cellulose", 101, 436.8, 1052, 0},
        {"nas21", 101, 436.8, 1052, 0},
        {"optorez1330", 101, 436.8, 1052, 0},
        {"pmma", 101, 436.8, 1052, 0},
        {"polycarbonate", 101, 436.8, 1052, 0},
        {"polystyrene", 101, 436.8, 1052, 0},
        {"pvp", 101, 375, 1000, 26},
        {"zeonexE48R", 101, 436.8, 1052, 0},
        {"diamond", 176, 35.424054, 10000, 176},
        {"germanium", 46, 206.6, 826.6, 46},
        {"ice", 486, 44.3, 2e9, 486},
        {"quartz", 101, 210, 6700, 0},
        {"salt", 101, 200, 30000, 0},
        {"sapphire", 101, 200, 5000, 0},
        {"silicon", 129, 263.8, 826.6, 129},
        {"acetylene", 13, 435.8, 10000, 13},
        {"diesel", 304, 260, 55555.6, 304},
        {"propane", 13, 435.8, 10000, 13},
    };
    ASSERT_EQ(std::size(shapes), iorPresetNames().size());
    for (const Shape& s : shapes) {
        const SpectralPairs n = iorPresetN(String(s.name));
        const SpectralPairs k = iorPresetK(String(s.name));
        ASSERT_EQ(n.size, s.nRows) << s.name;
        EXPECT_EQ(n.capacity, n.size) << s.name;
        EXPECT_NEAR(n.data[0].c[0], s.first, 1e-9 * s.first) << s.name;
        EXPECT_NEAR(n.data[n.size - 1].c[0], s.last, 1e-9 * s.last) << s.name;
        for (unsigned long i = 1; i < n.size; ++i) EXPECT_LT(n.data[i - 1].c[0], n.data[i].c[0]) << s.name;
        ASSERT_EQ(k.size, s.kRows) << s.name;
        if (s.kRows) {
            EXPECT_NEAR(k.data[0].c[0], s.first, 1e-9 * s.first) << s.name;
            EXPECT_NEAR(k.data[k.size - 1].c[0], s.last, 1e-9 * s.last) << s.name;
        } else {
            EXPECT_EQ(k.data, nullptr) << s.name;
        }
    }
}

TEST(IorPresets, PublishedRows)
{
    struct Row {
        const char* name;
        bool k;
        double nm, value, tolerance;
    };
    const Row rows[] = {
        {"bk7", false, 300, 1.55277026357, 1e-9},
        {"bk7", false, 2500, 1.48601770957, 1e-9},
        {"soda_lime_grey", false, 320, 1.55136690065, 1e-9},
        {"soda_lime_grey", false, 4600, 1.44613120008, 1e-9},
        {"water", false, 200, 1.396, 0},
        {"water", false, 550, 1.333, 0},
        {"water", true, 550, 1.96e-09, 0},
        {"gold", false, 547.79, 0.43326, 0},
        {"gold", true, 547.79, 2.3201, 0},
        {"silver", false, 555.18, 0.14578, 0},
        {"silver", true, 555.18, 3.2295, 0},
        {"diamond", false, 563.564488, 2.420857286, 0},
        {"diamond", true, 563.564488, 0, 0},
        {"pvp", true, 375, 0.00455436776929, 1e-9},
    };
    for (const Row& r : rows) {
        const SpectralPairs t = r.k ? iorPresetK(String(r.name)) : iorPresetN(String(r.name));
        EXPECT_NEAR(at(t, r.nm), r.value, r.tolerance) << r.name << " " << r.nm;
    }
    const double soot[] = {435.8, 450, 550, 650, 806.5, 2500, 3000, 4000, 5000, 6000, 7000, 8500, 10000};
    const double acetyleneN[] = {1.56, 1.56, 1.56, 1.57, 1.57, 2.31, 2.62, 2.74, 2.88, 3.22, 3.49, 4.22, 4.8};
    const double acetyleneK[]
        = {0.46, 0.48, 0.46, 0.44, 0.46, 1.26, 1.62, 1.64, 1.82, 1.84, 2.17, 3.46, 3.82};
    const double propaneN[] = {1.57, 1.56, 1.57, 1.56, 1.57, 2.04, 2.21, 2.38, 2.07, 2.62, 3.05, 3.26, 3.48};
    const double propaneK[] = {0.46, 0.5, 0.53, 0.52, 0.49, 1.15, 1.23, 1.44, 1.72, 1.67, 1.91, 2.1, 2.46};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(at(iorPresetN(String("acetylene")), soot[i]), acetyleneN[i]) << i;
        EXPECT_EQ(at(iorPresetK(String("acetylene")), soot[i]), acetyleneK[i]) << i;
        EXPECT_EQ(at(iorPresetN(String("propane")), soot[i]), propaneN[i]) << i;
        EXPECT_EQ(at(iorPresetK(String("propane")), soot[i]), propaneK[i]) << i;
    }
}

TEST(IorPresets, SharedSodaLimeIndexAndIndependentCopies)
{
    const SpectralPairs grey = iorPresetN(String("soda_lime_grey"));
    const SpectralPairs green = iorPresetN(String("soda_lime_green"));
    const SpectralPairs bronze = iorPresetN(String("soda_lime_bronze"));
    ASSERT_EQ(grey.size, green.size);
    EXPECT_EQ(0, std::memcmp(grey.data, green.data, grey.size * sizeof(hv::math::Vec2d)));
    EXPECT_EQ(0, std::memcmp(grey.data, bronze.data, grey.size * sizeof(hv::math::Vec2d)));
    const SpectralPairs greyK = iorPresetK(String("soda_lime_grey"));
    const SpectralPairs greenK = iorPresetK(String("soda_lime_green"));
    ASSERT_EQ(greyK.size, greenK.size);
    EXPECT_NE(0, std::memcmp(greyK.data, greenK.data, greyK.size * sizeof(hv::math::Vec2d)));
    for (const char* none : {"pmma", "quartz", "acetone"}) {
        EXPECT_EQ(iorPresetK(String(none)).size, 0u) << none;
        EXPECT_GT(iorPresetN(String(none)).size, 0u) << none;
    }

    SpectralPairs first = iorPresetN(String("gold"));
    const double kept = first.data[0].c[1];
    first.data[0].c[1] = -1;
    const SpectralPairs second = iorPresetN(String("gold"));
    EXPECT_NE(first.data, second.data);
    EXPECT_EQ(second.data[0].c[1], kept);
}

} // namespace
