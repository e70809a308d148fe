// The core node library's marker and library hooks.
#include <mutex>

#include "didod/core/texture/ImageLoad.h"
#include "didod_nodes/NodeKind.h"
#include "didod_sdk/color/OiioAdaptor.h"

namespace {

std::mutex g_libMutex;
unsigned long g_libInitCount = 0;
std::shared_ptr<OIIO::ImageCache> g_imageCache;

} // namespace

// Marks the program as linking the core node library, so the SDK reports functions that the
// core node definitions name but the program lacks.
DIDOD_NODE_EXPORT int didodCoreNodesLinked() { return 1; }

// The first call of the process configures the shared image cache; later calls only count.
DIDOD_NODE_EXPORT int libInit()
{
    std::lock_guard<std::mutex> lock(g_libMutex);
    if (g_libInitCount++ != 0) return 0;
    g_imageCache = hv::didod_sdk::oiio::sharedImageCache();
    if (g_imageCache) {
        g_imageCache->attribute("max_memory_MB", int(hv::didod::kImageCacheBudgetBytes >> 20));
        g_imageCache->attribute("max_errors_per_file", 1);
    }
    return 0;
}

DIDOD_NODE_EXPORT int libFree() { return 0; }
