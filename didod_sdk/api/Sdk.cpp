// The SDK head: version, build date, linked-core check, film fit, camera resolution
// helpers and the stored core definition text.
#include "didod_sdk/api/Sdk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "hv_core/base/Embedded.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/os/Library.h"
#include "didod_sdk/util/FilmFit.h"

HV_DECLARE_EMBEDDED(didodCoreQnd)

namespace hv {

namespace {
const Version g_sdkVersion(26, 4, 0, 0);
}

Version didodSdkVersion() { return g_sdkVersion; }

} // namespace hv

extern "C" uint64_t didodSdkBuildDate() { return hvCoreBuildDate(); }

extern "C" bool impl_didodCoreNodesLinked()
{
    return hv::os::dlSym(hv::String("didodCoreNodesLinked"), nullptr) != nullptr;
}

namespace hv::didod_sdk {

FilmFit filmFitFromString(hv::String text)
{
    const hv::String t = text.trim();
    if (t.compareNoCase(hv::String("vertical")) == 0)
        return vertical;
    if (t.compareNoCase(hv::String("fill")) == 0)
        return fill;
    if (t.compareNoCase(hv::String("overscan")) == 0)
        return overscan;
    return horizontal;
}

hv::String filmFitToString(FilmFit fit)
{
    switch (fit) {
    case vertical:
        return hv::String("vertical");
    case fill:
        return hv::String("fill");
    case overscan:
        return hv::String("overscan");
    default:
        return hv::String("horizontal");
    }
}

hv::math::Vec2u renderedResolution(hv::math::Vec2u resolution, bool fullSize)
{
    const uint64_t limit = 1920ull * 1080ull;
    const uint64_t pixels = uint64_t(resolution[0]) * uint64_t(resolution[1]);
    if (fullSize || pixels <= limit)
        return resolution;
    // Truncated, but never to a side of 0.
    const double k = std::sqrt(double(limit) / double(pixels));
    auto side = [k](unsigned int v) { return std::max(1u, static_cast<unsigned int>(v * k)); };
    return hv::math::Vec2u{{side(resolution[0]), side(resolution[1])}};
}

Region constrainRegion(hv::math::Vec2d size, hv::math::Vec2d offset, hv::math::Vec2d resolution)
{
    auto whole = [](double v) { return static_cast<unsigned int>(roundToInt32(std::max(0.0, v))); };
    return constrainRegion(hv::math::Vec2u{{whole(size[0]), whole(size[1])}},
                           hv::math::Vec2i{{roundToInt32(offset[0]), roundToInt32(offset[1])}},
                           hv::math::Vec2u{{whole(resolution[0]), whole(resolution[1])}});
}

const hv::ds::Vector<unsigned char>& coreQndText()
{
    static hv::ds::Vector<unsigned char> text;
    static std::once_flag once;
    std::call_once(once, [] {
        text = hv::decompress(didodCoreQnd_z, didodCoreQnd_zSize, false, didodCoreQnd_rawSize);
        if (text.size != didodCoreQnd_rawSize)
            text.release();
    });
    return text;
}

} // namespace hv::didod_sdk
