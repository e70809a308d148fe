// The render image's record of the files read on a drive of coarse times: an exFAT volume mounted
// through FUSE, whose times step in whole seconds and which keeps no change time of its own. Without
// root, the tools or the devices the test skips with the reason.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "didod_sdk/api/QsiSources.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_cli/ExfatVolume.h"

using namespace didod_cli_test;

namespace {

// The digest the record gives the file now.
std::string digestOf(const std::string& path, const std::string& folder)
{
    const std::vector<hv::didod_sdk::impl::QsiSource> record
        = hv::didod_sdk::impl::qsiSourcesOf({hv::String(path.c_str())}, hv::String(folder.c_str()));
    return record.size() == 1 ? record[0].digest.buf() : std::string();
}

} // namespace

// Rewritten in place at once with other bytes of the same size (within one step of the drive's
// times), and again with its time put back: each time the record follows the contents.
TEST(CliExfatRecord, ASameSizeRewriteIsSeenWhereTheDrivesTimesAreCoarse)
{
    TempDir dir;
    ExfatVolume volume(dir);
    if (!volume.ok()) GTEST_SKIP() << "no exFAT volume: " << volume.why();
    const std::string file = volume.file("a.png");
    std::vector<std::string> digests;
    struct stat before { };
    for (const char* bytes : {"red", "rod", "rad"}) {
        SCOPED_TRACE(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        if (!digests.empty() && std::string(bytes) == "rad") {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        digests.push_back(digestOf(file, volume.mount()));
        ASSERT_FALSE(digests.back().empty());
        for (size_t i = 0; i + 1 < digests.size(); ++i) EXPECT_NE(digests[i], digests.back());
        EXPECT_EQ(digestOf(file, volume.mount()), digests.back());
    }
}
