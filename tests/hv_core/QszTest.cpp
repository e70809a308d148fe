#include <gtest/gtest.h>

#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/fs/Zip.h"

namespace fs = hv::fs;
using hv::String;

namespace {

class Qsz : public hv::testing::ScratchDir { };

} // namespace

TEST_F(Qsz, ExpandsIntoAPrivateTemporaryFolderAndNeverBesideTheArchive)
{
    fs::mkDir(path("work/res").c_str());
    fs::mkDir(path("src").c_str());
    writeFile(path("src/a.qsx"), "packed scene");
    writeFile(path("src/wood.png"), "packed wood");
    ASSERT_TRUE(fs::writeQsz(
        path("work/a.qsz").c_str(), {path("src/a.qsx").c_str(), path("src/wood.png").c_str()}, {}));
    // The user's own files beside the archive.
    writeFile(path("work/a.qsx"), "user scene");
    writeFile(path("work/res/wood.png"), "user wood");

    std::vector<std::string> messages;
    String scene;
    ASSERT_TRUE(fs::readQsz(
        path("work/a.qsz").c_str(), [&](fs::QszProgress p) { messages.push_back(p.message.buf()); }, scene));
    EXPECT_EQ(readFile(path("work/a.qsx")), "user scene");
    EXPECT_EQ(readFile(path("work/res/wood.png")), "user wood");

    std::string s = scene.buf();
    EXPECT_EQ(s.rfind(path("tmp/didod-qsz-"), 0), 0u) << s;
    EXPECT_EQ(std::string(hv::Path::file(scene, false, true).buf()), "a.qsx");
    EXPECT_EQ(readFile(s), "packed scene");
    EXPECT_EQ(readFile(std::string(hv::Path::dir(scene, false).buf()) + "/res/wood.png"), "packed wood");
    EXPECT_EQ(messages, (std::vector<std::string> {"Unzipping a.qsx", "Unzipping res/wood.png"}));

    // A second expansion gets a folder of its own: no stale scene is ever read.
    String again;
    ASSERT_TRUE(fs::readQsz(path("work/a.qsz").c_str(), {}, again));
    EXPECT_NE(std::string(again.buf()), s);
}

TEST_F(Qsz, MissingOrEmptyArchiveAnswersFalse)
{
    String scene("stale");
    EXPECT_FALSE(fs::readQsz(path("none.qsz").c_str(), {}, scene));
    EXPECT_TRUE(scene.isEmpty());
    EXPECT_NE(logText.find("Cannot expand non-existent archive: "), std::string::npos);
}
