#include "didod_gui/texture/IconTextures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <imgui.h>

#include "didod_gui/loop/Backend.h"
#include "didod_gui/theme/UiScale.h"
#include "hv_core/base/Check.h"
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

// The SVG rasteriser's smallest picture.
constexpr int kSmallestRaster = 10;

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

std::vector<uint8_t> shrinkIconPixels(const uint8_t* pixels, int from, int to)
{
    HV_CHECK_GE(from, to);
    HV_CHECK_GT(to, 0);
    std::vector<uint8_t> out(static_cast<size_t>(to) * static_cast<size_t>(to) * 4);
    const double step = static_cast<double>(from) / to;
    for (int oy = 0; oy < to; ++oy)
        for (int ox = 0; ox < to; ++ox) {
            const double y0 = oy * step, y1 = y0 + step, x0 = ox * step, x1 = x0 + step;
            double colour[3] = {0, 0, 0}, alpha = 0;
            for (int sy = static_cast<int>(y0); sy < from && sy < y1; ++sy) {
                const double wy = std::min(y1, sy + 1.0) - std::max(y0, static_cast<double>(sy));
                for (int sx = static_cast<int>(x0); sx < from && sx < x1; ++sx) {
                    const double w = wy * (std::min(x1, sx + 1.0) - std::max(x0, static_cast<double>(sx)));
                    const uint8_t* p = pixels + (static_cast<size_t>(sy) * from + sx) * 4;
                    const double a = w * p[3];
                    for (int c = 0; c < 3; ++c) colour[c] += a * p[c];
                    alpha += a;
                }
            }
            uint8_t* q = out.data() + (static_cast<size_t>(oy) * to + ox) * 4;
            for (int c = 0; c < 3; ++c)
                q[c] = alpha > 0 ? static_cast<uint8_t>(std::lround(colour[c] / alpha)) : 0;
            q[3] = static_cast<uint8_t>(std::lround(alpha / (step * step)));
        }
    return out;
}

bool svgToTexture(const hv::String& svg, int size, Texture*& out)
{
    out = nullptr;
    if (svg.isEmpty() || size < 1 || (!vulkanActive && !openGlActive)) return false;
    ++g_rasterisations;
    hv::didod_sdk::Svg picture;
    const int drawn = std::max(size, kSmallestRaster);
    // Straight R, G, B, A bytes on a transparent background.
    if (!picture.render(drawn, drawn, svg, 0, true) || !picture.ok() || picture.xres() != drawn
        || picture.yres() != drawn)
        return false;
    const auto* pixels = static_cast<const uint8_t*>(picture.buf().at(0));
    std::vector<uint8_t> shrunk;
    if (drawn != size) {
        shrunk = shrinkIconPixels(pixels, drawn, size);
        pixels = shrunk.data();
    }
    auto* t = new Texture;
    if (!t->loadPixels(pixels, size, size, 4)) {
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
