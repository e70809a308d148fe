// Enum providers of the colour-space inputs of the core node definitions. Each appends the
// names it offers to the caller's list; the SDK finds them by name at run time. Also the one
// callback of the ocioDisplay kind.
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/color/ColorConfig.h"
#include "didod_sdk/color/OiioAdaptor.h"
#include "didod_sdk/interfaces/IInput.h"
#include "hv_core/text/StringVector.h"

namespace {

void appendColorSpaces(hv::StringVector* values, const char* first)
{
    if (!values) return;
    if (first) values->push_back(first);
    for (const hv::String& name : hv::didod_sdk::ColorConfig::colorSpaces()) values->push_back(name);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void ocioDisplay_colorSpace_enumValues(hv::StringVector* values)
{
    appendColorSpaces(values, nullptr);
}

__attribute__((visibility("default"))) void settings_colorSpace_enumValues(hv::StringVector* values)
{
    appendColorSpaces(values, nullptr);
}

__attribute__((visibility("default"))) void renderPass_colorSpace_enumValues(hv::StringVector* values)
{
    appendColorSpaces(values, "Auto");
}

__attribute__((visibility("default"))) void fileTexture_colorSpace_enumValues(hv::StringVector* values)
{
    appendColorSpaces(values, "Auto");
}

__attribute__((visibility("default"))) void optional_colorSpace_enumValues(hv::StringVector* values)
{
    appendColorSpaces(values, "None");
}

// Gathers the views of the chosen display from the image library's default configuration; the
// list is not published anywhere yet.
__attribute__((visibility("default"))) bool ocioDisplayChanged(hv::didod_sdk::interfaces::IInput* input)
{
    if (!input || !input->node()) return true;
    const hv::didod_sdk::Node node(input->node());
    if (input->name() != "display") return true;
    hv::String display;
    if (!input->asString(display, true, nullptr)) return true;
    const std::unique_ptr<OIIO::ColorConfig> config = hv::didod_sdk::oiio::newColorConfig(hv::String());
    hv::StringVector views;
    for (int i = 0; i < config->getNumViews(display.buf()); ++i) {
        const char* view = config->getViewNameByIndex(display.buf(), i);
        if (view && *view && !views.contains(hv::String(view), false)) views.push_back(hv::String(view));
    }
    return true;
}

} // extern "C"
