#include "didod/core/color/ColorGradient.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "didod/core/color/DataTable.h"

HV_DECLARE_EMBEDDED_WEAK(hv_gradient_magma)
HV_DECLARE_EMBEDDED_WEAK(hv_gradient_inferno)
HV_DECLARE_EMBEDDED_WEAK(hv_gradient_turbo)
HV_DECLARE_EMBEDDED_WEAK(hv_gradient_viridis)

namespace hv::didod {

namespace {
inline float decode(float v)
{
    if (!(v > 0.0404499993f)) return v * 0.0773993805f;
    return std::pow((v + 0.0549999997f) * 0.947867334f, 2.4000001f);
}

ColorGradient builtin(std::vector<double> const& v)
{
    std::vector<float> f(v.begin(), v.end());
    ColorGradient g(f.data(), f.size() / 3, true);
    adjustBuiltinGradient(g);
    return g;
}
} // namespace

ColorGradient::ColorGradient(float const* rgb, uint64_t n, bool decodeSrgb)
{
    if (!colors.allocate(n)) return;
    for (uint64_t i = 0; i < n; ++i) {
        float3 c {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        if (decodeSrgb) c = {decode(c.x), decode(c.y), decode(c.z)};
        colors[i] = c;
    }
}

bool adjustBuiltinGradient(ColorGradient& g)
{
    if (g.colors.size > 10)
        for (int i = 1; i < 10; ++i) g.colors[i] = g.colors[10];
    return true;
}

namespace {
struct Builtins {
    ColorGradient magma, inferno, turbo, viridis;
};
Builtins& builtins()
{
    static Builtins b = [] {
        Builtins r {builtin(HV_EMBEDDED_NUMBERS(hv_gradient_magma, "gradient_magma", 768)),
            builtin(HV_EMBEDDED_NUMBERS(hv_gradient_inferno, "gradient_inferno", 768)),
            builtin(HV_EMBEDDED_NUMBERS(hv_gradient_turbo, "gradient_turbo", 768)),
            builtin(HV_EMBEDDED_NUMBERS(hv_gradient_viridis, "gradient_viridis", 768))};
        return r;
    }();
    return b;
}
} // namespace

bool adjustBuiltinGradients()
{
    Builtins& b = builtins();
    for (ColorGradient* g : {&b.magma, &b.inferno, &b.turbo, &b.viridis}) adjustBuiltinGradient(*g);
    return true;
}

ColorGradient const& gradientMagma() { return builtins().magma; }
ColorGradient const& gradientInferno() { return builtins().inferno; }
ColorGradient const& gradientTurbo() { return builtins().turbo; }
ColorGradient const& gradientViridis() { return builtins().viridis; }

ColorGradient const& gradientGrey()
{
    static ColorGradient const g = [] {
        float rgb[3 * 256];
        for (int i = 0; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = float(i) / 255.0f;
        return ColorGradient(rgb, 256, false);
    }();
    return g;
}

ColorGradient const* builtinGradient(char const* name)
{
    if (!name) return nullptr;
    if (!std::strcmp(name, "magma")) return &gradientMagma();
    if (!std::strcmp(name, "inferno")) return &gradientInferno();
    if (!std::strcmp(name, "turbo")) return &gradientTurbo();
    if (!std::strcmp(name, "viridis")) return &gradientViridis();
    return nullptr;
}

} // namespace hv::didod
