// The notices text of the open-source libraries the program links, stored compressed by the
// build (symbol didodThirdPartyNotices, from library/thirdParty.txt).
#include "hv_core/base/Embedded.h"
#include "didod_sdk/node/LibInfo.h"

HV_DECLARE_EMBEDDED(didodThirdPartyNotices)

namespace hv::didod_sdk::impl {

const hv::String& thirdPartyLicenseText()
{
    static const hv::String text = []() {
        const std::string& raw = HV_EMBEDDED_TEXT(didodThirdPartyNotices);
        return hv::String(raw.c_str(), static_cast<unsigned long>(raw.size()));
    }();
    return text;
}

} // namespace hv::didod_sdk::impl
