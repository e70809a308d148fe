// The USD entry of a build without the USD importer: every USD file fails with a message.
#include "didod_sdk/import/usd/ImportUsd.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

int importUsd(const hv::String& path, Scene, Node& root, SceneProgress*, bool)
{
    root = Node();
    hv::logError(
        "USD: %s", hv::String::format("USD import is not available in this build: %s", path.buf()).buf());
    return 1;
}

} // namespace hv::didod_sdk
