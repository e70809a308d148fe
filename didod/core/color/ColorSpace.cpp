#include "didod/core/color/ColorSpace.h"
#include "hv_core/math/Constants.h"

#include <cmath>

namespace hv::didod {

float linearToSrgb(float v)
{
    if (double(v) <= 0.0031308) return 12.92f * v;
    return 1.055f * std::pow(v, 0.41666666f) - 0.055f;
}

float srgbToLinear(float e)
{
    if (e <= 0.04045f) return e * 0.07739938f;
    return std::pow((e + 0.055f) * 0.94786733f, 2.4f);
}

float3 xyzToLinearSrgb(float3 const& c) { return transform3(kXyzToLinearSrgb, c); }

float3 xyzToSrgb(float3 const& c)
{
    float3 l = xyzToLinearSrgb(c);
    return {linearToSrgb(l.x), linearToSrgb(l.y), linearToSrgb(l.z)};
}

float3 linearSrgbToXyz(float3 const& c) { return transform3(kLinearSrgbToXyz, c); }

float3 srgbToXyz(float3 const& c)
{
    return linearSrgbToXyz({srgbToLinear(c.x), srgbToLinear(c.y), srgbToLinear(c.z)});
}

float3 acesAp0ToXyz(float3 const& c)
{
    float x = 0.9525524f * c.x + 0.0000936786f * c.z;
    float y = float(0.3439664498 * c.x + 0.7281660966 * c.y - 0.0721325464 * c.z);
    float z = float(1.0088251844 * c.z);
    return {x, y, z};
}

float3 d65WhiteXyz(float y) { return {0.95047f * y, y, 1.0888302f * y}; }

float3 xyzToXyy(float3 const& c)
{
    float k = 1.0f / (c.x + c.y + c.z);
    return {c.x * k, c.y * k, c.y};
}

float3 xyyToXyz(float3 const& c)
{
    if (c.y < 0 || c.y > 0) {
        float inv = 1.0f / c.y;
        return {c.x * c.z * inv, c.z, (1.0f - c.x - c.y) * c.z * inv};
    }
    return {0, 0, 0};
}

float3 hsvToRgb(float3 const& c)
{
    float h = c.x, s = c.y, v = c.z;
    float k = v * s;
    float m = v - k;
    float r = float(std::fmod((long double)(h * 0.016666668f), 2.0L));
    float x = (1.0f - std::fabs(r - 1.0f)) * k + m;
    if (h >= 0 && h < 60) return {v, x, m};
    if (h >= 60 && h < 120) return {x, v, m};
    if (h >= 120 && h < 180) return {m, v, x};
    if (h >= 180 && h < 240) return {m, x, v};
    if (h >= 240 && h < 300) return {x, m, v};
    return {v, m, x};
}

float deltaE2000(float3 const& p, float3 const& q)
{
    constexpr float kPow25_7 = 6.1035156e9f;
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kPi = hv::math::kPiF;
    float L1 = p.x, a1 = p.y, b1 = p.z, L2 = q.x, a2 = q.y, b2 = q.z;
    float cbar = (std::sqrt(a1 * a1 + b1 * b1) + std::sqrt(a2 * a2 + b2 * b2)) / 2;
    float cbar7 = std::pow(cbar, 7.0f);
    float G = 0.5f * (1 - std::sqrt(cbar7 / (cbar7 + kPow25_7)));
    float a1p = (1 + G) * a1, a2p = (1 + G) * a2;
    float c1 = std::sqrt(a1p * a1p + b1 * b1), c2 = std::sqrt(a2p * a2p + b2 * b2);
    auto hue = [&](float b, float ap) {
        if (b == 0 && ap == 0) return 0.0f;
        float h = std::atan2(b, ap);
        return h < 0 ? h + kTwoPi : h;
    };
    float h1 = hue(b1, a1p), h2 = hue(b2, a2p);
    float dL = L2 - L1, dC = c2 - c1;
    float dH, hbar;
    float cc = c1 * c2;
    if (cc >= 1.1754944e-38f) {
        float dh = h2 - h1;
        bool wrapped = false;
        if (dh > kPi) {
            dh -= kTwoPi;
            wrapped = true;
        } else if (dh < -kPi) {
            dh += kTwoPi;
            wrapped = true;
        }
        dH = 2 * std::sqrt(cc) * std::sin(dh / 2);
        if (!wrapped)
            hbar = (h1 + h2) / 2;
        else if (h1 + h2 < kTwoPi)
            hbar = (h1 + h2 + kTwoPi) / 2;
        else
            hbar = (h1 + h2 - kTwoPi) / 2;
    } else {
        dH = 0;
        hbar = h1 + h2;
    }
    float Lbar = (L1 + L2) / 2, Cbar = (c1 + c2) / 2;
    float T = 1 - 0.17f * std::cos(hbar - 0.5235988f) + 0.24f * std::cos(2 * hbar)
        + 0.32f * std::cos(3 * hbar + 0.10471976f) - 0.20f * std::cos(4 * hbar - 1.0995574f);
    float E = (hbar * 57.29578f - 275) * 0.04f;
    float sin2t = std::sin(1.0471976f * std::exp(-E * E));
    float l50 = (Lbar - 50) * (Lbar - 50);
    float SL = 1 + 0.015f * l50 / std::sqrt(20 + l50);
    float SC = 1 + 0.045f * Cbar;
    float SH = 1 + 0.015f * Cbar * T;
    float C7 = std::pow(Cbar, 7.0f);
    float R = std::sqrt(C7 / (C7 + kPow25_7));
    float u = dL / SL, v = dC / SC, w = dH / SH;
    return std::sqrt(u * u + v * v + w * w - 2 * sin2t * R * v * w);
}

} // namespace hv::didod
