#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "didod_cli/RenderDriver.h"
#include "didod/core/control/Engine.h"
#include "didod/core/pool/ThreadStart.h"
#include "didod_gui/dr/Vozidezu.h"
#include "didod_gui/em/DidodEM.h"
#include "didod_gui/run/CloseSignals.h"
#include "didod_gui/ws/Vadevodo.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/ProcessEnd.h"
#include "didod_sdk/api/SceneNicknames.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/vulkan/VulkanInfo.h"
#include "hv_core/cli/Args.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/hw/CpuFeatures.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/MachineInfo.h"
#include "hv_core/os/RunClock.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/StopRequest.h"
#include "hv_core/os/System.h"
#include "hv_core/sys/Time.h"
#include "hv_core/sys/Version.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <unistd.h>

namespace hv::didod_cli {

namespace {

// The signals that stop a render as Ctrl-C does: an interrupt, a termination request (a job
// scheduler, a time limit, a shutdown), a hang-up (the terminal or session gone) and the soft CPU
// time limit (the kernel repeats it every CPU second until the hard limit ends the process).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};

// A signal within this time of the first is the same stop: `timeout` passes its signal to the
// render and then to the render's group, so one request can arrive twice.
constexpr int64_t kRepeatGraceNs = 1'000'000'000;
// When the first stop signal came, on the monotonic clock.
std::atomic<int64_t> g_firstStopNs {0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "used in a signal handler");
// The dispositions before onStopSignal was installed, in kStopSignals' order; a second signal is
// handed to the one of its kind when that is a handler.
void (*volatile g_previous[std::size(kStopSignals)])(int) = {SIG_DFL, SIG_DFL, SIG_DFL, SIG_DFL};

// A write to a console whose reader has gone fails (EPIPE), and one past the file-size limit fails
// (EFBIG), instead of ending the process. A handler, not the ignore disposition, so that a program
// this one starts gets the default again.
void onFailedWriteSignal(int) { }

const char kRule[] = "===============================================================================\n";

struct OptionRow {
    const char* shortName;
    const char* longName;
    const char* defaultValue;
    const char* help;
};

// Rows registered in every mode, in table order, around the developer-only ones.
const OptionRow kHead[] = {
    {"mi", "machineInfo", "", "Print machine/os info and exit."},
    {"tp", "thirdParty", "", "Print third-party licenses used by Didod and exit."},
    {"vo", "verboseOutput", "", "Enable verbose output."},
    {"hg", "helpGen", "",
        "Generate html help from a .qnd file. If no input path is given, help will be generated for the "
        "built-in "
        "Didod node definitions. If no output path is given, the path of the input .qnd will be used "
        "(renamed to "
        ".html). If neither input nor output paths are given, the command will fail."},
    {"sc", "showConsole", "", "Show the console when using a GUI."},
    {"bm", "benchmark", "", "Run the Didod benchmark."},
    {"ws", "workshop", "", "Run Didod Vadevodo."},
    {"dr", "darkroom", "", "Run Didod Vozidezu."},
};
const OptionRow kEm = {"em", "didod-em", "", "Run Didod-EM."};
const OptionRow kGui[] = {
    {"gl", "opengl", "", "Render GUI using OpenGL."},
    {"vk", "vulkan", "", "Render GUI using Vulkan."},
    {"vi", "vulkanInfo", "", "Print Vulkan info and quit."},
};
// The -pf help ends with the nicknames, which the SDK lists (fragmentHelp).
const OptionRow kScene[] = {
    {"res", "resolution", "", "Overrides camera::resolution in the QSX. Accepts values formatted as WxH."},
    {"od", "outputDir", "", "Force override of output dir for settings, and all solvers and passes."},
    {"on", "outputName", "", "Force override of output name for settings, and all solvers and passes."},
    {"fqd", "finalQsiDir", "",
        "A directory where local QSI files (saved as according to beautyPass:saveQsi) will be copied at end "
        "of "
        "rendering."},
    {"fqn", "finalQsiName", "",
        "A custom name to use when copying QSI files to --finalQsiDir. Specify with or without the "
        "extension."},
    {"rtt", "renderTurnTable", "",
        "Tells the CLI to render a turntable animation of the input file. The animation will be 360 degrees, "
        "by 1 "
        "degree steps, unless the --turnTableAngle and/or --turnTableStep args are given. Each frame is "
        "saved under the output name (the scene's, or the one -o or -on gives) with its frame number, "
        "NAME_0000, NAME_0001, ...; a dudiv frame also writes its render image (NAME_0000.qsi), as a single "
        "render does. --finalQsiDir and --finalQsiName do not apply to animations."},
};
const OptionRow kDevTurntable[] = {
    {"ttb", "turnTableBeginAngle", "0", "Sets the initial angle covered by a turntable animation. "},
    {"tto", "turnTableOutAngle", "360",
        "Sets the final angle covered by a turntable animation. This angle won't be included, to prevent "
        "repetition ( Angle 0 == 360 )."},
    {"tts", "turnTableSteps", "360", "Sets the num steps ( frames ) for a turntable animation. "},
};
const OptionRow kTurntable[] = {
    {"tta", "turnTableAngle", "360", "Sets the total angle covered by a turntable animation. "},
    {"tts", "turnTableStep", "1", "Sets the angle between frames for a turntable animation. "},
};
const OptionRow kTail[] = {
    {"m", "merge", "", "Merge a list of QSI files. -o:<path> must specify the output QSI."},
    {"fo", "forceOverwrite", "", "Force overwrite of existing files."},
    {"fm", "forceMerge", "", "Force merging of QSI files with mismatched scene hashes."},
    {"ln", "listNodes", "",
        "Print all node names (comma-separated) of a given type or types, sorted topologically. Accepts one "
        "or "
        "more comma-separated type names, for example 'material,camera,xform'."},
    {"qa", "queryAttr", "",
        "Given the path to a particular attribute in the scene, print its value, for example: "
        "xform.steps[0].xform"},
    {"psi", "printScalarInputs", "", "Print all scalar node inputs with path & meta-attrs."},
    {"fh", "fileHash", "",
        "Generate sha256 hash for the input file. This is useful when publishing nodelibs, for users to "
        "easily "
        "verify the integrity of what they have downloaded. They can check the file using the CLI, or "
        "7zip/etc, "
        "prior to loading it."},
    {"imp", "import", "", "Import additional files into the scene. This arg may be given multiple times."},
    {"utd", "usdzTempDir", "TEMP",
        "By default, USDZ files are extracted to the OS temp dir, but you can also set a custom directory. "
        "Supports the special values of 'TEMP' and 'RES' representing the OS temp dir or a ./res dir next to "
        "the "
        "USDZ, respectively."},
};

template <size_t N>
void addRows(hv::Args& args, const OptionRow (&rows)[N])
{
    for (const OptionRow& r : rows) args.add(r.shortName, r.longName, r.defaultValue, r.help);
}

void writeOut(const char* text) { hv::writeConsole(text, std::strlen(text)); }

hv::String fragmentHelp()
{
    return hv::String(
               "Provide a QSA fragment, or QSA file path, to be parsed by the scene. You can use magic "
               "nicknames starting with 'nn' in the fragment to refer generically to well-known nodes, "
               "for example writing 'nnsettings', which will be replaced with the actual settings "
               "nodename prior to parsing. Currently supported are ")
        + hv::didod_sdk::nicknameList() + ". These nicknames are case sensitive.";
}

hv::String indexText(const hv::didod_sdk::OptionalU32& index)
{
    return index ? hv::String::format("%u", unsigned(index.value())) : hv::String("null");
}

int printVulkanReport()
{
    hv::didod_sdk::VulkanInfo info;
    hv::didod_sdk::DeviceGroup group = info.bestDeviceGroup();
    hv::didod_sdk::PhysicalDevice device
        = !group.isNullHandle() ? group.bestDevice() : hv::didod_sdk::PhysicalDevice();
    hv::didod_sdk::QueueFamily graphics
        = !device.isNullHandle() ? device.computeAndGraphicsQueue() : hv::didod_sdk::QueueFamily();
    hv::didod_sdk::QueueFamily compute
        = !device.isNullHandle() ? device.computeOnlyQueue() : hv::didod_sdk::QueueFamily();
    auto line = [](const char* label, const hv::String& value) {
        writeOut((hv::String(label) + value + "\n").c_str());
    };
    line("vulkan report", "");
    line("", "");
    line("  best group:     ", !group.isNullHandle() ? indexText(group.index()) : hv::String("null"));
    line("  best device:    ", !device.isNullHandle() ? indexText(device.index()) : hv::String("null"));
    line("  graphics queue: ", !graphics.isNullHandle() ? indexText(graphics.index()) : hv::String("null"));
    line("  compute queue:  ", !compute.isNullHandle() ? indexText(compute.index()) : hv::String("null"));
    line("", "");
    writeOut(info.report("  ").c_str());
    for (const hv::String& e : info.errors()) hv::logWarning("%s", e.c_str());
    return 0;
}

int printMachineInfo()
{
    hv::logBanner("Didod CLI %s", hv::didod_sdk::Engine::version().toString(true).c_str());
    hv::logInfoLines(hv::machineInfoLines("HW Info"));
    return 0;
}

int printThirdParty()
{
    hv::String text = hv::didod_sdk::Engine::thirdPartyLicenseInfo();
    if (text.isEmpty()) {
        printErrorBox("Failed to retrieve embedded license text.");
        return 1;
    }
    writeOut(text.c_str());
    return 0;
}

// An application mode: the application built from the arguments runs on the back end chosen for
// it until its window closes (the close box, or the first SIGINT, SIGTERM or SIGHUP, signals after
// which wait); edits not yet kept are written before it goes, a failed write giving 1. The
// applications open a scene of their own (`opens`): an input file given is not read, with a warning.
template <class App>
int runApplication(const hv::Args& args, const char* opens)
{
    const hv::String input = args.iPath().input();
    if (!input.isEmpty()) hv::logWarning("-i:%s is ignored: %s, not a scene file.", input.buf(), opens);
    const hv::didod_gui::CloseSignals signals(&stopRequested);
    App app(&args);
    return hv::didod_gui::runUntilClosed(args, app, &hv::didod_gui::CloseSignals::requested);
}

int runSceneMode(const hv::Args& args)
{
    hv::Path input = args.iPath();
    if (args.have("benchmark")) {
        const hv::String preview = hv::didod_sdk::previewPath();
        if (preview.isEmpty()) {
            printErrorBox("Cannot run the benchmark: its preview scene cannot be made.");
            return 1;
        }
        input = hv::Path(preview, true);
    }
    // The file kinds need no definitions; a render reads them into its engine's scene.
    hv::didod_sdk::Scene scene;
    bool found = isRenderableKind(scene, input);
    if (found && input.isFile()) {
        if (!args.have("listNodes") && !args.have("queryAttr")) return renderInputFile(args);
        scene.loadDefs("");
        if (args.have("listNodes")) return finishAnswer(listNodes(args, scene));
        return finishAnswer(queryAttr(args, scene));
    }
    if (found) {
        printErrorBox(notFoundText("Input file", input.input(), input.normalized()));
        return 1;
    }
    if (input.isEmpty()) return finishAnswer(printUsage(args));
    printErrorBox(hv::String("We don't know what to do with the input file: ") + input.input());
    return 1;
}

} // namespace

void onStopSignal(int signal)
{
    const int64_t now = hv::os::monotonicNanoseconds();
    int64_t none = 0;
    g_firstStopNs.compare_exchange_strong(none, now);
    if (hv::os::requestStop(signal) == 0 || signal == SIGXCPU) return;
    if (now - g_firstStopNs.load() < kRepeatGraceNs) return;
    size_t kind = 0;
    while (kind + 1 < std::size(kStopSignals) && kStopSignals[kind] != signal) ++kind;
    void (*previous)(int) = g_previous[kind];
    if (previous != SIG_IGN && previous != SIG_DFL && previous != SIG_ERR && previous != nullptr) {
        previous(signal);
        return;
    }
    // The process ends now, as the signal alone would end it (an interrupt that the parent ignored
    // included: the program took it over); the render images it holds are free for the next render.
    hv::fs::removeHeldLockFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int stopRequested() { return hv::os::stopSignal() != 0 ? 1 : 0; }

int stopExitCode()
{
    const int signal = hv::os::stopCause();
    return signal == SIGINT || signal == 0 ? 0 : 128 + signal;
}

const char* stopNotice()
{
    switch (hv::os::stopSignal()) {
    case SIGTERM:
        return "SIGTERM received, stopping render. Send it again to abort immediately.";
    case SIGHUP:
        return "SIGHUP received, stopping render. Send it again to abort immediately.";
    case SIGXCPU:
        return "SIGXCPU received: the CPU time limit is reached, stopping render.";
    default:
        return "CTRL-C received, stopping render. Press CTRL+C again to abort immediately.";
    }
}

void installSignalHandlers()
{
    static std::atomic<bool> installed {false};
    if (installed.exchange(true)) return;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        const int signal = kStopSignals[i];
        struct sigaction before { };
        // A hang-up, termination or CPU limit the parent ignores (nohup) stays ignored.
        if (signal != SIGINT && sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            g_previous[i] = SIG_IGN;
            continue;
        }
        void (*previous)(int) = std::signal(signal, onStopSignal);
        g_previous[i] = previous == SIG_ERR ? SIG_DFL : previous;
    }
    // A parent that started the program with these signals blocked (its own mask is inherited)
    // would keep every stop from it.
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : kStopSignals) sigaddset(&stops, signal);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    struct sigaction failedWrite { };
    failedWrite.sa_handler = &onFailedWriteSignal;
    failedWrite.sa_flags = SA_RESTART;
    sigemptyset(&failedWrite.sa_mask);
    sigaction(SIGPIPE, &failedWrite, nullptr);
    sigaction(SIGXFSZ, &failedWrite, nullptr);
}

