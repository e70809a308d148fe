#pragma once
// Double-precision references of the built-in shaders' arithmetic, written from their
// definitions, for comparison with what lavapipe computes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace hv::test::ref {

using V3 = std::array<double, 3>;

inline V3 mul(const double m[9], const V3& c)
{
    return {m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
        m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
}
inline V3 scale(const V3& c, double s) { return {c[0] * s, c[1] * s, c[2] * s}; }

inline V3 rgbToXyz(const V3& c)
{
    static const double m[9]
        = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522, 0.0721750, 0.0193339, 0.1191920, 0.9503041};
    return mul(m, c);
}
inline V3 xyzToRgb(const V3& c)
{
    static const double m[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560,
        0.0556434, -0.2040259, 1.0572252};
    return mul(m, c);
}

struct Tone {
    uint32_t type = 0;
    double reinhard[2] {1, 1};
    double falsecolor[2] {1, 1};
    double aces = 1;
    double hable[8] {};
};

inline V3 hsv(double h, double s, double v)
{
    const double ch = s * v;
    const double x = ch * (1 - std::fabs(std::fmod(h / 60, 2.0) - 1));
    const double m = v - ch;
    V3 c;
    if (h >= 0 && h < 60)
        c = {ch, x, 0};
    else if (h >= 60 && h < 120)
        c = {x, ch, 0};
    else if (h >= 120 && h < 180)
        c = {0, ch, x};
    else if (h >= 180 && h < 240)
        c = {0, x, ch};
    else if (h >= 240 && h < 300)
        c = {x, 0, ch};
    else
        c = {ch, 0, x};
    return {c[0] + m, c[1] + m, c[2] + m};
}

inline V3 toneMap(const Tone& t, V3 xyz)
{
    switch (t.type) {
    case 0: {
        xyz = scale(xyz, t.reinhard[0]);
        return scale(xyz, (1 + xyz[1] * t.reinhard[1]) / (1 + xyz[1]));
    }
    case 1: {
        static const double in[9]
            = {0.59719, 0.35458, 0.04823, 0.07600, 0.90834, 0.01566, 0.02840, 0.13383, 0.83777};
        static const double out[9]
            = {1.60475, -0.53108, -0.07367, -0.10208, 1.10813, -0.00605, -0.00327, -0.07276, 1.07602};
        V3 c = mul(in, xyzToRgb(scale(xyz, t.aces)));
        for (double& v : c)
            v = (v * (v + 0.0245786) - 0.000090537) / (v * (0.983729 * v + 0.4329510) + 0.238081);
        return rgbToXyz(mul(out, c));
    }
    case 2: {
        const double* p = t.hable;
        V3 c = scale(xyzToRgb(xyz), p[6]);
        for (double& x : c)
            x = (x * (p[0] * x + p[2] * p[1]) + p[3] * p[4]) / (x * (p[0] * x + p[1]) + p[3] * p[5])
                - p[4] / p[5];
        return scale(rgbToXyz(c), p[7]);
    }
    case 3: {
        const double y = std::pow(xyz[1] * t.falsecolor[0], t.falsecolor[1]);
        V3 rgb;
        if (y < 0.1) {
            rgb = scale(hsv(240, 1, 1), std::max(0.0, 10 * y));
        } else {
            const double hue
                = y < 1 ? 240 + (60 - 240) * ((y - 0.1) / 0.9) : 60 + (0 - 60) * (std::min(y, 2.0) - 1);
            rgb = hsv(hue, 1, 1);
        }
        return rgbToXyz(rgb);
    }
    default:
        return xyz;
    }
}

inline V3 clamp01(V3 c)
{
    for (double& v : c) v = std::clamp(v, 0.0, 1.0);
    return c;
}

inline V3 substitute(const V3& xyz, double luminance, double factor)
{
    const double yFactor = xyz[1] > 1e-24 ? factor / xyz[1] : 0;
    return scale(xyz, luminance * yFactor);
}

inline void sort8(double v[8]) { std::sort(v, v + 8); }

inline double gini8(double v[8], double e)
{
    sort8(v);
    double num = 0, den = 0;
    for (int k = 0; k < 8; ++k) {
        num += (k + 1) * v[k];
        den += v[k];
    }
    if (den < 1.17549435e-38) return 0;
    const double highest = v[7];
    if (highest < 0.75) return 0;
    if (highest < 1.5) e *= std::pow((highest - 0.75) / 0.75, 2);
    const double energy = std::min(highest * e, 1.0);
    return std::clamp((2 * num / (8 * den) - 1.125) * energy, 0.0, 1.0);
}

inline double giniN(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const double n = static_cast<double>(v.size());
    double num = 0, den = 0;
    for (size_t k = 0; k < v.size(); ++k) {
        num += (k + 1) * v[k];
        den += v[k];
    }
    if (den < 1.17549435e-38) return 0;
    return std::clamp(2 * num / (n * den) - (n + 1) / n, 0.0, 1.0);
}

inline double bspline(double t)
{
    t = std::fabs(t);
    if (t < 1) return 2.0 / 3.0 + t * t * (t / 2 - 1);
    if (t < 2) return std::pow(2 - t, 3) / 6;
    return 0;
}

inline double cbrtRef(double x) { return std::cbrt(x); }

inline V3 okLab(const V3& c)
{
    const double l = std::cbrt(0.4122214708 * c[0] + 0.5363325363 * c[1] + 0.0514459929 * c[2]);
    const double m = std::cbrt(0.2119034982 * c[0] + 0.6806995451 * c[1] + 0.1073969566 * c[2]);
    const double s = std::cbrt(0.0883024619 * c[0] + 0.2817188376 * c[1] + 0.6299787005 * c[2]);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
        1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
        0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

} // namespace hv::test::ref
