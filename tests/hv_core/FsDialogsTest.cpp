#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/FileDialogs.h"
#include "hv_core/os/dialogs/DialogHelper.h"

namespace fs = hv::fs;
using hv::String;
using hv::StringVector;
using hv::os::dialogs::Helper;
using hv::os::dialogs::HelperKind;

namespace {

std::vector<std::string> list(const StringVector& v)
{
    std::vector<std::string> out;
    for (const String& s : v) out.emplace_back(s.buf());
    return out;
}

class FsDialogs : public hv::testing::ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        for (const char* key : {"DISPLAY", "WAYLAND_DISPLAY", "PATH"}) {
            const char* v = getenv(key);
            env.emplace_back(key, v ? v : "", v != nullptr);
        }
    }
    void TearDown() override
    {
        for (auto& [key, value, set] : env)
            set ? setenv(key.c_str(), value.c_str(), 1) : unsetenv(key.c_str());
        ScratchDir::TearDown();
    }
    std::vector<std::tuple<std::string, std::string, bool>> env;
};

} // namespace

TEST_F(FsDialogs, WithoutADisplayEveryDialogAnswersCancelledAtOnce)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(fs::browseFile("Open", "", "Images", {"png"}).isEmpty());
    EXPECT_TRUE(fs::browseFiles("Open", "", "Images", {"png"}).empty());
    EXPECT_TRUE(fs::browseDir("Folder", "").isEmpty());
    EXPECT_TRUE(fs::saveFile("Save", "", "", {}).isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(FsDialogText, DescriptionAndPatterns)
{
    EXPECT_EQ(std::string(fs::impl::filterText("Images", {"png", ".jpg"}).buf()), "Images (png, .jpg)");
    EXPECT_EQ(std::string(fs::impl::filterText("Images", {}).buf()), "Images");
    EXPECT_EQ(list(fs::impl::filterPatterns({"png", ".PNG", "*.exr"})),
        (std::vector<std::string> {"*.png", "*.PNG", "*.exr"}));
    EXPECT_TRUE(fs::impl::filterPatterns({}).empty());
    EXPECT_EQ(list(fs::impl::splitAnswer("/a/x.png|/b/y.png||/c/z.png\n")),
        (std::vector<std::string> {"/a/x.png", "/b/y.png", "/c/z.png"}));
    EXPECT_TRUE(fs::impl::splitAnswer("").empty());
}

TEST(FsDialogText, HelperArguments)
{
    Helper zenity {HelperKind::Zenity, "/usr/bin/zenity"};
    EXPECT_EQ(fs::impl::browseArguments(
                  zenity, fs::impl::BrowseKind::Open, true, "Pick", "/home/x/", "Images (png)", {"*.png"}),
        (std::vector<std::string> {"/usr/bin/zenity", "--file-selection", "--title=Pick",
            "--filename=/home/x/", "--multiple", "--separator=|", "--file-filter=Images (png) | *.png"}));
    EXPECT_EQ(fs::impl::browseArguments(zenity, fs::impl::BrowseKind::Folder, false, "Dir", "", "", {}),
        (std::vector<std::string> {"/usr/bin/zenity", "--file-selection", "--title=Dir", "--directory"}));
    Helper kdialog {HelperKind::Kdialog, "/usr/bin/kdialog"};
    EXPECT_EQ(fs::impl::browseArguments(
                  kdialog, fs::impl::BrowseKind::Save, false, "Save", "", "Scenes (qsz)", {"*.qsz", "*.qsx"}),
        (std::vector<std::string> {
            "/usr/bin/kdialog", "--title", "Save", "--getsavefilename", ".", "*.qsz *.qsx|Scenes (qsz)"}));
}

TEST_F(FsDialogs, AnswersOfAHelperProgram)
{
    // A stand-in helper that "chooses" three files, or cancels when asked for a folder.
    std::string bin = path("bin");
    mkdir(bin.c_str(), 0755);
    writeFile(bin + "/zenity",
        "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = --directory ] && exit 1; done\necho "
        "'/x/a.png|/x/b.png|/x/c.png'\n");
    chmod((bin + "/zenity").c_str(), 0755);
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    setenv("DISPLAY", ":97", 1);
    if (hv::os::dialogs::systemHelper().path != bin + "/zenity")
        GTEST_SKIP() << "the dialog helper was chosen earlier in this process";
    EXPECT_EQ(list(fs::browseFiles("Open", "", "Images", {"png"})),
        (std::vector<std::string> {"/x/a.png", "/x/b.png", "/x/c.png"}));
    EXPECT_EQ(std::string(fs::browseFile("Open", "", "Images", {"png"}).buf()), "/x/a.png");
    EXPECT_TRUE(fs::browseDir("Folder", "").isEmpty());
}
