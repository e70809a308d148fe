#pragma once
// The SDK's named SVG icons of node kinds, materials, lights and actions, beside the core
// icon table, found by loosely written names.
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

class Svg;

// A core icon name (exact) gives the core icon; any other name is normalised ("AreaLight",
// "areaLight.svg" and "arealight_svg" are one name) and looked up in the SDK table. "" when
// there is none.
hv::String findSvg(const hv::String& name);
// The SDK names without "_svg", sorted, followed by the core names; a copy for the caller.
hv::StringVector svgIconNames();
// A new image (no reference taken yet) holding the rendered icon; unrendered for an unknown name.
Svg* renderSvg(const hv::String& name, int width, int height, unsigned int bg, bool bgr);
// The number of icons of the SDK table.
unsigned long sdkIconCount();

} // namespace hv::didod_sdk::impl
