#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/didod_gui/GuiHarness.h"
#include "didod_gui/app/GuiFiles.h"
#include "didod_gui/window/PanelEdits.h"
#include "tests/didod_gui/GuiTestSupport.h"
#include "didod_gui/theme/UiScale.h"
#include "didod_gui/window/Panel.h"
#include "didod_gui/window/Window.h"

namespace {

using namespace hv::didod_gui;
using guitest::GuiHarness;
namespace fs = std::filesystem;

// The user directory of these tests (its "config" folder holds the preferences file).
fs::path userDir()
{
    static const fs::path dir = guitest::processUserDir("didod_gui_window");
    return dir;
}

// A window with the Vadevodo's title and panel keys.
struct TestWindow : Window {
    TestWindow() : Window((userDir(), nullptr)) { }
    hv::String title() override { return "Didod Vadevodo"; }
    hv::String prefsFileName() override { return "gui-window-test.ini"; }
    Panel console {"console", "Console", &ctx};
    Panel nodeList {"nodeList", "Nodes", &ctx};
    Panel hierarchy {"hierarchy", "Hierarchy", &ctx};
    Panel nodeEditor {"nodeEditor", "Node Editor", &ctx};
    Panel viewport {"viewport", "Viewport", &ctx};
    std::vector<Panel*> panels {&console, &nodeList, &hierarchy, &nodeEditor, &viewport};
    bool demoOpen = false;
    int layouts = 0;
    std::string status = "ready";
    void readPrefsLine(const char* line) override
    {
        for (Panel* p : panels) p->readPrefsLine(line);
        int v = 0;
        if (std::sscanf(line, "demoOpen=%i", &v) == 1) demoOpen = v != 0;
    }
    void writePrefs(ImGuiTextBuffer* buffer) override
    {
        for (Panel* p : panels) p->writePrefs(buffer);
        buffer->appendf("demoOpen=%i\n", demoOpen ? 1 : 0);
    }
    void buildDockLayout(ImGuiID) override { ++layouts; }
    void drawStatusBar() override { ImGui::TextUnformatted(status.c_str()); }
    int drawFrame() override { return 7; }
};

fs::path prefsFile() { return userDir() / "config" / "gui-window-test.ini"; }

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The preferences section as written now.
std::string section(TestWindow& w)
{
    ImGuiTextBuffer buffer;
    w.writeWindowData(&buffer);
    return buffer.c_str();
}

TEST(WindowPrefs, AFirstRunWritesTheTwelveLinesOfTheSection)
{
    TestWindow w;
    EXPECT_EQ(section(w),
        "[WindowData][Didod Vadevodo]\nhavePrefs=1\nmaximized=1\nwindowPos=200 200\nwindowSize=1024 720\n"
        "fontScaleMain=1.000000\nconsoleOpen=1\nnodeListOpen=1\nhierarchyOpen=1\nnodeEditorOpen=1\n"
        "viewportOpen=1\ndemoOpen=0\n");
}

TEST(WindowPrefs, SectionLinesSetTheWindowAndBadValuesTakeTheDefaults)
{
    const struct {
        const char* line;
        int16_t posX, sizeX;
        float scale;
        bool havePrefs;
    } cases[] = {
        {"windowPos=10 20", 10, 1024, 1.0f, false},
        {"windowSize=70000 300", 200, 4464, 1.0f, false},
        {"windowSize=99999999999 1", 200, int16_t(-1), 1.0f, false},
        {"fontScaleMain=0.1", 200, 1024, 1.0f, false},
        {"fontScaleMain=10", 200, 1024, 1.0f, false},
        {"fontScaleMain=9.5", 200, 1024, 9.5f, false},
        {"fontScaleMain=nan", 200, 1024, 1.0f, false},
        {"fontScaleMain=inf", 200, 1024, 1.0f, false},
        {"fontScaleMain=-3", 200, 1024, 1.0f, false},
        {"havePrefs=0", 200, 1024, 1.0f, true},
        {"windowPos=12", 200, 1024, 1.0f, false},
        {"no equals sign", 200, 1024, 1.0f, false},
        {"", 200, 1024, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TestWindow w;
        w.readWindowDataLine(c.line);
        EXPECT_EQ(w.windowPos[0], c.posX);
        if (std::string(c.line).rfind("windowSize=9999", 0) != 0) {
            EXPECT_EQ(w.windowSize[0], c.sizeX);
        }
        EXPECT_EQ(w.fontScaleMain, c.scale);
        EXPECT_EQ(w.havePrefs, c.havePrefs);
    }
    TestWindow w;
    for (const char* line : {"maximized=0", "consoleOpen=0", "demoOpen=1", "nodeEditorOpen=0x0"})
        w.readWindowDataLine(line);
    EXPECT_EQ(w.maximized, 0);
    EXPECT_FALSE(w.console.open);
    EXPECT_FALSE(w.nodeEditor.open);
    EXPECT_TRUE(w.demoOpen);
}

TEST(WindowPrefs, TheGeometryWrittenIsTheRestoredOne)
{
    TestWindow w;
    w.handleMaximize(false);
    w.handleWindowPos(300, 150);
    w.handleWindowSize(800, 600);
    w.handleMaximize(true);
    w.handleWindowPos(0, 0);
    w.handleWindowSize(1920, 1080);
    const std::string maximised = section(w);
    EXPECT_NE(maximised.find("maximized=1\nwindowPos=300 150\nwindowSize=800 600\n"), std::string::npos)
        << maximised;
    w.handleMaximize(false);
    w.handleWindowPos(0, 400);
    EXPECT_NE(section(w).find("windowPos=300 150\n"), std::string::npos)
        << "x = 0 keeps the earlier position";
    w.handleIconify(true);
    w.handleWindowSize(0, 0);
    EXPECT_NE(section(w).find("windowSize=800 600\n"), std::string::npos) << "iconified";
}

TEST(WindowPrefs, SaveAndLoadGoThroughTheFileAndAFailedSaveKeepsTheOldOne)
{
    fs::remove_all(prefsFile());
    {
        GuiHarness gui;
        TestWindow w;
        w.installCallbacks(nullptr, nullptr);
        w.applyPrefs();
        EXPECT_FALSE(w.havePrefs) << "no file";
        w.console.open = false;
        w.handleMaximize(false);
        w.handleWindowPos(40, 50);
        ASSERT_TRUE(w.savePrefs());
    }
    const std::string saved = readFile(prefsFile());
    EXPECT_NE(saved.find("[WindowData][Didod Vadevodo]\nhavePrefs=1\nmaximized=0\nwindowPos=40 50\n"),
        std::string::npos)
        << saved;
    EXPECT_EQ(saved.substr(saved.size() - 11), "demoOpen=0\n") << "the section ends the file";
    {
        GuiHarness gui;
        TestWindow w;
        w.installCallbacks(nullptr, nullptr);
        w.applyPrefs();
        EXPECT_TRUE(w.havePrefs);
        EXPECT_FALSE(w.console.open);
        EXPECT_EQ(w.maximized, 0);
        EXPECT_EQ(w.windowPos[0], 40);
        // A write that fails part way: the warning, and the old file byte for byte.
        const std::string before = readFile(prefsFile());
        w.writePrefsText = [](const hv::String& path, const char* text, size_t size) {
            std::ofstream(path.c_str(), std::ios::binary).write(text, static_cast<std::streamsize>(size / 2));
            return false;
        };
        {
            guitest::LogRecorder log;
            EXPECT_FALSE(w.savePrefs());
            EXPECT_EQ(readFile(prefsFile()), before);
            bool warned = false;
            for (const std::string& line : log.lines())
                warned |= line.find(prefsFile().string()) != std::string::npos;
            EXPECT_TRUE(warned);
        }
        w.writePrefsText = &Window::writeWholeFile;
        // A directory where the file should be: the save fails with a warning, the directory stays.
        fs::remove(prefsFile());
        fs::create_directories(prefsFile() / "inside");
        guitest::LogRecorder log;
        hv::logNewLine(); // the log drops a repeat of the previous line
        EXPECT_FALSE(w.savePrefs());
        EXPECT_TRUE(fs::is_directory(prefsFile() / "inside"));
        bool warned = false;
        for (const std::string& line : log.lines())
            warned |= line.find(prefsFile().string()) != std::string::npos;
        EXPECT_TRUE(warned);
        fs::remove_all(prefsFile());
    }
}

TEST(WindowPrefs, FilesOfBadInputLoadWithoutACrash)
{
    std::string junkLines;
    for (int i = 0; junkLines.size() < 10u * 1024 * 1024; ++i)
        junkLines += "junk line " + std::to_string(i) + " ==[]\n";
    std::string random;
    for (int i = 0; i < 65536; ++i) random += static_cast<char>((i * 2654435761u) >> 13);
    const struct {
        const char* what;
        std::string text;
        bool havePrefs;
        int16_t posX;
    } cases[] = {
        {"empty", "", false, 200},
        {"random bytes", random, false, 200},
        {"10 MB of junk lines", junkLines, false, 200},
        {"two sections in file order",
            "[WindowData][A]\nhavePrefs=0\nwindowPos=1 1\n[WindowData][B]\nwindowPos=2 2\n", true, 2},
        {"no line feed at the end", "[WindowData][Didod Vadevodo]\nwindowPos=33 1", false, 33},
        {"bad values", "[WindowData][X]\nwindowSize=-5 0\nfontScaleMain=nan\nwindowPos==\n", false, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(prefsFile(), c.text);
        GuiHarness gui;
        TestWindow w;
        w.installCallbacks(nullptr, nullptr);
        w.applyPrefs();
        EXPECT_EQ(w.havePrefs, c.havePrefs);
        EXPECT_EQ(w.windowPos[0], c.posX);
        EXPECT_EQ(w.fontScaleMain, 1.0f);
        gui.frame([&] { w.drawUi(); });
    }
    fs::remove_all(prefsFile());
}

// Entries that are no regular file, or too large, are not read: the start neither waits on a FIFO
// nor reads a device without end, and says why; the entry is left as it was.
TEST(WindowPrefs, AFifoADeviceLinkOrAnOversizedFileIsNotReadAndTheStartGoesOn)
{
    const std::string valid = "[WindowData][Didod Vadevodo]\nhavePrefs=1\nwindowPos=33 44\n";
    const auto fifo = [] { ASSERT_EQ(::mkfifo(prefsFile().c_str(), 0600), 0); };
    const auto zero = [] { fs::create_symlink("/dev/zero", prefsFile()); };
    const auto directory = [] { fs::create_directories(prefsFile()); };
    const auto oversized = [&] { writeFile(prefsFile(), valid + std::string(maxPrefsFileBytes, '\n')); };
    const auto atLimit
        = [&] { writeFile(prefsFile(), valid + std::string(maxPrefsFileBytes - valid.size(), '\n')); };
    const struct {
        const char* what;
        std::function<void()> make;
        bool read;
    } cases[] = {
        {"a FIFO", fifo, false},
        {"a link to /dev/zero", zero, false},
        {"a directory", directory, false},
        {"one byte beyond the limit", oversized, false},
        {"at the limit", atLimit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(prefsFile());
        fs::create_directories(prefsFile().parent_path());
        c.make();
        GuiHarness gui;
        TestWindow w;
        w.installCallbacks(nullptr, nullptr);
        guitest::LogRecorder log;
        hv::logNewLine();
        w.applyPrefs();
        EXPECT_EQ(w.havePrefs, c.read);
        EXPECT_EQ(w.windowPos[0], c.read ? 33 : 200);
        bool named = false;
        for (const std::string& line : log.lines())
            named |= line.find(prefsFile().string()) != std::string::npos;
        EXPECT_NE(named, c.read) << "a refused file is named in a warning";
    }
    fs::remove_all(prefsFile());
}

TEST(WindowRestore, SmallSizesGrowToTheMinimumAndAnInvisiblePlaceMovesToTheDefault)
{
    const std::vector<WindowRect> screens = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1000}};
    const struct {
        WindowRect in;
        std::vector<WindowRect> areas;
        WindowRect out;
    } cases[] = {
        {{100, 100, 800, 600}, screens, {100, 100, 800, 600}},
        {{100, 100, 0, -20}, screens, {100, 100, 400, 300}},
        {{2500, 100, 800, 600}, screens, {2500, 100, 800, 600}},
        {{5000, 100, 800, 600}, screens, {200, 200, 800, 600}},
        {{-900, -700, 800, 600}, screens, {200, 200, 800, 600}},
        {{-799, 0, 800, 600}, screens, {-799, 0, 800, 600}},
        {{100, 100, 800, 600}, {}, {200, 200, 800, 600}},
    };
    for (const auto& c : cases) {
        const WindowRect r = restorableRect(c.in, c.areas);
        EXPECT_EQ(r.x, c.out.x) << c.in.x << " " << c.in.y;
        EXPECT_EQ(r.y, c.out.y) << c.in.x << " " << c.in.y;
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
}

TEST(WindowFrame, BarsAndDockSpaceFollowTheScaleAndTheLayoutIsBuiltOnceWithoutPreferences)
{
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        setFontScaleMain(scale);
        GuiHarness gui;
        TestWindow w;
        int result = 0;
        gui.frames(3, [&] { result = w.drawUi(); });
        EXPECT_EQ(result, 7);
        EXPECT_EQ(w.layouts, 1);
        EXPECT_EQ(w.statusBarHeight, 28 * scale);
        // The menu bar: the main font (20 s) and the frame padding of 8 s above and below.
        EXPECT_FLOAT_EQ(gui.windowRect("##MainMenuBar").GetHeight(), 36 * scale);
        EXPECT_FLOAT_EQ(w.toolbarHeight, 36 * scale + 10 * scale);
        const ImRect status = gui.windowRect("STATUSBAR");
        EXPECT_FLOAT_EQ(status.Min.y, GuiHarness::height - 28 * scale);
        EXPECT_FLOAT_EQ(status.GetHeight(), 28 * scale);
        EXPECT_FLOAT_EQ(status.GetWidth(), GuiHarness::width);
        const ImRect dock = gui.windowRect("MainDockSpace");
        EXPECT_FLOAT_EQ(dock.Min.y, w.toolbarHeight - w.statusBarHeight);
        EXPECT_FLOAT_EQ(dock.GetHeight(), GuiHarness::height - w.toolbarHeight + scale);
        EXPECT_EQ(ImGui::FindWindowByName("STATUSBAR")->DrawList->VtxBuffer.Size > 0, true);
    }
    setFontScaleMain(1.0f);
}

TEST(WindowFrame, AValidDockSectionWithPreferencesIsUsedAnInvalidOneGivesTheDefaultLayout)
{
    const std::string validDock
        = "[DockLayout][MainDockSpace]\nSplit=1 Parent=0 Axis=X Ratio=0.25 First=2 Second=3 Flags=76\n"
          "Leaf=2 Parent=1 Selected=0 Tabs=Console\nLeaf=3 Parent=1 Selected=0 Tabs=Viewport|Nodes\n\n";
    const std::string cycle
        = "[DockLayout][MainDockSpace]\nSplit=1 Parent=0 Axis=X Ratio=0.25 First=1 Second=3 Flags=76\n"
          "Leaf=3 Parent=1 Selected=0 Tabs=Viewport\n\n";
    const struct {
        const char* what;
        std::string text;
        int layouts;
        bool warning;
    } cases[] = {
        {"valid with havePrefs=0", validDock + "[WindowData][Didod Vadevodo]\nhavePrefs=0\n", 0, false},
        {"valid without a window section", validDock, 1, false},
        {"a cycle with a window section", cycle + "[WindowData][Didod Vadevodo]\nhavePrefs=1\n", 1, true},
        {"no dock section", "[WindowData][Didod Vadevodo]\nhavePrefs=1\n", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(prefsFile(), c.text);
        GuiHarness gui;
        TestWindow w;
        w.installCallbacks(nullptr, nullptr);
        guitest::LogRecorder log;
        w.applyPrefs();
        gui.frames(2, [&] {
            w.drawUi();
            for (Panel* p : w.panels) p->draw();
        });
        EXPECT_EQ(w.layouts, c.layouts);
        bool warned = false;
        for (const std::string& line : log.lines())
            warned |= line.find(prefsFile().string()) != std::string::npos;
        EXPECT_EQ(warned, c.warning);
        if (c.layouts == 0) {
            // The saved tree: Console on the left quarter, Viewport and Nodes as tabs on the rest.
            const ImRect console = gui.windowRect("Console");
            const ImRect viewport = gui.windowRect("Viewport");
            EXPECT_NEAR(console.GetWidth(), GuiHarness::width * 0.25f, 2);
            EXPECT_NEAR(viewport.Min.x, GuiHarness::width * 0.25f, 2);
            EXPECT_GT(viewport.Min.y, console.Min.y) << "below the tab bar";
            EXPECT_EQ(ImGui::FindWindowByName("Nodes"), nullptr) << "the tab behind draws nothing";
        }
    }
    fs::remove_all(prefsFile());
}

} // namespace

namespace {

using namespace hv::didod_gui;
using guitest::GuiHarness;

// The Vadevodo's default splits over test panels.
struct VadevodoLayout : TestWindow {
    void buildDockLayout(ImGuiID d) override
    {
        ImGuiID l = 0, r = 0, rb = 0, b = 0, m = 0;
        dock.tree.splitNode(d, dock::DockDir::Left, 0.2f, &l, &d);
        dock.tree.splitNode(d, dock::DockDir::Right, 0.25f, &r, &d);
        dock.tree.splitNode(r, dock::DockDir::Down, 0.65f, &rb, &r);
        dock.tree.splitNode(d, dock::DockDir::Down, 0.2f, &b, &m);
        dock.tree.dockWindow("Hierarchy", l);
        dock.tree.dockWindow("Node Editor", rb);
        dock.tree.dockWindow("Nodes", r);
        dock.tree.dockWindow("Console", b);
        dock.tree.dockWindow("Viewport", m);
    }
};

// The Vozidezu's: Viewport and a histogram share the centre as tabs.
struct VozidezuLayout : TestWindow {
    struct Counting : Panel {
        using Panel::Panel;
        int drawn = 0;
        void drawContents() override { ++drawn; }
    } histogram {"histogram", "Histogram", &ctx};
    VozidezuLayout() { panels.push_back(&histogram); }
    void buildDockLayout(ImGuiID d) override
    {
        ImGuiID l = 0, r = 0, b = 0, m = 0;
        dock.tree.splitNode(d, dock::DockDir::Left, 0.2f, &l, &d);
        dock.tree.splitNode(d, dock::DockDir::Right, 0.25f, &r, &d);
        dock.tree.splitNode(d, dock::DockDir::Down, 0.2f, &b, &m);
        dock.tree.dockWindow("Node Editor", r);
        dock.tree.dockWindow("Nodes", l);
        dock.tree.dockWindow("Console", b);
        dock.tree.dockWindow("Viewport", m);
        dock.tree.dockWindow("Histogram", m);
    }
};

TEST(WindowFrame, TheVadevodoSplitsGiveLeavesAtTheRatiosOfTheDockSpace)
{
    fs::remove_all(prefsFile());
    GuiHarness gui;
    VadevodoLayout w;
    w.installCallbacks(nullptr, nullptr);
    w.applyPrefs();
    gui.frames(3, [&] {
        w.drawUi();
        for (Panel* p : w.panels) p->draw();
    });
    const ImRect c = ImGui::FindWindowByName("MainDockSpace")->InnerRect;
    const float W = c.GetWidth(), H = c.GetHeight();
    const float lx = c.Min.x + 0.2f * W, rx = c.Max.x - 0.25f * 0.8f * W;
    const struct {
        const char* title;
        ImRect expected;
    } cases[] = {
        {"Hierarchy", {c.Min.x, c.Min.y, lx, c.Max.y}},
        {"Nodes", {rx, c.Min.y, c.Max.x, c.Max.y - 0.65f * H}},
        {"Node Editor", {rx, c.Max.y - 0.65f * H, c.Max.x, c.Max.y}},
        {"Console", {lx, c.Max.y - 0.2f * H, rx, c.Max.y}},
        {"Viewport", {lx, c.Min.y, rx, c.Max.y - 0.2f * H}},
    };
    ASSERT_EQ(w.dock.leaves().size(), 5u);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.title);
        const ImRect r = gui.windowRect(k.title);
        EXPECT_NEAR(r.Min.x, k.expected.Min.x, 2);
        EXPECT_NEAR(r.Min.y, k.expected.Min.y, 2);
        EXPECT_NEAR(r.Max.x, k.expected.Max.x, 2);
        EXPECT_NEAR(r.Max.y, k.expected.Max.y, 2);
    }
}

TEST(WindowFrame, TheVozidezuSplitsShareTheCentreAsTwoTabsAndTheHiddenOneDrawsNothing)
{
    fs::remove_all(prefsFile());
    GuiHarness gui;
    VozidezuLayout w;
    w.hierarchy.open = false; // the Vozidezu has none
    w.installCallbacks(nullptr, nullptr);
    w.applyPrefs();
    gui.frames(3, [&] {
        w.drawUi();
        for (Panel* p : w.panels) {
            const guitest::StackSizes before = GuiHarness::stacks();
            p->draw();
            EXPECT_TRUE(GuiHarness::stacks() == before) << p->title.c_str();
        }
    });
    const ImGuiID centre = w.dock.tree.leafOf("Viewport");
    ASSERT_NE(centre, 0u);
    EXPECT_EQ(w.dock.tree.leafOf("Histogram"), centre);
    bool found = false;
    for (const dock::DockLeaf& leaf : w.dock.leaves()) {
        if (leaf.id != centre) continue;
        found = true;
        EXPECT_EQ(leaf.tabs, (std::vector<std::string> {"Viewport", "Histogram"}));
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(w.histogram.drawn, 0) << "the tab behind the viewport";
    EXPECT_EQ(ImGui::FindWindowByName("Histogram"), nullptr);
    EXPECT_NE(ImGui::FindWindowByName("Viewport"), nullptr);
}

} // namespace

// The window ends the panels' edits after them: a press group still open with the left button up
// (its editor no longer drawn) is closed by the frame.
TEST(WindowFrame, ClosesAPressGroupLeftOpenOnceTheButtonIsUp)
{
    GuiHarness gui;
    TestWindow w;
    w.installCallbacks(nullptr, nullptr);
    hv::didod_sdk::Scene scene = w.ctx.engine.scene();
    w.ctx.openPressGroup();
    ASSERT_TRUE(scene.inUndoGroup());
    gui.frame([&] { w.drawUi(); });
    EXPECT_FALSE(scene.inUndoGroup());
    EXPECT_FALSE(w.ctx.pressGroupOpen());
}

namespace {

// A toolbar of one button, whose rectangle the test reads.
struct ToolbarWindow : VadevodoLayout {
    int clicks = 0;
    ImRect button;
    void drawToolbar() override
    {
        if (ImGui::Button("tool")) ++clicks;
        button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
};

TEST(WindowFrame, AToolbarButtonAndTheDockedPanelsTakeTheMouse)
{
    fs::remove_all(prefsFile());
    GuiHarness gui;
    ToolbarWindow w;
    w.installCallbacks(nullptr, nullptr);
    w.applyPrefs();
    const auto draw = [&] {
        w.drawUi();
        for (Panel* p : w.panels) p->draw();
    };
    gui.frames(3, draw);
    // A docked panel, focused by a click, keeps the menu bar's buttons working.
    const ImRect viewport = gui.windowRect("Viewport");
    gui.click(viewport.GetCenter(), draw);
    ASSERT_NE(gui.context()->HoveredWindow, nullptr);
    EXPECT_STREQ(gui.context()->HoveredWindow->Name, "Viewport") << "not the dock space above it";
    EXPECT_STREQ(gui.context()->NavWindow->Name, "Viewport");
    gui.click(w.button.GetCenter(), draw);
    EXPECT_EQ(w.clicks, 1);
    gui.click(w.button.GetCenter(), draw);
    EXPECT_EQ(w.clicks, 2);
    fs::remove_all(prefsFile());
}

} // namespace
