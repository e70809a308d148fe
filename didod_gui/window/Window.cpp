#include "didod_gui/window/Window.h"

#include <cstdio>
#include <fstream>

#include <GLFW/glfw3.h>

#include "didod_gui/app/GuiFiles.h"
#include "didod_gui/app/SessionReport.h"
#include "didod_gui/theme/Fonts.h"
#include "didod_gui/theme/UiScale.h"
#include "didod_gui/window/PanelEdits.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui {

namespace {

Window* windowOf(GLFWwindow* w) { return static_cast<Window*>(glfwGetWindowUserPointer(w)); }

void* readOpen(ImGuiContext*, ImGuiSettingsHandler* handler, const char*) { return handler->UserData; }

void readLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line)
{
    static_cast<Window*>(entry)->readWindowDataLine(line);
}

void writeAll(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* buffer)
{
    static_cast<Window*>(handler->UserData)->writeWindowData(buffer);
}

bool meets(const WindowRect& a, const WindowRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

WindowRect restorableRect(WindowRect rect, const std::vector<WindowRect>& workAreas)
{
    if (rect.width < minWindowWidth) rect.width = minWindowWidth;
    if (rect.height < minWindowHeight) rect.height = minWindowHeight;
    bool visible = false;
    for (const WindowRect& area : workAreas) visible |= meets(rect, area);
    if (!visible) {
        rect.x = 200;
        rect.y = 200;
    }
    return rect;
}

Window::Window(const hv::Args* args) : args(args)
{
    prefsHandler.TypeName = "WindowData";
    prefsHandler.TypeHash = ImHashStr("WindowData");
    prefsHandler.ReadOpenFn = &readOpen;
    prefsHandler.ReadLineFn = &readLine;
    prefsHandler.WriteAllFn = &writeAll;
    prefsHandler.UserData = this;
    haveConfigDir = hv::fs::getDidodConfigDir(configDir, true);
}

void Window::installCallbacks(GLFWwindow* window, void (*frame)(GLFWwindow*))
{
    glfwWindow = window;
    frameFn = frame;
    if (window) {
        glfwSetWindowUserPointer(window, this);
        glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int flag) {
            if (Window* self = windowOf(w)) self->handleIconify(flag == GLFW_TRUE);
        });
        glfwSetWindowMaximizeCallback(window, [](GLFWwindow* w, int flag) {
            if (Window* self = windowOf(w)) self->handleMaximize(flag == GLFW_TRUE);
        });
        glfwSetWindowPosCallback(window, [](GLFWwindow* w, int x, int y) {
            if (Window* self = windowOf(w)) self->handleWindowPos(x, y);
        });
        glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int width, int height) {
            if (Window* self = windowOf(w)) self->handleWindowSize(width, height);
        });
        glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int width, int height) {
            if (Window* self = windowOf(w)) self->handleFramebufferSize(width, height);
        });
        glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float x, float y) {
            if (Window* self = windowOf(w)) self->handleContentScale(x, y);
        });
        glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
            if (Window* self = windowOf(w)) self->handleDrop(count, paths);
        });
    }
    ImGui::GetCurrentContext()->SettingsHandlers.push_back(dock.handler);
    ImGui::GetCurrentContext()->SettingsHandlers.push_back(prefsHandler);
}

void Window::applyPrefs()
{
    setupStyleAndFonts();
    ImGui::GetIO().IniFilename = nullptr;
    hv::String path;
    if (prefsPath(path, false)) {
        dock.sourceFile = path.c_str();
        // Read here and handed over NUL-terminated: ImGui 1.86 measures an empty file's text with
        // strlen past its unterminated buffer.
        std::string text;
        if (readGuiFile(path, maxPrefsFileBytes, text) == GuiFileRead::Read && !text.empty())
            ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
    }
    ImGui::GetCurrentContext()->SettingsLoaded = true;
    if (!glfwWindow) return;
    glfwSetWindowTitle(glfwWindow, title().c_str());
    std::vector<WindowRect> areas;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        WindowRect area;
        glfwGetMonitorWorkarea(monitors[i], &area.x, &area.y, &area.width, &area.height);
        areas.push_back(area);
    }
    const WindowRect rect = restorableRect({windowPos[0], windowPos[1], windowSize[0], windowSize[1]}, areas);
    glfwSetWindowPos(glfwWindow, rect.x, rect.y);
    glfwSetWindowSize(glfwWindow, rect.width, rect.height);
    if (maximized) glfwMaximizeWindow(glfwWindow);
}

