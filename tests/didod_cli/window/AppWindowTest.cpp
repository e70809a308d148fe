// The three applications end to end: the built didod under a virtual X server (xvfb-run), each
// start with a user directory of its own, on OpenGL (llvmpipe) and Vulkan (lavapipe). The window
// is found by its title, read back and closed through the X server as a user would close it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_gui/window/XTool.h"

namespace {

using namespace didod_cli_test;
using guitest::Screenshot;
using guitest::XTool;
namespace fs = std::filesystem;

const std::string kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

struct App {
    const char* name;
    const char* flag;
    const char* title;
    const char* ini;
    bool dev;
};
const App kApps[] = {
    {"Vadevodo", "-ws", "Didod Vadevodo", "workshop.ini", false},
    {"Vozidezu", "-dr", "Didod Vozidezu", "darkroom.ini", false},
    {"EM", "-em", "Didod-EM", "didod-em.ini", true},
};

struct Backend {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
};
const Backend kBackends[] = {
    {"OpenGL", {"-gl"}, {"LIBGL_ALWAYS_SOFTWARE=1"}},
    {"Vulkan", {}, {"VK_DRIVER_FILES=" + kLavapipe, "VK_ICD_FILENAMES=" + kLavapipe}},
};

// The theme's grey levels of the backgrounds the layout shows.
constexpr int kFrameBg = 26;
constexpr int kWindowBg = 41;
constexpr int kMenuBarBg = 31;
constexpr int kDockingEmptyBg = 15;
constexpr int kTab = 48;
constexpr int kTabSelected = 59;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The section "[WindowData][title]" of a preferences text, up to the next section.
std::string section(const std::string& text, const std::string& title)
{
    const std::string head = "[WindowData][" + title + "]\n";
    const size_t at = text.find(head);
    if (at == std::string::npos) return {};
    const size_t end = text.find("\n[", at + head.size());
    return text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// The keys of a section's lines, in order, from the first panel line on.
std::vector<std::string> panelKeys(const std::string& sectionText)
{
    std::vector<std::string> keys;
    size_t at = sectionText.find("fontScaleMain=");
    if (at == std::string::npos) return keys;
    at = sectionText.find('\n', at);
    while (at != std::string::npos && at + 1 < sectionText.size()) {
        const size_t end = sectionText.find('\n', at + 1);
        keys.push_back(sectionText.substr(at + 1, end - at - 1));
        at = end;
    }
    return keys;
}

bool grey(const uint8_t* p, int level, int tolerance = 2)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(p[k]) - level) > tolerance) return false;
    return true;
}

// The most frequent colour of the rectangle, as "r g b".
std::string dominant(const Screenshot& shot, int x0, int y0, int x1, int y1)
{
    std::map<uint32_t, int> counts;
    for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x) {
            const uint8_t* p = shot.at(x, y);
            ++counts[(uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]];
        }
    uint32_t best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            best = colour;
        }
    return std::to_string(best >> 16) + " " + std::to_string((best >> 8) & 255) + " "
        + std::to_string(best & 255);
}

std::string greyText(int level)
{
    return std::to_string(level) + " " + std::to_string(level) + " " + std::to_string(level);
}

// The tabs of a tab bar that starts at x0, on rows y0 to y1 above the labels: the runs of at
// least 20 pixels of one tab colour each (the selected tab's and the other's alternate), at most 8
// pixels apart, from the bar's left end on; the most of a row.
int tabsAcross(const Screenshot& shot, int x0, int x1, int y0, int y1)
{
    auto tabLevel = [&](int x, int y) {
        if (grey(shot.at(x, y), kTab, 1)) return kTab;
        if (grey(shot.at(x, y), kTabSelected, 1)) return kTabSelected;
        return -1;
    };
    int most = 0;
    for (int y = y0; y < y1; ++y) {
        int x = x0;
        while (x < x0 + 4 && tabLevel(x, y) < 0) ++x;
        int tabs = 0;
        while (x < x1) {
            // Between two tabs a few pixels of their edges.
            const int gapEnd = std::min(x1, x + 8);
            while (tabs > 0 && x < gapEnd && tabLevel(x, y) < 0) ++x;
            const int level = x < x1 ? tabLevel(x, y) : -1;
            if (level < 0) break;
            int run = 0;
            while (x < x1 && tabLevel(x, y) == level) {
                ++run;
                ++x;
            }
            if (run < 20) break;
            ++tabs;
        }
        most = std::max(most, tabs);
    }
    return most;
}

