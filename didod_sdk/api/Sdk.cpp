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
    const double k = std::sqrt(double(limit) / double(pixels));
    return hv::math::Vec2u{{static_cast<unsigned int>(resolution[0] * k), static_cast<unsigned int>(resolution[1] * k)}};
}

Region constrainRegion(hv::math::Vec2d size, hv::math::Vec2d offset, hv::math::Vec2d resolution)
{
    auto whole = [](double v) { return static_cast<long>(std::round(v)); };
    long w = whole(std::max(0.0, size[0])), h = whole(std::max(0.0, size[1]));
    long x = whole(offset[0]), y = whole(offset[1]);
    const long W = whole(std::max(0.0, resolution[0])), H = whole(std::max(0.0, resolution[1]));
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    Region r;
    if (w > 0 && h > 0 && x < W && y < H) {
        r.width = static_cast<int>(x + w <= W ? w : W - x);
        r.height = static_cast<int>(y + h <= H ? h : H - y);
        r.x = static_cast<int>(x);
        r.y = static_cast<int>(y);
    } else {
        r.x = static_cast<int>(std::clamp(x, 0l, W));
        r.y = static_cast<int>(std::clamp(y, 0l, H));
    }
    return r;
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
