#include "didod_gui/texture/IconTextures.h"

#include <map>
#include <string>

#include <imgui.h>

#include "didod_gui/loop/Backend.h"
#include "didod_gui/theme/UiScale.h"
#include "hv_core/icons/Icons.h"

namespace hv::didod_gui {

namespace {

// By size, then by name (matched by the whole name, never by its hash alone).
std::map<int, std::map<std::string, Texture*>>& cache()
{
    static std::map<int, std::map<std::string, Texture*>> c;
    return c;
}

long g_rasterisations = 0;

bool cached(const std::string& key, int size, const hv::String& svg, Texture*& out)
{
    out = nullptr;
    auto& table = cache()[size];
    if (auto it = table.find(key); it != table.end()) {
        out = it->second;
        return true;
    }
    if (!svgToTexture(svg, size, out)) return false;
    table[key] = out;
    setTextureRelease(&flushIconTextures);
    return true;
}

void image(const Texture* t, bool sameLine)
{
    ImGui::Image(t->imguiId(), ImVec2(static_cast<float>(t->width), static_cast<float>(t->height)));
    if (sameLine) ImGui::SameLine(0, -1);
}

} // namespace

bool usingVulkan() { return vulkanActive; }
bool usingOpenGl() { return openGlActive; }

bool svgToTexture(const hv::String& svg, int size, Texture*& out)
{
    out = nullptr;
    if (svg.isEmpty() || size < 10 || (!vulkanActive && !openGlActive)) return false;
    ++g_rasterisations;
    hv::didod_sdk::Svg picture;
    // Straight R, G, B, A bytes on a transparent background.
    if (!picture.render(size, size, svg, 0, true) || !picture.ok() || picture.xres() != size
        || picture.yres() != size)
        return false;
    const hv::BufRef pixels = picture.buf();
    auto* t = new Texture;
    if (!t->loadPixels(static_cast<const uint8_t*>(pixels.at(0)), size, size, 4)) {
        delete t;
        return false;
    }
    out = t;
    return true;
}

bool nodeIconTexture(const hv::didod_sdk::Node& node, int size, Texture*& out)
{
    out = nullptr;
    const hv::String type = node.type();
    const std::string key = type.isEmpty() ? std::string("missing") : std::string(type.c_str());
    auto& table = cache()[size];
    if (auto it = table.find(key); it != table.end()) {
        out = it->second;
        return true;
    }
    return cached(key, size, node.svgIcon(false), out);
}

bool namedIconTexture(const hv::String& name, int size, Texture*& out)
{
    out = nullptr;
    auto& table = cache()[size];
    if (auto it = table.find(name.c_str()); it != table.end()) {
        out = it->second;
        return true;
    }
    return cached(name.c_str(), size, hv::icons::svgIcon(name), out);
}

bool textureButton(const hv::String& id, const Texture* texture)
{
    if (!texture) return false;
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(1, 1, 1, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1, 1, 1, 0.1f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1, 1, 1, 0.2f));
    const float s = uiScale();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6 * s, 6 * s));
    // ImGui 1.86 takes the button's identifier from the texture: the id is pushed around it.
    ImGui::PushID(id.c_str());
    const bool pressed = ImGui::ImageButton(texture->imguiId(),
        ImVec2(static_cast<float>(texture->width), static_cast<float>(texture->height)), ImVec2(0, 0),
        ImVec2(1, 1), -1, ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1));
    ImGui::PopID();
    ImGui::SameLine(0, -1);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    return pressed;
}

bool nodeIcon(const hv::didod_sdk::Node& node, int size, bool sameLine)
{
    Texture* t = nullptr;
    if (!nodeIconTexture(node, size, t)) return false;
    image(t, sameLine);
    return true;
}

bool namedIcon(const hv::String& name, int size, bool sameLine)
{
    Texture* t = nullptr;
    if (!namedIconTexture(name, size, t)) return false;
    image(t, sameLine);
    return true;
}

bool nodeIconButton(const hv::String& id, const hv::didod_sdk::Node& node, int size)
{
    Texture* t = nullptr;
    return nodeIconTexture(node, size, t) && textureButton(id, t);
}

bool namedIconButton(const hv::String& id, const hv::String& name, int size)
{
    Texture* t = nullptr;
    return namedIconTexture(name, size, t) && textureButton(id, t);
}

void flushIconTextures()
{
    for (auto& [size, table] : cache())
        for (auto& [name, texture] : table) delete texture;
    cache().clear();
}

void rebuildIconTextures() { flushIconTextures(); }

long iconRasterisations() { return g_rasterisations; }

long cachedIconTextures()
{
    long n = 0;
    for (const auto& [size, table] : cache()) n += static_cast<long>(table.size());
    return n;
}

} // namespace hv::didod_gui