// The pixels of the rectangle brighter than 100 (text and icons on the dark theme).
int brightPixels(const Screenshot& shot, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += shot.at(x, y)[0] > 100 || shot.at(x, y)[1] > 100 || shot.at(x, y)[2] > 100;
    return n;
}

// A drawn frame: the status bar row at the bottom in its colour.
bool framePresented(const Screenshot& shot)
{
    return shot.width > 0 && shot.height > 30 && grey(shot.at(4, shot.height - 4), kMenuBarBg);
}

// With APP_WINDOW_SHOTS naming a folder, every session's screenshot is kept there as a PPM file.
void keepShot(const Screenshot& shot, const std::string& title)
{
    const char* dir = std::getenv("APP_WINDOW_SHOTS");
    if (!dir || shot.rgb.empty()) return;
    static int n = 0;
    std::string name = title;
    std::replace(name.begin(), name.end(), ' ', '_');
    std::ofstream out(fs::path(dir) / (std::to_string(++n) + "-" + name + ".ppm"), std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(shot.rgb.data()), std::streamsize(shot.rgb.size()));
}

struct Session {
    DidodRun run;
    Screenshot shot; // the first stable frame
    bool shown = false;
    // What the watch saw, for a failure's message: its looks, those with a connection to the
    // server, that found the window, that read a drawn frame, and the frames that differed from the
    // one before.
    int looks = 0, connected = 0, found = 0, drawn = 0, changed = 0;
    uint8_t corner[3] = {}; // the status bar's pixel in the last frame read
    std::string seen() const
    {
        return "watch: " + std::to_string(looks) + " looks, connected " + std::to_string(connected)
            + ", window found " + std::to_string(found) + ", drawn " + std::to_string(drawn) + ", changed "
            + std::to_string(changed) + ", last status bar pixel " + std::to_string(corner[0]) + ","
            + std::to_string(corner[1]) + "," + std::to_string(corner[2]) + "\n";
    }
};

// What a session does once its window shows a frame: the X tool, the window, the child's id.
// Returning true closes the window through WM_DELETE_WINDOW; false leaves the close to the action.
using Act = std::function<bool(XTool&, unsigned long, pid_t)>;

struct Start {
    std::vector<std::string> args;
    DidodEnv env;
};

Start startOf(const App& app, const Backend& backend, const std::string& userDir)
{
    Start s;
    s.args = {app.flag};
    s.args.insert(s.args.end(), backend.args.begin(), backend.args.end());
    s.env.dev = app.dev;
    s.env.userDir = userDir;
    s.env.extra = backend.env;
    s.env.unset = {"WAYLAND_DISPLAY"};
    return s;
}

Session runWindow(const Start& start, const std::string& title, const Act& act = {}, int timeoutSeconds = 90)
{
    Session session;
    XTool x;
    bool acted = false;
    Screenshot previous;
    auto watch = [&](pid_t pid, const std::string&) {
        if (acted) return;
        ++session.looks;
        if (!x.connect()) return;
        ++session.connected;
        const unsigned long window = x.find(title);
        if (!window) return;
        ++session.found;
        Screenshot shot;
        if (!x.screenshot(window, shot)) return;
        if (shot.width > 4 && shot.height > 4)
            for (int c = 0; c < 3; ++c) session.corner[c] = shot.at(4, shot.height - 4)[c];
        if (!framePresented(shot)) return;
        ++session.drawn;
        // Two equal reads in a row: the start-up frames are over.
        if (shot.rgb != previous.rgb || shot.width != previous.width) {
            ++session.changed;
            previous = shot;
            return;
        }
        acted = true;
        session.shown = true;
        session.shot = shot;
        keepShot(shot, title);
        if (!act || act(x, window, pid)) x.close(window);
    };
    session.run = runDidod(start.args, start.env, watch, timeoutSeconds);
    return session;
}

struct UserDir {
    TempDir dir;
    fs::path config() const { return fs::path(dir.path()) / "config"; }
};

// The default layout's leaves of an application (ratios of its dock layout) in a window of the
// screenshot's size, with their expected background; the dock space lies between the tool bar and
// the status bar.
struct Leaf {
    const char* panel;
    float x0, y0, x1, y1;
    int level;
};

