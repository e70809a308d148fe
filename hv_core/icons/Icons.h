#pragma once
// Built-in SVG icons of the user interface, found by name.
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::icons {

// A grey question mark: the icon of every name that has none.
extern const String& fallbackSvgIcon;

// The SVG text stored under the name exactly as given, else the fallback icon.
String svgIcon(const String& name);
// Every icon name, sorted.
StringVector svgIconNames();

} // namespace hv::icons
