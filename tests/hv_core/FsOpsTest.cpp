#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/hv_core/FsTestSupport.h"
#include "tests/hv_core/NoLinkFileSystem.h"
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

// A move replaces only its target: files whose names the move might have used for a backup stay.
TEST_F(FsOps, MoveFileTouchesNothingButItsTarget)
{
    const struct {
        const char* what;
        const char* from;
        const char* to;
        std::vector<std::pair<const char*, const char*>> before; // name, content
        bool moved;
        std::vector<std::pair<const char*, const char*>> after; // name, content (null: gone)
    } cases[] = {
        {"a backup of the target's stem", "new.png", "a.png",
            {{"new.png", "new"}, {"a.png", "old"}, {"a.bak", "mine"}}, true,
            {{"new.png", nullptr}, {"a.png", "new"}, {"a.bak", "mine"}}},
        {"a backup of the whole target name", "a.bak", "a.png",
            {{"a.bak", "source"}, {"a.png", "old"}, {"a.png.bak", "mine"}, {"a.png.move.bak", "also mine"}},
            true,
            {{"a.bak", nullptr}, {"a.png", "source"}, {"a.png.bak", "mine"},
                {"a.png.move.bak", "also mine"}}},
        {"no target yet", "new.qsi.tmp", "new.qsi", {{"new.qsi.tmp", "render"}, {"new.bak", "mine"}}, true,
            {{"new.qsi.tmp", nullptr}, {"new.qsi", "render"}, {"new.bak", "mine"}}},
        {"a missing source", "gone.png", "a.png", {{"a.png", "old"}, {"a.bak", "mine"}}, false,
            {{"a.png", "old"}, {"a.bak", "mine"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root = top + "/" + std::to_string(&c - cases);
        ASSERT_TRUE(fs::mkDir(root.c_str()));
        for (const auto& [name, content] : c.before) writeFile(path(name), content);
        EXPECT_EQ(fs::moveFile(path(c.from).c_str(), path(c.to).c_str()), c.moved);
        for (const auto& [name, content] : c.after) {
            SCOPED_TRACE(name);
            EXPECT_EQ(fileExists(path(name)), content != nullptr);
            if (content) {
                EXPECT_EQ(readFile(path(name)), content);
            }
        }
    }
}

// A move that fails leaves the target as it was, whatever stands there.
TEST_F(FsOps, AFailedMoveLeavesTheTarget)
{
    writeFile(path("src.png"), "src");
    fs::mkDir(path("folder").c_str());
    writeFile(path("folder/kept.txt"), "kept");
    ASSERT_EQ(symlink(path("folder").c_str(), path("link").c_str()), 0);
    EXPECT_FALSE(fs::moveFile(path("src.png").c_str(), path("link").c_str()));
    struct stat st { };
    ASSERT_EQ(lstat(path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a link to a folder is not replaced";
    EXPECT_EQ(readFile(path("folder/kept.txt")), "kept");
    EXPECT_EQ(readFile(path("src.png")), "src");

    // Another file system: the move fails with both files as they were.
    std::string other = "/dev/shm/hvfs-move-XXXXXX";
    struct stat here {
    }, there {};
    if (!mkdtemp(other.data())) GTEST_SKIP() << "no second file system to move from";
    const bool apart
        = stat(other.c_str(), &there) == 0 && stat(root.c_str(), &here) == 0 && here.st_dev != there.st_dev;
    writeFile(other + "/far.png", "far");
    writeFile(path("a.png"), "old");
    if (apart) {
        EXPECT_FALSE(fs::moveFile((other + "/far.png").c_str(), path("a.png").c_str()));
        EXPECT_EQ(readFile(path("a.png")), "old");
        EXPECT_EQ(readFile(other + "/far.png"), "far");
    }
    std::string cmd = "rm -rf '" + other + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    if (!apart) GTEST_SKIP() << "/dev/shm is on the same file system";
}

// A file kept aside takes the first "<name>.bak-N" that is free and replaces nothing.
TEST_F(FsOps, MoveAsideTakesTheFirstFreeName)
{
    const struct {
        const char* what;
        std::vector<const char*> taken; // "name" a file, "@name" a dangling link, "name/" a folder
        const char* aside;
    } cases[] = {
        {"nothing beside it", {}, "img.qsi.bak-1"},
        {"names in use are skipped", {"img.qsi.bak-1", "img.qsi.bak-2"}, "img.qsi.bak-3"},
        {"a dangling link is a name in use", {"@img.qsi.bak-1"}, "img.qsi.bak-2"},
        {"a folder is a name in use", {"img.qsi.bak-1/"}, "img.qsi.bak-2"},
        {"a gap is filled", {"img.qsi.bak-2"}, "img.qsi.bak-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root = top + "/aside" + std::to_string(&c - cases);
        ASSERT_TRUE(fs::mkDir(root.c_str()));
        writeFile(path("img.qsi"), "earlier work");
        for (std::string t : c.taken) {
            if (t[0] == '@')
                ASSERT_EQ(symlink("/nonexistent/target", path(t.substr(1)).c_str()), 0);
            else if (t.back() == '/')
                ASSERT_TRUE(fs::mkDir(path(t).c_str()));
            else
                writeFile(path(t), "taken");
        }
        EXPECT_EQ(std::string(fs::moveAside(path("img.qsi").c_str()).buf()), path(c.aside));
        EXPECT_FALSE(fileExists(path("img.qsi")));
        EXPECT_EQ(readFile(path(c.aside)), "earlier work");
        for (std::string t : c.taken) {
            if (t[0] != '@' && t.back() != '/') {
                EXPECT_EQ(readFile(path(t)), "taken");
            }
        }
    }
    errno = 0;
    EXPECT_TRUE(fs::moveAside(path("missing.qsi").c_str()).isEmpty());
    EXPECT_EQ(errno, ENOENT);
}

// Every no-replace move (the rename with its flag, the second link a file system without the
// flag gets, and the placeholder one without links either gets) takes a free name and refuses a
// taken one, leaving both entries as they were.
TEST_F(FsOps, NoReplaceMovesNeverReplaceAnEntry)
{
    const struct {
        const char* what;
        const char* target; // "name" a file, "@name" a dangling link, "name/" a folder, null: free
        int result;
    } cases[] = {
        {"a free name", nullptr, 0},
        {"a file", "to", EEXIST},
        {"a dangling link", "@to", EEXIST},
        {"a folder", "to/", EEXIST},
    };
    const struct {
        const char* name;
        int (*move)(const String&, const String&);
        bool noLinks; // the file system has neither the rename's flag nor links
    } ways[] = {
        {"rename", &fs::renameNoReplace, false},
        {"link", &fs::linkNoReplace, false},
        {"placeholder", &fs::renameNoReplace, true},
    };
    for (const auto& way : ways) {
        const auto move = way.move;
        std::optional<hv::testing::NoLinkFileSystem> noLinks;
        if (way.noLinks) noLinks.emplace();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (" + way.name + ")");
            root = top + "/noreplace" + std::to_string(&c - cases) + way.name;
            ASSERT_TRUE(fs::mkDir(root.c_str()));
            writeFile(path("from"), "work");
            if (c.target) {
                const std::string t = c.target;
                if (t[0] == '@')
                    ASSERT_EQ(symlink("/nonexistent/target", path(t.substr(1)).c_str()), 0);
                else if (t.back() == '/')
                    ASSERT_TRUE(fs::mkDir(path(t).c_str()));
                else
                    writeFile(path(t), "kept");
            }
            EXPECT_EQ(move(path("from").c_str(), path("to").c_str()), c.result);
            if (c.result == 0) {
                EXPECT_FALSE(fileExists(path("from")));
                EXPECT_EQ(readFile(path("to")), "work");
            } else {
                EXPECT_EQ(readFile(path("from")), "work");
                if (c.target == std::string("to")) {
                    EXPECT_EQ(readFile(path("to")), "kept");
                }
            }
            std::vector<std::string> names; // nothing is left beside the two, no placeholder either
            for (const auto& e : std::filesystem::directory_iterator(root))
                names.push_back(e.path().filename());
            std::sort(names.begin(), names.end());
            const std::vector<std::string> left
                = c.result == 0 ? std::vector<std::string> {"to"} : std::vector<std::string> {"from", "to"};
            EXPECT_EQ(names, left);
            if (c.target && std::string(c.target) == "to/") {
                EXPECT_EQ(std::filesystem::is_empty(path("to")), true);
            }
        }
        EXPECT_EQ(move(path("missing").c_str(), path("elsewhere").c_str()), ENOENT);
        EXPECT_FALSE(fs::exists(path("elsewhere").c_str()));
    }
    // What cannot be linked is refused, never renamed over a name checked beforehand.
    ASSERT_TRUE(fs::mkDir(path("folder").c_str()));
    EXPECT_NE(fs::linkNoReplace(path("folder").c_str(), path("moved").c_str()), 0);
    EXPECT_TRUE(fs::isDir(path("folder").c_str()));
    EXPECT_FALSE(fs::exists(path("moved").c_str()));
    // Without links, only a regular file takes a name through a placeholder.
    hv::testing::NoLinkFileSystem noLinks;
    EXPECT_EQ(fs::renameNoReplace(path("folder").c_str(), path("moved").c_str()), EPERM);
    EXPECT_TRUE(fs::isDir(path("folder").c_str()));
    EXPECT_FALSE(fs::exists(path("moved").c_str()));
}

// Without the rename's flag and without links, a file is still kept aside under the first free
// name, and nothing is left of the placeholders.
TEST_F(FsOps, MoveAsideWorksWithoutLinks)
{
    hv::testing::NoLinkFileSystem noLinks;
    writeFile(path("img.qsi"), "earlier work");
    writeFile(path("img.qsi.bak-1"), "taken");
    ASSERT_EQ(symlink(path("elsewhere").c_str(), path("img.qsi.bak-2").c_str()), 0);
    EXPECT_EQ(std::string(fs::moveAside(path("img.qsi").c_str()).buf()), path("img.qsi.bak-3"));
    EXPECT_FALSE(fileExists(path("img.qsi")));
    EXPECT_EQ(readFile(path("img.qsi.bak-3")), "earlier work");
    EXPECT_EQ(readFile(path("img.qsi.bak-1")), "taken");
    EXPECT_FALSE(fileExists(path("elsewhere")));
    EXPECT_FALSE(fileExists(path("img.qsi.bak-4")));
}

TEST_F(FsOps, AFileLockHasOneHolderAndGoesWithItsFile)
{
    const String at(path("img.qsi.lock").c_str());
    fs::FileLock a, b;
    EXPECT_EQ(a.take(at), 0);
    EXPECT_TRUE(a.held());
    EXPECT_TRUE(fileExists(path("img.qsi.lock")));
    EXPECT_EQ(b.take(at), EWOULDBLOCK);
    EXPECT_FALSE(b.held());
    a.release();
    EXPECT_FALSE(a.held());
    EXPECT_FALSE(fileExists(path("img.qsi.lock")));
    EXPECT_EQ(b.take(at), 0);
    b.release();
    // A file left by a holder that is gone holds nothing.
    writeFile(path("img.qsi.lock"), "");
    EXPECT_EQ(a.take(at), 0);
    a.release();
    EXPECT_EQ(a.take(String(path("missing/img.qsi.lock").c_str())), ENOENT);
    EXPECT_FALSE(a.held());
}

// A link in the lock file's place is replaced by the lock file, never followed: nothing is made or
// changed where it points.
TEST_F(FsOps, AFileLockNeverFollowsALink)
{
    const struct {
        const char* what;
        const char* target; // "name" a file, "name/" a folder, where the link points
        bool made;          // whether the target is there before
    } cases[] = {
        {"a dangling link", "elsewhere/missing.lock", false},
        {"a link to a file", "elsewhere/theirs", true},
        {"a link to a folder", "elsewhere/folder/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root = top + "/locklink" + std::to_string(&c - cases);
        ASSERT_TRUE(fs::mkDir(path("out").c_str()));
        ASSERT_TRUE(fs::mkDir(path("elsewhere").c_str()));
        std::string target = path(c.target);
        const bool folder = target.back() == '/';
        if (folder) target.pop_back();
        if (c.made && folder) {
            ASSERT_TRUE(fs::mkDir(target.c_str()));
        } else if (c.made) {
            writeFile(target, "theirs");
        }
        const std::string lock = path("out/img.qsi.lock");
        ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);

        fs::FileLock a, b;
        EXPECT_EQ(a.take(String(lock.c_str())), 0);
        EXPECT_TRUE(a.held());
        struct stat st { };
        ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(b.take(String(lock.c_str())), EWOULDBLOCK);
        a.release();
        EXPECT_FALSE(fileExists(lock));
        if (!c.made) {
            EXPECT_FALSE(fileExists(target));
        } else if (folder) {
            EXPECT_TRUE(fs::isDir(target.c_str()));
            EXPECT_TRUE(std::filesystem::is_empty(target));
        } else {
            EXPECT_EQ(readFile(target), "theirs");
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("elsewhere")), {}), c.made ? 1 : 0);
    }
}

TEST_F(FsOps, HoldsDataOnlyForARegularFileWithContent)
{
    writeFile(path("full"), "x");
    writeFile(path("empty"), "");
    fs::mkDir(path("dir").c_str());
    ASSERT_EQ(symlink(path("full").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    for (const auto& [name, holds] : std::vector<std::pair<const char*, bool>> {{"full", true},
             {"link", true}, {"empty", false}, {"dir", false}, {"fifo", false}, {"missing", false}}) {
        EXPECT_EQ(fs::holdsData(path(name).c_str()), holds) << name;
    }
    EXPECT_FALSE(fs::holdsData(""));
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
