// The developer turntable.
#include "didod_cli/DevTurntable.h"

#include <charconv>
#include <cmath>

#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "didod_cli/RenderDriver.h"
#include "didod_sdk/util/CameraNav.h"
#include "hv_core/cli/Args.h"

namespace hv::didod_cli {

namespace {

// The option's value as a finite real; the fallback when absent or not such a number.
double realOption(const hv::Args& args, const char* name, double fallback)
{
    if (!args.have(name)) return fallback;
    double value = 0.0;
    if (!hv::String::parse(args.value(name, hv::String()), value) || !std::isfinite(value)) return fallback;
    return value;
}

void orbit(const hv::didod_sdk::Path& camera, double angle)
{
    hv::didod_sdk::orbitCamera(camera, hv::math::Vec2d {{angle, 0.0}});
}

} // namespace

DevTurntablePlan devTurntablePlan(const hv::Args& args)
{
    DevTurntablePlan plan;
    plan.begin = realOption(args, "turnTableBeginAngle", 0.0);
    plan.out = realOption(args, "turnTableOutAngle", 360.0);
    if (args.have("turnTableSteps")) {
        // Decimal digits only, within 64 bits: a sign, a suffix or an overflow is no frame count.
        const hv::String text = args.value("turnTableSteps", hv::String());
        const char* end = text.buf() + text.len();
        unsigned long frames = 0;
        const auto read = std::from_chars(text.buf(), end, frames, 10);
        plan.frames = !text.isEmpty() && read.ec == std::errc() && read.ptr == end ? frames : 360;
    }
    plan.step = plan.frames ? (plan.out - plan.begin) / double(plan.frames) : 0.0;
    return plan;
}

hv::String turntableFrameName(const hv::String& base, unsigned long frame)
{
    return hv::String::format("%s_%04lu", base.buf(), frame);
}

int runDevTurntable(const DevTurntablePlan& plan, TurntableEngine& engine)
{
    hv::didod_sdk::Scene scene = engine.scene();
    const hv::didod_sdk::Node settings = scene.settings(true);
    const hv::didod_sdk::Path camera = scene.cameraPath();
    hv::didod_sdk::Input outputName = settings["outputName"];
    const hv::String base = outputName.asString(false, nullptr);

    if (plan.begin != 0.0) orbit(camera, plan.begin);
    for (unsigned long i = 0; i < plan.frames; ++i) {
        outputName.set(turntableFrameName(base, i));
        if (!engine.start()) {
            printErrorBox(hv::String::format("Failed to start rendering animation frame %lu.", i));
            return 2;
        }
        if (!waitForEngineStart(
                [&] { return engine.rendering(); }, [&](unsigned ms) { engine.sleepMs(ms); })) {
            printErrorBox(hv::String::format(
                "Engine failed to start within 60 seconds, render aborted on animation frame %lu.", i));
            return 1;
        }
        while (!engine.stopped()) {
            engine.flush();
            engine.sleepMs(500);
            if (engine.interrupted()) {
                printNoticeBox("CTRL-C received, stopping render. Press CTRL+C again to abort immediately.");
                engine.stop();
                engine.flush();
                engine.sleepMs(500);
                printNoticeBox("Done.");
                return 0;
            }
        }
        engine.stop();
        engine.flush();
        engine.sleepMs(500);
        if (engine.failed()) {
            printErrorBox(hv::String::format("Failed at animation frame %lu.", i));
            return 1;
        }
        orbit(camera, plan.step);
    }
    printNoticeBox("Done.");
    return 0;
}

} // namespace hv::didod_cli
