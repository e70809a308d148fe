// The colour configuration and the conversions of colours and pictures.
#include "didod_sdk/color/ColorConfig.h"

#include <climits>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <OpenColorIO/OpenColorIO.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include "didod_sdk/color/BuiltinColorProcessors.h"
#include "didod_sdk/color/ColorProcessors.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

namespace OCIO = OCIO_NAMESPACE;

namespace hv::didod_sdk {

namespace {

constexpr const char* kDefaultConfig = "ocio://studio-config-latest";

struct ConfigState {
    std::shared_mutex mutex;
    std::unique_ptr<OIIO::ColorConfig> config;
    // "linear", "sRGB", "Rec709", then the configuration's spaces; rebuilt with every reset.
    hv::StringVector spaces;
    // The configuration's displays, the views of each display, its looks and its roles (each in
    // the configuration's order, without empty or repeated names); rebuilt with every reset.
    hv::StringVector displays;
    hv::ds::HashMap<hv::String, hv::StringVector> views;
    hv::StringVector looks;
    hv::StringVector roles;
    // What the last load loaded (ColorConfig::OcioConfigChoice::load), and the renders holding it:
    // while any does, no other configuration is loaded. Guarded by holdMutex, taken before `mutex`.
    std::mutex holdMutex;
    hv::String loaded;
    int holds = 0;
};

void quietColorLibrary()
{
    try {
        OCIO::SetLoggingLevel(OCIO::LOGGING_LEVEL_NONE);
    } catch (...) { }
}

void rebuildSpaces(ConfigState& state)
{
    hv::StringVector spaces {"linear", "sRGB", "Rec709"};
    const int n = state.config->getNumColorSpaces();
    for (int i = 0; i < n; ++i) {
        const char* name = state.config->getColorSpaceNameByIndex(i);
        if (!name || !*name) continue;
        const hv::String space(name);
        if (oiio::isGenericColorSpaceName(space)) continue;
        if (!spaces.contains(space, true)) spaces.push_back(space);
    }
    state.spaces = spaces;
}

// The names count() and name(i) give, in order, without empty or repeated names.
template <class Count, class Name>
hv::StringVector nameList(Count count, Name name)
{
    hv::StringVector list;
    const int n = count();
    for (int i = 0; i < n; ++i) {
        const char* text = name(i);
        if (text && *text && !list.contains(hv::String(text), false)) list.push_back(hv::String(text));
    }
    return list;
}

void fillLists(ConfigState& state)
{
    const OIIO::ColorConfig& c = *state.config;
    state.displays
        = nameList([&] { return c.getNumDisplays(); }, [&](int i) { return c.getDisplayNameByIndex(i); });
    if (state.views.keys().size == 0)
        for (unsigned long d = 0; d < state.displays.size(); ++d) {
            const hv::String display = state.displays[d];
            state.views.set(display,
                nameList([&] { return c.getNumViews(display.buf()); },
                    [&](int i) { return c.getViewNameByIndex(display.buf(), i); }));
        }
    state.looks = nameList([&] { return c.getNumLooks(); }, [&](int i) { return c.getLookNameByIndex(i); });
    state.roles = nameList([&] { return c.getNumRoles(); }, [&](int i) { return c.getRoleByIndex(i); });
}

// A library call that throws leaves the lists it had not reached empty.
void rebuildLists(ConfigState& state)
{
    try {
        fillLists(state);
    } catch (...) { }
}

void clearLists(ConfigState& state)
{
    state.spaces.clear();
    state.displays.clear();
    state.views = hv::ds::HashMap<hv::String, hv::StringVector>();
    state.looks.clear();
    state.roles.clear();
}

// Made once, before any lock is taken, so that a lock always guards an existing configuration.
ConfigState& state()
{
    static ConfigState* s = [] {
        auto* st = new ConfigState();
        quietColorLibrary();
        st->config = oiio::newColorConfig(kDefaultConfig);
        rebuildSpaces(*st);
        rebuildLists(*st);
        return st;
    }();
    return *s;
}

// Callers hold holdMutex.
void resetOcioConfig(const hv::String& requested)
{
    const hv::String name = requested.isEmpty() ? hv::String(kDefaultConfig) : requested;
    ConfigState& st = state();
    st.loaded = requested;
    std::unique_lock<std::shared_mutex> lock(st.mutex);
    clearLists(st);
    const hv::String error = oiio::resetColorConfig(*st.config, name);
    if (!error.isEmpty()) hv::logError("OIIO failed to reset OCIO: %s", error.buf());
    quietColorLibrary();
    rebuildSpaces(st);
    rebuildLists(st);
}

// An empty name means "sRGB" in picture conversions.
hv::String orSrgb(const hv::String& name) { return name.isEmpty() ? hv::String("sRGB") : name; }

hv::math::RgbaT<double> applyFunction(hv::math::RgbaT<double> c, float (*f)(float))
{
    c.r = f(float(c.r));
    c.g = f(float(c.g));
    c.b = f(float(c.b));
    return c;
}

bool noCase(const hv::String& a, const char* b) { return a.compareNoCase(hv::String(b)) == 0; }

// A configuration as the messages name it.
hv::String shownConfig(const hv::String& load)
{
    return load.isEmpty() ? hv::String("the built-in colour spaces") : hv::String::format("'%s'", load.buf());
}

// Why `wanted` cannot be loaded now: a render holds another configuration (`own` of the holds are
// the caller's). Empty when it can. Callers hold holdMutex.
hv::String heldElsewhere(const ConfigState& st, const hv::String& wanted, int own = 0)
{
    if (st.holds <= own || st.loaded == wanted) return hv::String();
    return hv::String::format("The colour configuration %s cannot be used: another render of this "
                              "program converts its colours with %s, and a program holds one colour "
                              "configuration at a time.",
        shownConfig(wanted).buf(), shownConfig(st.loaded).buf());
}

} // namespace

bool ColorConfigHold::take(const hv::String& name, hv::String& message)
{
    const hv::String wanted = ColorConfig::chooseOcioConfig(name).load;
    ConfigState& st = state();
    std::lock_guard<std::mutex> lock(st.holdMutex);
    const int own = m_held ? 1 : 0;
    message = heldElsewhere(st, wanted, own);
    if (!message.isEmpty()) return false;
    if (st.holds == own && st.loaded != wanted) resetOcioConfig(wanted);
    ++st.holds;
    if (m_held) --st.holds;
    m_held = true;
    return true;
}

void ColorConfigHold::release()
{
    if (!m_held) return;
    ConfigState& st = state();
    std::lock_guard<std::mutex> lock(st.holdMutex);
    --st.holds;
    m_held = false;
}

ColorConfigHold::ColorConfigHold(ColorConfigHold&& other) noexcept : m_held(other.m_held)
{
    other.m_held = false;
}

ColorConfigHold& ColorConfigHold::operator=(ColorConfigHold&& other) noexcept
{
    if (this != &other) {
        release();
        m_held = other.m_held;
        other.m_held = false;
    }
    return *this;
}

ColorConfigReadLock::ColorConfigReadLock() : m_lock(state().mutex) { }

OIIO::ColorConfig& sharedColorConfig() { return *state().config; }

hv::StringVector colorDisplays()
{
    ColorConfigReadLock lock;
    return state().displays.dup();
}

hv::StringVector colorViews(const hv::String& display)
{
    ColorConfigReadLock lock;
    const hv::StringVector* views = state().views.find(display);
    return views ? views->dup() : hv::StringVector();
}

hv::StringVector colorLooks()
{
    ColorConfigReadLock lock;
    return state().looks.dup();
}

hv::StringVector colorRoles()
{
    ColorConfigReadLock lock;
    return state().roles.dup();
}

hv::String defaultColorDisplay()
{
    ColorConfigReadLock lock;
    try {
        const char* name = sharedColorConfig().getDefaultDisplayName();
        return hv::String(name ? name : "");
    } catch (...) {
        return hv::String();
    }
}

hv::String defaultColorView()
{
    ColorConfigReadLock lock;
    try {
        const OIIO::ColorConfig& c = sharedColorConfig();
        const char* display = c.getDefaultDisplayName();
        const char* view = c.getDefaultViewName(display ? display : "");
        return hv::String(view ? view : "");
    } catch (...) {
        return hv::String();
    }
}

oiio::ColorProcessorHandle colorProcessorFor(OIIO::ColorConfig& config, const hv::String& from,
    const hv::String& to, const hv::String& contextKey, const hv::String& contextValue)
{
    static const oiio::ColorProcessorHandle srgbToLinear = std::make_shared<ColorProcessor_sRGB_to_linear>();
    static const oiio::ColorProcessorHandle linearToSrgb = std::make_shared<ColorProcessor_linear_to_sRGB>();
    static const oiio::ColorProcessorHandle rec709ToLinear
        = std::make_shared<ColorProcessor_Rec709_to_linear>();
    static const oiio::ColorProcessorHandle linearToRec709
        = std::make_shared<ColorProcessor_linear_to_Rec709>();
    if (noCase(from, "sRGB") && noCase(to, "linear")) return srgbToLinear;
    if (noCase(from, "linear") && noCase(to, "sRGB")) return linearToSrgb;
    if (noCase(from, "Rec709") && noCase(to, "linear")) return rec709ToLinear;
    if (noCase(from, "linear") && noCase(to, "Rec709")) return linearToRec709;
    // The library's processor cache hands one processor to several threads under a lock of its
    // own; taking ours around the call makes that hand-over visible to ThreadSanitizer as well.
    static std::mutex creation;
    const std::lock_guard<std::mutex> hold(creation);
    try {
        return config.createColorProcessor(from.buf(), to.buf(), contextKey.buf(), contextValue.buf());
    } catch (...) {
        return oiio::ColorProcessorHandle();
    }
}

oiio::ColorProcessorHandle sharedColorProcessor(const hv::String& from, const hv::String& to)
{
    if (from.compareNoCase(to) == 0) return oiio::ColorProcessorHandle();
    oiio::ColorProcessorHandle processor;
    {
        ColorConfigReadLock lock;
        processor = colorProcessorFor(sharedColorConfig(), from, to, hv::String(), hv::String());
    }
    if (!processor)
        hv::logWarning(
            "Cannot convert colours from the colour space '%s' to '%s'; they are used as they are.",
            from.buf(), to.buf());
    return processor;
}

hv::String ColorConfig::loadOcioConfig(hv::String name)
{
    const OcioConfigChoice choice = chooseOcioConfig(name);
    {
        ConfigState& st = state();
        std::lock_guard<std::mutex> lock(st.holdMutex);
        const hv::String refusal = heldElsewhere(st, choice.load);
        if (!refusal.isEmpty()) {
            hv::logError("%s", refusal.buf());
            return refusal;
        }
        resetOcioConfig(choice.load);
    }
    // This build has no built-in configuration: the built-in colour spaces stand in for it.
    if (choice.builtinName)
        hv::logWarning("OCIO config %s is not available, using the built-in color spaces.", name.buf());
    return choice.message;
}

hv::StringVector ColorConfig::colorSpaces()
{
    ColorConfigReadLock lock;
    return state().spaces.dup();
}

hv::String ColorConfig::findColorSpace(hv::String name)
{
    const hv::String wanted = name.trim(true, true);
    if (noCase(wanted, "linear")) return "linear";
    ColorConfigReadLock lock;
    for (const hv::String& space : state().spaces)
        if (space.trim(true, true).compareNoCase(wanted) == 0) return space;
    return hv::String();
}

hv::String ColorConfig::parseColorSpace(hv::String text, bool guessFromExtension)
{
    {
        ColorConfigReadLock lock;
        // The colour-management library's own current configuration ($OCIO), then the shared one.
        try {
            OCIO::ConstConfigRcPtr current = OCIO::GetCurrentConfig();
            if (current) {
                const char* space = current->getColorSpaceFromFilepath(text.buf());
                if (space && *space && !noCase(hv::String(space), "default")) return hv::String(space);
            }
        } catch (...) { }
        try {
            const std::string space(sharedColorConfig().parseColorSpaceFromString(text.buf()));
            if (!space.empty() && !noCase(hv::String(space.c_str()), "default"))
                return hv::String(space.c_str());
        } catch (...) { }
    }
    if (!guessFromExtension) return hv::String();
    const hv::String ext = hv::Path::ext(text, false).toLower(true);
    static const hv::StringVector kSrgbExtensions {"png", "jpg", "jpeg", "tga", "bmp"};
    return kSrgbExtensions.contains(ext, false) ? hv::String("sRGB") : hv::String("linear");
}

hv::math::RgbaT<double> ColorConfig::transform(hv::math::RgbaT<double> color, hv::String from, hv::String to)
{
    if (from.compareNoCase(to) == 0) return color;
    if (noCase(to, "linear")) {
        if (noCase(from, "sRGB")) return applyFunction(color, srgbToLinear);
        if (noCase(from, "Rec709")) return applyFunction(color, rec709ToLinear);
    } else if (noCase(from, "linear")) {
        if (noCase(to, "sRGB")) return applyFunction(color, linearToSrgb);
        if (noCase(to, "Rec709")) return applyFunction(color, linearToRec709);
    }
    ColorConfigReadLock lock;
    const oiio::ColorProcessorHandle processor
        = colorProcessorFor(sharedColorConfig(), from, to, hv::String(), hv::String());
    if (!processor) return color;
    float rgb[3] = {float(color.r), float(color.g), float(color.b)};
    processor->apply(rgb, 1, 1, 3, sizeof(float), 3 * sizeof(float), 3 * sizeof(float));
    return {rgb[0], rgb[1], rgb[2], color.a};
}

hv::math::RgbaT<double> ColorConfig::colorSpaceToLinear(hv::math::RgbaT<double> color, hv::String colorSpace)
{
    return transform(color, colorSpace, "linear");
}

hv::math::RgbaT<double> ColorConfig::linearToColorSpace(hv::math::RgbaT<double> color, hv::String colorSpace)
{
    return transform(color, "linear", colorSpace);
}

bool ColorConfig::transform(Image picture, hv::String from, hv::String to)
{
    if (!picture.isValid() || picture.width() > INT_MAX || picture.height() > INT_MAX) return false;
    from = orSrgb(from);
    to = orSrgb(to);
    if (from == to) return true;
    OIIO::ImageSpec spec(int(picture.width()), int(picture.height()), 4, OIIO::TypeDesc::UINT8);
    OIIO::ImageBuf buffer(spec, picture.rgba8());
    ColorConfigReadLock lock;
    const oiio::ColorProcessorHandle processor = colorProcessorFor(sharedColorConfig(), from, to, "", "");
    if (!processor) {
        hv::logError("Cannot convert from '%s' to '%s'.", from.buf(), to.buf());
        return false;
    }
    const bool ok = OIIO::ImageBufAlgo::colorconvert(buffer, buffer, processor.get(), false);
    const std::string error = buffer.geterror(true);
    if (!error.empty())
        hv::logError("Conversion from '%s' to '%s' failed: %s", from.buf(), to.buf(), error.c_str());
    return ok;
}

bool ColorConfig::colorSpaceToLinear(Image picture, hv::String colorSpace)
{
    return transform(picture, colorSpace, "linear");
}

bool ColorConfig::linearToColorSpace(Image picture, hv::String colorSpace)
{
    return transform(picture, "linear", colorSpace);
}

} // namespace hv::didod_sdk
