// The dock layer's cost per frame: a window's drawUi with six docked panels (frame, dock tree
// laid out, panels placed, splitters), headless, beside a bare ImGui frame of six windows placed
// by hand.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "didod_gui/theme/Fonts.h"
#include "didod_gui/window/Panel.h"
#include "didod_gui/window/Window.h"

namespace {

using namespace hv::didod_gui;

const char* const kTitles[] = {"Console", "Nodes", "Hierarchy", "Node Editor", "Viewport", "Histogram"};

// A headless context: 1280 x 800, 1/60 s steps, the application fonts.
struct Context {
    ImGuiContext* ctx = ImGui::CreateContext();
    Context()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60;
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 256 + k; // keyboard navigation needs a map
        setupStyleAndFonts();
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    }
    ~Context() { ImGui::DestroyContext(ctx); }
};

struct Contents : Panel {
    using Panel::Panel;
    void drawContents() override { ImGui::TextUnformatted(title.c_str()); }
};

struct SixPanels : Window {
    SixPanels() : Window(nullptr)
    {
        for (const char* t : kTitles) panels.push_back(std::make_unique<Contents>(t, t, &ctx));
        dock.isOpen = [](const std::string&) { return true; };
    }
    hv::String title() override { return "Bench"; }
    hv::String prefsFileName() override { return "bench.ini"; }
    void buildDockLayout(ImGuiID id) override
    {
        ImGuiID left = 0, rest = 0, bottom = 0, centre = 0, right = 0, middle = 0;
        dock.tree.splitNode(id, dock::DockDir::Left, 0.2f, &left, &rest);
        dock.tree.splitNode(rest, dock::DockDir::Down, 0.3f, &bottom, &centre);
        dock.tree.splitNode(centre, dock::DockDir::Right, 0.25f, &right, &middle);
        dock.tree.dockWindow("Console", bottom);
        dock.tree.dockWindow("Nodes", left);
        dock.tree.dockWindow("Hierarchy", left);
        dock.tree.dockWindow("Node Editor", bottom);
        dock.tree.dockWindow("Viewport", middle);
        dock.tree.dockWindow("Histogram", right);
    }
    int drawFrame() override
    {
        for (auto& p : panels) p->draw();
        return 1;
    }
    std::vector<std::unique_ptr<Contents>> panels;
};

void DockedFrame(benchmark::State& state)
{
    Context c;
    SixPanels w;
    for (auto _ : state) {
        ImGui::NewFrame();
        w.drawUi();
        ImGui::Render();
    }
}
BENCHMARK(DockedFrame)->Unit(benchmark::kMicrosecond);

void BareFrame(benchmark::State& state)
{
    Context c;
    const ImVec2 places[6][2] = {{{256, 574}, {1024, 226}}, {{0, 40}, {256, 734}}, {{0, 40}, {256, 734}},
        {{256, 574}, {1024, 226}}, {{256, 40}, {768, 534}}, {{1024, 40}, {256, 534}}};
    for (auto _ : state) {
        ImGui::NewFrame();
        for (int i = 0; i < 6; ++i) {
            ImGui::SetNextWindowPos(places[i][0]);
            ImGui::SetNextWindowSize(places[i][1]);
            ImGui::Begin(kTitles[i], nullptr,
                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
            ImGui::TextUnformatted(kTitles[i]);
            ImGui::End();
        }
        ImGui::Render();
    }
}
BENCHMARK(BareFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