std::vector<Leaf> defaultLeaves(const App& app, const Screenshot& shot)
{
    const float W = float(shot.width), top = 46, bottom = float(shot.height) - 28, H = bottom - top;
    const float left = 0.2f * W, right = W - 0.25f * 0.8f * W, console = bottom - 0.2f * H;
    if (std::string(app.name) == "Vadevodo") {
        const float split = bottom - 0.65f * H;
        return {{"Hierarchy", 0, top, left, bottom, kFrameBg}, {"Nodes", right, top, W, split, kFrameBg},
            {"Node Editor", right, split, W, bottom, kWindowBg},
            {"Console", left, console, right, bottom, kFrameBg},
            {"Viewport", left, top, right, console, kDockingEmptyBg}};
    }
    return {{"Nodes", 0, top, left, bottom, kFrameBg}, {"Node Editor", right, top, W, bottom, kWindowBg},
        {"Console", left, console, right, bottom, kFrameBg},
        {"Viewport", left, top, right, console, kDockingEmptyBg}};
}

// The dominant colour of each leaf's inner half, and the status bar row.
void expectDefaultLayout(const App& app, const Screenshot& shot)
{
    for (const Leaf& leaf : defaultLeaves(app, shot)) {
        SCOPED_TRACE(leaf.panel);
        const float w = leaf.x1 - leaf.x0, h = leaf.y1 - leaf.y0;
        EXPECT_EQ(dominant(shot, int(leaf.x0 + w / 4), int(leaf.y0 + h / 4), int(leaf.x1 - w / 4),
                      int(leaf.y1 - h / 4)),
            greyText(leaf.level));
    }
    const int row = shot.height - 14;
    EXPECT_EQ(dominant(shot, 0, row - 4, shot.width, row + 4), greyText(kMenuBarBg)) << "the status bar";
    int text = 0;
    for (int x = 0; x < shot.width; ++x)
        for (int y = row - 6; y < row + 6; ++y) text += shot.at(x, y)[0] > 120;
    EXPECT_GT(text, 20) << "the status text";
}

// The centre leaf's tabs; its left edge at leftShare of the width.
int centreTabs(const App& app, const Screenshot& shot, float leftShare = 0.2f)
{
    const Leaf viewport = defaultLeaves(app, shot).back();
    const int x0 = int(leftShare * float(shot.width)) + 1;
    return tabsAcross(shot, x0, int(viewport.x1) - 2, int(viewport.y0) + 2, int(viewport.y0) + 8);
}

// The share of pixels that differ by more than 2 in a channel.
double differingShare(const Screenshot& a, const Screenshot& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(a.rgb[i + k]) - int(b.rgb[i + k])) > 2) {
                ++differing;
                break;
            }
    return double(differing) / double(a.rgb.size() / 3);
}

TEST(AppWindows, FirstStartsShowTheDefaultLayoutWriteThePreferencesAndAgreeAcrossBackEnds)
{
    for (const App& app : kApps) {
        std::map<std::string, Screenshot> shots;
        for (const Backend& backend : kBackends) {
            SCOPED_TRACE(std::string(app.name) + " on " + backend.name);
            UserDir user;
            const Session s = runWindow(startOf(app, backend, user.dir.path()), app.title);
            ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
            EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
            EXPECT_EQ(s.shot.width, 1024);
            EXPECT_EQ(s.shot.height, 720);
            // The log, banner first, goes to the console panel (whose order the harness tests
            // check), not to standard output.
            const std::string out = s.run.out;
            EXPECT_EQ(out.find("COMMAND-LINE"), std::string::npos) << out;
            EXPECT_EQ(out.find("falling back"), std::string::npos);
            // The workshop's check of two icons, each on its line (empty: it rendered).
            EXPECT_EQ(contains(out, "greenDot: \nskyDome:  \n"), std::string(app.name) == "Vadevodo") << out;
            // Nothing edited: no recovery file.
            EXPECT_EQ(s.run.both.find("Unsaved changes"), std::string::npos);
            EXPECT_FALSE(fs::exists(user.config() / "recovery"));
            const std::string prefs = section(readFile(user.config() / app.ini), app.title);
            if (std::string(app.name) == "Vadevodo") {
                EXPECT_EQ(prefs,
                    "[WindowData][Didod Vadevodo]\nhavePrefs=1\nmaximized=1\nwindowPos=200 "
                    "200\nwindowSize=1024 720\n"
                    "fontScaleMain=1.000000\nconsoleOpen=1\nnodeListOpen=1\nhierarchyOpen=1\nnodeEditorOpen="
                    "1\n"
                    "viewportOpen=1\ndemoOpen=0\n");
            } else {
                const std::vector<std::string> expected {"consoleOpen=1", "nodeListOpen=1",
                    "nodeEditorOpen=1", "histogramOpen=1", "viewportOpen=1", "demoOpen=0"};
                EXPECT_EQ(panelKeys(prefs), expected) << prefs;
            }
            expectDefaultLayout(app, s.shot);
            if (std::string(app.name) == "Vadevodo") {
                EXPECT_GT(brightPixels(s.shot, 830, 85, 1015, 260), 200) << "the node list's rows";
            }
            EXPECT_EQ(centreTabs(app, s.shot), std::string(app.name) == "Vadevodo" ? 0 : 2);
            shots[backend.name] = s.shot;
        }
        SCOPED_TRACE(app.name);
        EXPECT_LE(differingShare(shots["OpenGL"], shots["Vulkan"]), 1.0 / 200);
    }
}

