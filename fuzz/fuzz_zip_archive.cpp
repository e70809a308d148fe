// Fuzzes the archive reader: every input is written as an archive and expanded into a private
// folder, which must never receive anything outside itself.
#include <ftw.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "hv_core/fs/Zip.h"

namespace {

int removeEntry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

char g_work[64];

void removeWorkDir() { nftw(g_work, removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string workDir()
{
    if (!g_work[0]) {
        std::snprintf(g_work, sizeof(g_work), "/tmp/fuzz-zip-XXXXXX");
        if (!::mkdtemp(g_work)) abort();
        // Zipped scenes expand under the temporary directory: keep them inside this folder.
        setenv("TMPDIR", g_work, 1);
        atexit(removeWorkDir);
    }
    return g_work;
}

// Removes everything the last input left in the work folder.
void clearWorkDir()
{
    nftw(workDir().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    ::mkdir(workDir().c_str(), 0700);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive = workDir() + "/in.qsz";
    const std::string out = workDir() + "/out";
    FILE* f = fopen(archive.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    hv::fs::readZip(hv::String(archive.c_str()), hv::String(out.c_str()), {});
    hv::String scene;
    hv::fs::readQsz(hv::String(archive.c_str()), {}, scene);
    clearWorkDir();
    return 0;
}