void registerOptions(hv::Args& args)
{
    addRows(args, kHead);
    if (isDevMode()) args.add(kEm.shortName, kEm.longName, kEm.defaultValue, kEm.help);
    addRows(args, kGui);
    args.add("pf", "parseFragment", "", fragmentHelp());
    addRows(args, kScene);
    if (isDevMode())
        addRows(args, kDevTurntable);
    else
        addRows(args, kTurntable);
    addRows(args, kTail);
}

bool isDevMode()
{
    static const bool dev = hv::os::getEnv("DIDOD_DEV") == "1";
    return dev;
}

namespace {

// The name the program was started as (its file's, without the folder), else "didod".
hv::String programName(const hv::Args& args)
{
    const hv::String name
        = args.argc() > 0 ? hv::Path::file(hv::String(args.argv()[0]), false, true) : hv::String();
    return name.isEmpty() ? hv::String("didod") : name;
}

} // namespace

int printUsage(const hv::Args& args)
{
    writeOut(args.help("Didod CLI", programName(args), hv::didod_sdk::Engine::version().toString(true),
                     "[-i:path] [-o:path]", "", "")
                 .c_str());
    return 0;
}

int finishAnswer(int code)
{
    hv::writeConsole("", 0);
    int error = hv::consoleWriteError();
    // The close reports what the flush could not (a file system that writes at the close); a copy
    // is closed, so that standard output stays usable to the end.
    if (error == 0) {
        const int copy = ::dup(STDOUT_FILENO);
        if (copy >= 0 && ::close(copy) != 0) error = errno;
    }
    if (error == 0) return code;
    printErrorBox(hv::String("Cannot write the output: ") + std::strerror(error));
    return 1;
}

