#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/didod_gui/GuiHarness.h"
#include "tests/didod_gui/GuiTestSupport.h"
#include "didod_gui/resources/GuiResources.h"
#include "didod_gui/theme/Fonts.h"
#include "didod_gui/theme/Theme.h"
#include "didod_gui/theme/UiScale.h"

namespace {

using namespace hv::didod_gui;
using guitest::GuiHarness;

// Restores the process-wide scale when a test ends.
struct ScaleGuard {
    ~ScaleGuard() { setFontScaleMain(1.0f); }
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Fonts, GettersGiveTheDefaultFontBeforeSetUpAndThreeDistinctSizesAfter)
{
    EXPECT_EQ(mainFont(), nullptr) << "no context";
    {
        GuiHarness plain(false);
        ImFont* fallback = ImGui::GetIO().Fonts->Fonts[0];
        EXPECT_EQ(mainFont(), fallback);
        EXPECT_EQ(smallFont(), fallback);
        EXPECT_EQ(monoFont(), fallback);
    }
    GuiHarness gui;
    ImFont* fonts[] = {mainFont(), smallFont(), monoFont()};
    const float sizes[] = {20.0f, 18.0f, 17.0f};
    EXPECT_EQ(fontCount(), 3);
    EXPECT_NE(fonts[0], fonts[1]);
    EXPECT_NE(fonts[1], fonts[2]);
    EXPECT_NE(fonts[0], fonts[2]);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], fonts[0]) << "the main font is the atlas's first";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(fonts[i], nullptr);
        EXPECT_EQ(fonts[i]->FontSize, sizes[i]);
        EXPECT_EQ(fonts[i]->FallbackChar, ImWchar(' '));
        EXPECT_EQ(fonts[i]->FindGlyph(0x2603)->Codepoint, unsigned(' ')) << "a character the font lacks";
    }
    EXPECT_STREQ(fonts[0]->ConfigData->Name, "Atkinson Hyperlegible");
    EXPECT_STREQ(fonts[2]->ConfigData->Name, "Roboto Mono");
}

TEST(Fonts, EveryFontCarriesTheIconGlyphsOneEmWideAndOffset)
{
    GuiHarness gui;
    for (ImFont* font : {mainFont(), smallFont(), monoFont()}) {
        SCOPED_TRACE(font->FontSize);
        ASSERT_EQ(font->ConfigDataCount, 2);
        const ImFontConfig& icons = font->ConfigData[1];
        EXPECT_TRUE(icons.MergeMode);
        EXPECT_EQ(icons.GlyphMinAdvanceX, font->FontSize);
        EXPECT_FLOAT_EQ(icons.GlyphOffset.x, 0.05f * font->FontSize);
        EXPECT_FLOAT_EQ(icons.GlyphOffset.y, 0.083333336f * font->FontSize);
        for (ImWchar c : {ImWchar(0xF000), ImWchar(0xF0A8), ImWchar(0xF35F)}) {
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
            ASSERT_NE(glyph, nullptr) << std::hex << c;
            EXPECT_GE(glyph->AdvanceX, font->FontSize);
        }
        EXPECT_EQ(font->FindGlyphNoFallback(0xF360), nullptr) << "the icon font ends at U+F35F";
    }
    // The offset moves the glyph by exactly its amount: the same font built without it.
    ImFontAtlas reference;
    const FontSources sources = applicationFontSources();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.PixelSnapH = true;
    config.OversampleH = config.OversampleV = 1;
    reference.AddFontFromMemoryTTF(
        const_cast<unsigned char*>(sources.text.data), int(sources.text.size), 20, &config);
    config.MergeMode = true;
    config.GlyphMinAdvanceX = 20;
    static const ImWchar range[] = {0xF000, 0xF372, 0};
    reference.AddFontFromMemoryTTF(
        const_cast<unsigned char*>(sources.icons.data), int(sources.icons.size), 20, &config, range);
    ASSERT_TRUE(reference.Build());
    const ImFontGlyph* plain = reference.Fonts[0]->FindGlyphNoFallback(0xF0A8);
    const ImFontGlyph* moved = mainFont()->FindGlyphNoFallback(0xF0A8);
    ASSERT_TRUE(plain && moved);
    EXPECT_NEAR(moved->X0 - plain->X0, 0.05f * 20, 1e-4);
    EXPECT_NEAR(moved->Y0 - plain->Y0, 20.0f / 12, 1e-4);
}