// The preferences file of the first start with the panels' lines changed and the dock layout's
// first split moved from 0.2 to 0.3 of the width, so that the layout seen is the file's.
std::string editedPrefs(std::string text)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string> {"histogramOpen=1", "histogramOpen=0"},
             {"demoOpen=0", "demoOpen=1"}}) {
        const size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    const size_t ratio = text.find("Ratio=0.2");
    if (ratio != std::string::npos) text.replace(ratio, 9, "Ratio=0.3");
    return text;
}

TEST(AppWindows, AStartWithAFileThatClosesTheHistogramAndOpensTheDemoKeepsBoth)
{
    for (const App& app : kApps)
        for (const Backend& backend : kBackends) {
            SCOPED_TRACE(std::string(app.name) + " on " + backend.name);
            const bool histogram = std::string(app.name) != "Vadevodo";
            UserDir user;
            const Start start = startOf(app, backend, user.dir.path());
            const Session first = runWindow(start, app.title);
            ASSERT_TRUE(first.shown) << first.seen() << first.run.both;
            const fs::path ini = user.config() / app.ini;
            const std::string edited = editedPrefs(readFile(ini));
            ASSERT_NE(edited.find("Ratio=0.3"), std::string::npos) << edited;
            std::ofstream(ini, std::ios::binary | std::ios::trunc) << edited;
            const Session s = runWindow(start, app.title);
            ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
            EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
            // The file's layout: the left leaf reaches past a fifth of the width.
            const Screenshot& shot = s.shot;
            EXPECT_EQ(dominant(shot, int(0.22f * shot.width), 200, int(0.28f * shot.width), 400),
                greyText(kFrameBg));
            // No histogram tab beside the viewport.
            EXPECT_LT(centreTabs(app, shot, 0.3f), 2);
            // The demo window over the viewport's right part.
            EXPECT_NE(dominant(shot, 660, 300, 800, 500), greyText(kDockingEmptyBg));
            const std::string prefs = section(readFile(ini), app.title);
            EXPECT_NE(prefs.find("demoOpen=1\n"), std::string::npos) << prefs;
            if (histogram) {
                EXPECT_NE(prefs.find("histogramOpen=0\n"), std::string::npos) << prefs;
            }
            EXPECT_NE(readFile(ini).find("Ratio=0.3"), std::string::npos);
        }
}

