// The spd kind and its sources: SPD text, files named by a path node, and the luminaire presets
// (names, shapes, the published rows and maxima, and independent copies).
#include <gtest/gtest.h>

#include <string>

#include "didod_nodes/spectral/LuminairePresets.h"
#include "didod_nodes/spectral/SpdFile.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"
#include "tests/didod_nodes/SpectralTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using namespace kindtest;
using defstest::LogLines;
using hv::BufRef;
using hv::didod_nodes::SpectralPairs;

using spectraltest::Pairs;
using spectraltest::pairs;

TEST(SpdFile, Lines)
{
    struct Case {
        const char* text;
        bool ok;
        Pairs pairs;
        const char* unit;
    };
    const Case cases[] = {
        {"400\t1.5\n500\t2.5\n", true, {{400, 1.5}, {500, 2.5}}, "radiance"},
        {"wl\tirradiance\n450 0.5\r\n", true, {{450, 0.5}}, "irradiance"},
        {"wl a\nwl b\n1 2\n", true, {{1, 2}}, "b"},
        {"400,1\n500,2\n", false, {}, "radiance"},
        {"wl\n1 2 3\n  \n\n5 x\n700   9  \n600 8\n", true, {{700, 9}, {600, 8}}, "radiance"},
        {"", false, {}, "radiance"},
    };
    for (const Case& c : cases) {
        SpectralPairs s;
        s.push_back({{1, 1}});
        String unit("old");
        EXPECT_EQ(hv::didod_nodes::readSpdFile(String(c.text), s, unit), c.ok) << c.text;
        EXPECT_EQ(pairs(s), c.pairs) << c.text;
        EXPECT_STREQ(unit.buf(), c.unit) << c.text;
    }
}

TEST(LuminairePresets, NamesShapesAndCopies)
{
    const hv::StringVector names = hv::didod_nodes::spdPresetNames();
    ASSERT_EQ(names.size(), 70u);
    EXPECT_STREQ(names[0].buf(), "Arri_1000Plus_TU_L1_Flood");
    EXPECT_STREQ(names[69].buf(), "Kobold_Dlf_575_HMI_Spot_EVG_Min");
    std::vector<Pairs> seen;
    for (unsigned long i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].buf());
        if (i) {
            EXPECT_LT(std::string(names[i - 1].buf()), std::string(names[i].buf()));
        }
        const SpectralPairs t = hv::didod_nodes::spdPresetData(names[i]);
        ASSERT_EQ(t.size, 101u);
        EXPECT_EQ(t.capacity, 101u);
        for (unsigned long r = 0; r < t.size; ++r) {
            EXPECT_EQ(t.data[r].c[0], 380.0 + 4.0 * double(r));
            EXPECT_GT(t.data[r].c[1], 0.0);
        }
        for (const Pairs& p : seen) EXPECT_NE(p, pairs(t));
        seen.push_back(pairs(t));
        EXPECT_STREQ(hv::didod_nodes::spdPresetUnit(names[i]).buf(), "radiance");
    }
    for (const char* none :
        {"path", "data", "", " Arri_Compact125W_HMI_Spot", "Arri_Compact125W_HMI_Spott"}) {
        const SpectralPairs t = hv::didod_nodes::spdPresetData(String(none));
        EXPECT_EQ(t.data, nullptr) << none;
        EXPECT_EQ(t.size, 0u) << none;
        EXPECT_STREQ(hv::didod_nodes::spdPresetUnit(String(none)).buf(), "radiance");
    }
    const Pairs lower = pairs(hv::didod_nodes::spdPresetData(String("arri_compact125w_hmi_spot")));
    EXPECT_EQ(lower, pairs(hv::didod_nodes::spdPresetData(String("ARRI_COMPACT125W_HMI_SPOT"))));
    SpectralPairs first = hv::didod_nodes::spdPresetData(String("Arri_Compact125W_HMI_Spot"));
    EXPECT_EQ(pairs(first), lower);
    first.data[0].c[1] = -1;
    EXPECT_EQ(pairs(hv::didod_nodes::spdPresetData(String("Arri_Compact125W_HMI_Spot"))), lower);
}

