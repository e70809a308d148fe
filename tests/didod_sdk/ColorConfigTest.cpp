// The colour configuration: the search, the colour-space list, look-ups, file-name guesses and
// the conversions of colours and pictures, checked against the colour-management library itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/didod_sdk/ColorTestConfig.h"
#include "didod_sdk/color/BuiltinColorProcessors.h"
#include "didod_sdk/color/ColorConfig.h"
#include "didod_sdk/color/ColorProcessors.h"
#include "tests/hv_core/FsTestSupport.h"

using hv::didod_sdk::ColorConfig;

namespace {

std::vector<std::string> toStd(const hv::StringVector& v)
{
    std::vector<std::string> out;
    for (const hv::String& s : v) out.emplace_back(s.buf());
    return out;
}

const std::vector<std::string> kBuiltinSpaces {"linear", "sRGB", "Rec709"};

class ColorConfigTest : public hv::testing::ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        for (const char* key : {"OCIO", "MYCFG"}) {
            const char* v = getenv(key);
            saved.push_back({key, v != nullptr, v ? v : ""});
            unsetenv(key);
        }
        mkdir(userDir().c_str(), 0755);
        setenv("DIDOD_USER_DIR", userDir().c_str(), 1);
        config = path("config.ocio");
        hv::testing::writeTestOcioConfig(config);
        ColorConfig::loadOcioConfig("");
        logText.clear();
    }
    void TearDown() override
    {
        unsetenv("OCIO");
        ColorConfig::loadOcioConfig("");
        for (const auto& s : saved) {
            if (s.set)
                setenv(s.key.c_str(), s.value.c_str(), 1);
            else
                unsetenv(s.key.c_str());
        }
        ScratchDir::TearDown();
    }
    std::string userDir() const { return path("user"); }

    struct Saved {
        std::string key;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved;
    std::string config;
};

TEST_F(ColorConfigTest, SearchTakesTheFirstStepThatFindsAConfigurationAndReportsTheLastFailure)
{
    const std::string canon = config;
    const std::string missing = path("missing.ocio");
    struct Case {
        const char* what;
        std::string name;
        const char* ocio;  // nullptr: unset
        const char* mycfg; // nullptr: unset
        const char* ocioTxt;
        std::string message;
        bool loaded; // the test configuration is in use afterwards
    };
    const std::string builtIn = "No OCIO config found, will use built-in color spaces.";
    const std::string userTxt = userDir() + "/ocio.txt";
    const std::vector<Case> cases {
        {"nothing anywhere", "", nullptr, nullptr, nullptr, builtIn, false},
        {"built-in name in capitals", "OCIO://STUDIO-CONFIG-LATEST", nullptr, nullptr, nullptr,
            "Using specified OCIO config: OCIO://STUDIO-CONFIG-LATEST", false},
        {"a file", config, nullptr, nullptr, nullptr, "Using specified OCIO config: " + canon, true},
        {"a missing file is then a variable name", missing, nullptr, nullptr, nullptr,
            "'" + missing + "' env var not set, will use built-in color spaces.", false},
        {"$ variable unset", "$MYCFG", nullptr, nullptr, nullptr,
            "'MYCFG' env var not set, will use built-in color spaces.", false},
        {"% variable unset", "%MYCFG%", nullptr, nullptr, nullptr,
            "'MYCFG' env var not set, will use built-in color spaces.", false},
        {"variable naming the file", "%MYCFG%", nullptr, "CFG", nullptr,
            "Using " + canon + " according to the 'MYCFG' env var.", true},
        {"variable naming no file", "MYCFG", nullptr, "MISSING", nullptr,
            "Error: no OCIO config found at 'MYCFG' env var path: " + missing, false},
        {"ocio.txt with blanks and a newline", "", nullptr, nullptr, "  CFG \n",
            "Using OCIO config " + canon + " according to " + userTxt + ".", true},
        {"ocio.txt naming no file", "", nullptr, nullptr, "MISSING",
            "Error: read " + userTxt + " but could not find the OCIO config it specifies: " + missing, false},
        {"$OCIO naming the file", "", "CFG", nullptr, nullptr,
            "Using " + canon + " according to the 'OCIO' env var.", true},
        {"$OCIO naming no file", "", "MISSING", nullptr, nullptr, builtIn, false},
        {"$OCIO naming no file keeps an earlier message", "$MYCFG", "MISSING", nullptr, nullptr,
            "'MYCFG' env var not set, will use built-in color spaces.", false},
        {"ocio.txt wins over $OCIO", "", "MISSING", nullptr, "CFG",
            "Using OCIO config " + canon + " according to " + userTxt + ".", true},
    };
    auto expand = [&](const char* v) {
        std::string s = v;
        for (auto [key, value] :
            {std::pair<std::string, std::string> {"CFG", config}, {"MISSING", missing}}) {
            const size_t at = s.find(key);
            if (at != std::string::npos) s.replace(at, key.size(), value);
        }
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.ocio ? setenv("OCIO", expand(c.ocio).c_str(), 1) : unsetenv("OCIO");
        c.mycfg ? setenv("MYCFG", expand(c.mycfg).c_str(), 1) : unsetenv("MYCFG");
        std::remove(userTxt.c_str());
        if (c.ocioTxt) writeFile(userTxt, expand(c.ocioTxt));
        EXPECT_EQ(ColorConfig::loadOcioConfig(hv::String(c.name.c_str())).buf(), c.message);
        const std::vector<std::string> spaces = toStd(ColorConfig::colorSpaces());
        if (c.loaded)
            EXPECT_NE(std::find(spaces.begin(), spaces.end(), "gamma22"), spaces.end());
        else
            EXPECT_EQ(spaces, kBuiltinSpaces);
    }
    std::remove(userTxt.c_str());
    EXPECT_EQ(logText.find("OIIO failed to reset OCIO"), std::string::npos) << logText;
}

