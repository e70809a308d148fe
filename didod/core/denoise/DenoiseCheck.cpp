#include "didod/core/denoise/DenoiseCheck.h"

#include <string>

#include "didod/core/denoise/Denoiser.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod {

bool checkOidnError(denoise::Device* device)
{
    std::string message;
    int code = int(denoise::ErrorCode::OutOfMemory);
    if (device) {
        code = int(device->takeError(message));
    } else {
        char left[96];
        hv::os::describeMemoryLeft(left, sizeof left);
        message = std::string("the denoiser device could not be made (") + left + ")";
    }
    static char const* const names[] = {
        "Unknown", "InvalidArgument", "InvalidOperation", "OutOfMemory", "UnsupportedHardware", "Cancelled"};
    if (code < 1 || code > 6) return true;
    logError("An OIDN '%s' error occurred: '%s'", names[code - 1], message.c_str());
    return false;
}

} // namespace hv::didod
