// The built-in colour configuration: "linear", "sRGB" and "Rec709".
#include "didod_sdk/color/ColorConfig.h"

namespace hv::didod_sdk {

hv::String ColorConfig::loadOcioConfig(hv::String name)
{
    (void)name;
    return "No OCIO config found, will use built-in color spaces.";
}

hv::StringVector ColorConfig::colorSpaces()
{
    hv::StringVector names;
    for (const char* space : {"linear", "sRGB", "Rec709"}) names.push_back(space);
    return names;
}

} // namespace hv::didod_sdk
