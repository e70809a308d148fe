// False-colour pictures of the adaptive sampler ("displayImage": level, samples, gini or all), made
// after adaptive updates at most every 0.25 s and posted under the name of their kind.

#include "didod/core/color/ColorGradient.h"
#include "didod/core/solvers/ziziro/DiagnosticPictures.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"

namespace hv::didod::ziziro::cpu {

ColorGradient const& falseColorPalette(hv::String const& name)
{
    ColorGradient const* const builtin = builtinGradient(name.buf());
    return builtin && !builtin->colors.empty() ? *builtin : gradientGrey();
}

bool Solver::drawFalseColor(FalseColorKind kind, ColorGradient const& palette)
{
    RegionPool& pool = renderImage.regionPool;
    Vector2d<float3, true>& picture = renderImage.picture;
    guiding::SensorNoise const& estimator = samplingGuide.sensorNoise;
    switch (kind) {
    case FalseColorKind::Level:
        estimator.generateLevelsImage(pool, picture, &palette);
        return true;
    case FalseColorKind::Samples:
        guiding::Viewport::GenerateTotalSamplesImage(pool, picture, renderImage.sampleCounts, &palette, 0);
        return true;
    case FalseColorKind::Gini:
        estimator.generateGiniImage(pool, picture, scratchImage, &palette);
        return true;
    }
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
