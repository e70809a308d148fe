#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Fs.h"

namespace fs = hv::fs;
using hv::String;

namespace {

class FsDirs : public hv::testing::ScratchDir {
protected:
    std::string home() const { return path("home"); }
};

std::string s(const String& v) { return v.buf(); }

} // namespace

TEST_F(FsDirs, UserDirFromTheEnvironmentIsUsedAsSet)
{
    fs::mkDir(path("user").c_str());
    std::string set = path("user") + "/";
    setenv("DIDOD_USER_DIR", set.c_str(), 1);
    String out;
    EXPECT_TRUE(fs::getDidodUserDir(out, false));
    EXPECT_EQ(s(out), set);
}

TEST_F(FsDirs, MissingUserDirFromTheEnvironmentFallsBackToHome)
{
    setenv("DIDOD_USER_DIR", path("nowhere").c_str(), 1);
    String out;
    EXPECT_FALSE(fs::getDidodUserDir(out, false));
    // The warning is about the folder named, not about the one that stands in for it.
    EXPECT_EQ(logText.find("didod user dir: " + home()), std::string::npos) << logText;
    EXPECT_NE(
        logText.find("Failed to find didod user dir: " + path("nowhere") + " (No such file or directory)."),
        std::string::npos)
        << logText;
    EXPECT_TRUE(fs::getDidodUserDir(out, true));
    EXPECT_EQ(s(out), home() + "/didod");
    EXPECT_TRUE(fs::isDir(out));
    EXPECT_FALSE(fs::exists(path("nowhere").c_str()));
}

TEST_F(FsDirs, UserDirWarningsNameTheFolderAndTheReason)
{
    struct Case {
        const char* name;
        const char* environment; // file name in the scratch folder for "DIDOD_USER_DIR"; null: unset
        bool fileAtHomeDidod;    // a plain file where the folder under the home directory goes
        bool create;
        bool answer;
        std::string warning; // the whole log; empty: nothing logged
    };
    const std::string plain = path("plain");
    const std::string homeDidod = home() + "/didod";
    const Case cases[] = {
        {"a first run finds none yet", nullptr, false, false, false, ""},
        {"a first run makes it", nullptr, false, true, true, ""},
        {"a file named by the environment", "plain", false, true, true,
            "Failed to find didod user dir: " + plain + " (Not a directory)."},
        {"a file in its place", nullptr, true, false, false,
            "Failed to find didod user dir: " + homeDidod + " (Not a directory)."},
        {"a file in its place, asked to make it", nullptr, true, true, false,
            "Failed to create didod user dir: " + homeDidod + " ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove_all(homeDidod, ec);
        if (c.fileAtHomeDidod) writeFile(homeDidod, "x");
        writeFile(plain, "x");
        if (c.environment)
            setenv("DIDOD_USER_DIR", path(c.environment).c_str(), 1);
        else
            unsetenv("DIDOD_USER_DIR");
        logText.clear();
        String out;
        EXPECT_EQ(fs::getDidodUserDir(out, c.create), c.answer);
        EXPECT_EQ(s(out), homeDidod);
        if (c.warning.empty())
            EXPECT_EQ(logText.find("didod user dir"), std::string::npos) << logText;
        else
            EXPECT_NE(logText.find(c.warning), std::string::npos) << logText;
    }
}

TEST_F(FsDirs, SubDirectoriesAreCreatedOnRequest)
{
    String out;
    EXPECT_TRUE(fs::getDidodConfigDir(out, true));
    EXPECT_EQ(s(out), home() + "/didod/config");
    EXPECT_TRUE(fs::isDir(out));
    logText.clear();
    EXPECT_FALSE(fs::getDidodOutputDir(out, false));
    EXPECT_NE(logText.find("Failed to find didod output dir: "), std::string::npos);
    ASSERT_EQ(chdir(path("tmp").c_str()), 0);
    EXPECT_EQ(s(fs::didodOutputDir(false)), path("tmp"));
    EXPECT_EQ(s(fs::didodPreviewDir(true)), home() + "/didod/preview");
}

TEST_F(FsDirs, NodesDir)
{
    String out;
    fs::mkDir((home() + "/didod").c_str());
    logText.clear();
    EXPECT_FALSE(fs::getDidodNodesDir(out, false));
    EXPECT_EQ(logText, "");
    EXPECT_TRUE(fs::getDidodNodesDir(out, true));
    EXPECT_EQ(s(out), home() + "/didod/nodes");
    fs::mkDir(path("libs").c_str());
    setenv("DIDOD_NODES_DIR", path("libs").c_str(), 1);
    setenv("HOME", path("no-home").c_str(), 1);
    EXPECT_TRUE(fs::getDidodNodesDir(out, false));
    EXPECT_EQ(s(out), path("libs"));
}

TEST_F(FsDirs, HomeAndTempFallBacks)
{
    EXPECT_EQ(s(fs::homeDir()), home());
    EXPECT_EQ(s(fs::tempDir()), path("tmp"));
    unsetenv("TMPDIR");
    char* tmp = realpath("/tmp", nullptr);
    EXPECT_EQ(s(fs::tempDir()), tmp);
    free(tmp);
    ASSERT_EQ(chdir(path("tmp").c_str()), 0);
    setenv("HOME", path("missing").c_str(), 1);
    String out;
    EXPECT_TRUE(fs::getHomeDir(out));
    EXPECT_EQ(s(out), path("tmp"));
    EXPECT_NE(logText.find("Failed to find home dir: "), std::string::npos);
    EXPECT_EQ(s(fs::currentDir()), path("tmp"));
}

TEST_F(FsDirs, NodeHelpPathAsPathAndUrl)
{
    std::string p = s(fs::didodNodeHelpPath(false));
    EXPECT_EQ(p, home() + "/didod/nodehelp.html");
    EXPECT_EQ(s(fs::didodNodeHelpPath(true)), "file://" + p);
}

TEST_F(FsDirs, ExecutableDirectories)
{
    String exe = fs::exePath();
    EXPECT_FALSE(exe.isEmpty());
    EXPECT_TRUE(fs::isFile(exe));
    EXPECT_EQ(s(fs::appDir()), s(fs::exeDir()));
    EXPECT_EQ(s(fs::resDir()), s(fs::exeDir()));
    EXPECT_EQ(s(fs::exeDir()) + "/hv_core_tests", s(exe));
}
