// Enum providers of the colour-space inputs of the core node definitions. Each appends the
// names it offers to the caller's list; the SDK finds them by name at run time.
#include "didod_sdk/color/ColorConfig.h"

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

} // extern "C"