void Window::start()
{
    if (ImGui::GetCurrentContext()) setFontScaleMain(fontScaleMain);
    onStart();
    startMark = markSceneContent(ctx.engine.scene());
}

bool Window::prefsPath(hv::String& out, bool mustExist)
{
    if (!haveConfigDir) return false;
    out = hv::Path::join(configDir, prefsFileName());
    return mustExist ? hv::Path::isFile(out, true) : true;
}

bool Window::savePrefs()
{
    hv::String path;
    if (!prefsPath(path, false)) return false;
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    hv::fs::AtomicSave save(path);
    bool written = save.ok();
    written = written && writePrefsText(save.path(), text, size) && save.commit();
    if (!written)
        hv::logWarning("The preferences could not be saved to %s; the file is left as it was.", path.c_str());
    return written;
}

bool Window::writeWholeFile(const hv::String& path, const char* text, size_t size)
{
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(text, static_cast<std::streamsize>(size));
    out.close();
    return out.good();
}

int Window::drawUi()
{
    const float s = uiScale();
    const ImGuiViewport* vp = ImGui::GetMainViewport();

    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 8 * s));
    if (ImGui::BeginMainMenuBar()) {
        toolbarHeight = ImGui::GetCurrentWindow()->MenuBarHeight() + 10 * s;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10 * s, 6 * s));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * s, 8 * s));
        ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.5f * s);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.5f * s);
        ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 2.5f * s);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 2.5f * s);
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 1, 1, 0.075f));
        drawMenus();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(6);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * s, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6 * s, 7 * s));
        if (ImGui::BeginTable("toolbarTable", 2, ImGuiTableFlags_SizingFixedFit, ImVec2(0, 0), 0.0f)) {
            ImGui::PushFont(smallFont());
            ImGui::TableSetupColumn("toolbarStretch", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("toolbarContent", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableNextColumn();
            ImGui::TableNextColumn();
            // The toolbar's items belong to the menu bar's navigation layer, as the menus do: a
            // table cell puts them on the main layer, where a click would focus the menu bar's
            // window on the main layer, and EndMainMenuBar hands the focus back to the window
            // below at once, taking the pressed button's activation with it.
            ImGui::GetCurrentWindow()->DC.NavLayerCurrent = ImGuiNavLayer_Menu;
            drawToolbar();
            ImGui::EndTable();
            ImGui::PopFont();
        }
        ImGui::EndMainMenuBar();
        ImGui::PopStyleVar(2);
    }
    ImGui::PopStyleVar(2);

    statusBarHeight = 28 * s;
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + vp->Size.y - statusBarHeight));
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, statusBarHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10 * s, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8 * s, 0));
    // ImGui 1.86 holds every top-level window to the style's minimum size (32 px), even one
    // without a title bar: the bar's own height holds instead.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyle().Colors[ImGuiCol_MenuBarBg]);
    const ImGuiWindowFlags statusFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize
        | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings
        | ImGuiWindowFlags_AlwaysUseWindowPadding;
    if (ImGui::Begin("STATUSBAR", nullptr, statusFlags)) {
        ImGui::SetCursorPosY(
            ImGui::GetCursorPosY() + (statusBarHeight - ImGui::CalcTextSize("dummy").y) * 0.5f);
        if (ImGui::BeginTable("STATUSBARTABLE", 1, ImGuiTableFlags_None)) {
            ImGui::TableNextColumn();
            drawStatusBar();
            ImGui::EndTable();
        }
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(6);

    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + toolbarHeight - statusBarHeight));
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, vp->Size.y - toolbarHeight + s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // It takes no mouse input: ImGui 1.86 puts windows made with NoBringToFrontOnFocus, as the
    // docked panels are, below every other window, this one included, which would else take
    // their hovering and clicks.
    const ImGuiWindowFlags dockFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize
        | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground
        | ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus
        | ImGuiWindowFlags_NoMouseInputs;
    ImGui::Begin("MainDockSpace", nullptr, dockFlags);
    ImGui::PopStyleVar(3);
    const ImRect content = ImGui::GetCurrentWindow()->InnerRect;
    const ImGuiID id = ImGui::GetID("MainDockSpace");
    ImGui::End();
    // The default layout, once: without preferences, or when they held no valid dock layout.
    if (layoutPending) {
        layoutPending = false;
        if (!havePrefs || !dock.loaded()) {
            dock.tree.removeNode(id);
            dock.tree.addNode(id,
                dock::DockNodeFlags_NoDockingOverCentralNode | dock::DockNodeFlags_PassthruCentralNode
                    | dock::DockNodeFlags_AutoHideTabBar);
            dock.tree.setNodeSize(id, vp->Size);
            buildDockLayout(id);
            dock.tree.finish(id);
        }
    }
    dock.arrange(content.Min, content.Max);
    ctx.dockSpace = &dock;

    const int result = drawFrame();
    endPanelFrame(ctx);
    return result;
}

