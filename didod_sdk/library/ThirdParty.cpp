// The notices text of the open-source libraries the program links, stored compressed by the
// build (symbol didodThirdPartyNotices, from library/thirdParty.txt).
#include "hv_core/base/Embedded.h"
#include "didod_sdk/library/LibInfo.h"

// Weak, so that a program built without the embedded notices links and answers "".
extern "C" {
extern const unsigned char didodThirdPartyNotices_z[] __attribute__((weak));
extern const unsigned long didodThirdPartyNotices_zSize __attribute__((weak));
extern const unsigned long didodThirdPartyNotices_rawSize __attribute__((weak));
}

namespace hv::didod_sdk::impl {

const hv::String& thirdPartyLicenseText()
{
    static const hv::String text = []() {
        if (!&didodThirdPartyNotices_zSize || !&didodThirdPartyNotices_rawSize)
            return hv::String();
        std::string raw = hv::inflateEmbedded(didodThirdPartyNotices_z, didodThirdPartyNotices_zSize,
                                              didodThirdPartyNotices_rawSize);
        return hv::String(raw.c_str(), static_cast<unsigned long>(raw.size()));
    }();
    return text;
}

} // namespace hv::didod_sdk::impl
