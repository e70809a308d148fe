// The renderer's version, build date and open-source notices.
#include "didod/core/control/Engine.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/node/LibInfo.h"
#include "hv_core/os/Failures.h"

namespace hv {

Version didodVersion() { return didodSdkVersion(); }

} // namespace hv

extern "C" uint64_t didodBuildDate() { return didodSdkBuildDate(); }

namespace hv::didod_sdk {

hv::Version Engine::version() { return hv::didodVersion(); }

uint64_t Engine::buildDate() { return didodBuildDate(); }

hv::String Engine::thirdPartyLicenseInfo()
{
    // Inflated once, by the first caller that finds the memory, under the one-time initialisation of
    // the static; empty (logged) without it.
    return hv::os::answerOrFallback(
        [] {
            static const hv::String text = impl::thirdPartyLicenseText();
            return text;
        },
        [] { return hv::String(); });
}

} // namespace hv::didod_sdk
