#include "didod_cli/RenderDriver.h"
#include "didod/core/control/Didod.h"
#include "didod/core/control/Engine.h"
#include "didod_cli/BenchmarkMeter.h"
#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "didod_cli/ConsoleObserver.h"
#include "didod_cli/CpuReserve.h"
#include "didod_cli/OutputGuard.h"
#include "didod_cli/Overrides.h"
#include "didod_cli/ThreadBudget.h"
#include "didod_cli/TurntableFrames.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/ProcessEnd.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/util/CameraNav.h"
#include "didod_sdk/util/XformParts.h"
#include "hv_core/cli/Args.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/System.h"
#include "hv_core/text/StringVector.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hv::didod_cli {

namespace sdk = hv::didod_sdk;

namespace {

bool g_endProcessAfterRender = false;

// The imported root goes below the world and keeps its placement: its transform becomes N W^-1.
void placeBelowWorld(sdk::Node node, const sdk::Node& world)
{
    node.parentTo(world);
    hv::math::Mat4d w = world.input("steps").input(0ul).input("xform").asMat4(false, nullptr);
    sdk::Input xform = node.input("steps").input(0ul).input("xform");
    hv::math::Mat4d n = xform.asMat4(false, nullptr);
    xform = sdk::impl::multiply(n, sdk::invertMatrix(w));
}

// 1 when an import file is missing or cannot be imported (the importer has logged why); the
// render does not start then.
int importFiles(const hv::Args& args, sdk::Scene& scene, const sdk::Node& world)
{
    for (const hv::String& value : args.values("import")) {
        hv::Path path(value, true);
        if (!path.isFile()) {
            printErrorBox(notFoundText("--import", value, path.normalized()));
            return 1;
        }
        hv::String canonical = path.canonical();
        hv::logInfo("Importing %s", canonical.c_str());
        sdk::Node node = scene.import(canonical, nullptr, true);
        if (node.isNullHandle()) {
            // A read cut short by a stop is no fault of the file.
            if (!stopRequested()) printErrorBox(hv::String("Cannot import: ") + value);
            return 1;
        }
        placeBelowWorld(node, world);
        hv::logInfo("Imported root node '%s'", node.name().c_str());
    }
    return 0;
}

// The console's progress interval, timed by the clock; the wait inside it looks at the engine every
// millisecond, so that the driver goes on as soon as the render ends.
constexpr auto kProgressInterval = std::chrono::milliseconds(500);
constexpr unsigned kEndPollMs = 1;

// After a stop signal or the engine's own end: waits for the stop and prints what is queued. The stop
// returns once the render queue has ended: nothing is left to wait for.
void finishRender(sdk::Engine& engine, Observer& observer)
{
    engine.stop(true, false);
    observer.flush();
}

// Stops the render after a stop signal. A stop asked for while the solvers are still being set up would
// reach none of them, so it is asked for again until the render has stopped.
void stopAfterSignal(sdk::Engine& engine, Observer& observer)
{
    printNoticeBox(stopNotice());
    for (int tries = 0; tries < 600; ++tries) {
        engine.stop(false, false);
        sleepMs(100);
        if (engine.stopped()) break;
        if (tries % 5 == 4) observer.flush();
    }
    engine.stop(true, false);
}

// The end of a render that a stop signal cut short, after what it saved: a render that had
// nothing to save says so. The exit code follows the signal (stopExitCode).
int endStopped(bool rendered)
{
    if (!rendered) printNoticeBox("The render was stopped before its first sample: nothing was rendered.");
    printNoticeBox("Done.");
    return stopExitCode();
}

// Follows the render until it stops; false when a stop signal stopped it, also one received before the
// render started.
bool followRender(sdk::Engine& engine, Observer& observer)
{
    for (;;) {
        if (stopRequested()) {
            stopAfterSignal(engine, observer);
            return false;
        }
        if (engine.stopped()) return true;
        observer.flush();
        const auto next = std::chrono::steady_clock::now() + kProgressInterval;
        while (std::chrono::steady_clock::now() < next && !stopRequested() && !engine.stopped())
            sleepMs(kEndPollMs);
    }
}

// The next free name beside an existing file: name, name0, name1...; a trailing number counts on.
hv::String nextFreeName(hv::String target)
{
    while (hv::Path::isFile(target, true)) {
        hv::Path path(target, true);
        hv::String dir = path.dir();
        hv::String file = hv::Path::file(target, true, false);
        hv::String ext = path.ext(true);
        hv::String base;
        unsigned long number = 0;
        if (!file.splitSeq(base, number)) {
            base = file;
            number = ~0ul;
        }
        ++number;
        target = hv::Path::join(dir, base + hv::String::format("%lu", number) + ext);
    }
    return target;
}

// Where the render images' copies go: for each beauty pass that writes one, its render image and its
// name in the final folder (the final name, or the render image's own), of which the copy takes the
// next free one.
std::vector<std::pair<hv::String, hv::String>> renderImageCopies(
    const sdk::Scene& scene, const hv::String& finalDir, const hv::String& finalName)
{
    std::vector<std::pair<hv::String, hv::String>> copies;
    for (const sdk::Node& pass : scene.beautyPasses()) {
        if (!hv::didod::passWritesRenderImage(pass)) continue;
        const hv::String source = scene.qsiPath(pass);
        const hv::String name = finalName.isEmpty() ? hv::Path::file(source, true, true) : finalName;
        copies.emplace_back(source, hv::Path::join(finalDir, name));
    }
    return copies;
}

// Why a copy could not be saved, before the render; empty when each can. A copy takes a free name,
// but its save's temporaries may be no file the scene reads (the check comes before the first save).
hv::String whyNoCopies(const std::vector<ReadFile>& read, const sdk::Scene& scene, const hv::String& finalDir,
    const hv::String& finalName)
{
    std::vector<hv::didod::WrittenFile> copies;
    for (const auto& [source, name] : renderImageCopies(scene, finalDir, finalName))
        copies.push_back({nextFreeName(name), "the copy of the render image"});
    if (const hv::String why = hv::didod::whyReplacesRead(read, hv::didod::withSaveTemporaries(copies));
        !why.isEmpty())
        return why;
    for (const auto& [source, name] : renderImageCopies(scene, finalDir, finalName))
        if (const hv::String why
            = whyNoSave("the copy of the render image", nextFreeName(name), hv::String(), "the copies");
            !why.isEmpty())
            return why;
    return hv::String();
}

// False when a render image that is there could not be copied.
bool copyRenderImages(const sdk::Scene& scene, const hv::String& finalDir, const hv::String& finalName)
{
    bool ok = true;
    for (const auto& [source, name] : renderImageCopies(scene, finalDir, finalName)) {
        if (!hv::Path::isFile(source, true)) continue;
        const hv::String target = nextFreeName(name);
        if (hv::fs::copyFile(source, target)) {
            hv::logInfo("Copied QSI to: %s", target.c_str());
        } else {
            hv::logError("Failed to copy QSI to: %s (%s)", target.c_str(), hv::fs::systemReason().buf());
            ok = false;
        }
    }
    return ok;
}

int renderOnce(const hv::Args& args, const SaveGuard& guard, sdk::Engine& engine, Observer& observer)
{
    hv::String finalDir;
    if (args.have("finalQsiDir")) {
        finalDir = hv::Path::normalize(args.value("finalQsiDir"));
        if (!hv::fs::mkDir(finalDir)) {
            printErrorBox(hv::String("Failed to create QSI output dir: ") + finalDir);
            return 1;
        }
    }
    hv::String finalName;
    if (args.have("finalQsiName")) {
        finalName = args.value("finalQsiName");
        if (!finalName.isEmpty()) finalName = hv::Path::changeExt(finalName, ".qsi");
    }
    // A stop that came while the scene was read: the render does not start, and no file is touched.
    if (stopRequested()) {
        printNoticeBox(stopNotice());
        return endStopped(false);
    }
    if (!readyToSave(guard, engine.scene())) return 1;
    if (!finalDir.isEmpty()) {
        if (const hv::String why = whyNoCopies(guard.read, engine.scene(), finalDir, finalName);
            !why.isEmpty()) {
            printErrorBox(hv::String(kUnsaveable) + why + ".");
            return 1;
        }
    }
    keepCpuTimeForTheSave(engine.scene());
    if (!engine.start()) {
        observer.flush();
        printErrorBox("Failed to start rendering input file.");
        // A start refused for memory (said above) ends as the renders refused for memory do.
        return engine.failed() ? 1 : 2;
    }
    const bool stopped = !followRender(engine, observer);
    finishRender(engine, observer);
    if (engine.failed()) {
        printErrorBox("Failed.");
        return 1;
    }
    if (!finalDir.isEmpty()) {
        printNoticeBox("Copy QSI file(s) to final dir.");
        if (!copyRenderImages(engine.scene(), finalDir, finalName)) {
            printErrorBox("Failed.");
            return 1;
        }
    }
    if (stopped) return endStopped(engine.rendered());
    printNoticeBox("Done.");
    return 0;
}

// A turntable option read as degrees, the fallback when it is not given; false for a value that is
// not a finite number.
bool turntableAngle(const hv::Args& args, const char* name, double fallback, double& value)
{
    value = fallback;
    if (!args.have(name)) return true;
    return hv::String::parse(args.value(name, hv::String::format("%g", fallback)), value)
        && std::isfinite(value);
}

hv::String streamDouble(double value)
{
    std::ostringstream out;
    out << value;
    return out.str().c_str();
}

// The most frames a turntable renders: a tenth of a degree apart over a full turn.
constexpr int kMostTurntableFrames = 3600;

struct Turntable {
    double angle = 360.0;
    double step = 1.0;
    int frames = 0;
};

// The turntable of the options: an angle of at most a full turn either way and a step of its sign
// that gives 1 to kMostTurntableFrames frames. False with the error text for anything else.
bool planTurntable(const hv::Args& args, Turntable& plan, hv::String& error)
{
    const bool angleRead = turntableAngle(args, "turnTableAngle", 360.0, plan.angle);
    if (!angleRead || plan.angle == 0.0 || std::fabs(plan.angle) > 360.0) {
        error
            = hv::String::format("-tta (turnTableAngle) must be an angle in degrees from -360 to 360, not 0: "
                                 "%s is not.",
                angleRead ? streamDouble(plan.angle).c_str() : args.value("turnTableAngle").c_str());
        return false;
    }
    const bool stepRead = turntableAngle(args, "turnTableStep", 1.0, plan.step);
    const double quotient = stepRead ? std::trunc(plan.angle / plan.step) : 0.0;
    if (!stepRead || !(quotient >= 1.0 && quotient <= double(kMostTurntableFrames))) {
        const double full = std::fabs(plan.angle);
        const hv::String found = stepRead
            ? streamDouble(plan.step) + " gives " + (quotient >= 1.0 ? "too many" : "none")
            : args.value("turnTableStep") + " is not a finite number";
        error = hv::String::format("-tts (turnTableStep) must be a step of the angle's sign from %s to %s "
                                   "degrees, which gives 1 to %d frames over %s degrees: %s.",
            streamDouble(std::copysign(full / kMostTurntableFrames, plan.angle)).c_str(),
            streamDouble(plan.angle).c_str(), kMostTurntableFrames, streamDouble(plan.angle).c_str(),
            found.c_str());
        return false;
    }
    plan.frames = int(quotient);
    return true;
}

int renderTurntable(const hv::Args& args, const Turntable& plan, const SaveGuard& guard, sdk::Engine& engine,
    Observer& observer)
{
    const double step = plan.step;
    const int frames = plan.frames;
    std::cout << "[INFO] Rendering " << frames << " step" << (frames == 1 ? "" : "s") << " through "
              << streamDouble(plan.angle).c_str() << "\u00b0 by steps of " << streamDouble(step).c_str()
              << "\u00b0.\n"
              << std::flush;

    sdk::Path camera = engine.scene().cameraPath();
    const TurntableFrames names(args, engine.scene(), guard);
    if (!names.allCanBeSaved(frames)) return 1;

    for (int i = 0; i < frames; ++i) {
        if (!names.ready(i)) return 1;
        keepCpuTimeForTheSave(engine.scene());
        if (!engine.start()) {
            observer.flush();
            printErrorBox(hv::String::format("Failed to start rendering animation frame %d.", i));
            return 2;
        }
        if (!waitForEngineStart([&] { return engine.rendering() || engine.stopped(); })) {
            printErrorBox(hv::String::format(
                "Engine failed to start within 60 seconds, render aborted on animation frame %d.", i));
            return 1;
        }
        if (!followRender(engine, observer)) {
            observer.flush();
            return endStopped(engine.rendered());
        }
        finishRender(engine, observer);
        if (engine.failed()) {
            printErrorBox(hv::String::format("Failed at animation frame %d.", i));
            return 1;
        }
        sdk::orbitCamera(camera, hv::math::Vec2d {{step, 0.0}});
    }
    printNoticeBox("Done.");
    return 0;
}

// An "-o" or "-od" that failed: the render saves under the scene's own names.
bool failedOutputOverride(const hv::StringVector& failed)
{
    for (const hv::String& option : failed)
        if (option.startsWith("-o:") || option.startsWith("-od:")) return true;
    return false;
}

int renderLoaded(const hv::Args& args, const Turntable& turntable, const hv::Path& input, sdk::Engine& engine,
    Observer& observer, hv::StringVector& failedOverrides)
{
    engine.subscribe(&observer);
    printNoticeBox(hv::String("Didod ") + sdk::Engine::version().toString(true));
    printNoticeBox(hv::String("Rendering ") + input.canonical());
    engine.scene().defineNode("__cli__shared__scene__");
    if (args.have("usdzTempDir"))
        engine.scene().global(true).input("usdzTempDir") = args.value("usdzTempDir");
    // A stop during the read ends the read (a model's is cut short): nothing is rendered.
    const auto stoppedReading = [] {
        if (!stopRequested()) return false;
        printNoticeBox(stopNotice());
        return true;
    };
    if (!engine.loadScene(input.canonical(), nullptr)) {
        if (stoppedReading()) return endStopped(false);
        printErrorBox("Failed to load input file.");
        return 1;
    }
    sdk::Scene scene = engine.scene();
    sdk::Node world = scene.world(true);
    if (int rc = importFiles(args, scene, world)) return stoppedReading() ? endStopped(false) : rc;

    hv::String ocio = scene.applyOcioConfig();
    if (!ocio.contains("no ocio config found", true)) hv::logInfo("OCIO: %s", ocio.c_str());
    if (applySceneOverrides(args, scene, &failedOverrides) != 0)
        hv::logWarning("Failures occurred while overriding qsx values.");
    hv::String outputDir = scene.outputDir(false);
    if (outputDir.isEmpty()) outputDir = scene.outputDir(true);
    if (!hv::Path::isDir(outputDir, true)) {
        printErrorBox(hv::String("Output directory does not exist: ") + outputDir);
        return 1;
    }
    SaveGuard guard {filesTheRenderReads(args, input, scene), failedOutputOverride(failedOverrides)};
    if (args.have("renderTurnTable")) {
        if (!isDevMode()) return renderTurntable(args, turntable, guard, engine, observer);
        return renderDevTurntable(args, guard, engine, &observer);
    }
    return renderOnce(args, guard, engine, observer);
}

// After the engine has gone (its solvers' files handed over): the libraries' static data is left to
// the system, which takes the process's memory back at once, rather than taken apart piece by piece.
[[noreturn]] void endProcess(int code)
{
    sdk::removeExpandedArchives();
    hv::fs::removeHeldLockFiles();
    std::fflush(nullptr);
    ::_exit(code);
}

int renderWithEngine(const hv::Args& args, const Turntable& turntable, const hv::Path& input,
    sdk::Engine& engine, Observer& observer, BenchmarkMeter& meter)
{
    // The engine's load reads the definitions into the scene it loads; the first scene needs them
    // only for the global node that carries the USD folder over.
    if (args.have("usdzTempDir")) engine.scene().loadDefs("");
    if (!isRenderableKind(engine.scene(), input)) {
        printErrorBox(hv::String("Cannot render input file: ") + input.input());
        return 2;
    }
    const bool benchmark = args.have("benchmark");
    if (benchmark) engine.subscribe(&meter);
    hv::StringVector failedOverrides;
    int result = renderLoaded(args, turntable, input, engine, observer, failedOverrides);
    // A report delivered during the stop is printed before the figures' mean.
    observer.flush();
    if (benchmark && result == 0) printNoticeBox(meter.summary());
    // The render went on without them; the exit code tells a script that it was not as asked.
    if (!failedOverrides.empty()) {
        hv::logError("Overrides that failed: %s", failedOverrides.join(", ").c_str());
        if (result == 0) result = 1;
    }
    return result;
}

} // namespace

