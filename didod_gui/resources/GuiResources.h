#pragma once
// The resources the applications carry in the executable, each inflated once on first use: the
// GUI resource table (the product logo at five sizes and the icon font), and the two text fonts.
// The SVG icon sources are the SDK icon table's (didod_sdk/icons/).
#include "hv_core/ds/HashMap.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

using ResourceBytes = hv::ds::Vector<unsigned char>;
// Returns the inflated bytes; empty when the stored data is corrupt (tried again next call).
using ResourceLoader = const ResourceBytes& (*)();

// Inflates a stored zlib stream into the vector, which stays empty when the data is corrupt or
// inflates to another size. Not locked: two first calls for one vector must not overlap.
void inflateResource(const unsigned char* z, unsigned long zSize, unsigned long rawSize, ResourceBytes& into);

// The loaders of the resource table.
namespace resources {
const ResourceBytes& q16_png();
const ResourceBytes& q24_png();
const ResourceBytes& q32_png();
const ResourceBytes& q48_png();
const ResourceBytes& q64_png();
const ResourceBytes& forkawesome_webfont_ttf();
// The text font (Atkinson Hyperlegible Regular) and the monospace font (Roboto Mono Regular),
// TrueType, their Latin glyphs.
const ResourceBytes& textFont();
const ResourceBytes& monoFont();
} // namespace resources

// The GUI resource table, built before main: "q16_png", "q24_png", "q32_png", "q48_png",
// "q64_png", "forkawesome_webfont_ttf".
hv::ds::HashMap<hv::String, ResourceLoader>& guiResourceTable();
// The bytes of the named resource; an empty vector for a name the table does not hold.
const ResourceBytes& guiResource(const hv::String& name);

} // namespace hv::didod_gui
