#include "didod_gui/theme/Fonts.h"

#include <climits>
#include <cstring>

#include <stb_truetype.h>

#include "didod_gui/resources/GuiResources.h"
#include "didod_gui/theme/Theme.h"
#include "didod_gui/theme/UiScale.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui {

namespace {

enum FontSlot { MainSlot, SmallSlot, MonoSlot, SlotCount };

struct FontSpec {
    const char* name;
    float pixels;
    bool mono;
};
const FontSpec kSpecs[SlotCount] = {
    {"Atkinson Hyperlegible", 20.0f, false},
    {"Atkinson Hyperlegible", 18.0f, false},
    {"Roboto Mono", 17.0f, true},
};

// The icon glyphs merged into every font (zero-terminated pairs).
const ImWchar kIconRange[] = {0xF000, 0xF372, 0};

struct FontState {
    ImFontAtlas* atlas = nullptr;
    ImFont* fonts[SlotCount] = {};
    float scale = 1.0f;
    FontSources sources;
    int count = 0;
};
FontState g_fonts;

unsigned be32(const unsigned char* p) { return (unsigned(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
unsigned be16(const unsigned char* p) { return (unsigned(p[0]) << 8) | p[1]; }

void useBlankAsFallback(ImFont* font)
{
    const ImFontGlyph* blank = font->FindGlyphNoFallback(' ');
    if (!blank) return;
    font->FallbackChar = ' ';
    font->FallbackGlyph = blank;
    font->FallbackAdvanceX = blank->AdvanceX;
    for (int c = 0; c < font->IndexLookup.Size; ++c)
        if (font->IndexLookup[c] == static_cast<ImWchar>(-1)) font->IndexAdvanceX[c] = blank->AdvanceX;
}

ImFont* addFont(const FontBytes& text, const FontBytes& icons, const FontSpec& spec, float scale)
{
    if (!fontDataReadable(text)) {
        hv::logWarning("The font \"%s\" cannot be read; ImGui's default font stands in for it.", spec.name);
        return nullptr;
    }
    const float pixels = spec.pixels * scale;
    ImFontConfig config;
    std::strncpy(config.Name, spec.name, sizeof(config.Name) - 1);
    config.PixelSnapH = true;
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.SizePixels = pixels;
    config.FontDataOwnedByAtlas = false; // the embedded bytes live as long as the program
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* font = atlas->AddFontFromMemoryTTF(
        const_cast<unsigned char*>(text.data), static_cast<int>(text.size), pixels, &config, nullptr);
    if (!fontDataReadable(icons)) {
        hv::logWarning(
            "The icon font \"Fork Awesome\" cannot be read; \"%s\" has no icon glyphs.", spec.name);
        return font;
    }
    config.MergeMode = true;
    config.GlyphOffset = ImVec2(0.05f * pixels, 0.083333336f * pixels);
    config.GlyphMinAdvanceX = pixels;
    atlas->AddFontFromMemoryTTF(
        const_cast<unsigned char*>(icons.data), static_cast<int>(icons.size), pixels, &config, kIconRange);
    return font;
}

// The font when it is one of the current atlas's fonts, else ImGui's default font.
ImFont* fontOrDefault(FontSlot slot)
{
    if (!ImGui::GetCurrentContext()) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* own = g_fonts.atlas == atlas ? g_fonts.fonts[slot] : nullptr;
    for (ImFont* font : atlas->Fonts)
        if (own && font == own && font->ConfigData
            && std::strcmp(font->ConfigData->Name, kSpecs[slot].name) == 0)
            return own;
    if (ImGui::GetIO().FontDefault) return ImGui::GetIO().FontDefault;
    return atlas->Fonts.Size > 0 ? atlas->Fonts[0] : nullptr;
}

} // namespace

bool fontDataReadable(const FontBytes& font)
{
    if (!font.data || font.size < 12 || font.size > INT_MAX) return false;
    const unsigned char* p = font.data;
    const unsigned version = be32(p);
    if (version != 0x00010000u && version != 0x4F54544Fu /* OTTO */ && version != 0x74727565u /* true */)
        return false;
    const unsigned long tables = be16(p + 4);
    if (tables == 0 || 12 + 16 * tables > font.size) return false;
    for (unsigned long i = 0; i < tables; ++i) {
        const unsigned char* record = p + 12 + 16 * i;
        const unsigned long offset = be32(record + 8);
        const unsigned long length = be32(record + 12);
        if (offset > font.size || length > font.size - offset) return false;
    }
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, font.data, 0) != 0;
}

FontSources applicationFontSources()
{
    auto bytes = [](const ResourceBytes& v) { return FontBytes {v.data, v.size}; };
    return {bytes(resources::textFont()), bytes(resources::monoFont()),
        bytes(resources::forkawesome_webfont_ttf())};
}

void setupStyleAndFonts() { setupStyleAndFonts(applicationFontSources()); }

void setupStyleAndFonts(const FontSources& sources)
{
    applyStyle();
    buildApplicationFonts(sources);
}

void buildApplicationFonts(const FontSources& sources)
{
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    ImGui::GetIO().FontDefault = nullptr;
    const float scale = uiScale();
    g_fonts.atlas = atlas;
    g_fonts.scale = scale;
    g_fonts.sources = sources;
    for (int slot = 0; slot < SlotCount; ++slot)
        g_fonts.fonts[slot]
            = addFont(kSpecs[slot].mono ? sources.mono : sources.text, sources.icons, kSpecs[slot], scale);
    if (atlas->Fonts.Size == 0) atlas->AddFontDefault();
    if (!atlas->Build()) hv::logWarning("The font atlas could not be built.");
    for (ImFont* font : g_fonts.fonts)
        if (font) useBlankAsFallback(font);
    g_fonts.count = SlotCount;
}

bool fontsNeedRebuild()
{
    return ImGui::GetCurrentContext() && g_fonts.atlas == ImGui::GetIO().Fonts && g_fonts.scale != uiScale();
}

void rebuildFonts() { buildApplicationFonts(g_fonts.sources); }

ImFont* mainFont() { return fontOrDefault(MainSlot); }
ImFont* smallFont() { return fontOrDefault(SmallSlot); }
ImFont* monoFont() { return fontOrDefault(MonoSlot); }
int fontCount() { return g_fonts.count; }

} // namespace hv::didod_gui
