#include "hv_core/icons/Icons.h"
#include "hv_core/base/Embedded.h"
#include "hv_core/ds/HashMap.h"

HV_DECLARE_EMBEDDED(hv_icon_didod)
HV_DECLARE_EMBEDDED(hv_icon_didod_b)
HV_DECLARE_EMBEDDED(hv_icon_clone_all)
HV_DECLARE_EMBEDDED(hv_icon_clone_one)
HV_DECLARE_EMBEDDED(hv_icon_close)
HV_DECLARE_EMBEDDED(hv_icon_copy)
HV_DECLARE_EMBEDDED(hv_icon_export)
HV_DECLARE_EMBEDDED(hv_icon_help)
HV_DECLARE_EMBEDDED(hv_icon_hidden)
HV_DECLARE_EMBEDDED(hv_icon_import)
HV_DECLARE_EMBEDDED(hv_icon_info)
HV_DECLARE_EMBEDDED(hv_icon_inherit)
HV_DECLARE_EMBEDDED(hv_icon_misc)
HV_DECLARE_EMBEDDED(hv_icon_output_link)
HV_DECLARE_EMBEDDED(hv_icon_remove)
HV_DECLARE_EMBEDDED(hv_icon_visible)
HV_DECLARE_EMBEDDED(hv_icon_x)
HV_DECLARE_EMBEDDED(hv_icon_fallback)

namespace hv::icons {

namespace {

String textOf(const std::string& inflated) { return String(inflated.c_str(), inflated.size()); }

struct IconTable {
    ds::HashMap<String, String> icons;
    String fallback;

    IconTable()
    {
        String help = textOf(HV_EMBEDDED_TEXT(hv_icon_help));
        const std::pair<const char*, String> list[] = {
            {"didod", textOf(HV_EMBEDDED_TEXT(hv_icon_didod))},
            {"didod-b", textOf(HV_EMBEDDED_TEXT(hv_icon_didod_b))},
            {"clone-all", textOf(HV_EMBEDDED_TEXT(hv_icon_clone_all))},
            {"clone-one", textOf(HV_EMBEDDED_TEXT(hv_icon_clone_one))},
            {"close", textOf(HV_EMBEDDED_TEXT(hv_icon_close))},
            {"copy", textOf(HV_EMBEDDED_TEXT(hv_icon_copy))},
            {"export", textOf(HV_EMBEDDED_TEXT(hv_icon_export))},
            {"help", help},
            {"hidden", textOf(HV_EMBEDDED_TEXT(hv_icon_hidden))},
            {"import", textOf(HV_EMBEDDED_TEXT(hv_icon_import))},
            {"info", textOf(HV_EMBEDDED_TEXT(hv_icon_info))},
            {"inherit", textOf(HV_EMBEDDED_TEXT(hv_icon_inherit))},
            {"misc", textOf(HV_EMBEDDED_TEXT(hv_icon_misc))},
            {"node-help", help},
            {"output-link", textOf(HV_EMBEDDED_TEXT(hv_icon_output_link))},
            {"remove", textOf(HV_EMBEDDED_TEXT(hv_icon_remove))},
            {"visible", textOf(HV_EMBEDDED_TEXT(hv_icon_visible))},
            {"x", textOf(HV_EMBEDDED_TEXT(hv_icon_x))},
        };
        for (const auto& [name, svg] : list) icons.set(String(name), svg);
        fallback = textOf(HV_EMBEDDED_TEXT(hv_icon_fallback));
    }
};

const IconTable& table()
{
    static const IconTable t;
    return t;
}

// Filled before main.
[[maybe_unused]] const IconTable& g_iconsAtStartup = table();

} // namespace

const String& fallbackSvgIcon = table().fallback;

String svgIcon(const String& name)
{
    if (const String* svg = table().icons.find(name)) return *svg;
    return table().fallback;
}

StringVector svgIconNames()
{
    ds::Vector<String> keys = table().icons.keys();
    StringVector names;
    for (unsigned long i = 0; i < keys.size; ++i) names.push_back(keys.data[i]);
    names.sort(true, false);
    return names;
}

} // namespace hv::icons