hv::String Window::logStartupReport(bool closingSeparator)
{
    return logSessionReport(sessionGpuText(), args, configDir, closingSeparator);
}

void Window::handleIconify(bool flag)
{
    iconified = flag;
    onIconify(iconified);
}

void Window::handleMaximize(bool flag)
{
    maximized = flag ? 1 : 0;
    onMaximize(maximized != 0);
}

// A move or resize: the current value, the one remembered for the normal state (only while
// neither minimised nor maximised, and for positive values), and a redraw once frames run.
void Window::recordGeometry(int16_t current[2], int16_t remembered[2], int a, int b)
{
    current[0] = static_cast<int16_t>(a);
    current[1] = static_cast<int16_t>(b);
    if (!iconified && !maximized && a > 0 && b > 0) {
        remembered[0] = current[0];
        remembered[1] = current[1];
    }
    if (frameFn && firstFrameDrawn) frameFn(glfwWindow);
}

void Window::handleWindowPos(int x, int y)
{
    recordGeometry(windowPos, restoredPos, x, y);
    onWindowPos(x, y);
}

void Window::handleWindowSize(int width, int height)
{
    recordGeometry(windowSize, restoredSize, width, height);
    onWindowSize(width, height);
}

void Window::handleFramebufferSize(int width, int height) { onFramebufferSize(width, height); }
void Window::handleContentScale(float x, float y) { onContentScale(x, y); }

void Window::handleDrop(int count, const char** paths)
{
    hv::StringVector list;
    for (int i = 0; i < count; ++i) list.push_back(hv::String(paths[i]));
    onDrop(list);
}

void Window::readWindowDataLine(const char* line)
{
    int a = 0, b = 0;
    float f = 0;
    if (std::sscanf(line, "havePrefs=%i", &a) == 1) {
        havePrefs = true;
    } else if (std::sscanf(line, "maximized=%i", &a) == 1) {
        maximized = a != 0 ? 1 : 0;
    } else if (std::sscanf(line, "windowPos=%i %i", &a, &b) == 2) {
        windowPos[0] = static_cast<int16_t>(a);
        windowPos[1] = static_cast<int16_t>(b);
    } else if (std::sscanf(line, "windowSize=%i %i", &a, &b) == 2) {
        windowSize[0] = static_cast<int16_t>(a);
        windowSize[1] = static_cast<int16_t>(b);
    } else if (std::sscanf(line, "fontScaleMain=%f", &f) == 1) {
        fontScaleMain = f > 0.1f && f < 10.0f ? f : 1.0f;
    } else {
        readPrefsLine(line);
    }
}

void Window::writeWindowData(ImGuiTextBuffer* buffer)
{
    buffer->appendf("[WindowData][%s]\n", title().c_str());
    buffer->appendf("havePrefs=1\n");
    buffer->appendf("maximized=%i\n", maximized);
    buffer->appendf("windowPos=%d %d\n", restoredPos[0], restoredPos[1]);
    buffer->appendf("windowSize=%d %d\n", restoredSize[0], restoredSize[1]);
    buffer->appendf("fontScaleMain=%f\n", ImGui::GetCurrentContext() ? hv::didod_gui::fontScaleMain() : 1.0f);
    writePrefs(buffer);
}

} // namespace hv::didod_gui