TEST(Fonts, AFontThatCannotBeReadIsLeftOutWithAWarningAndItsGetterGivesTheDefaultFont)
{
    const FontSources good = applicationFontSources();
    static const unsigned char junk[64] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x09}; // nine tables past the end
    const FontBytes truncated {good.text.data, 2000};
    const FontBytes empty {};
    const FontBytes junkFont {junk, sizeof junk};
    for (const FontBytes& bad : {empty, junkFont, truncated}) {
        SCOPED_TRACE(bad.size);
        {
            GuiHarness gui(false);
            guitest::LogRecorder log;
            setupStyleAndFonts(FontSources {bad, good.mono, good.icons});
            ImFont* fallback = ImGui::GetIO().Fonts->Fonts[0];
            EXPECT_EQ(mainFont(), fallback);
            EXPECT_EQ(smallFont(), fallback);
            ASSERT_NE(monoFont(), nullptr);
            EXPECT_EQ(monoFont()->FontSize, 17.0f);
            EXPECT_STREQ(monoFont()->ConfigData->Name, "Roboto Mono");
            bool warned = false;
            for (const std::string& line : log.lines())
                warned |= line.find("\"Atkinson Hyperlegible\"") != std::string::npos;
            EXPECT_TRUE(warned);
            gui.frame([] { ImGui::Text("runs on"); });
        }
        {
            GuiHarness gui(false);
            setupStyleAndFonts(FontSources {good.text, bad, good.icons});
            EXPECT_EQ(mainFont()->FontSize, 20.0f);
            EXPECT_EQ(smallFont()->FontSize, 18.0f);
            EXPECT_EQ(monoFont(), mainFont()) << "the default font, the atlas's first";
        }
        {
            GuiHarness gui(false);
            guitest::LogRecorder log;
            setupStyleAndFonts(FontSources {good.text, good.mono, bad});
            EXPECT_EQ(mainFont()->FontSize, 20.0f);
            EXPECT_EQ(mainFont()->FindGlyphNoFallback(0xF0A8), nullptr) << "no icon glyphs";
            bool warned = false;
            for (const std::string& line : log.lines())
                warned |= line.find("Fork Awesome") != std::string::npos;
            EXPECT_TRUE(warned);
        }
    }
}