TEST(AppWindows, TheCommandLineChoosesTheBackEndAndTheEmNeedsDeveloperMode)
{
    const std::string fallback = " (falling back to OpenGL backend)";
    {
        SCOPED_TRACE("-ws -gl without a display");
        Start start = startOf(kApps[0], kBackends[0], "");
        start.env.unset.push_back("DISPLAY");
        const DidodRun run = runDidod(start.args, start.env);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_NE(run.err.find("Glfw Error"), std::string::npos) << run.both;
        EXPECT_EQ(run.both.find(fallback), std::string::npos) << run.both;
    }
    {
        SCOPED_TRACE("-ws without a display");
        Start start = startOf(kApps[0], kBackends[1], "");
        start.env.unset.push_back("DISPLAY");
        const DidodRun run = runDidod(start.args, start.env);
        EXPECT_EQ(run.status, 1) << run.both;
        const size_t line = run.out.find(fallback + "\n");
        EXPECT_NE(line, std::string::npos) << run.both;
        EXPECT_NE(run.err.find("Glfw Error"), std::string::npos) << run.both;
        EXPECT_LT(run.both.find(fallback), run.both.find("Glfw Error")) << run.both;
    }
    {
        SCOPED_TRACE("-ws with Vulkan driver files naming nothing");
        UserDir user;
        Start start = startOf(kApps[0], kBackends[1], user.dir.path());
        const std::string nothing = user.dir.file("no-such-driver.json");
        start.env.extra
            = {"VK_DRIVER_FILES=" + nothing, "VK_ICD_FILENAMES=" + nothing, "LIBGL_ALWAYS_SOFTWARE=1"};
        const Session s = runWindow(start, kApps[0].title);
        EXPECT_TRUE(s.shown) << s.seen() << s.run.both;
        EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
        EXPECT_NE(s.run.out.find(fallback + "\n"), std::string::npos) << s.seen() << s.run.both;
    }
    {
        SCOPED_TRACE("-em outside developer mode");
        Start start = startOf(kApps[2], kBackends[1], "");
        start.env.dev = false;
        const DidodRun run = runDidod(start.args, start.env);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.both.find("Unknown argument: -em"), std::string::npos) << run.both;
    }
    {
        SCOPED_TRACE("-em in developer mode");
        UserDir user;
        const Session s = runWindow(startOf(kApps[2], kBackends[1], user.dir.path()), kApps[2].title);
        EXPECT_TRUE(s.shown) << s.seen() << s.run.both;
        EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
    }
}

TEST(AppWindows, ABadStartUpOpensWithTheReasonOrTheDefaults)
{
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        {
            SCOPED_TRACE("the preview directory taken by a regular file");
            UserDir user;
            user.dir.write("preview", "not a directory\n");
            const Session s = runWindow(startOf(kApps[0], backend, user.dir.path()), kApps[0].title);
            ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
            EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
            // The empty scene: no rows in the node list (the reason goes to the console, whose
            // text this test does not read).
            EXPECT_EQ(brightPixels(s.shot, 830, 85, 1015, 260), 0);
        }
        for (const App& app : kApps) {
            SCOPED_TRACE(std::string(app.name) + ": a preferences file of random bytes");
            UserDir user;
            std::mt19937 random(88);
            std::string bytes(4096, '\0');
            for (char& c : bytes) c = char(random() & 255);
            fs::create_directories(user.config());
            std::ofstream(user.config() / app.ini, std::ios::binary) << bytes;
            const Session s = runWindow(startOf(app, backend, user.dir.path()), app.title);
            ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
            EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
            EXPECT_EQ(s.shot.width, 1024);
            EXPECT_EQ(s.shot.height, 720);
            expectDefaultLayout(app, s.shot);
        }
    }
}

// Renames the camera in the Vadevodo's node list (its row in the default layout): a click on the
// row, Ctrl+R, a name typed, Enter.
void renameCamera(XTool& x, unsigned long window)
{
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    x.pointerMove(window, 930, 193);
    pause();
    x.button(1, true);
    pause();
    x.button(1, false);
    pause();
    x.key("Control_L", true);
    x.key("r", true);
    pause();
    x.key("r", false);
    x.key("Control_L", false);
    pause();
    for (const char* k : {"E", "d", "i", "t", "e", "d"}) {
        const bool upper = k[0] == 'E';
        if (upper) x.key("Shift_L", true);
        x.key(upper ? "e" : k, true);
        x.key(upper ? "e" : k, false);
        if (upper) x.key("Shift_L", false);
        pause();
    }
    x.key("Return", true);
    x.key("Return", false);
    pause();
    pause();
}

// The recovery file named in the output ("Unsaved changes were written to <path>").
std::string recoveryPath(const std::string& out)
{
    const std::string mark = "Unsaved changes were written to ";
    const size_t at = out.find(mark);
    if (at == std::string::npos) return {};
    const size_t end = out.find('\n', at);
    return out.substr(at + mark.size(), end - at - mark.size());
}

