// The UI frame time of the console, node editor, node list and hierarchy panels drawn headless
// (ImGui frames without a back end) over scenes of 100, 10,000 and 100,000 nodes, the editor
// showing a node of 40 real inputs and the console holding 100,000 lines (half the nodes offer
// a real output, so the connection menu lists half the scene); the node list's filter
// rebuild and the connection menu opened at 10,000 nodes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "didod_gui/app/AppCtx.h"
#include "didod_gui/panels/Console.h"
#include "didod_gui/panels/Hierarchy.h"
#include "didod_gui/panels/NodeEditor.h"
#include "didod_gui/panels/NodeList.h"
#include "didod_gui/window/PanelEdits.h"
#include "didod_gui/theme/Fonts.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/String.h"

namespace {

namespace sdk = hv::didod_sdk;
using namespace hv::didod_gui;

std::string wideKind()
{
    std::string defs
        = R"({"libInfo": {"prefix": "bw", "version": "1", "sdkVersion": "1"}, "bwWide": {"inputs": {)";
    for (int i = 0; i < 40; ++i) {
        if (i) defs += ",";
        defs += "\"r" + std::to_string(i)
            + "\": {\"type\": \"real\", \"smin\": 0, \"smax\": 10, \"step\": 0.01}";
    }
    defs
        += R"(}, "outputs": {"out": {"type": "real"}}}, "bwSource": {"outputs": {"out": {"type": "real"}}}})";
    return defs;
}

// A headless GUI over a context holding count nodes, with the four panels and a console of
// 100,000 lines.
struct PanelBench {
    ImGuiContext* gui = nullptr;
    std::unique_ptr<AppCtx> ctx;
    std::unique_ptr<Console> console;
    std::unique_ptr<NodeEditor> editor;
    std::unique_ptr<NodeList> list;
    std::unique_ptr<Hierarchy> hierarchy;
    sdk::Node wide;

    explicit PanelBench(int count)
    {
        gui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600, 1000);
        io.DeltaTime = 1.0f / 60.0f;
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 256 + k; // keyboard navigation wants a map
        setupStyleAndFonts();
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        ctx = std::make_unique<AppCtx>();
        sdk::Scene scene = ctx->engine.scene();
        scene.parseDefs(hv::String(wideKind().c_str()));
        scene.disableUndo();
        wide = scene.createNode("bwWide", "wide", "");
        for (int i = 1; i < count; ++i)
            scene.createNode(i % 2 ? "bwSource" : "xform", hv::String::format("n%d", i), hv::String());
        scene.enableUndo();
        ctx->selectOnly(wide);
        console = std::make_unique<Console>("console", "Console", ctx.get());
        for (int i = 0; i < 100000; ++i) hv::logInfo("console line %d of the benchmark", i);
        editor = std::make_unique<NodeEditor>("nodeEditor", "Node Editor", ctx.get());
        list = std::make_unique<NodeList>("nodeList", "Node List", ctx.get());
        hierarchy = std::make_unique<Hierarchy>("hierarchy", "Hierarchy", ctx.get());
        for (int i = 0; i < 3; ++i) frame();
    }
    ~PanelBench()
    {
        hierarchy.reset();
        list.reset();
        editor.reset();
        console.reset();
        ctx.reset();
        ImGui::DestroyContext(gui);
    }
    void place(Panel& panel, float x)
    {
        ImGui::SetNextWindowPos(ImVec2(x, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 1000));
        panel.draw();
    }
    void frame()
    {
        ImGui::NewFrame();
        place(*console, 0);
        place(*editor, 400);
        place(*list, 800);
        place(*hierarchy, 1200);
        endPanelFrame(*ctx);
        ImGui::Render();
    }
};

void PanelsFrame(benchmark::State& state)
{
    PanelBench b(static_cast<int>(state.range(0)));
    for (auto _ : state) b.frame();
    state.counters["nodes"] = static_cast<double>(state.range(0));
}
BENCHMARK(PanelsFrame)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void FilterRebuild(benchmark::State& state)
{
    PanelBench b(10000);
    for (auto _ : state) {
        SelectionList matched = matchEntries(b.ctx->selection, "n5");
        benchmark::DoNotOptimize(matched.size);
    }
}
BENCHMARK(FilterRebuild)->Unit(benchmark::kMicrosecond);

// What opening the connection menu costs once: its candidates over 10,000 nodes.
void ConnectionCandidates(benchmark::State& state)
{
    PanelBench b(10000);
    const sdk::Input input = b.wide[hv::String("r0")];
    for (auto _ : state) {
        sdk::NodeVector candidates = connectionCandidates(b.ctx.get(), b.wide, input);
        benchmark::DoNotOptimize(candidates.size());
    }
}
BENCHMARK(ConnectionCandidates)->Unit(benchmark::kMicrosecond);

// Frames with the connection menu of the editor's first input open (right click on its value).
void ConnectionPopupFrame(benchmark::State& state)
{
    PanelBench b(10000);
    ImGuiWindow* table = nullptr;
    ImGuiWindow* top = ImGui::FindWindowByName("Node Editor");
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->ParentWindow == top && std::string(w->Name).find("table") != std::string::npos) table = w;
    if (!table) {
        state.SkipWithError("no input table");
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(table->Pos.x + 170, table->Pos.y + 12);
    b.frame();
    io.MouseDown[1] = true;
    b.frame();
    io.MouseDown[1] = false;
    b.frame();
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size != 1) {
        state.SkipWithError("the menu did not open");
        return;
    }
    io.MousePos = ImVec2(5, 5);
    for (auto _ : state) b.frame();
}
BENCHMARK(ConnectionPopupFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
