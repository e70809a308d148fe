#pragma once
// The error check that follows every call into the denoiser layer.

namespace hv::didod {

namespace denoise {
class Device;
}

// Reads and clears the device's last error. Codes 1 to 6 are logged as errors with the device's
// message and answer false; code 0 and codes above 6 answer true. A null device (it could not be
// made) is logged as out of memory and answers false.
bool checkOidnError(denoise::Device* device);

} // namespace hv::didod
