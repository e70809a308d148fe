#pragma once
// Widget helpers of the panels and toolbars: a table scope with the applications' paddings,
// labels and ID scopes from hv::String values, an animated on/off switch, toggle and
// enable-aware buttons, frameless icon-glyph buttons, mouse and table-cell queries, window
// nudges and right alignment. They keep no state, work on the current ImGui context and window
// between NewFrame and Render, and pop every style value, colour, font and disabled scope they
// push before they return. Sizes written with s are multiplied by uiScale().
#include <functional>

#include <imgui.h>

#include "didod_gui/theme/UiScale.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

// Cell padding (0, 1) and frame padding (4 s, 2 s) around a table of that many columns; the body
// runs only when the table is shown.
void drawTable(const hv::String& id, int columns, const std::function<void()>& body);

// The name when index < 0, else name + "###" + index (so the ID depends on the index alone).
hv::String indexedLabel(const hv::String& name, int index);
void pushId(const hv::String& text);
// The ID of the prefix followed by n in decimal.
void pushId(const hv::String& prefix, int n);
void pushId(int n);
void popId();

// An on/off switch: a track one frame high and 1.55 times as wide with a knob that slides over
// 0.08 s after a change; a click flips *value in the same frame.
void toggleSwitch(const char* id, bool* value);
// A button in the style's hovered colour while *value is set; a click flips it. True when clicked.
bool toggleButton(const char* label, bool* value, const ImVec2& size);
bool toggleButtonInRow(const char* label, bool* value, const ImVec2& size);
// A button, disabled unless enabled; the next item stays on its line.
bool buttonInRow(const char* label, bool enabled, const ImVec2& size);
// A button with dimmed text, disabled unless enabled.
bool dimmedButton(const char* label, bool enabled, const ImVec2& size);
// A frameless button of an icon-font glyph in the monospace font; refSize is the glyph box.
bool glyphButton(const char* label, bool enabled, const ImVec2& refSize);
bool glyphButton(const char* name, int index, bool enabled, const ImVec2& refSize);
// A glyph button that flips *value when clicked.
bool glyphToggle(const char* label, bool* value, bool enabled, const ImVec2& refSize);

// A link: the text in the theme's TextLink colour, underlined while hovered; true when clicked.
// The ID is "##textlink" in the current ID scope, so the text may be empty or repeated.
bool textLink(const hv::String& text);

// The mouse lies in the current cell of the current table (right and bottom edges outside).
bool mouseInTableCell();
// The left, right or middle button is held.
bool anyMouseButtonDown();
// The ID of the item being edited or held this frame; 0 when there is none.
unsigned int activeItemId();
void moveWindowX(float dx);
void moveWindowY(float dy);
void moveWindow(float dx, float dy);
// Moves the cursor right so that the text drawn next ends margin before the right edge of the
// available region, never left; returns the cursor x.
float alignRight(const hv::String& text, float margin);
// Moves the next item x pixels to the right within the current cell.
void shiftRight(float x);

} // namespace hv::didod_gui