TEST(LuminairePresets, PublishedRowsAndMaxima)
{
    struct Case {
        const char* name;
        Pairs rows;
        double peak; // 0: the table's maximum is not stated
    };
    const Case cases[] = {
        {"Arri_Compact125W_HMI_Spot",
            {{380, 0.0336644892}, {384, 0.0339633992}, {480, 0.0343088959}, {548, 0.0513822219},
                {580, 0.0457692448}, {680, 0.0240556473}, {780, 0.0176247025}},
            548},
        {"Arri_L7_C_LED_3200K_100PC_Spot", {{380, 0.0001241922}, {632, 0.0774816711}, {780, 0.0013803892}},
            632},
        {"CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate",
            {{380, 0.0111627711}, {436, 4.1944019052}, {780, 0.1324392475}}, 436},
        {"Arri_LoCaster_3200K_100PC_Power",
            {{380, 2.70417141348e-06}, {608, 0.0010433439}, {780, 2.73001764696e-05}}, 608},
        {"Arri_1000Plus_TU_L1_Spot", {{380, 0.0038818276}, {780, 0.0570035375}}, 780},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpectralPairs t = hv::didod_nodes::spdPresetData(String(c.name));
        ASSERT_EQ(t.size, 101u);
        for (const auto& [nm, value] : c.rows) EXPECT_EQ(t.data[int(nm - 380) / 4].c[1], value) << nm;
        unsigned long top = 0;
        for (unsigned long r = 1; r < t.size; ++r)
            if (t.data[r].c[1] > t.data[top].c[1]) top = r;
        EXPECT_EQ(t.data[top].c[0], c.peak);
    }
    // The other tungsten heads peak at the red end too.
    for (const char* name : {"Arri_650Plus_TU_L3_Flood", "Dedolight_Aspheric2_TU_L2_3400K_Spot"}) {
        const SpectralPairs t = hv::didod_nodes::spdPresetData(String(name));
        EXPECT_GT(t.data[100].c[1], t.data[99].c[1]) << name;
    }
}

struct SpdKind : ::testing::Test {
    Kit kit;
    Node node = kit.make("spd", "lamp");
    EvalCtx ctx = freshCtx();
    spectraltest::DataFolder files;
    void set(const char* input, const char* text) { node.input(String(input)).set(String(text)); }
    unsigned long count() { return node.output(String("outSpectrum")).asBuffer(&ctx).count; }
    void usePath(const char* file)
    {
        set("type", "path");
        Node path = kit.make("inputPath");
        path.setPath(String(files.dir().c_str()), String(file), String(".txt"));
        node.input(String("path")).set(path);
    }
};

TEST_F(SpdKind, PresetsByNameInAnyCase)
{
    struct Case {
        const char* type;
        unsigned long rows;
    };
    for (const Case& c :
        std::initializer_list<Case> {{"Arri_Compact125W_HMI_Spot", 101}, {"arri_compact125w_hmi_spot", 101},
            {"Arri_650Plus_TU_L3_Flood", 101}, {"Path", 0}, {"nothing", 0}}) {
        set("type", c.type);
        LogLines log;
        ASSERT_TRUE(node.nodePrep());
        EXPECT_EQ(count(), c.rows) << c.type;
        EXPECT_TRUE(log.lines().empty());
    }
    const hv::math::Rgbad color = node.output(String("outColor")).asRgba(&ctx);
    EXPECT_EQ(color.r, 1.0);
    EXPECT_EQ(color.b, 0.0);
    EXPECT_DOUBLE_EQ(node.output(String("outAverage")).asReal(&ctx), 2.0 / 3.0);
    EXPECT_EQ(node.output(String("outBInv")).asReal(&ctx), 1.0);
}

TEST_F(SpdKind, DataText)
{
    set("type", "data");
    LogLines log;
    set("data", "  400\t1\n500\t2\n ");
    ASSERT_TRUE(node.nodePrep());
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(static_cast<const double*>(node.output(String("outSpectrum")).asBuffer(&ctx).ptr)[3], 2.0);
    for (const char* blank : {"", "  \n\t "}) {
        set("data", blank);
        ASSERT_TRUE(node.nodePrep());
        EXPECT_EQ(count(), 0u);
    }
    EXPECT_TRUE(log.lines().empty());
    set("data", "400,1\n500,2");
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string> {"lamp: failed to load SPD data."});
}

TEST_F(SpdKind, Files)
{
    LogLines log;
    set("type", "path");
    ASSERT_TRUE(node.nodePrep()); // no path node
    EXPECT_EQ(count(), 0u);
    usePath("missing");
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(count(), 0u);
    EXPECT_TRUE(log.lines().empty());

    files.write("lamp.txt", "wl radiance\r\n380 1\r\n384 2\r\n");
    usePath("lamp");
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(count(), 2u);

    files.write("empty.txt", "");
    usePath("empty");
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string> {"lamp: failed to load SPD file: 'empty'."});
}

TEST_F(SpdKind, DataFilesAbove64MiBAreNotRead)
{
    files.writeOversized("big.txt", "400 1\n");
    usePath("big");
    LogLines log;
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string> {"lamp: failed to load SPD file: 'big'."});
}

} // namespace
