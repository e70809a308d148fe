#include "didod_sdk/usd/UsdLibrary.h"

#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Error.h"
#include "hv_core/fs/Library.h"

namespace hv::didod_sdk {

void* loadUsdLibrary(String& message, String usdRootOverride)
{
    return loadUsdLibraryNamed(message, usdRootOverride, "libhv_usd_ms.so");
}

void* loadUsdLibraryNamed(String& message, const String& usdRootOverride, const String& libraryName)
{
    // Bound already (the normal case): the loader's own search, run path included.
    if (void* h = os::dlOpen(libraryName, StringVector())) return h;

    Path root(Path::join(fs::exeDir(), "lib"), true);
    Path library(Path::canonical(Path::join(root.input(), libraryName)), true);
    Path plugins(Path::canonical(Path::join(root.input(), "usd")), true);
    auto setRoot = [&](const Path& r) {
        root = r;
        library = Path(Path::join(r.canonical(), libraryName), true);
        plugins = Path(Path::join(r.canonical(), "usd"), true);
    };

    Path env(os::getEnv("HV_USD_ROOT"), true);
    Path over(usdRootOverride, true);
    if (!env.isEmpty()) {
        if (!env.isDir()) {
            message = String::format("Error: HV_USD_ROOT dir not found: %s", env.input().c_str());
            return nullptr;
        }
        setRoot(env);
    } else if (!over.isEmpty()) {
        if (!over.isDir()) {
            message = String::format("Error: usdRootOverride dir not found: %s", over.input().c_str());
            return nullptr;
        }
        setRoot(over);
    }

    if (!root.isDir()) {
        message = String::format("Error: USD root dir not found at %s", root.normalized().c_str());
        return nullptr;
    }
    if (!library.isFile()) {
        message = String::format("Error: USD library not found at %s", library.normalized().c_str());
        return nullptr;
    }
    if (!plugins.isDir()) {
        message = String::format("Error: USD plugs dir not found at %s", plugins.normalized().c_str());
        return nullptr;
    }
    void* h = os::dlOpen(library.canonical(), StringVector());
    String errors = os::currentErrorMessage();
    if (h) {
        message = String::format("Loaded USD from %s", library.canonical().c_str());
        return h;
    }
    message = String::format(
        "Failed to load USD from %s [errors: %s]", library.normalized().c_str(), errors.c_str());
    return nullptr;
}

} // namespace hv::didod_sdk
