#pragma once
// Inside the colour configuration: the shared image-library configuration object, its lock and
// the processor choice. Used by the SDK's conversions and by the renderer's image code.
#include <shared_mutex>

#include <OpenImageIO/color.h>

#include "didod_sdk/color/OiioAdaptor.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk {

// Shares the process-wide colour-configuration lock for as long as it lives. Take it once per
// operation, around every use of sharedColorConfig(); never while already holding it.
class ColorConfigReadLock {
public:
    ColorConfigReadLock();
    ColorConfigReadLock(const ColorConfigReadLock&) = delete;
    ColorConfigReadLock& operator=(const ColorConfigReadLock&) = delete;

private:
    std::shared_lock<std::shared_mutex> m_lock;
};

// The one shared configuration object (made on first use over the built-in colour spaces).
// Callers hold a ColorConfigReadLock.
OIIO::ColorConfig& sharedColorConfig();

// The configuration's display names, the view names of one display, its look names and its role
// names, each in the configuration's order without empty or repeated names, rebuilt with every
// load; and its default display and that display's default view (empty when it names none).
// Each takes a ColorConfigReadLock itself.
hv::StringVector colorDisplays();
hv::StringVector colorViews(const hv::String& display);
hv::StringVector colorLooks();
hv::StringVector colorRoles();
hv::String defaultColorDisplay();
hv::String defaultColorView();

// The processor from one colour space to another: a built-in one for "linear" with "sRGB" or
// "Rec709" (any case), else what the configuration makes (empty when it cannot). Callers that pass
// the shared configuration hold a ColorConfigReadLock.
oiio::ColorProcessorHandle colorProcessorFor(OIIO::ColorConfig& config, const hv::String& from,
    const hv::String& to, const hv::String& contextKey, const hv::String& contextValue);

// The processor from one colour space to another under the process-wide configuration, the one whose
// spaces the colour-space choices list; it takes the lock itself. Empty when the two are the same
// (any case) and, with a warning naming the pair, when the configuration cannot convert them.
oiio::ColorProcessorHandle sharedColorProcessor(const hv::String& from, const hv::String& to);

} // namespace hv::didod_sdk
