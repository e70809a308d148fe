// What a render image records of the files its render read, and how two records are compared.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "didod_sdk/api/QsiSources.h"

using hv::didod_sdk::impl::QsiSource;

namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "didod-qsisources-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        path = fs::canonical(pattern).string();
    }
    ~Folder() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        fs::create_directories(fs::path(path + "/" + name).parent_path());
        std::ofstream(path + "/" + name, std::ios::binary) << bytes;
        return path + "/" + name;
    }
    std::string path;
};

std::vector<hv::String> paths(const std::vector<std::string>& list)
{
    std::vector<hv::String> out;
    for (const std::string& p : list) out.push_back(hv::String(p.c_str()));
    return out;
}

} // namespace

// Names from the scene's folder inside it and absolute outside it, each file once, a file that
// cannot be read left out; a digest that follows the contents, not the size or the time.
TEST(QsiSources, TheRecordOfTheFilesRead)
{
    Folder scene, library;
    const std::string a = scene.write("maps/a.png", "red"), b = library.write("b.exr", "blue");
    const std::vector<QsiSource> made = hv::didod_sdk::impl::qsiSourcesOf(
        paths({a, b, a, scene.path + "/gone.png"}), hv::String(scene.path.c_str()));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_STREQ(made[0].name.buf(), "maps/a.png");
    EXPECT_STREQ(made[1].name.buf(), b.c_str());
    EXPECT_EQ(made[0].size, 3u);
    EXPECT_FALSE(made[0].digest.isEmpty());
    EXPECT_EQ(hv::didod_sdk::impl::qsiSourcesNow(made, hv::String(scene.path.c_str())), made);

    scene.write("maps/a.png", "rod"); // the same size, other contents
    const std::vector<QsiSource> now
        = hv::didod_sdk::impl::qsiSourcesNow(made, hv::String(scene.path.c_str()));
    ASSERT_EQ(now.size(), 2u);
    EXPECT_NE(now[0].digest, made[0].digest);
    EXPECT_EQ(now[1], made[1]);
}

TEST(QsiSources, TheFirstDifferenceOfTwoRecords)
{
    const QsiSource a {"a.png", 3, "AA"}, b {"/lib/b.exr", 4, "BB"}, c {"c.hdr", 5, "CC"};
    const struct {
        const char* what;
        std::vector<QsiSource> made, now;
        std::string why; // empty: they agree
    } cases[] = {
        {"the same files", {a, b}, {a, b}, ""},
        {"in another order", {a, b}, {b, a}, ""},
        {"no files", {}, {}, ""},
        {"a file changed", {a, b}, {a, {"/lib/b.exr", 4, "XX"}},
            "it was made from other contents of /lib/b.exr (the file changed since)."},
        {"a file of another size", {a, b}, {{"a.png", 9, "AA"}, b},
            "it was made from other contents of /s/a.png (the file changed since)."},
        {"two files' contents swapped", {a, {"d.png", 3, "DD"}}, {{"a.png", 3, "DD"}, {"d.png", 3, "AA"}},
            "it was made from other contents of /s/a.png (the file changed since)."},
        {"a file gone", {a, b}, {a},
            "it was made from /lib/b.exr, which the render does not read now (gone or unreadable)."},
        {"a file new", {a}, {a, c}, "it was not made from /s/c.hdr, which the render reads."},
        {"the same file named absolutely", {a}, {{"/elsewhere/a.png", 3, "AA"}}, ""},
        {"another file named absolutely", {a}, {{"/elsewhere/a.png", 3, "ZZ"}},
            "it was made from /s/a.png, which the render does not read now (gone or unreadable)."},
        {"the same file in another folder", {b}, {{"/copy/lib/b.exr", 4, "BB"}}, ""},
        {"a file of another name and the same contents", {{"Za.png", 3, "AA"}}, {a},
            "it was made from /s/Za.png, which the render does not read now (gone or unreadable)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(
            hv::didod_sdk::impl::qsiSourcesChange(c.made, c.now, hv::String("/s")).buf(), c.why.c_str());
    }
}
