#include "didod_nodes/shared/HsvColour.h"

#include <algorithm>
#include <cmath>

namespace hv::didod_nodes {

hv::math::Rgbad hsvDegreesToRgba(double h, double s, double v)
{
    const double k = v * s;
    const double m = v - k;
    if (std::fabs(k) < 1e-12) return {m, m, m, 1.0};
    const double x = k * (1.0 - std::fabs(std::fmod(h * 0.016666666666666666, 2.0) - 1.0)) + m;
    if (h < 60) return {v, x, m, 1.0};
    if (h < 120) return {x, v, m, 1.0};
    if (h < 180) return {m, v, x, 1.0};
    if (h < 240) return {m, x, v, 1.0};
    if (h < 300) return {x, m, v, 1.0};
    return {v, m, x, 1.0};
}

hv::math::Vec3d rgbToHsvDegrees(double r, double g, double b)
{
    const double hi = std::max(r, std::max(g, b));
    const double lo = std::min(r, std::min(g, b));
    const double d = hi - lo;
    if (std::fabs(d) < 1e-12) return {0.0, 0.0, hi};
    double h;
    if (std::fabs(r - hi) < 1e-12)
        h = (g - b) / d * 60;
    else if (std::fabs(g - hi) < 1e-12)
        h = ((b - r) / d + 2) * 60;
    else
        h = ((r - g) / d + 4) * 60;
    if (h < 0) h += 360;
    return {h, d / hi, hi};
}

} // namespace hv::didod_nodes
