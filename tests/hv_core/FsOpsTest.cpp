#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/text/StringVector.h"

namespace fs = hv::fs;
using hv::String;

namespace {

class FsOps : public hv::testing::ScratchDir { };

std::vector<std::string> sorted(const hv::StringVector& v)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < v.size(); ++i) out.emplace_back(v[i].buf());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(FsOps, MkDirCreatesEveryMissingLevel)
{
    EXPECT_FALSE(fs::mkDir(""));
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_TRUE(fs::mkDir("a/b/c"));
    EXPECT_TRUE(fs::isDir(path("a/b/c").c_str()));
    EXPECT_TRUE(fs::mkDir(path("a/b").c_str()));
    writeFile(path("file"), "x");
    logText.clear();
    EXPECT_FALSE(fs::mkDir(path("file").c_str()));
    EXPECT_EQ(logText, "");
    EXPECT_FALSE(fs::mkDir(path("file/below").c_str()));
    EXPECT_NE(logText.find("Failed to create dir: "), std::string::npos);
}

TEST_F(FsOps, RmDirRemovesOnlyEmptyDirectories)
{
    EXPECT_TRUE(fs::rmDir(path("nothing").c_str()));
    ASSERT_TRUE(fs::mkDir(path("d/e").c_str()));
    EXPECT_FALSE(fs::rmDir(path("d").c_str()));
    EXPECT_NE(logText.find("Failed to remove dir: "), std::string::npos);
    EXPECT_TRUE(fs::rmDir(path("d/e").c_str()));
    EXPECT_FALSE(fs::isDir(path("d/e").c_str()));
    writeFile(path("f"), "x");
    EXPECT_FALSE(fs::rmDir(path("f").c_str()));
    EXPECT_NE(logText.find("rmDir called for file: "), std::string::npos);
}

TEST_F(FsOps, RmFileAndStdioAnswers)
{
    EXPECT_TRUE(fs::rmFile(path("missing").c_str()));
    EXPECT_FALSE(fs::Fremove(path("missing").c_str()));
    EXPECT_EQ(fs::Frename(path("missing").c_str(), path("other").c_str()), -1);
    writeFile(path("f"), "x");
    EXPECT_TRUE(fs::rmFile(path("f").c_str()));
    EXPECT_FALSE(fs::exists(path("f").c_str()));
    EXPECT_TRUE(fs::exists(root.c_str()));
    EXPECT_FALSE(fs::isFile(""));
}

TEST_F(FsOps, MoveFileReplacesTargetAndDropsBackup)
{
    fs::mkDir(path("out").c_str());
    writeFile(path("new.png"), "new");
    writeFile(path("out/a.png"), "old");
    EXPECT_TRUE(fs::moveFile(path("new.png").c_str(), path("out/a.png").c_str()));
    EXPECT_EQ(readFile(path("out/a.png")), "new");
    EXPECT_FALSE(fileExists(path("out/a.bak")));
    EXPECT_FALSE(fileExists(path("new.png")));

    EXPECT_FALSE(fs::moveFile(path("missing.png").c_str(), path("out/a.png").c_str()));
    EXPECT_EQ(readFile(path("out/a.png")), "new");

    // A failed rename (target below a file) restores nothing it did not move.
    writeFile(path("src.png"), "src");
    EXPECT_FALSE(fs::moveFile(path("src.png").c_str(), path("out/a.png/x.png").c_str()));
    EXPECT_EQ(readFile(path("src.png")), "src");

    // A folder standing at the target is left where it is.
    writeFile(path("out/kept.txt"), "kept");
    EXPECT_FALSE(fs::moveFile(path("src.png").c_str(), path("out").c_str()));
    EXPECT_EQ(readFile(path("out/kept.txt")), "kept");
    EXPECT_EQ(readFile(path("src.png")), "src");
}

TEST_F(FsOps, MoveFileKeepsASourceThatIsTheBackupName)
{
    writeFile(path("a.bak"), "source");
    writeFile(path("a.png"), "target");
    EXPECT_TRUE(fs::moveFile(path("a.bak").c_str(), path("a.png").c_str()));
    EXPECT_EQ(readFile(path("a.png")), "source");
}

TEST_F(FsOps, CopyFileReplacesTargetThroughATemporaryFile)
{
    writeFile(path("A.png"), "content");
    writeFile(path("a.png"), "older");
    EXPECT_TRUE(fs::copyFile(path("A.png").c_str(), path("a.png").c_str()));
    EXPECT_EQ(readFile(path("a.png")), "content");
    EXPECT_EQ(readFile(path("A.png")), "content");
    EXPECT_EQ(sorted(fs::listFiles(root.c_str(), {"png"})).size(), 2u); // no temporary left behind
}

TEST_F(FsOps, CopyFileRecognisesTheSameFileByIdentity)
{
    writeFile(path("f.txt"), "keep");
    symlink(path("f.txt").c_str(), path("link.txt").c_str());
    EXPECT_TRUE(fs::copyFile(path("f.txt").c_str(), path("./link.txt").c_str()));
    EXPECT_NE(logText.find("Cannot copy '"), std::string::npos);
    EXPECT_EQ(readFile(path("f.txt")), "keep");
}

TEST_F(FsOps, FailedCopyLeavesTheTargetUntouched)
{
    writeFile(path("target.txt"), "precious");
    EXPECT_FALSE(fs::copyFile(path("missing.txt").c_str(), path("target.txt").c_str()));
    // A source that exists but cannot be read (a directory is refused, a read error fails).
    fs::mkDir(path("dir").c_str());
    EXPECT_FALSE(fs::copyFile(path("dir").c_str(), path("target.txt").c_str()));
    EXPECT_FALSE(fs::copyFile("/proc/self/mem", path("target.txt").c_str()));
    EXPECT_EQ(readFile(path("target.txt")), "precious");
    // A target folder that does not exist.
    writeFile(path("src.txt"), "x");
    EXPECT_FALSE(fs::copyFile(path("src.txt").c_str(), path("no/such/target.txt").c_str()));
}

TEST_F(FsOps, ListingsFilterByExtensionIgnoringCase)
{
    root = path("list");
    fs::mkDir(root.c_str());
    for (const char* f : {"lib.qnd", "LIB.QNL", "lib.qnd.bak", ".qnd", "a.png", "plain"})
        writeFile(path(f), "x");
    fs::mkDir(path("sub").c_str());
    fs::mkDir(path(".hidden").c_str());
    EXPECT_EQ(sorted(fs::listFiles(root.c_str(), {".qnd", "qnl"})),
        (std::vector<std::string> {path("LIB.QNL"), path("lib.qnd")}));
    EXPECT_EQ(
        sorted(fs::listFiles(root.c_str(), {"png", ".png"})), (std::vector<std::string> {path("a.png")}));
    EXPECT_EQ(
        sorted(fs::listFiles(root.c_str(), {""})), (std::vector<std::string> {path(".qnd"), path("plain")}));
    EXPECT_TRUE(fs::listFiles(root.c_str(), {"*"}).empty());
    EXPECT_TRUE(fs::listFiles(root.c_str(), hv::StringVector()).empty());
    EXPECT_EQ(sorted(fs::listDirs(root.c_str())), (std::vector<std::string> {path(".hidden"), path("sub")}));
    EXPECT_TRUE(fs::listDirs(path("a.png").c_str()).empty());
    EXPECT_TRUE(fs::listFiles(path("missing").c_str(), {"png"}).empty());
}
