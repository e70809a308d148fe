#include "didod_sdk/icons/SdkIcons.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include <string>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/image/Svg.h"
#include "hv_core/base/Embedded.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/icons/Icons.h"

#define X(name) HV_DECLARE_EMBEDDED(didodSdkIcon_##name)
#include "didod_sdk/icons/SdkIconList.inc"
#undef X

namespace hv::didod_sdk::impl {

namespace {

using IconAccessor = const std::string& (*)();

// "missing" is the core table's fallback drawing, in the stored form of the SDK icons.
const std::string& missingIcon()
{
    static const std::string text = [] {
        const hv::String fallback = hv::icons::fallbackSvgIcon;
        std::string out = "\xEF\xBB\xBF";
        for (unsigned long i = 0; i < fallback.len(); ++i) {
            if (fallback[i] == '\n' && (i == 0 || fallback[i - 1] != '\r')) out += '\r';
            out += fallback[i];
        }
        return out;
    }();
    return text;
}

struct IconTable {
    hv::ds::HashMap<hv::String, IconAccessor> icons;
    IconTable()
    {
#define X(name)                                                                                              \
    icons.set(hv::String(#name "_svg"),                                                                      \
        []() -> const std::string& { return HV_EMBEDDED_TEXT(didodSdkIcon_##name); });
#include "didod_sdk/icons/SdkIconList.inc"
#undef X
        icons.set(hv::String("missing_svg"), &missingIcon);
    }
};

const IconTable& table()
{
    static const IconTable t;
    return t;
}

[[maybe_unused]] const IconTable& g_iconsAtStartup = table();

struct Index {
    std::mutex mutex;
    hv::ds::HashMap<hv::String, IconAccessor> lower;
    bool built = false;
    std::mutex namesMutex;
    hv::StringVector names;
    std::mutex cacheMutex;
    hv::ds::HashMap<hv::String, hv::String> cache;
};

Index& index()
{
    static Index i;
    return i;
}

const hv::StringVector& coreNames()
{
    static const hv::StringVector names = hv::icons::svgIconNames();
    return names;
}

IconAccessor lowerAccessor(const hv::String& key)
{
    Index& ix = index();
    std::lock_guard<std::mutex> lock(ix.mutex);
    if (!ix.built) {
        const hv::ds::Vector<hv::String> keys = table().icons.keys();
        for (unsigned long i = 0; i < keys.size; ++i)
            ix.lower.set(keys.data[i].toLower(true), *table().icons.find(keys.data[i]));
        ix.built = true;
    }
    const IconAccessor* a = ix.lower.find(key);
    return a ? *a : nullptr;
}

} // namespace

unsigned long sdkIconCount() { return table().icons.keys().size; }

hv::String findSvg(const hv::String& name)
{
    if (coreNames().contains(name)) return hv::icons::svgIcon(name);
    hv::String key
        = name.toSimpleCID(hv::String("unnamed")).trimChars(hv::String("."), hv::String(".")).toLower();
    if (!key.endsWith(hv::String("_svg"), true)) key += "_svg";
    IconAccessor accessor = lowerAccessor(key);
    if (!accessor) return hv::String();
    Index& ix = index();
    std::lock_guard<std::mutex> lock(ix.cacheMutex);
    if (const hv::String* cached = ix.cache.find(key)) return *cached;
    const std::string& bytes = accessor();
    const hv::String text = hv::String(bytes.c_str()).removeUtf8Bom();
    ix.cache.set(key, text);
    return text;
}

hv::StringVector svgIconNames()
{
    Index& ix = index();
    std::lock_guard<std::mutex> lock(ix.namesMutex);
    if (ix.names.size() == 0) {
        std::vector<hv::String> sorted;
        const hv::ds::Vector<hv::String> raw = table().icons.keys();
        for (unsigned long i = 0; i < raw.size; ++i)
            sorted.push_back(raw.data[i].removeLast(hv::String("_svg"), true));
        std::sort(sorted.begin(), sorted.end()); // byte order of the names
        hv::StringVector keys;
        for (const hv::String& name : sorted) keys.push_back(name);
        for (unsigned long i = 0; i < coreNames().size(); ++i) keys.push_back(coreNames()[i]);
        ix.names = keys;
    }
    return ix.names.dup();
}

Svg* renderSvg(const hv::String& name, int width, int height, unsigned int bg, bool bgr)
{
    auto* image = new Svg();
    const hv::String text = findSvg(name);
    if (!text.isEmpty()) image->render(width, height, text, bg, bgr);
    return image;
}

} // namespace hv::didod_sdk::impl

// The scene handle's icon calls.
namespace hv::didod_sdk {

hv::String Scene::findSvg(hv::String name) { return impl::findSvg(name); }
Svg Scene::renderSvg(hv::String name, int width, int height, unsigned int bg, bool bgr)
{
    return Svg(impl::renderSvg(name, width, height, bg, bgr));
}
hv::StringVector Scene::svgIconNames() { return impl::svgIconNames(); }

} // namespace hv::didod_sdk