void printErrorBox(const hv::String& text) { printErrorBox(text.c_str()); }

void printErrorBox(const char* text)
{
    std::fputs("\n", stdout);
    std::fputs(kRule, stdout);
    std::fflush(stdout);
    // One write, so that a reader of both streams never finds the other stream inside the line: the
    // unbuffered stream formats a line of up to 8 KB in a buffer on the stack (no allocation, which the
    // terminate handler needs) and writes it at once.
    std::fprintf(stderr, " [ERROR] %s\n", text);
    std::fflush(stderr);
    std::fputs(kRule, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

void printNoticeBox(const hv::String& text)
{
    std::fputs("\n", stdout);
    std::fputs(kRule, stdout);
    std::fputs(" ", stdout);
    std::fputs(text.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(kRule, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

[[noreturn]] void endOnUncaughtException() noexcept
{
    const std::exception_ptr e = std::current_exception();
    // No exception: a fault of the program's own (a thread left joinable), kept as the abort it is.
    if (!e) std::abort();
    // Threads that fail at once: the first reports, the others wait for the end it makes.
    static std::atomic<bool> ending {false};
    if (ending.exchange(true))
        for (;;) pause();
    char text[512];
    hv::didod::exceptionText(e, text, sizeof text);
    printErrorBox(text);
    hv::fs::removeHeldLockFiles();
    std::fflush(nullptr);
    ::_exit(1);
}

int runCliMain(int argc, char** argv) noexcept
{
    std::set_terminate(endOnUncaughtException);
    char text[512];
    int code = 1;
    if (hv::didod::runCatching(
            [&] {
                hv::Args args(argc, argv);
                code = cliMain(args);
            },
            text, sizeof text))
        return code;
    // The libraries' state after such a failure is not known (the ray tracer's device release then
    // waits for workers that never started): the process ends without its tear-down, as a render does,
    // once the archives it expanded are gone.
    printErrorBox(text);
    char ignored[64];
    (void)hv::didod::runCatching([] { hv::didod_sdk::removeExpandedArchives(); }, ignored, sizeof ignored);
    hv::fs::removeHeldLockFiles();
    std::fflush(nullptr);
    ::_exit(1);
}

int cliMain(hv::Args& args)
{
    installSignalHandlers();

    if (args.versionReqested()) {
        writeOut(hv::didod_sdk::Engine::version().toString(true).c_str());
        return finishAnswer(0);
    }
    registerOptions(args);
    if (args.have("vulkanInfo")) return finishAnswer(printVulkanReport());
    if (args.helpRequested()) return finishAnswer(printUsage(args));
    if (!args.ok()) {
        args.report();
        return 1;
    }
    if (args.have("machineInfo")) return finishAnswer(printMachineInfo());
    if (args.have("thirdParty")) return finishAnswer(printThirdParty());
    if (args.have("workshop"))
        return runApplication<hv::didod_gui::ws::Vadevodo>(args, "the workshop opens its preview scene");
    if (args.have("darkroom"))
        return runApplication<hv::didod_gui::dr::Vozidezu>(args, "the darkroom opens its preview scene");
    if (args.have("didod-em"))
        return runApplication<hv::didod_gui::em::DidodEM>(
            args, "Didod-EM opens a new scene of its test nodes");
    if (args.have("helpGen")) return generateHtmlHelp(args);
    if (args.have("merge")) return mergeQsiFiles(args);
    if (args.have("fileHash")) return finishAnswer(fileHash(args));
    if (args.have("printScalarInputs")) return finishAnswer(printScalarInputs(args));
    return runSceneMode(args);
}

} // namespace hv::didod_cli

extern "C" int didodCliBuildDate() { return int(hvCoreBuildDate()); }
