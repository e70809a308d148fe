// Fuzzes the archive reader: every input is written as an archive and expanded into a private
// folder, which must never receive anything outside itself.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "hv_core/fs/Zip.h"

// Zipped scenes expand under the temporary directory: keep them inside the private folder. The
// folders for the archive's expansion and the temporary directory stay from input to input (only
// their contents go), so no input spends its time creating them again.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::mkdir(fuzzscratch::path("out").c_str(), 0700);
    ::mkdir(fuzzscratch::path("tmp").c_str(), 0700);
    setenv("TMPDIR", fuzzscratch::path("tmp").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive = fuzzscratch::write("in.qsz", data, size);
    const std::string out = fuzzscratch::path("out");
    hv::fs::readZip(hv::String(archive.c_str()), hv::String(out.c_str()), {});
    hv::String scene;
    hv::fs::readQsz(hv::String(archive.c_str()), {}, scene);
    fuzzscratch::empty(fuzzscratch::folder(), {"out", "tmp"}); // whatever the input left
    return 0;
}
