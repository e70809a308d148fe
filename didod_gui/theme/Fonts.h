#pragma once
// The applications' three fonts, each with the Fork Awesome icon glyphs (U+F000 to U+F372)
// merged in: Atkinson Hyperlegible at 20 px (main) and 18 px (small: node editor, toolbar) and
// Roboto Mono at 17 px (console, glyph buttons), rasterised at size times the GUI scale. A font
// whose data cannot be read is left out with a warning; its getter then answers ImGui's default
// font.
#include <imgui.h>

namespace hv::didod_gui {

struct FontBytes {
    const unsigned char* data = nullptr;
    unsigned long size = 0;
};

// The font files the fonts are made of.
struct FontSources {
    FontBytes text;
    FontBytes mono;
    FontBytes icons;
};

// The embedded fonts.
FontSources applicationFontSources();

// applyStyle (theme/Theme.h), then the application fonts. Needs an ImGui context.
void setupStyleAndFonts();
void setupStyleAndFonts(const FontSources& sources);

// Clears the current context's font atlas, adds the three fonts at the scale in effect and
// builds the atlas on the CPU.
void buildApplicationFonts(const FontSources& sources);
// The scale in effect differs from the one the fonts were rasterised at.
bool fontsNeedRebuild();
// Builds the fonts again at the scale in effect (the back end then uploads the atlas anew).
void rebuildFonts();

// The fonts of the last build on the current context; before it, or for a font that failed,
// ImGui's default font (null without a context or any font).
ImFont* mainFont();
ImFont* smallFont();
ImFont* monoFont();
// 0 before the first build, then 3.
int fontCount();

// True when the data is a font file whose table directory lies within it.
bool fontDataReadable(const FontBytes& font);

} // namespace hv::didod_gui
