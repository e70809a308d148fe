// The main loops' frame time in a real window (run under a virtual X server: xvfb-run -a -s
// "-screen 0 1600x1000x24"; software drivers, LIBGL_ALWAYS_SOFTWARE=1 and lavapipe): a test
// window with 200 icon textures on each back end, beside the same frame without icons (the cost of
// the renderer's texture binding and of the textures); and a flush with the re-rasterisation of
// 100 icons, as after a scale change. One iteration is one loop run; the time is per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "didod_gui/loop/OpenGlLoop.h"
#include "didod_gui/texture/IconTextures.h"
#include "didod_gui/vulkan/VulkanLoop.h"
#include "didod_gui/window/Window.h"
#include "hv_core/icons/Icons.h"

namespace {

using namespace hv::didod_gui;
using Clock = std::chrono::steady_clock;

constexpr int kWarmFrames = 10;
constexpr int kTimedFrames = 60;

// Icon i: a name of the core table at a size, so that each of 200 is a texture of its own.
void iconOf(int i, hv::String& name, int& size)
{
    static const hv::StringVector names = hv::icons::svgIconNames();
    name = names.size() ? names[static_cast<unsigned long>(i) % names.size()] : hv::String("x");
    size = 14 + i / static_cast<int>(names.size() ? names.size() : 1);
}

struct BenchWindow : Window {
    BenchWindow() : Window(nullptr) { }
    hv::String title() override { return "Gui Loop Bench"; }
    hv::String prefsFileName() override { return "gui-loop-bench.ini"; }
    int icons = 0;
    bool rasterise = false;
    int frame = 0;
    Clock::time_point start;
    double seconds = 0;
    int drawFrame() override
    {
        // Before this frame's images: a flush frees what the frame's draw list would show.
        if (frame == kWarmFrames) start = Clock::now();
        if (rasterise && frame == kWarmFrames) {
            flushIconTextures();
            Texture* t = nullptr;
            for (int i = 0; i < 100; ++i) {
                hv::String name;
                int size = 0;
                iconOf(i, name, size);
                namedIconTexture(name, size, t);
            }
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        ImGui::SetNextWindowPos(ImVec2(10, 60));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("Icons");
        for (int i = 0; i < icons; ++i) {
            hv::String name;
            int size = 0;
            iconOf(i, name, size);
            namedIcon(name, size, (i + 1) % 20 != 0);
        }
        ImGui::End();
        if (frame == kWarmFrames + kTimedFrames || (rasterise && frame > kWarmFrames)) {
            if (!rasterise)
                seconds = std::chrono::duration<double>(Clock::now() - start).count() / kTimedFrames;
            glfwSetWindowShouldClose(glfwWindow, GLFW_TRUE);
        }
        ++frame;
        return 0;
    }
};

void run(benchmark::State& state, int (*loop)(Window&), int icons, bool rasterise)
{
    for (auto _ : state) {
        BenchWindow w;
        w.icons = icons;
        w.rasterise = rasterise;
        if (loop(w) != 0) {
            state.SkipWithError("the loop could not start (no display?)");
            return;
        }
        state.SetIterationTime(w.seconds);
    }
}

void BM_GlFrame(benchmark::State& s) { run(s, &runOpenGlLoop, 0, false); }
void BM_GlFrame200Icons(benchmark::State& s) { run(s, &runOpenGlLoop, 200, false); }
void BM_VulkanFrame(benchmark::State& s) { run(s, &runVulkanLoop, 0, false); }
void BM_VulkanFrame200Icons(benchmark::State& s) { run(s, &runVulkanLoop, 200, false); }
void BM_GlFlushAndRasterise100Icons(benchmark::State& s) { run(s, &runOpenGlLoop, 100, true); }
void BM_VulkanFlushAndRasterise100Icons(benchmark::State& s) { run(s, &runVulkanLoop, 100, true); }

} // namespace

BENCHMARK(BM_GlFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlFrame200Icons)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VulkanFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VulkanFrame200Icons)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlFlushAndRasterise100Icons)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VulkanFlushAndRasterise100Icons)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
