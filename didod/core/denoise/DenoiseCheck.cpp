#include "didod/core/denoise/DenoiseCheck.h"

#include <string>

#include "didod/core/denoise/Denoiser.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

bool checkOidnError(denoise::Device* device)
{
    std::string message;
    int code = int(denoise::ErrorCode::OutOfMemory);
    if (device)
        code = int(device->takeError(message));
    else
        message = "the denoiser device could not be made";
    static char const* const names[] = {
        "Unknown", "InvalidArgument", "InvalidOperation", "OutOfMemory", "UnsupportedHardware", "Cancelled"};
    if (code < 1 || code > 6) return true;
    logError("An OIDN '%s' error occurred: '%s'", names[code - 1], message.c_str());
    return false;
}

} // namespace hv::didod
