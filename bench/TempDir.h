#pragma once
// A private folder for the files a benchmark writes.
#include <stdlib.h>

#include <string>

namespace bench {

// A new folder "<TMPDIR or /tmp>/<prefix>-XXXXXX"; aborts when it cannot be made.
inline std::string newTempDir(const char* prefix)
{
    const char* t = getenv("TMPDIR");
    std::string dir = std::string(t && *t ? t : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(dir.data())) abort();
    return dir;
}

} // namespace bench