TEST_F(ColorConfigTest, BuiltInConfigurationNamesGiveTheBuiltInSpacesWhateverOcioHolds)
{
    for (const char* ocio : {(const char*)nullptr, "valid", "/no/such/config.ocio"}) {
        SCOPED_TRACE(ocio ? ocio : "unset");
        if (!ocio)
            unsetenv("OCIO");
        else
            setenv("OCIO", std::string(ocio) == "valid" ? config.c_str() : ocio, 1);
        // The log drops a line equal to the one before: make each round's warning new.
        hv::logInfo("round %s", ocio ? ocio : "unset");
        logText.clear();
        EXPECT_EQ(std::string(ColorConfig::loadOcioConfig("ocio://studio-config-latest").buf()),
            "Using specified OCIO config: ocio://studio-config-latest");
        EXPECT_EQ(toStd(ColorConfig::colorSpaces()), kBuiltinSpaces);
        size_t warnings = 0;
        for (size_t at = logText.find("is not available"); at != std::string::npos;
             at = logText.find("is not available", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, 1u) << logText;
        EXPECT_EQ(logText.find("OIIO failed to reset OCIO"), std::string::npos) << logText;
        // The fallback reset (step 6) is silent.
        unsetenv("OCIO");
        logText.clear();
        ColorConfig::loadOcioConfig("");
        EXPECT_EQ(toStd(ColorConfig::colorSpaces()), kBuiltinSpaces);
        EXPECT_EQ(logText, "");
    }
}

TEST_F(ColorConfigTest, ColorSpaceListStartsWithTheBuiltInNamesAndKeepsEachNameOnce)
{
    ColorConfig::loadOcioConfig(config.c_str());
    EXPECT_EQ(toStd(ColorConfig::colorSpaces()),
        (std::vector<std::string> {
            "linear", "sRGB", "Rec709", "srgb_ewl", "rec709_ewl", "gamma22", "wide", "Default"}));
    EXPECT_EQ(std::string(ColorConfig::findColorSpace("  LINEAR ").buf()), "linear");
    EXPECT_EQ(std::string(ColorConfig::findColorSpace("srgb").buf()), "sRGB");
    EXPECT_EQ(std::string(ColorConfig::findColorSpace("GAMMA22\t").buf()), "gamma22");
    EXPECT_EQ(std::string(ColorConfig::findColorSpace("nope").buf()), "");
    // A failed load is logged with the configuration's own text and leaves a usable list.
    const std::string broken = path("broken.ocio");
    writeFile(broken, "ocio_profile_version: 2\ncolorspaces: [\n");
    ColorConfig::loadOcioConfig(broken.c_str());
    EXPECT_NE(logText.find("OIIO failed to reset OCIO: "), std::string::npos) << logText;
    EXPECT_EQ(toStd(ColorConfig::colorSpaces()).front(), "linear");
}

// Displays, the views of each, looks and roles: rebuilt at every load, as the colour-management
// library lists them for the same file, each name once.
TEST_F(ColorConfigTest, DisplayViewLookAndRoleListsFollowTheLoadedConfiguration)
{
    const std::string file = path("displays.ocio");
    writeFile(file, R"(ocio_profile_version: 2
roles:
  scene_linear: linear
  reference: linear
  color_picking: srgb
file_rules:
  - !<Rule> {name: Default, colorspace: linear}
displays:
  show:
    - !<View> {name: raw, colorspace: linear}
    - !<View> {name: film, colorspace: srgb}
  monitor:
    - !<View> {name: plain, colorspace: srgb}
looks:
  - !<Look> {name: warm, process_space: linear}
  - !<Look> {name: cold, process_space: linear}
colorspaces:
  - !<ColorSpace> {name: linear}
  - !<ColorSpace> {name: srgb}
)");
    namespace OCIO = OCIO_NAMESPACE;
    auto reference = OCIO::Config::CreateFromFile(file.c_str());
    std::vector<std::string> displays, looks, roles;
    for (int i = 0; i < reference->getNumDisplays(); ++i) displays.emplace_back(reference->getDisplay(i));
    for (int i = 0; i < reference->getNumLooks(); ++i) looks.emplace_back(reference->getLookNameByIndex(i));
    for (int i = 0; i < reference->getNumRoles(); ++i) roles.emplace_back(reference->getRoleName(i));
    ASSERT_EQ(displays.size(), 2u);

    ColorConfig::loadOcioConfig(file.c_str());
    EXPECT_EQ(toStd(hv::didod_sdk::colorDisplays()), displays);
    for (const std::string& d : displays) {
        std::vector<std::string> views;
        for (int i = 0; i < reference->getNumViews(d.c_str()); ++i)
            views.emplace_back(reference->getView(d.c_str(), i));
        EXPECT_EQ(toStd(hv::didod_sdk::colorViews(d.c_str())), views) << d;
    }
    EXPECT_EQ(toStd(hv::didod_sdk::colorViews("nowhere")), std::vector<std::string>());
    EXPECT_EQ(toStd(hv::didod_sdk::colorLooks()), looks);
    EXPECT_EQ(toStd(hv::didod_sdk::colorRoles()), roles);
    EXPECT_EQ(std::string(hv::didod_sdk::defaultColorDisplay().buf()), reference->getDefaultDisplay());
    EXPECT_EQ(std::string(hv::didod_sdk::defaultColorView().buf()),
        reference->getDefaultView(reference->getDefaultDisplay()));

    // Another load replaces every list.
    ColorConfig::loadOcioConfig(config.c_str());
    EXPECT_EQ(toStd(hv::didod_sdk::colorDisplays()), std::vector<std::string> {"show"});
    EXPECT_EQ(toStd(hv::didod_sdk::colorViews("show")), std::vector<std::string> {"raw"});
    EXPECT_EQ(toStd(hv::didod_sdk::colorViews("monitor")), std::vector<std::string>());
    EXPECT_EQ(toStd(hv::didod_sdk::colorLooks()), std::vector<std::string>());
}

TEST_F(ColorConfigTest, FileNameGuessFallsBackToTheExtension)
{
    struct Case {
        const char* text;
        bool guess;
        const char* expected;
    };
    for (const Case& c : std::vector<Case> {{"a/b/photo.JPG", true, "sRGB"}, {"photo.jpeg", true, "sRGB"},
             {"photo.png", true, "sRGB"}, {"photo.tga", true, "sRGB"}, {"photo.bmp", true, "sRGB"},
             {"photo", true, "linear"}, {"photo.exr", true, "linear"}, {"photo.png", false, ""},
             {"sky_sRGB.exr", false, "sRGB"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(ColorConfig::parseColorSpace(c.text, c.guess).buf()), c.expected);
    }
    // A configuration whose file rules answer "default" does not decide.
    ColorConfig::loadOcioConfig(config.c_str());
    EXPECT_EQ(std::string(ColorConfig::parseColorSpace("photo.jpg", true).buf()), "sRGB");
    // An unreadable $OCIO makes the library's current configuration throw: no answer.
    setenv("OCIO", "/no/such/config.ocio", 1);
    EXPECT_EQ(std::string(ColorConfig::parseColorSpace("photo.exr", true).buf()), "linear");
}

TEST(BuiltinColorProcessors, CurvesMatchTheirDefinitionAtTheBreaksAndKnownValues)
{
    using namespace hv::didod_sdk;
    EXPECT_FLOAT_EQ(linearToSrgb(0.5f), 0.735356983f);
    EXPECT_NEAR(srgbToLinear(0.5f), 0.21404f, 1e-5);
    EXPECT_NEAR(linearToRec709(0.5f), 0.70552f, 1e-5);
    EXPECT_NEAR(rec709ToLinear(0.5f), 0.25959f, 1e-5);
    // Breaks: sRGB includes its limit in the linear segment, Rec. 709 does not.
    EXPECT_EQ(srgbToLinear(0.04045f), 0.04045f * 0.07739938f);
    EXPECT_EQ(linearToSrgb(0.0031308f), 0.0031308f * 12.92f);
    EXPECT_EQ(rec709ToLinear(0.081f), powf((0.081f + 0.099f) * 0.9099181f, 2.2222223f));
    EXPECT_EQ(linearToRec709(0.018f), fmaf(powf(0.018f, 0.45f), 1.099f, -0.099f));
    // Negative values scale linearly, values above 1 are not clamped, NaN stays NaN.
    EXPECT_EQ(linearToSrgb(-0.5f), -0.5f * 12.92f);
    EXPECT_EQ(srgbToLinear(0.0f), 0.0f);
    EXPECT_GT(linearToRec709(4.0f), 1.0f);
    EXPECT_TRUE(std::isnan(srgbToLinear(NAN)));
}

TEST(BuiltinColorProcessors, ApplyConvertsTheFirstThreeChannelsOnly)
{
    using namespace hv::didod_sdk;
    const ColorProcessor_linear_to_Rec709 rec;
    const ColorProcessor_linear_to_sRGB srgb;
    for (int channels : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(channels);
        for (const OIIO::ColorProcessor* p :
            {(const OIIO::ColorProcessor*)&rec, (const OIIO::ColorProcessor*)&srgb}) {
            float px[2][5] = {{0.5f, 0.25f, 0.125f, 0.3f, 0.7f}, {0.2f, 0.4f, 0.6f, 0.8f, 0.9f}};
            float before[2][5];
            std::memcpy(before, px, sizeof(px));
            p->apply(&px[0][0], 2, 1, channels, 4, 5 * 4, 10 * 4);
            for (int x = 0; x < 2; ++x)
                for (int c = 0; c < 5; ++c) {
                    if (c < std::min(channels, 3))
                        EXPECT_NE(px[x][c], before[x][c]);
                    else
                        EXPECT_EQ(std::memcmp(&px[x][c], &before[x][c], 4), 0) << x << " " << c;
                }
        }
    }
    float px[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    srgb.apply(px, 0, 1, 4, 4, 16, 16);
    srgb.apply(px, 1, 0, 4, 4, 16, 16);
    srgb.apply(px, 1, 1, 0, 4, 16, 16);
    EXPECT_EQ(px[0], 0.5f);
}

// The packed sRGB case uses the image library's fast power: it agrees with the exact curve
// within its bound (relative 3e-5 here), NaN aside.
TEST(BuiltinColorProcessors, PackedSrgbAgreesWithTheExactCurveWithinTheFastPowerBound)
{
    using namespace hv::didod_sdk;
    const ColorProcessor_sRGB_to_linear toLinear;
    const ColorProcessor_linear_to_sRGB toSrgb;
    double worst = 0;
    for (const OIIO::ColorProcessor* p :
        {(const OIIO::ColorProcessor*)&toLinear, (const OIIO::ColorProcessor*)&toSrgb})
        for (int i = 0; i <= 20000; ++i) {
            const float v = float(i) / 10000.0f - 0.5f; // -0.5 to 1.5
            float packed[4] = {v, v, v, 1.0f};
            float single[1] = {v};
            p->apply(packed, 1, 1, 4, 4, 16, 16);
            p->apply(single, 1, 1, 1, 4, 4, 4);
            EXPECT_EQ(packed[0], packed[2]);
            EXPECT_EQ(packed[3], 1.0f);
            worst = std::max(
                worst, std::abs(double(packed[1]) - single[0]) / std::max(1e-3, std::abs(double(single[0]))));
        }
    EXPECT_LT(worst, 3e-5);
}

// The built-in curves against the library's exponent-with-linear curves of the same shape. The
// library derives its break from continuity, so the two part near the break: sRGB by up to 1.5e-5,
// Rec. 709 (break 0.018 against about 0.0181) by up to 5e-4.
TEST_F(ColorConfigTest, BuiltInCurvesAgreeWithTheLibraryExponentWithLinearCurves)
{
    using namespace hv::didod_sdk;
    struct Curve {
        const char* space;
        float (*encode)(float);
        float (*decode)(float);
        double tolerance;
    };
    for (const Curve& c : {Curve {"srgb_ewl", linearToSrgb, srgbToLinear, 1.5e-5},
             Curve {"rec709_ewl", linearToRec709, rec709ToLinear, 5e-4}}) {
        SCOPED_TRACE(c.space);
        double worstEncode = 0, worstDecode = 0;
        for (int i = 0; i <= 1000; ++i) {
            const float v = float(i) / 1000.0f;
            float enc[3] = {v, v, v};
            hv::testing::ocioApply(config, "linear", c.space, enc);
            worstEncode = std::max(worstEncode, std::abs(double(enc[0]) - c.encode(v)));
            float dec[3] = {v, v, v};
            hv::testing::ocioApply(config, c.space, "linear", dec);
            worstDecode = std::max(worstDecode, std::abs(double(dec[0]) - c.decode(v)));
        }
        EXPECT_LT(worstEncode, c.tolerance);
        EXPECT_LT(worstDecode, c.tolerance);
    }
}

TEST_F(ColorConfigTest, ColourTransformsUseTheBuiltInsOrTheConfigurationAndKeepAlpha)
{
    using hv::math::RgbaT;
    const RgbaT<double> c {0.5, 0.25, 0.75, 0.3};
    auto same = [](RgbaT<double> a, RgbaT<double> b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    EXPECT_TRUE(same(ColorConfig::transform(c, "sRGB", "srgb"), c));
    const RgbaT<double> enc = ColorConfig::transform(c, "linear", "SRGB");
    EXPECT_EQ(enc.r, double(hv::didod_sdk::linearToSrgb(0.5f)));
    EXPECT_EQ(enc.a, 0.3);
    EXPECT_NEAR(ColorConfig::colorSpaceToLinear(c, "Rec709").r, 0.25959, 1e-5);
    EXPECT_NEAR(ColorConfig::linearToColorSpace(c, "rec709").r, 0.70552, 1e-5);
    EXPECT_TRUE(same(ColorConfig::transform(c, "nope", "other"), c));
    EXPECT_EQ(logText, "");

    ColorConfig::loadOcioConfig(config.c_str());
    for (auto [from, to] : std::vector<std::pair<const char*, const char*>> {
             {"linear", "gamma22"}, {"linear", "wide"}, {"srgb_ewl", "linear"}, {"wide", "gamma22"}}) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        float ref[3] = {0.5f, 0.25f, 0.75f};
        hv::testing::ocioApply(config, from, to, ref);
        const RgbaT<double> got = ColorConfig::transform(c, from, to);
        EXPECT_EQ(float(got.r), ref[0]);
        EXPECT_EQ(float(got.g), ref[1]);
        EXPECT_EQ(float(got.b), ref[2]);
        EXPECT_EQ(got.a, 0.3);
    }
}

TEST_F(ColorConfigTest, PictureTransformConvertsEightBitPixelsInPlace)
{
    ColorConfig::loadOcioConfig(config.c_str());
    std::vector<hv::math::Rgba8> px(4 * 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = {uint8_t(20 * i), uint8_t(255 - 20 * i), uint8_t(7 * i), uint8_t(13 * i)};
    std::vector<hv::math::Rgbf> rgbf(px.size());
    const std::vector<hv::math::Rgba8> original = px;
    hv::didod_sdk::Image picture(4, 3, px.data(), rgbf.data());

    EXPECT_FALSE(ColorConfig::transform(hv::didod_sdk::Image(), "linear", "sRGB"));
    EXPECT_TRUE(ColorConfig::transform(picture, "", ""));
    EXPECT_EQ(std::memcmp(px.data(), original.data(), px.size() * 4), 0);
    EXPECT_EQ(logText, "");
    EXPECT_FALSE(ColorConfig::transform(picture, "nope", "other"));
    EXPECT_NE(logText.find("Cannot convert from 'nope' to 'other'."), std::string::npos) << logText;
    EXPECT_EQ(std::memcmp(px.data(), original.data(), px.size() * 4), 0);

    ASSERT_TRUE(ColorConfig::linearToColorSpace(picture, "gamma22"));
    for (size_t i = 0; i < px.size(); ++i) {
        float ref[3] = {original[i].r / 255.0f, original[i].g / 255.0f, original[i].b / 255.0f};
        hv::testing::ocioApply(config, "linear", "gamma22", ref);
        const uint8_t* got = &px[i].r;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], ref[c] * 255.0f, 0.5f + 1e-3f) << i << " " << c;
        EXPECT_EQ(px[i].a, original[i].a);
    }
}

// Conversions share the configuration while loads replace it (run under the sanitizers too).
TEST_F(ColorConfigTest, ConversionsRunWhileConfigurationsLoad)
{
    std::atomic<bool> stop {false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            while (!stop) {
                ColorConfig::transform(hv::math::RgbaT<double> {0.5, 0.5, 0.5, 1}, "linear", "gamma22");
                ColorConfig::colorSpaces();
                ColorConfig::findColorSpace("wide");
                ColorConfig::parseColorSpace("a.png", true);
            }
        });
    for (int i = 0; i < 20; ++i) {
        ColorConfig::loadOcioConfig(config.c_str());
        ColorConfig::loadOcioConfig("");
    }
    stop = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(toStd(ColorConfig::colorSpaces()), kBuiltinSpaces);
}

} // namespace
