// False-colour pictures of the adaptive sampler ("displayImage": level, samples, gini or all), made
// after adaptive updates at most every 0.25 s and posted under the name of their kind.

#include "didod/core/color/ColorGradient.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"

namespace hv::didod::ziziro::cpu {

ColorGradient const& greyRamp()
{
    static ColorGradient const ramp = [] {
        float rgb[256 * 3];
        for (uint32_t i = 0; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = float(i) / 255.0f;
        return ColorGradient(rgb, 256, false);
    }();
    return ramp;
}

ColorGradient const& falseColorPalette(hv::String const& name)
{
    ColorGradient const* const builtin = builtinGradient(name.buf());
    return builtin && !builtin->colors.empty() ? *builtin : greyRamp();
}

bool Solver::drawFalseColor(FalseColorKind, ColorGradient const&)
{
    // The sensor-noise pictures are drawn by the adaptive estimator; none is wired yet.
    return false;
}

void Solver::falseColorStep(RegionPool&)
{
    ZiziroCpuDummy& owner = *adapter;
    hv::String const mode
        = settings.isNullHandle() ? hv::String("render") : settings["displayImage"].asString(true, nullptr);
    if (mode == "render" || !(falseColorStopwatch.seconds() > 0.25f)) return;
    ColorGradient const& palette = falseColorPalette(settings["falseColor"].asString(true, nullptr));
    auto make = [&](FalseColorKind kind, char const* name) {
        if (!drawFalseColor(kind, palette)) return;
        renderImage.generateImageRgba8(owner.outputColorSpace(), nullptr, true);
        owner.notify(renderImage, hv::String(name));
    };
    if (mode == "level" || mode == "all") make(FalseColorKind::Level, "level");
    if (mode == "samples" || mode == "all") make(FalseColorKind::Samples, "samples");
    if (mode == "gini" || mode == "all") make(FalseColorKind::Gini, "gini");
    falseColorStopwatch.start();
}

} // namespace hv::didod::ziziro::cpu