// The recovery file loads back with the renamed camera.
void expectRecovery(const UserDir& user, const std::string& out)
{
    const std::string path = recoveryPath(out);
    ASSERT_FALSE(path.empty()) << out;
    EXPECT_EQ(fs::path(path).parent_path(), user.config() / "recovery");
    EXPECT_EQ(fs::path(path).filename().string().rfind("workshop-", 0), 0u) << path;
    EXPECT_EQ(fs::path(path).extension(), ".qsa");
    // The rename sets the node's display name, its input "name".
    const DidodRun queried = runDidod({"-i:" + path, "-qa:camera.name"});
    EXPECT_EQ(queried.status, 0) << queried.both;
    EXPECT_NE(queried.out.find("Edited"), std::string::npos) << queried.both;
}

TEST(AppWindows, AnEditThenACloseWritesTheRecoveryFile)
{
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        {
            UserDir user;
            const Session s = runWindow(startOf(kApps[0], backend, user.dir.path()), kApps[0].title,
                [](XTool& x, unsigned long w, pid_t) {
                    renameCamera(x, w);
                    return true;
                });
            ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
            EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
            expectRecovery(user, s.run.out);
        }
        {
            SCOPED_TRACE("the recovery folder taken by a regular file");
            UserDir user;
            fs::create_directories(user.config());
            std::ofstream(user.config() / "recovery") << "taken\n";
            const Session s = runWindow(startOf(kApps[0], backend, user.dir.path()), kApps[0].title,
                [](XTool& x, unsigned long w, pid_t) {
                    renameCamera(x, w);
                    return true;
                });
            ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
            EXPECT_EQ(s.run.status, 1) << "edits lost: no success" << s.seen() << s.run.both;
            EXPECT_NE(s.run.err.find("Failed to write unsaved changes to "), std::string::npos)
                << s.seen() << s.run.both;
        }
    }
}

TEST(AppWindows, AFirstCtrlCClosesTheWindowAsTheCloseBoxDoes)
{
    const Act ctrlC = [](XTool&, unsigned long, pid_t pid) {
        ::kill(pid, SIGINT);
        return false;
    };
    for (const Backend& backend : kBackends)
        for (const App& app : kApps) {
            SCOPED_TRACE(std::string(app.name) + " on " + backend.name);
            UserDir user;
            const Session s = runWindow(startOf(app, backend, user.dir.path()), app.title, ctrlC, 30);
            ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
            EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
            EXPECT_NE(section(readFile(user.config() / app.ini), app.title).find("demoOpen=0\n"),
                std::string::npos);
        }
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(std::string("an edit, then Ctrl-C, on ") + backend.name);
        UserDir user;
        const Session s = runWindow(
            startOf(kApps[0], backend, user.dir.path()), kApps[0].title,
            [](XTool& x, unsigned long w, pid_t pid) {
                renameCamera(x, w);
                ::kill(pid, SIGINT);
                return false;
            },
            30);
        ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
        EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
        expectRecovery(user, s.run.out);
    }
}

