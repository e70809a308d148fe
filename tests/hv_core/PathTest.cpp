#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/Path.h"

using hv::Path;
using hv::String;

namespace {

std::string s(const String& v) { return std::string(v.buf(), v.len()); }

class PathFs : public hv::testing::ScratchDir { };

} // namespace

TEST(Path, NormalizeTrimsTurnsBackslashesAndCollapsesSeparators)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\b//c", "a/b/c"},
        {"a///b////c", "a/b/c"},
        {" \t\r\n ", ""},
        {"a/./b/../c", "a/./b/../c"},
        {"a/b/", "a/b/"},
        {"  /x/y  ", "/x/y"},
        {"\\\\srv\\s", "/srv/s"},
    };
    for (const Case& c : cases) EXPECT_EQ(s(Path::normalize(c.in)), c.out) << c.in;
}

TEST(Path, RootAloneHasNoComponentsOrParts)
{
    Path p("/", false);
    EXPECT_TRUE(p.isRoot());
    EXPECT_TRUE(p.hasRoot());
    EXPECT_EQ(s(p.root()), "/");
    EXPECT_EQ(p.components().size(), 0u);
    EXPECT_EQ(s(p.dir()), "");
    EXPECT_EQ(s(p.file(true)), "");
    EXPECT_EQ(s(p.ext(false)), "");
}

TEST(Path, SplitsDirectoryNameAndLastExtension)
{
    Path p("/a/b/c.tar.gz", false);
    ASSERT_EQ(p.components().size(), 3u);
    EXPECT_EQ(s(p.components()[2]), "c.tar.gz");
    EXPECT_EQ(s(p.dir()), "/a/b");
    EXPECT_EQ(s(p.file(false)), "c.tar");
    EXPECT_EQ(s(p.ext(false)), "gz");
    EXPECT_EQ(s(p.file(true)), "c.tar.gz");
    EXPECT_EQ(s(p.ext(true)), ".gz");
    EXPECT_EQ(s(p.stripExt()), "/a/b/c.tar");

    struct Case {
        const char* in;
        const char* dir;
        const char* name;
        const char* ext;
        const char* withExt;
    } cases[] = {
        {"/a.txt", "/", "a", "txt", "a.txt"},
        {"a.txt", "", "a", "txt", "a.txt"},
        {".bashrc", "", ".bashrc", "", ".bashrc"},
        {"b.", "", "b", "", "b"},
        {"D:/dir/f.txt", "D:/dir", "f", "txt", "f.txt"},
    };
    for (const Case& c : cases) {
        Path q(c.in, false);
        EXPECT_EQ(s(q.dir()), c.dir) << c.in;
        EXPECT_EQ(s(q.file(false)), c.name) << c.in;
        EXPECT_EQ(s(q.ext(false)), c.ext) << c.in;
        EXPECT_EQ(s(q.file(true)), c.withExt) << c.in;
    }
    EXPECT_FALSE(Path("D:/dir/f.txt", false).hasRoot());
    EXPECT_TRUE(Path::isRel("D:/dir/f.txt"));
}

TEST(Path, UncPathsKeepServerAndShare)
{
    for (const char* in : {"//srv/share/dir/f.txt", "\\\\srv\\share\\dir\\f.txt"}) {
        Path p(in, false);
        EXPECT_TRUE(p.isUnc()) << in;
        EXPECT_EQ(s(p.server()), "srv");
        EXPECT_EQ(s(p.share()), "share");
        EXPECT_EQ(s(p.file(false)), "f");
        EXPECT_EQ(s(p.ext(false)), "txt");
        EXPECT_EQ(s(p.dir()), "//srv/share/dir");
    }
    Path bare("//srv/share", false);
    EXPECT_EQ(s(bare.server()), "srv");
    EXPECT_EQ(s(bare.share()), "share");
    EXPECT_EQ(s(bare.file(true)), "");
    EXPECT_EQ(s(bare.dir()), "//srv/share");
    EXPECT_EQ(s(Path("//srv/share/f.txt", false).dir()), "//srv/share");
}

TEST(Path, JoinSkipsEmptyPartsAndNeverRestarts)
{
    struct Case {
        const char* a;
        const char* b;
        const char* out;
    } cases[] = {
        {"a", "/b", "a/b"},
        {"/a/", "b", "/a/b"},
        {"", "b", "b"},
        {"/", "b", "/b"},
        {"a", "", "a"},
        {"a", "b/", "a/b/"},
    };
    for (const Case& c : cases) EXPECT_EQ(s(Path::join(c.a, c.b)), c.out) << c.a << " + " << c.b;
    EXPECT_EQ(s(Path::join("a", "b", "..", "c")), "a/b/../c");
}

TEST(Path, ChangeExtReplacesOnlyTheLastExtension)
{
    EXPECT_EQ(s(Path::changeExt("/x/y.txt", "png")), "/x/y.png");
    EXPECT_EQ(s(Path::changeExt("/x/y.txt", ".png")), "/x/y.png");
    EXPECT_EQ(s(Path::changeExt("y", "txt")), "y.txt");
    EXPECT_EQ(s(Path::changeExt("", "png")), ".png");
    EXPECT_EQ(s(Path::changeExt("/x/y.txt", "")), "/x/y.");
    EXPECT_EQ(s(Path::changeExt("a.tar.gz", "zip")), "a.tar.zip");
}

