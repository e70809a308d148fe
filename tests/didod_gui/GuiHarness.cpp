#include "tests/didod_gui/GuiHarness.h"

#include <GLFW/glfw3.h>

#include "didod_gui/theme/Fonts.h"

namespace guitest {

GuiHarness::GuiHarness(bool appFonts)
{
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = step;
    io.BackendPlatformName = "didod_gui headless harness";
    const int keys[][2] = {
        {ImGuiKey_Tab, GLFW_KEY_TAB},
        {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
        {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
        {ImGuiKey_UpArrow, GLFW_KEY_UP},
        {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
        {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
        {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN},
        {ImGuiKey_Home, GLFW_KEY_HOME},
        {ImGuiKey_End, GLFW_KEY_END},
        {ImGuiKey_Insert, GLFW_KEY_INSERT},
        {ImGuiKey_Delete, GLFW_KEY_DELETE},
        {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
        {ImGuiKey_Space, GLFW_KEY_SPACE},
        {ImGuiKey_Enter, GLFW_KEY_ENTER},
        {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
        {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
        {ImGuiKey_A, GLFW_KEY_A},
        {ImGuiKey_C, GLFW_KEY_C},
        {ImGuiKey_V, GLFW_KEY_V},
        {ImGuiKey_X, GLFW_KEY_X},
        {ImGuiKey_Y, GLFW_KEY_Y},
        {ImGuiKey_Z, GLFW_KEY_Z},
    };
    for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
    if (appFonts) {
        hv::didod_gui::setupStyleAndFonts();
    } else {
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
    }
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

GuiHarness::~GuiHarness() { ImGui::DestroyContext(m_context); }

void GuiHarness::frame(const std::function<void()>& body)
{
    ImGui::SetCurrentContext(m_context);
    ImGui::GetIO().DeltaTime = step;
    ImGui::NewFrame();
    if (body) body();
    ImGui::Render();
}

void GuiHarness::frames(int count, const std::function<void()>& body)
{
    for (int i = 0; i < count; ++i) frame(body);
}

void GuiHarness::mouseMove(ImVec2 position) { ImGui::GetIO().MousePos = position; }
void GuiHarness::mouseDown(int button) { ImGui::GetIO().MouseDown[button] = true; }
void GuiHarness::mouseUp(int button) { ImGui::GetIO().MouseDown[button] = false; }

void GuiHarness::click(ImVec2 position, const std::function<void()>& body, int button)
{
    mouseMove(position);
    mouseDown(button);
    frame(body);
    mouseUp(button);
    frame(body);
}

namespace {
void updateModifiers(ImGuiIO& io)
{
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}
} // namespace

void GuiHarness::keyDown(int glfwKey)
{
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[glfwKey] = true;
    updateModifiers(io);
}

void GuiHarness::keyUp(int glfwKey)
{
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[glfwKey] = false;
    updateModifiers(io);
}

void GuiHarness::text(const char* utf8) { ImGui::GetIO().AddInputCharactersUTF8(utf8); }

ImRect GuiHarness::windowRect(const char* name) const
{
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window ? window->Rect() : ImRect();
}

ImGuiID GuiHarness::hoveredId() const { return m_context->HoveredIdPreviousFrame; }
ImGuiID GuiHarness::activeId() const { return m_context->ActiveId; }
ImDrawData* GuiHarness::drawData() const { return ImGui::GetDrawData(); }

StackSizes GuiHarness::stacks()
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return {g.ColorStack.Size, g.StyleVarStack.Size, g.FontStack.Size, g.DisabledStackSize,
        g.CurrentWindow ? g.CurrentWindow->IDStack.Size : 0};
}

ImRect vertexBounds(const ImDrawList* list, int first, ImU32 col)
{
    ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    for (int i = first; i < list->VtxBuffer.Size; ++i)
        if (list->VtxBuffer[i].col == col) r.Add(list->VtxBuffer[i].pos);
    return r;
}

ImU32 firstVertexColor(const ImDrawList* list, int first, ImU32 skip)
{
    for (int i = first; i < list->VtxBuffer.Size; ++i)
        if (list->VtxBuffer[i].col != skip) return list->VtxBuffer[i].col;
    return 0;
}

} // namespace guitest
