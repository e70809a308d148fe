// The kept path examination: taken again only while the text and the file's status agree; every
// change of the file the text names (touched, grown, replaced, a link turned, removed, a folder in
// its place) examines again. The file texture sees a turned link as another image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "didod_nodes/shared/KeptExamination.h"
#include "tests/didod_nodes/TextureFilesSupport.h"

namespace {

using namespace texfiles;
using hv::String;
using hv::didod_nodes::KeptExamination;

void writeText(const std::string& path, const char* text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The times of the file set back to a fixed second, so that only what the case changes differs.
void fixTimes(const std::string& path)
{
    struct utimbuf times {
        1000000000, 1000000000
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(KeptExamination, KeptOnlyWhileTheTextAndTheFileAgree)
{
    struct Case {
        const char* what;
        std::function<void(const ScratchDir&)> change;
        bool kept;
        bool isFile; // after the change
    };
    const Case cases[] = {
        {"nothing", [](const ScratchDir&) {}, true, true},
        {"touched",
            [](const ScratchDir& d) {
                struct utimbuf t {
                    1000000001, 1000000001
                };
                ::utime(d.path("link").c_str(), &t);
            },
            false, true},
        {"grown, same times",
            [](const ScratchDir& d) {
                std::ofstream(d.path("a.txt"), std::ios::app) << "more";
                fixTimes(d.path("a.txt"));
            },
            false, true},
        {"replaced by a rename",
            [](const ScratchDir& d) {
                writeText(d.path("new.txt"), "abc");
                fixTimes(d.path("new.txt"));
                std::rename(d.path("new.txt").c_str(), d.path("a.txt").c_str());
            },
            false, true},
        {"link turned",
            [](const ScratchDir& d) {
                ::unlink(d.path("link").c_str());
                ASSERT_EQ(::symlink(d.path("b.txt").c_str(), d.path("link").c_str()), 0);
            },
            false, true},
        {"removed", [](const ScratchDir& d) { ::unlink(d.path("a.txt").c_str()); }, false, false},
        {"a folder in its place",
            [](const ScratchDir& d) {
                ::unlink(d.path("a.txt").c_str());
                ::mkdir(d.path("a.txt").c_str(), 0700);
            },
            false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        writeText(d.path("a.txt"), "abc");
        writeText(d.path("b.txt"), "abc");
        fixTimes(d.path("a.txt"));
        fixTimes(d.path("b.txt"));
        ASSERT_EQ(::symlink(d.path("a.txt").c_str(), d.path("link").c_str()), 0);
        const String text(d.path("link").c_str());
        KeptExamination kept;
        const hv::Path first = kept.examine(text);
        ASSERT_TRUE(first.isFile());
        EXPECT_EQ(first.canonical(), hv::Path::canonical(String(d.path("a.txt").c_str())));
        EXPECT_TRUE(kept.keeps(text));
        c.change(d);
        const hv::Path again = kept.examine(text);
        EXPECT_EQ(again.impl() == first.impl(), c.kept);
        EXPECT_EQ(again.isFile(), c.isFile);
    }
}

TEST(KeptExamination, AnotherTextOrNoFileIsExaminedEachTime)
{
    ScratchDir d;
    writeText(d.path("a.txt"), "abc");
    KeptExamination kept;
    const String a(d.path("a.txt").c_str());
    const hv::Path first = kept.examine(a);
    const String other((d.dir + "//a.txt").c_str()); // the same file under another text
    const hv::Path second = kept.examine(other);
    EXPECT_NE(second.impl(), first.impl());
    EXPECT_EQ(second.canonical(), first.canonical());
    EXPECT_TRUE(kept.keeps(other));
    EXPECT_FALSE(kept.keeps(a));

    const String missing(d.path("none.txt").c_str());
    const hv::Path m1 = kept.examine(missing);
    EXPECT_FALSE(m1.isFile());
    EXPECT_FALSE(kept.keeps(missing));
    writeText(d.path("none.txt"), "now");
    EXPECT_TRUE(kept.examine(missing).isFile()) << "a file that appears is found";

    EXPECT_TRUE(kept.examine(String()).isEmpty());
    EXPECT_FALSE(kept.keeps(String()));
}

// Two images of one size and time behind one link: turning the link gives the other image.
TEST(KeptExamination, FileTextureFollowsATurnedLink)
{
    ScratchDir d;
    ASSERT_TRUE(writeImage(d.path("red.exr"), 1, 1, 3, {1, 0, 0}));
    ASSERT_TRUE(writeImage(d.path("blue.exr"), 1, 1, 3, {0, 0, 1}));
    fixTimes(d.path("red.exr"));
    fixTimes(d.path("blue.exr"));
    ASSERT_EQ(::symlink(d.path("red.exr").c_str(), d.path("tex.exr").c_str()), 0);
    FileTex t;
    t.setFile(d, "tex", ".exr");
    ASSERT_TRUE(t.node.nodePrep());
    EXPECT_EQ(t.colour(0.5, 0.5).r, 1.0);
    ASSERT_TRUE(t.node.nodePrep());
    EXPECT_EQ(t.colour(0.5, 0.5).r, 1.0) << "kept";
    ::unlink(d.path("tex.exr").c_str());
    ASSERT_EQ(::symlink(d.path("blue.exr").c_str(), d.path("tex.exr").c_str()), 0);
    ASSERT_TRUE(t.node.nodePrep());
    const hv::math::Rgbad c = t.colour(0.5, 0.5);
    EXPECT_EQ(c.r, 0.0);
    EXPECT_EQ(c.b, 1.0);
}

} // namespace
