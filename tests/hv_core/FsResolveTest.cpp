#include <gtest/gtest.h>

#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Resolve.h"

namespace fs = hv::fs;
using hv::StringVector;

namespace {

class FsResolve : public hv::testing::ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        fs::mkDir(path("new/scene/res").c_str());
        fs::mkDir(path("new/scene/old/scene/tex").c_str());
    }

    std::string resolve(const std::string& name, StringVector dirs, StringVector exts)
    {
        return fs::resolvePath(name.c_str(), dirs, exts).buf();
    }

    // Creates the file and answers the answer of the given resolution, then removes it.
    std::string found(const std::string& file, const std::string& name, StringVector dirs, StringVector exts)
    {
        writeFile(path(file), "x");
        std::string out = resolve(name, dirs, exts);
        unlink(path(file).c_str());
        return out;
    }
};

} // namespace

TEST_F(FsResolve, ExistingFileAnswersItsCanonicalForm)
{
    writeFile(path("a.png"), "x");
    EXPECT_EQ(resolve(path("new/../a.png"), {}, {}), path("a.png"));
    EXPECT_EQ(resolve("", {path("new").c_str()}, {"png"}), "");
}

TEST_F(FsResolve, SearchesFileNameThenRelativeLocationInEachDirectory)
{
    const std::string name = "/old/scene/tex/wood.png";
    StringVector dirs {path("new/scene").c_str(), path("new/scene/res").c_str()};
    const char* order[]
        = {"new/scene/wood.png", "new/scene/old/scene/tex/wood.png", "new/scene/res/wood.png"};
    for (const char* f : order) EXPECT_EQ(found(f, name, dirs, {}), path(f)) << f;
    // The earlier candidate wins when both exist.
    writeFile(path("new/scene/res/wood.png"), "x");
    writeFile(path("new/scene/old/scene/tex/wood.png"), "x");
    EXPECT_EQ(resolve(name, dirs, {}), path("new/scene/old/scene/tex/wood.png"));
}

TEST_F(FsResolve, FileNameBeforeRelativeLocation)
{
    fs::mkDir(path("proj/tex").c_str());
    writeFile(path("proj/tex/wood.png"), "x");
    EXPECT_EQ(resolve("tex/wood.png", {path("proj").c_str()}, {}), path("proj/tex/wood.png"));
    writeFile(path("proj/wood.png"), "x");
    EXPECT_EQ(resolve("tex/wood.png", {path("proj").c_str()}, {}), path("proj/wood.png"));
}

TEST_F(FsResolve, AlternativeExtensionsAfterTheNameItself)
{
    StringVector dirs {path("new/scene").c_str()};
    EXPECT_EQ(found("new/scene/wood.png.tx", "/gone/wood.png", dirs, {"tx"}), path("new/scene/wood.png.tx"));
    EXPECT_EQ(found("new/scene/wood.png.tx", "/gone/wood.png", dirs, {"*"}), "");
    EXPECT_EQ(found("new/scene/wood.png.tx", "/gone/wood.png", {}, {"tx"}), "");
    // A name without extension gets no pattern search.
    EXPECT_EQ(found("new/scene/wood.tx", "/gone/wood", dirs, {"tx"}), "");
    EXPECT_EQ(found("new/scene/wood", "/gone/wood", dirs, {"tx"}), path("new/scene/wood"));
}

TEST_F(FsResolve, PatternNamesTryEachExtensionInOrder)
{
    fs::mkDir(path("a").c_str());
    ASSERT_EQ(chdir(root.c_str()), 0);
    fs::mkDir("tex");
    StringVector dirs {path("a").c_str()};
    writeFile(path("a/wood.jpg"), "x");
    EXPECT_EQ(resolve("tex/wood.*", dirs, {"png", ".jpg"}), path("a/wood.jpg"));
    writeFile(path("tex/wood.jpg"), "x");
    EXPECT_EQ(resolve("tex/wood.*", dirs, {"png", ".jpg"}), path("tex/wood.jpg"));
    writeFile(path("a/wood.png"), "x");
    EXPECT_EQ(resolve("tex/wood.*", dirs, {"png", ".jpg"}), path("a/wood.png"));
    EXPECT_EQ(resolve("tex/wood.*", {}, {"png"}), "");
}

TEST_F(FsResolve, MissingSearchDirectoryStandsForItsParent)
{
    fs::mkDir(path("proj").c_str());
    writeFile(path("proj/wood.png"), "x");
    EXPECT_EQ(resolve("/gone/wood.png", {path("proj/missing").c_str()}, {}), path("proj/wood.png"));
}
