#pragma once
// The scene of the panel tests: node kinds of their own (real inputs with and without limits, a
// node input, outputs of several types, light-named kinds and bases), built through the SDK in an
// application context with undo on, and the probes that find rows by hovering.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/didod_gui/GuiHarness.h"
#include "didod_gui/app/AppCtx.h"
#include "didod_sdk/api/Handles.h"

namespace guitest {

constexpr const char* panelKinds = R"({"libInfo": {"prefix": "gt", "version": "1", "sdkVersion": "1"},
    "gtProbe": {"inputs": {
        "gain": {"type": "real", "label": {"en": "Gain"}, "help": {"en": "gain help"}, "max": 100, "smin": 0, "smax": 10, "step": 0.01,
                 "prec": 3, "units": "m"},
        "floor": {"type": "real", "label": {"en": "Floor"}, "help": {"en": "floor help"}, "min": -1, "step": 0.5},
        "tint": {"type": "rgba", "label": {"en": "Tint"}, "help": {"en": "tint help"}},
        "ref": {"type": "node", "label": {"en": "Reference"}, "help": {"en": "ref help"}},
        "amount": {"type": "real", "label": {"en": "Amount"}, "help": {"en": "amount help"}, "step": 0.1}},
        "outputs": {"out": {"type": "real"}}},
    "gtVecSource": {"outputs": {"v": {"type": "vec3"}}},
    "gtMatSource": {"outputs": {"m": {"type": "mat4"}}},
    "gtBlank": {},
    "gtLightBase": {},
    "gtLamp": {"bases": ["gtLightBase"]},
    "gtSpotLight": {}
})";

struct PanelScene {
    hv::didod_gui::AppCtx ctx;
    hv::didod_sdk::Scene scene = ctx.engine.scene();
    PanelScene() { EXPECT_TRUE(scene.parseDefs(hv::String(panelKinds))); }
    hv::didod_sdk::Node make(const char* type, const char* name, const char* display = "")
    {
        hv::didod_sdk::Node n = scene.createNode(hv::String(type), hv::String(name), hv::String(display));
        EXPECT_FALSE(n.isNullHandle()) << type << " " << name;
        return n;
    }
    unsigned long undoSteps() const { return scene.undoList().size(); }
};

// The y centres of the spans over which the status text reads each help text, scanning the
// rectangle's height at x in steps of 2 pixels (one frame per step).
inline std::vector<float> statusRows(GuiHarness& gui, hv::didod_gui::AppCtx& ctx,
    const std::function<void()>& draw, float x, ImRect span, const std::vector<std::string>& helps)
{
    std::vector<float> lo(helps.size(), -1), hi(helps.size(), -1);
    for (float y = span.Min.y + 1; y < span.Max.y; y += 2) {
        ctx.status = hv::String();
        gui.mouseMove(ImVec2(x, y));
        gui.frame(draw);
        for (size_t k = 0; k < helps.size(); ++k)
            if (std::string(ctx.status.c_str()) == helps[k]) {
                if (lo[k] < 0) lo[k] = y;
                hi[k] = y;
            }
    }
    std::vector<float> out;
    for (size_t k = 0; k < helps.size(); ++k) out.push_back(lo[k] < 0 ? -1 : 0.5f * (lo[k] + hi[k]));
    return out;
}

// The y centres of the items hovered one after another down the span at x, in order.
inline std::vector<float> hoveredRows(
    GuiHarness& gui, const std::function<void()>& draw, float x, ImRect span)
{
    std::vector<float> out;
    ImGuiID current = 0;
    float start = 0;
    float last = 0;
    for (float y = span.Min.y + 1; y < span.Max.y; y += 2) {
        gui.mouseMove(ImVec2(x, y));
        gui.frame(draw);
        const ImGuiID id = gui.context()->HoveredId;
        if (id != current) {
            if (current != 0) out.push_back(0.5f * (start + last));
            current = id;
            start = y;
        }
        last = y;
    }
    if (current != 0) out.push_back(0.5f * (start + last));
    return out;
}

} // namespace guitest
