#include "hv_core/fs/Library.h"
#include "hv_core/fs/Path.h"
#include "hv_core/os/Error.h"

#include <dlfcn.h>

namespace hv::os {

namespace {
constexpr int kOpenFlags = RTLD_LAZY | RTLD_GLOBAL;

void* openRecorded(const String& path)
{
    clearCurrentError();
    void* handle = dlopen(path.c_str(), kOpenFlags);
    captureCurrentError("dlOpen");
    return handle;
}
} // namespace

void* dlOpen(const String& path, const StringVector& directories)
{
    if (path.isEmpty()) return dlopen(nullptr, kOpenFlags);

    StringVector found, missing;
    for (const String& text : directories) {
        Path p(text, true);
        if (p.isFile()) p = Path(p.dir(), true);
        if (p.isDir())
            found.push_back(p.canonical());
        else
            missing.push_back(text);
    }

    // Each search directory is tried as an explicit path; the process search path is never
    // changed, so other threads see no difference.
    void* handle = nullptr;
    if (path[0] != '/') {
        for (const String& dir : found) {
            handle = openRecorded(dir + "/" + path);
            if (handle) break;
        }
    }
    if (!handle) handle = openRecorded(path);

    ErrorRecord record = currentError();
    if (!missing.empty())
        record.message += String::format(" dlOpen search dirs not found: %s", missing.join(",").c_str());
    setCurrentError(record.code, record.caller, record.message);
    return handle;
}

void* dlSym(const String& name, void* handle)
{
    dlerror();
    clearCurrentError();
    void* address = dlsym(handle ? handle : RTLD_DEFAULT, name.c_str());
    captureCurrentError("dlSym");
    return address;
}

bool dlClose(void* handle)
{
    if (!handle) return true;
    clearCurrentError();
    int rc = dlclose(handle);
    captureCurrentError("dlClose");
    return rc == 0;
}

} // namespace hv::os
