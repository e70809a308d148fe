// Film fitting and region clipping.
#include "didod_sdk/api/FilmFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hv::didod_sdk {

namespace {

struct FilmCandidates {
    hv::math::Vec2d horizontal;
    hv::math::Vec2d vertical;
};

double limitAspect(double v)
{
    if (!(v >= 0.001)) return 0.001;
    return v > 1000.0 ? 1000.0 : v;
}

FilmCandidates candidates(hv::math::Vec2d sensor, hv::math::Vec2d resolution, double pixelAspect)
{
    const double a = limitAspect(resolution[0] / resolution[1]);
    const double p = limitAspect(pixelAspect);
    const double w = sensor[0] / a;
    const double h = a * sensor[1];
    return {hv::math::Vec2d {{w * a, w / p}}, hv::math::Vec2d {{p * h, h / a}}};
}

double area(hv::math::Vec2d v) { return v[0] * v[1]; }

} // namespace

hv::math::Vec2d fitFilmToResolution(
    FilmFit fit, hv::math::Vec2d sensor, hv::math::Vec2d resolution, double pixelAspect)
{
    const FilmCandidates c = candidates(sensor, resolution, pixelAspect);
    switch (fit) {
    case vertical:
        return c.vertical;
    case fill:
        return area(c.vertical) < area(c.horizontal) ? c.vertical : c.horizontal;
    case overscan:
        return area(c.horizontal) > area(c.vertical) ? c.horizontal : c.vertical;
    default:
        return c.horizontal;
    }
}

bool isFilmFitHorizontal(FilmFit fit, hv::math::Vec2d sensor, hv::math::Vec2d resolution, double pixelAspect)
{
    const FilmCandidates c = candidates(sensor, resolution, pixelAspect);
    switch (fit) {
    case vertical:
        return false;
    case fill:
        return area(c.vertical) >= area(c.horizontal);
    case overscan:
        return area(c.horizontal) > area(c.vertical);
    default:
        return true;
    }
}

Region constrainRegion(hv::math::Vec2u size, hv::math::Vec2i offset, hv::math::Vec2u resolution)
{
    int64_t w = static_cast<int32_t>(size[0]), h = static_cast<int32_t>(size[1]);
    int64_t x = offset[0], y = offset[1];
    const int64_t W = static_cast<int32_t>(resolution[0]), H = static_cast<int32_t>(resolution[1]);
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
        r.x = static_cast<int>(std::max<int64_t>(0, std::min(x, W)));
        r.y = static_cast<int>(std::max<int64_t>(0, std::min(y, H)));
    }
    return r;
}

int32_t roundToInt32(double value)
{
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

} // namespace hv::didod_sdk
