#pragma once
// A headless ImGui frame harness: a context with the application fonts (atlas built on the CPU),
// a 1280 x 800 display, fixed 1/60 s steps, scripted mouse, keys (GLFW codes, mapped as the
// GLFW back end of ImGui 1.86 maps them) and text, and read-back of windows, IDs and draw lists.
// No window system and no GPU.
#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

namespace guitest {

struct StackSizes {
    int colors = 0;
    int styleVars = 0;
    int fonts = 0;
    int disabled = 0;
    int ids = 0;
    bool operator==(const StackSizes& o) const = default;
};

class GuiHarness {
public:
    static constexpr float width = 1280.0f;
    static constexpr float height = 800.0f;
    static constexpr float step = 1.0f / 60.0f;

    // With appFonts the application style and fonts are set up, else ImGui's default font.
    explicit GuiHarness(bool appFonts = true);
    ~GuiHarness();
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    // One frame: NewFrame, the body, Render; the clock advances by one step.
    void frame(const std::function<void()>& body = {});
    void frames(int count, const std::function<void()>& body = {});

    void mouseMove(ImVec2 position);
    void mouseDown(int button = 0);
    void mouseUp(int button = 0);
    // Moves there and presses in one frame, releases in the next; the body runs in both.
    void click(ImVec2 position, const std::function<void()>& body, int button = 0);
    void keyDown(int glfwKey);
    void keyUp(int glfwKey);
    void text(const char* utf8);

    // The window's rectangle after the last frame; empty for an unknown window.
    ImRect windowRect(const char* name) const;
    ImGuiID hoveredId() const;
    ImGuiID activeId() const;
    // The last frame's draw data.
    ImDrawData* drawData() const;
    ImGuiContext* context() const { return m_context; }

    // The current frame's stack sizes (call inside a body).
    static StackSizes stacks();

private:
    ImGuiContext* m_context = nullptr;
};

// The bounds of the draw list's vertices from index first on whose colour is col.
ImRect vertexBounds(const ImDrawList* list, int first, ImU32 col);
// The colour of the first vertex from index first whose colour differs from skip.
ImU32 firstVertexColor(const ImDrawList* list, int first, ImU32 skip);

} // namespace guitest
