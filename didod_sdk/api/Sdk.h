#pragma once
// The head of the SDK library: its version, build date and linked-core check, film-fit
// names, the camera resolution helpers, the stored core node-definition text and the
// preview scene.
#include <cstdint>

#include "hv_core/ds/Vector.h"
#include "hv_core/math/Types.h"
#include "hv_core/sys/Version.h"
#include "hv_core/text/String.h"
#include "didod_sdk/api/Handles.h"

namespace hv {

// 26.4.0.0.
Version didodSdkVersion();

} // namespace hv

namespace hv::didod_sdk {

// How a camera's film gate is fitted to the rendered resolution.
enum FilmFit : int { horizontal = 0, vertical = 1, fill = 2, overscan = 3 };

// "vertical", "fill" or "overscan" in any letter case, blanks around allowed; every other
// text is horizontal.
FilmFit filmFitFromString(hv::String text);
// Values outside 1 to 3 are "horizontal".
hv::String filmFitToString(FilmFit fit);

// Resolutions above 1920 x 1080 pixels scaled down to that pixel count, keeping the
// aspect, no side below 1; unchanged with fullSize set.
hv::math::Vec2u renderedResolution(hv::math::Vec2u resolution, bool fullSize);
// A region of the given size at the offset clipped to a picture of the resolution; the
// values are rounded to whole pixels first, halves away from zero.
Region constrainRegion(hv::math::Vec2d size, hv::math::Vec2d offset, hv::math::Vec2d resolution);

// The inflated text of the core node-definition library "didod_nodes.qnd".
const hv::ds::Vector<unsigned char>& coreQndText();
// The inflated preview scene archive (a zipped scene: the scene file and its two images).
const hv::ds::Vector<unsigned char>& previewQszData();

// The preview scene "preview-<version>.qsx" in the per-user preview directory, written from
// the stored archive and expanded beside it on first use, reused afterwards; the empty text
// after a logged failure.
hv::String previewPath();

} // namespace hv::didod_sdk

extern "C" {
// Seconds since 1970-01-01 00:00 UTC at which the SDK was built.
uint64_t didodSdkBuildDate();
// Whether the core node library is linked into the program.
bool impl_didodCoreNodesLinked();
}