TEST(Fonts, TheScaleInEffectIsLimitedAndTheFontsFollowIt)
{
    ScaleGuard guard;
    EXPECT_EQ(uiScale(), 1.0f) << "no context";
    GuiHarness gui;
    const struct {
        float set;
        float main;
    } cases[] = {{0.0f, 10.0f}, {0.3f, 10.0f}, {2.0f, 40.0f}, {9.5f, 80.0f}, {1.0f, 20.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        setFontScaleMain(c.set);
        EXPECT_EQ(fontScaleMain(), c.set) << "the value set is kept";
        EXPECT_EQ(fontsNeedRebuild(), c.main != mainFont()->FontSize);
        rebuildFonts();
        EXPECT_FALSE(fontsNeedRebuild());
        EXPECT_EQ(mainFont()->FontSize, c.main);
        EXPECT_FLOAT_EQ(smallFont()->FontSize, c.main * 0.9f);
        EXPECT_EQ(uiScale(), c.main / 20.0f);
        EXPECT_LE(ImGui::GetIO().Fonts->TexWidth, 8192);
        EXPECT_LE(ImGui::GetIO().Fonts->TexHeight, 8192);
        gui.frame([] { ImGui::Text("scaled"); });
    }
    setFontScaleMain(std::nanf(""));
    EXPECT_EQ(uiScale(), 1.0f);
}

TEST(Theme, TheStyleTakesTheTableAndTheColoursImGuiLacksAreKeptAside)
{
    GuiHarness gui;
    const ImGuiStyle& style = ImGui::GetStyle();
    int inStyle = 0;
    for (int i = 0; i < themeColorCount; ++i) {
        const ThemeColorEntry& e = themeColorEntry(i);
        SCOPED_TRACE(e.name);
        const ImVec4 c = themeColor(static_cast<ThemeColor>(i));
        EXPECT_EQ(c.x, e.value.x);
        EXPECT_EQ(c.w, e.value.w);
        if (e.styleColor < 0) continue;
        ++inStyle;
        EXPECT_EQ(style.Colors[e.styleColor].x, e.value.x);
        EXPECT_EQ(style.Colors[e.styleColor].y, e.value.y);
        EXPECT_EQ(style.Colors[e.styleColor].z, e.value.z);
        EXPECT_EQ(style.Colors[e.styleColor].w, e.value.w);
        const std::string name = ImGui::GetStyleColorName(e.styleColor);
        const std::string renamed = name == "TabActive" ? "TabSelected"
            : name == "TabUnfocused"                    ? "TabDimmed"
            : name == "TabUnfocusedActive"              ? "TabDimmedSelected"
            : name == "NavHighlight"                    ? "NavCursor"
                                                        : name;
        EXPECT_EQ(renamed, e.name) << "matched by name";
    }
    EXPECT_EQ(inStyle, 53);
    EXPECT_EQ(inStyle, ImGuiCol_COUNT);
    EXPECT_EQ(themeColor(ThemeColor::DockingPreview).w, 0.7f);
    EXPECT_EQ(themeColor(ThemeColor::TextLink).z, 0.98f);
    EXPECT_EQ(style.FramePadding.x, 8.0f);
    EXPECT_EQ(style.CellPadding.y, 0.6f);
    EXPECT_EQ(style.WindowMenuButtonPosition, ImGuiDir_Right);
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    EXPECT_EQ(dockingSeparatorSize(), 1.0f);
}

TEST(Theme, ExportWritesTheDeclarationAndOneAlignedLinePerColour)
{
    GuiHarness gui;
    const std::vector<std::string> out = lines(exportThemeColors().c_str());
    ASSERT_EQ(out.size(), 61u);
    EXPECT_EQ(out[0], "ImVec4* colors = ImGui::GetStyle().Colors;");
    EXPECT_EQ(
        out[1], "colors[ImGuiCol_Text]" + std::string(19, ' ') + "= ImVec4(0.72f, 0.72f, 0.72f, 1.00f);");
    EXPECT_EQ(out[41], "colors[ImGuiCol_TabDimmedSelectedOverline]  = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);");
    EXPECT_EQ(out[42], "colors[ImGuiCol_DockingPreview]         = ImVec4(0.26f, 0.59f, 0.98f, 0.70f);");
    for (int i = 0; i < themeColorCount; ++i)
        EXPECT_EQ(out[i + 1].rfind(std::string("colors[ImGuiCol_") + themeColorEntry(i).name + "]", 0), 0u)
            << i;
}

TEST(Theme, TheGeneratorDerivesColoursFromItsInputs)
{
    GuiHarness gui;
    gui.frame([] { showThemeGenerator(); });
    // WindowBg: bg (0.2, 0.22, 0.27) with its value 0.27 lowered by 0.2, hue and saturation kept.
    const ImVec4 window = themeColor(ThemeColor::WindowBg);
    const float k = 0.07f / 0.27f;
    EXPECT_NEAR(window.x, 0.2f * k, 1e-5);
    EXPECT_NEAR(window.y, 0.22f * k, 1e-5);
    EXPECT_NEAR(window.z, 0.27f * k, 1e-5);
    EXPECT_EQ(window.w, 1.0f);
    // TitleBgActive: base (0.502, 0.075, 0.256) brought to the value "high", 0.8.
    const ImVec4 title = themeColor(ThemeColor::TitleBgActive);
    EXPECT_NEAR(title.x, 0.8f, 1e-5);
    EXPECT_NEAR(title.y, 0.075f * 0.8f / 0.502f, 1e-5);
    EXPECT_NEAR(title.z, 0.256f * 0.8f / 0.502f, 1e-5);
    EXPECT_EQ(themeColor(ThemeColor::Text).w, 0.78f);
    EXPECT_EQ(themeColor(ThemeColor::TabDimmedSelected).w, 0.7f);
    EXPECT_EQ(themeColor(ThemeColor::SliderGrabActive).w, 1.0f);
    EXPECT_EQ(lines(exportThemeColors().c_str()).size(), 61u);
    applyStyle();
}

} // namespace
