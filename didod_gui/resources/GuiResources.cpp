#include "didod_gui/resources/GuiResources.h"

#include <cstring>
#include <string>
#include <utility>

#include "hv_core/base/Embedded.h"

HV_DECLARE_EMBEDDED(didodGuiLogo16)
HV_DECLARE_EMBEDDED(didodGuiLogo24)
HV_DECLARE_EMBEDDED(didodGuiLogo32)
HV_DECLARE_EMBEDDED(didodGuiLogo48)
HV_DECLARE_EMBEDDED(didodGuiLogo64)
HV_DECLARE_EMBEDDED(didodGuiFontIcons)
HV_DECLARE_EMBEDDED(didodGuiFontText)
HV_DECLARE_EMBEDDED(didodGuiFontMono)

namespace hv::didod_gui {

void inflateResource(const unsigned char* z, unsigned long zSize, unsigned long rawSize, ResourceBytes& into)
{
    const std::string text = hv::inflateEmbedded(z, zSize, rawSize);
    ResourceBytes bytes;
    if (!text.empty()) {
        bytes.reserve(text.size());
        std::memcpy(bytes.data, text.data(), text.size());
        bytes.size = text.size();
    }
    std::swap(into, bytes);
}

// A loader's body: the function-local vector, filled on the first call that succeeds.
#define HV_GUI_RESOURCE(function, symbol)                                                                    \
    const ResourceBytes& function()                                                                          \
    {                                                                                                        \
        static ResourceBytes bytes;                                                                          \
        if (bytes.size == 0) inflateResource(symbol##_z, symbol##_zSize, symbol##_rawSize, bytes);           \
        return bytes;                                                                                        \
    }

namespace resources {
HV_GUI_RESOURCE(q16_png, didodGuiLogo16)
HV_GUI_RESOURCE(q24_png, didodGuiLogo24)
HV_GUI_RESOURCE(q32_png, didodGuiLogo32)
HV_GUI_RESOURCE(q48_png, didodGuiLogo48)
HV_GUI_RESOURCE(q64_png, didodGuiLogo64)
HV_GUI_RESOURCE(forkawesome_webfont_ttf, didodGuiFontIcons)
HV_GUI_RESOURCE(textFont, didodGuiFontText)
HV_GUI_RESOURCE(monoFont, didodGuiFontMono)
} // namespace resources

#undef HV_GUI_RESOURCE

hv::ds::HashMap<hv::String, ResourceLoader>& guiResourceTable()
{
    static hv::ds::HashMap<hv::String, ResourceLoader> table {
        {hv::String("q16_png"), &resources::q16_png},
        {hv::String("q24_png"), &resources::q24_png},
        {hv::String("q32_png"), &resources::q32_png},
        {hv::String("q48_png"), &resources::q48_png},
        {hv::String("q64_png"), &resources::q64_png},
        {hv::String("forkawesome_webfont_ttf"), &resources::forkawesome_webfont_ttf},
    };
    return table;
}

namespace {
[[maybe_unused]] const auto& g_tableAtStartup = guiResourceTable();
}

const ResourceBytes& guiResource(const hv::String& name)
{
    static const ResourceBytes none;
    const ResourceLoader* loader = guiResourceTable().find(name);
    return loader ? (*loader)() : none;
}

} // namespace hv::didod_gui
