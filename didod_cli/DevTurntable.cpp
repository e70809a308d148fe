// The developer turntable.
#include "didod_cli/DevTurntable.h"

#include <charconv>
#include <cmath>

#include "didod/core/control/Engine.h"
#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "didod_cli/ConsoleObserver.h"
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

// The command line's engine, console observer, stop flag and clock.
class CliTurntableEngine : public TurntableEngine {
public:
    CliTurntableEngine(hv::didod_sdk::Engine engine, Observer* observer, const TurntableFrames& frames)
        : m_engine(engine), m_observer(observer), m_frames(frames)
    { }
    hv::didod_sdk::Scene scene() override { return m_engine.scene(); }
    bool readyFrame(unsigned long frame) override { return m_frames.ready(frame); }
    bool start() override { return m_engine.start(); }
    bool rendering() override { return m_engine.rendering(); }
    bool stopped() override { return m_engine.stopped(); }
    void stop() override { m_engine.stop(true, false); }
    bool failed() override { return m_engine.failed(); }
    void flush() override
    {
        if (m_observer) m_observer->flush();
    }
    void sleepMs(unsigned milliseconds) override { hv::didod_cli::sleepMs(milliseconds); }
    bool interrupted() override { return stopRequested() != 0; }

private:
    hv::didod_sdk::Engine m_engine;
    Observer* m_observer;
    const TurntableFrames& m_frames;
};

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

int runDevTurntable(const DevTurntablePlan& plan, TurntableEngine& engine)
{
    const hv::didod_sdk::Path camera = engine.scene().cameraPath();
    if (plan.begin != 0.0) orbit(camera, plan.begin);
    for (unsigned long i = 0; i < plan.frames; ++i) {
        if (!engine.readyFrame(i)) return 1;
        if (!engine.start()) {
            printErrorBox(hv::String::format("Failed to start rendering animation frame %lu.", i));
            return 2;
        }
        // A frame that has already ended when first polled has started too.
        if (!waitForEngineStart([&] { return engine.rendering() || engine.stopped(); },
                [&](unsigned ms) { engine.sleepMs(ms); })) {
            printErrorBox(hv::String::format(
                "Engine failed to start within 60 seconds, render aborted on animation frame %lu.", i));
            return 1;
        }
        while (!engine.stopped()) {
            engine.flush();
            engine.sleepMs(500);
            if (engine.interrupted()) {
                printNoticeBox(stopNotice());
                engine.stop();
                engine.flush();
                engine.sleepMs(500);
                printNoticeBox("Done.");
                return stopExitCode();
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

int renderDevTurntable(
    const hv::Args& args, const SaveGuard& guard, hv::didod_sdk::Engine engine, Observer* observer)
{
    const DevTurntablePlan plan = devTurntablePlan(args);
    const TurntableFrames frames(args, engine.scene(), guard);
    if (!frames.allCanBeSaved(plan.frames)) return 1;
    CliTurntableEngine cli(engine, observer, frames);
    return runDevTurntable(plan, cli);
}

} // namespace hv::didod_cli
