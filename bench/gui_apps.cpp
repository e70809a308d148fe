// The three applications in real windows (run under a virtual X server: xvfb-run -a -s "-screen 0
// 1600x1000x24"; software drivers, LIBGL_ALWAYS_SOFTWARE=1 and lavapipe; 1024 x 720, no window
// manager). Start-up: the built didod spawned until its first frame is on the screen (read back
// through the X server every 2 ms), the window then closed. Frames: the application in this
// process on each loop, its steady frame time after 20 warm frames, over 120 frames (the
// Vadevodo and the Vozidezu on the preview scene, the EM on its new scene).
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <GLFW/glfw3.h>

#include "didod_gui/dr/Vozidezu.h"
#include "didod_gui/em/DidodEM.h"
#include "didod_gui/loop/OpenGlLoop.h"
#include "didod_gui/vulkan/VulkanLoop.h"
#include "didod_gui/ws/Vadevodo.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Spawn.h"
#include "tests/didod_gui/window/XTool.h"

extern char** environ;

namespace {

using namespace hv::didod_gui;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWarmFrames = 20;
constexpr int kTimedFrames = 120;

// A user directory of this process: the preview scene is expanded there once, by the first start.
const std::string& userDir()
{
    static const std::string dir = [] {
        const fs::path d = fs::temp_directory_path() / ("didod_bench_apps_" + std::to_string(::getpid()));
        fs::create_directories(d);
        hv::os::setEnv("DIDOD_USER_DIR", hv::String(d.c_str()), true);
        return d.string();
    }();
    return dir;
}

// The application with its frames counted: the close comes after the timed frames.
template <class App>
struct Timed : App {
    explicit Timed(const hv::Args* args) : App(args) { }
    int frame = 0;
    Clock::time_point start;
    double seconds = 0;
    int drawFrame() override
    {
        if (frame == kWarmFrames) start = Clock::now();
        const int result = App::drawFrame();
        if (++frame == kWarmFrames + kTimedFrames) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count() / kTimedFrames;
            glfwSetWindowShouldClose(this->glfwWindow, GLFW_TRUE);
        }
        return result;
    }
};

template <class App>
void frames(benchmark::State& state, int (*loop)(Window&), const char* flag)
{
    userDir();
    hv::Args args(hv::StringVector {"didod", flag});
    for (auto _ : state) {
        Timed<App> app(&args);
        if (loop(app) != 0 || app.seconds <= 0) {
            state.SkipWithError("the loop could not start (no display?)");
            return;
        }
        state.SetIterationTime(app.seconds);
    }
}

// A drawn frame: the status bar's colour in the bottom row.
bool presented(const guitest::XTool& x, const std::string& title)
{
    const unsigned long window = x.find(title);
    guitest::Screenshot shot;
    if (!window || !x.screenshot(window, shot) || shot.height < 30) return false;
    const uint8_t* p = shot.at(4, shot.height - 4);
    return std::abs(p[0] - 31) <= 2 && std::abs(p[1] - 31) <= 2 && std::abs(p[2] - 31) <= 2;
}

void startUp(benchmark::State& state, const char* flag, const char* title, bool opengl)
{
    guitest::XTool x;
    if (!x.ok()) {
        state.SkipWithError("no display");
        return;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("DIDOD_USER_DIR=" + userDir());
    env.push_back("DIDOD_DEV=1");
    std::vector<std::string> argv {HV_DIDOD_EXE, flag};
    if (opengl) argv.push_back("-gl");
    for (auto _ : state) {
        // Each start without preferences: the first start's layout.
        fs::remove_all(fs::path(userDir()) / "config");
        const Clock::time_point begin = Clock::now();
        pid_t pid = -1;
        if (hv::os::spawn::start(argv[0], argv, &env, pid) != 0) {
            state.SkipWithError("didod could not be started");
            return;
        }
        bool shown = false;
        while (!shown && Clock::now() - begin < std::chrono::seconds(60)) {
            shown = presented(x, title);
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        if (const unsigned long window = x.find(title)) x.close(window);
        int status = 0;
        if (!shown) ::kill(pid, SIGKILL);
        hv::os::spawn::wait(pid, status);
        if (!shown || status != 0) {
            state.SkipWithError("no first frame, or a failed close");
            return;
        }
    }
}

void BM_StartVadevodoGl(benchmark::State& s) { startUp(s, "-ws", "Didod Vadevodo", true); }
void BM_StartVadevodoVulkan(benchmark::State& s) { startUp(s, "-ws", "Didod Vadevodo", false); }
void BM_StartVozidezuGl(benchmark::State& s) { startUp(s, "-dr", "Didod Vozidezu", true); }
void BM_StartVozidezuVulkan(benchmark::State& s) { startUp(s, "-dr", "Didod Vozidezu", false); }
void BM_StartEmGl(benchmark::State& s) { startUp(s, "-em", "Didod-EM", true); }
void BM_StartEmVulkan(benchmark::State& s) { startUp(s, "-em", "Didod-EM", false); }
void BM_FrameVadevodoGl(benchmark::State& s) { frames<ws::Vadevodo>(s, &runOpenGlLoop, "-ws"); }
void BM_FrameVadevodoVulkan(benchmark::State& s) { frames<ws::Vadevodo>(s, &runVulkanLoop, "-ws"); }
void BM_FrameVozidezuGl(benchmark::State& s) { frames<dr::Vozidezu>(s, &runOpenGlLoop, "-dr"); }
void BM_FrameVozidezuVulkan(benchmark::State& s) { frames<dr::Vozidezu>(s, &runVulkanLoop, "-dr"); }
void BM_FrameEmGl(benchmark::State& s) { frames<em::DidodEM>(s, &runOpenGlLoop, "-em"); }
void BM_FrameEmVulkan(benchmark::State& s) { frames<em::DidodEM>(s, &runVulkanLoop, "-em"); }

} // namespace

BENCHMARK(BM_StartVadevodoGl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartVadevodoVulkan)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartVozidezuGl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartVozidezuVulkan)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartEmGl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartEmVulkan)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameVadevodoGl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameVadevodoVulkan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameVozidezuGl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameVozidezuVulkan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameEmGl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameEmVulkan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