void endProcessAfterRender() { g_endProcessAfterRender = true; }

void sleepMs(unsigned ms)
{
    timespec left {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

bool waitForEngineStart(
    const std::function<bool()>& rendering, const std::function<void(unsigned ms)>& sleep, std::FILE* out)
{
    bool started = false;
    for (int s = 1; s <= 60 && !started; ++s) {
        for (int poll = 0; poll < 1000; ++poll) {
            if (rendering()) {
                started = true;
                break;
            }
            sleep(1);
        }
        if (started) break;
        int left = 60 - s;
        std::fprintf(out, " Waiting %d more second%s for engine to start ...\n", left, left == 1 ? "" : "s");
        std::fflush(out);
    }
    return started || rendering();
}

hv::String notFoundText(const char* what, const hv::String& given, const hv::String& path)
{
    const hv::String why = tooLongReason(path);
    if (why.isEmpty()) return hv::String(what) + " not found: " + given;
    return hv::String(what) + " path too long (" + why + "): " + given;
}

bool isRenderableKind(const sdk::Scene& scene, const hv::Path& input)
{
    hv::String ext = input.ext(true);
    if (ext.isEmpty()) return false;
    for (const hv::String& kind : scene.supportedFileTypes())
        if (kind.compareNoCase(ext) == 0) return true;
    return false;
}

int renderInputFile(const hv::Args& args)
{
    hv::os::enableHighPriority();
    hv::Path input = args.iPath();
    if (args.have("benchmark")) input = hv::Path(sdk::previewPath(), true);
    if (!input.isFile()) {
        printErrorBox(notFoundText("Input file", input.input(), input.normalized()));
        return 1;
    }
    if (int rc = checkRenderOptions(args)) return rc;
    Turntable turntable;
    hv::String turntableError;
    if (args.have("renderTurnTable") && !isDevMode() && !planTurntable(args, turntable, turntableError)) {
        printErrorBox(turntableError);
        return 1;
    }
    // The image library's shared workers start now, before the render takes its memory, as many as
    // the system lets start: the library cannot recover from a worker it fails to start (it hangs or
    // crashes), whether here or in the middle of writing the pictures.
    if (!startImageWorkers()) return 1;
    // The observers outlive the engine: the engine's last handle clears its observers first.
    Observer observer;
    BenchmarkMeter meter;
    int result = 0;
    {
        sdk::Engine engine;
        result = renderWithEngine(args, turntable, input, engine, observer, meter);
    }
    if (g_endProcessAfterRender) endProcess(result);
    return result;
}

} // namespace hv::didod_cli