// SIGTERM and SIGHUP close as a first Ctrl-C does; a second signal soon after the first, however
// it falls against the close and the write of the edits, waits for that write; a write that fails
// ends the run with 1.
TEST(AppWindows, TermHupAndASecondSignalKeepTheEditsAsCtrlCDoes)
{
    const struct {
        const char* what;
        std::vector<int> signals;
        int gapMs;
        bool recoveryTaken; // a regular file where the recovery folder goes
    } cases[] = {
        {"SIGTERM", {SIGTERM}, 0, false},
        {"SIGHUP", {SIGHUP}, 0, false},
        {"a second SIGINT 20 ms after the first", {SIGINT, SIGINT}, 20, false},
        {"SIGINT and SIGTERM at once", {SIGINT, SIGTERM}, 0, false},
        {"SIGTERM with the recovery folder taken", {SIGTERM}, 0, true},
    };
    const Backend& backend = kBackends[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserDir user;
        if (c.recoveryTaken) {
            fs::create_directories(user.config());
            std::ofstream(user.config() / "recovery") << "taken\n";
        }
        const Session s = runWindow(
            startOf(kApps[0], backend, user.dir.path()), kApps[0].title,
            [&](XTool& x, unsigned long w, pid_t pid) {
                renameCamera(x, w);
                for (size_t i = 0; i < c.signals.size(); ++i) {
                    if (i > 0 && c.gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
                    ::kill(pid, c.signals[i]);
                }
                return false;
            },
            30);
        ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
        EXPECT_EQ(s.run.status, c.recoveryTaken ? 1 : 0) << s.seen() << s.run.both;
        EXPECT_NE(section(readFile(user.config() / kApps[0].ini), kApps[0].title).find("demoOpen=0\n"),
            std::string::npos)
            << "the preferences saved as at the close box";
        if (c.recoveryTaken)
            EXPECT_NE(s.run.err.find("Failed to write unsaved changes to "), std::string::npos) << s.run.both;
        else
            expectRecovery(user, s.run.out);
    }
}

// A preferences file that is a FIFO (no writer) or a link to /dev/zero: the start neither waits
// nor reads without end; the defaults are used and the reason is logged.
TEST(AppWindows, APreferencesFifoOrDeviceLinkDoesNotHoldUpTheStart)
{
    const Backend& backend = kBackends[0];
    const App& app = kApps[0];
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        UserDir user;
        fs::create_directories(user.config());
        const fs::path prefs = user.config() / app.ini;
        if (fifo)
            ASSERT_EQ(::mkfifo(prefs.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", prefs);
        const Session s = runWindow(startOf(app, backend, user.dir.path()), app.title, {}, 60);
        ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
        EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
        expectDefaultLayout(app, s.shot);
        EXPECT_EQ(fs::is_fifo(prefs), fifo) << "the entry is left as it was";
        EXPECT_EQ(fs::is_symlink(prefs), !fifo);
    }
}

// The camera's EV field in the Vadevodo's node editor (the camera selected) and the toolbar's
// Undo button, in the default layout.
constexpr int kEvX = 957, kEvY = 318, kUndoX = 439, kUndoY = 17;

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// A left click at the point of the window, with Ctrl held when asked; each step held over a frame.
void clickAt(XTool& x, unsigned long window, int px, int py, bool ctrl = false)
{
    x.pointerMove(window, px, py);
    pause();
    if (ctrl) x.key("Control_L", true);
    x.button(1, true);
    pause();
    x.button(1, false);
    if (ctrl) x.key("Control_L", false);
    pause();
}

// Selects the camera, then types each value into its EV field: Ctrl+click, the digits, Enter. The
// keys are held over a frame, as a hand holds them.
void typeCameraEvs(XTool& x, unsigned long window, const std::vector<std::string>& values)
{
    auto press = [&](const char* key) {
        x.key(key, true);
        pause();
        x.key(key, false);
        pause();
    };
    clickAt(x, window, 930, 193);
    for (const std::string& value : values) {
        clickAt(x, window, kEvX, kEvY, true);
        for (char c : value) press(std::string(1, c).c_str());
        press("Return");
    }
}

// Two typed EVs, the toolbar's Undo, SIGTERM: the recovery file holds the first EV and renders.
TEST(AppWindows, ATypedNumberIsUndoneByTheToolbarAndTheRecoveryFileRenders)
{
    UserDir user;
    const Session s = runWindow(
        startOf(kApps[0], kBackends[0], user.dir.path()), kApps[0].title,
        [](XTool& x, unsigned long w, pid_t pid) {
            typeCameraEvs(x, w, {"9", "11"});
            clickAt(x, w, kUndoX, kUndoY);
            pause();
            ::kill(pid, SIGTERM);
            return false;
        },
        60);
    ASSERT_TRUE(s.shown) << s.seen() << s.run.both;
    EXPECT_EQ(s.run.status, 0) << s.seen() << s.run.both;
    const std::string path = recoveryPath(s.run.out);
    ASSERT_FALSE(path.empty()) << s.run.both;

    // "11" typed is one step: one Undo goes back to 9, not to 1 or 11.
    const DidodRun queried = runDidod({"-i:" + path, "-qa:camera.ev"});
    EXPECT_EQ(queried.status, 0) << queried.both;
    EXPECT_EQ(lastLine(queried.out), "9f") << queried.both;

    // The preview scene's sky and checker pictures are found from the recovery folder.
    TempDir out;
    const std::string picture = out.file("r.png");
    const DidodRun render
        = runDidod({"-i:" + path, "-o:" + picture, "-res:48x32", "-pf:with beauty:\n  .timeLimit = 0.05;\n"});
    EXPECT_EQ(render.status, 0) << render.both;
    EXPECT_EQ(render.both.find("Path not found"), std::string::npos) << render.both;
    const std::string png = fileBytes(picture);
    ASSERT_GE(png.size(), 24u) << render.both;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16)
            | (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 48u);
    EXPECT_EQ(be32(20), 32u);
}

} // namespace