TEST(Path, HasExtIgnoresDotAndCase)
{
    Path p("notes.txt", false);
    EXPECT_TRUE(p.hasExt("txt"));
    EXPECT_TRUE(p.hasExt(".TXT"));
    EXPECT_TRUE(p.hasExt(" .txt "));
    EXPECT_FALSE(p.hasExt(""));
    EXPECT_TRUE(Path("notes", false).hasExt(""));
}

TEST(Path, QuoteAndUnquote)
{
    EXPECT_EQ(s(Path::quote("a b", true)), "'a b'");
    EXPECT_EQ(s(Path::quote("'a b'", true)), "'a b'");
    EXPECT_EQ(s(Path::quote("a b", false)), "a b");
    EXPECT_EQ(s(Path::quote("", true)), "''");
    for (const char* q : {"\"x y\"", "'x y'", "'\"x y\"'"}) EXPECT_EQ(s(Path::unquote(q)), "x y") << q;
    EXPECT_EQ(s(Path::unquote("it's")), "it's");
}

TEST(Path, StaticRootAndRelativeTests)
{
    EXPECT_TRUE(Path::isAbs("/x/"));
    EXPECT_TRUE(Path::isAbs(""));
    EXPECT_FALSE(Path::isRel(""));
    EXPECT_TRUE(Path::isRel("x/y"));
    EXPECT_TRUE(Path::isUnc(" \\/x"));
    EXPECT_FALSE(Path::isUnc("/x"));
    EXPECT_EQ(s(Path::root(" /x")), "/");
    EXPECT_EQ(s(Path::root("x")), "");
}

TEST(Path, DefaultPathIsEmptyEverywhere)
{
    Path p;
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(p.type(), 0);
    EXPECT_EQ(p.size(), 0u);
    EXPECT_EQ(p.mtime(), 0);
    EXPECT_EQ(s(p.normalized()), "");
    EXPECT_EQ(s(p.canonical()), "");
    EXPECT_EQ(s(p.dir()), "");
    EXPECT_EQ(p.info().code, 0);
    EXPECT_FALSE(Path(" ", false).isEmpty());
}

TEST(Path, UnexaminedPathNeverTouchesTheFileSystem)
{
    hv::os::setCurrentError(42, "marker", "untouched");
    Path p("/definitely/missing.txt", false);
    EXPECT_EQ(hv::os::currentErrorCode(), 42);
    EXPECT_TRUE(p.isFile()); // a name with an extension counts as a file
    EXPECT_FALSE(p.exists());
    EXPECT_FALSE(p.isAbs());
}

TEST_F(PathFs, ExaminedDirectoryKeepsItsLastComponent)
{
    std::string d = path("sub");
    mkdir(d.c_str(), 0755);
    Path p(d.c_str(), true);
    EXPECT_EQ(p.type(), 2);
    EXPECT_TRUE(p.isDir());
    EXPECT_EQ(s(p.file(true)), "");
    EXPECT_EQ(s(p.dir()), d);
    EXPECT_TRUE(p.isAbs());
    EXPECT_FALSE(Path((d + "/").c_str(), true).isAbs());
    Path un(d.c_str(), false);
    EXPECT_EQ(s(un.file(true)), "sub");
    EXPECT_EQ(s(un.dir()), root);
    EXPECT_FALSE(un.isDir());
}

TEST_F(PathFs, ExaminedFileHasSizeTimesAndCanonicalForm)
{
    writeFile(path("f.bin"), "12345");
    symlink(path("f.bin").c_str(), path("link.bin").c_str());
    Path p(path("./link.bin").c_str(), true);
    EXPECT_EQ(p.type(), 1);
    EXPECT_TRUE(p.isFile());
    EXPECT_TRUE(p.exists());
    EXPECT_EQ(p.size(), 5u);
    EXPECT_GT(p.mtime(), 0);
    EXPECT_EQ(s(p.canonical()), path("f.bin"));
    EXPECT_EQ(p.info().code, 0);
    EXPECT_EQ(s(p.info().caller), "Path");
    EXPECT_EQ(Path::size(path("f.bin").c_str()), 5u);
    EXPECT_TRUE(Path::exists(path("f.bin").c_str()));
    EXPECT_TRUE(Path(path("f.bin").c_str(), true).dirExists());
}

TEST_F(PathFs, MissingFileRecordsTheSystemError)
{
    Path p(path("missing.txt").c_str(), true);
    EXPECT_FALSE(p.exists());
    EXPECT_FALSE(p.isFile());
    EXPECT_EQ(p.type(), 0);
    EXPECT_EQ(p.size(), 0u);
    EXPECT_EQ(s(p.canonical()), "");
    EXPECT_EQ(p.info().code, ENOENT);
    EXPECT_EQ(s(p.info().caller), "Path");
    EXPECT_EQ(hv::os::currentErrorCode(), ENOENT);
    EXPECT_FALSE(p.isAbs());
    EXPECT_EQ(s(Path::canonical("")), "");
    EXPECT_EQ(s(Path::canonical(path("missing.txt").c_str())), "");
    EXPECT_EQ(s(hv::os::currentErrorCaller()), "canonical");
}
