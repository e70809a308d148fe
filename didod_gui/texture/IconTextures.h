#pragma once
// The icons beside nodes and on buttons: SVG text (a node kind's icon, or a named icon of the
// core table) rasterised into size × size RGBA textures of the active back end, cached by size
// and name until a flush (the loops flush after a scale change and before their back end shuts
// down).
#include <cstdint>
#include <vector>

#include "didod_gui/texture/GuiTexture.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

using Texture = GuiTexture;

bool usingVulkan();
bool usingOpenGl();

// Rasterises and uploads (no caching); out is null on false (empty or unparsable text, a size
// below 1 pixel, no back end, a failed upload). The SVG rasteriser draws at least 10 pixels a
// side: a smaller icon (the node editor's at a GUI scale of 0.5) is drawn at 10 and shrunk.
bool svgToTexture(const hv::String& svg, int size, Texture*& out);
// The square RGBA picture (straight alpha) of from pixels a side, as the area average of each
// of to x to cells (to at most from); colours weighted by their alpha.
std::vector<uint8_t> shrinkIconPixels(const uint8_t* pixels, int from, int to);
// The cached texture of the node kind's icon ("missing" for an empty kind).
bool nodeIconTexture(const hv::didod_sdk::Node& node, int size, Texture*& out);
// The cached texture of a named icon (an unknown name gives the table's default icon).
bool namedIconTexture(const hv::String& name, int size, Texture*& out);
// A transparent image button of the texture's size, followed on the same line; false without a
// texture (nothing drawn).
bool textureButton(const hv::String& id, const Texture* texture);
bool nodeIcon(const hv::didod_sdk::Node& node, int size, bool sameLine);
bool namedIcon(const hv::String& name, int size, bool sameLine);
bool nodeIconButton(const hv::String& id, const hv::didod_sdk::Node& node, int size);
bool namedIconButton(const hv::String& id, const hv::String& name, int size);
// Releases every cached texture; the next request rasterises again.
void flushIconTextures();
// Every cached texture rasterised anew at the current scale's sizes: a flush.
void rebuildIconTextures();

// How many rasterisations ran, and how many textures the cache holds (for the tests).
long iconRasterisations();
long cachedIconTextures();

} // namespace hv::didod_gui
