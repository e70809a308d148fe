#pragma once
// The base of the applications: it owns the application context, the native window's state and
// preferences, and the frame around the panels (main menu bar with a right-aligned toolbar, the
// status bar, the main dock space). A main loop creates the native window, calls
// installCallbacks, applyPrefs and start, then drawUi every frame, and savePrefs at exit. The
// GLFW hooks are thin: each calls the matching handle... operation, which tests call directly.
#include <cstdint>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "didod_gui/app/AppCtx.h"
#include "didod_gui/dock/DockSpace.h"
#include "didod_gui/window/UnsavedChanges.h"
#include "hv_core/cli/Args.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

struct GLFWwindow;

namespace hv::didod_gui {

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The native window's smallest size, which the loops also ask of GLFW.
constexpr int minWindowWidth = 400;
constexpr int minWindowHeight = 300;

// The geometry a restored window opens with: sizes below the minimum become the minimum, and a
// rectangle that meets none of the monitors' work areas moves to (200, 200).
WindowRect restorableRect(WindowRect rect, const std::vector<WindowRect>& workAreas);

class Window {
public:
    explicit Window(const hv::Args* args);
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual hv::String title() = 0;
    virtual hv::String prefsFileName() = 0;
    virtual void readPrefsLine(const char* /*line*/) { }
    virtual void writePrefs(ImGuiTextBuffer* /*buffer*/) { }
    virtual void onIconify(bool /*iconified*/) { }
    virtual void onMaximize(bool /*maximized*/) { }
    virtual void onWindowPos(int /*x*/, int /*y*/) { }
    virtual void onWindowSize(int /*width*/, int /*height*/) { }
    virtual void onFramebufferSize(int /*width*/, int /*height*/) { }
    virtual void onContentScale(float /*x*/, float /*y*/) { }
    virtual void onDrop(hv::StringVector /*paths*/) { }
    virtual void onStart() { }
    virtual void drawMenus() { }
    virtual void drawToolbar() { }
    virtual void drawStatusBar() { }
    virtual void buildDockLayout(ImGuiID /*dockSpaceId*/) { }
    virtual int drawFrame() { return 1; }

    // Keeps the native window and the loop's frame function, installs the GLFW hooks and adds the
    // preferences handler to the current ImGui context.
    void installCallbacks(GLFWwindow* window, void (*frameFn)(GLFWwindow*));
    // Theme and fonts, ImGui's own ini file off, the preferences file read, the native window's
    // title and geometry set.
    void applyPrefs();
    // The GUI scale read from the preferences takes effect; then onStart, after which the scene's
    // content is marked (startMark: what start-up adds is no unsaved edit).
    void start();
    // Writes the preferences file whole or not at all; a failure is logged and keeps the old file.
    bool savePrefs();
    // The preferences file's path; false without a configuration directory, or, with mustExist,
    // when the file is not there.
    bool prefsPath(hv::String& out, bool mustExist);
    // The frame of one ImGui frame; returns drawFrame's result.
    int drawUi();
    // The session report (the EM's with the closing separator); returns its last line.
    hv::String logStartupReport(bool closingSeparator = false);

    // What the GLFW hooks do.
    void handleIconify(bool iconified);
    void handleMaximize(bool maximized);
    void handleWindowPos(int x, int y);
    void handleWindowSize(int width, int height);
    void handleFramebufferSize(int width, int height);
    void handleContentScale(float x, float y);
    void handleDrop(int count, const char** paths);

    // The preferences section's lines, as ImGui's settings handler reads and writes them.
    void readWindowDataLine(const char* line);
    void writeWindowData(ImGuiTextBuffer* buffer);

    float clearColor[4] = {0.01f, 0.01f, 0.01f, 1.0f};
    float toolbarHeight = 0;
    float statusBarHeight = 0;
    ImGuiSettingsHandler prefsHandler;
    AppCtx ctx;
    // The main dock space's layout (its section precedes the window's in the preferences).
    dock::DockSpace dock;
    const hv::Args* args;
    hv::String configDir;
    bool haveConfigDir = false;
    GLFWwindow* glfwWindow = nullptr;
    void (*frameFn)(GLFWwindow*) = nullptr;
    bool firstFrameDrawn = false;
    bool iconified = false;
    int maximized = 1;
    bool havePrefs = false;
    int16_t windowPos[2] = {200, 200};
    int16_t windowSize[2] = {1024, 720};
    float fontScaleMain = 1.0f;
    int16_t restoredPos[2] = {200, 200};
    int16_t restoredSize[2] = {1024, 720};
    // Writes the preferences text into the temporary file beside the target; tests replace it to
    // make the write fail.
    bool (*writePrefsText)(const hv::String& path, const char* text, size_t size) = &writeWholeFile;
    static bool writeWholeFile(const hv::String& path, const char* text, size_t size);
    // The default layout is built once per window, on the first frame without preferences.
    bool layoutPending = true;
    // The scene's content when start() finished; untaken before.
    SceneChangeMark startMark;

private:
    void recordGeometry(int16_t current[2], int16_t remembered[2], int a, int b);
};

} // namespace hv::didod_gui
