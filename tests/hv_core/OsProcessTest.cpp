#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Error.h"
#include "hv_core/fs/Library.h"
#include "hv_core/os/Process.h"
#include "hv_core/sys/Version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/hv_os_test_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string writeScript(const std::string& dir, const std::string& body)
{
    std::string path = dir + "/script.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::string libraryOnSystem()
{
    for (const char* candidate : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
        if (fs::exists(candidate)) return candidate;
    return {};
}

} // namespace

TEST(OsLibrary, ProgramItselfExportsCoreFunctions)
{
    hv::os::setCurrentError(9, "untouched", "record");
    void* self = hv::os::dlOpen("");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(hv::os::currentErrorCaller(), "untouched");
    void* found = hv::os::dlSym("hvCoreBuildDate", self);
    EXPECT_EQ(found, reinterpret_cast<void*>(&hvCoreBuildDate));
    EXPECT_EQ(hv::os::dlSym("hvCoreBuildDate", nullptr), found);
    EXPECT_EQ(hv::os::dlSym("no_such_symbol_hv_4711", self), nullptr);
    EXPECT_EQ(hv::os::currentErrorCaller(), "dlSym");
    EXPECT_NE(
        std::string(hv::os::currentErrorMessage().c_str()).find("no_such_symbol_hv_4711"), std::string::npos);
    EXPECT_TRUE(hv::os::dlClose(self));
    EXPECT_TRUE(hv::os::dlClose(nullptr));
}

TEST(OsLibrary, MissingLibraryFailsWithLoaderText)
{
    EXPECT_EQ(hv::os::dlOpen("libhv_no_such_library.so"), nullptr);
    EXPECT_EQ(hv::os::currentErrorCaller(), "dlOpen");
    EXPECT_NE(std::string(hv::os::currentErrorMessage().c_str()).find("libhv_no_such_library.so"),
        std::string::npos);
}

TEST(OsLibrary, SearchDirectoriesAreTriedAsExplicitPathsWithoutTouchingPath)
{
    std::string lib = libraryOnSystem();
    if (lib.empty()) GTEST_SKIP() << "no zlib shared library to copy";
    TempDir dir;
    fs::copy_file(lib, dir.path + "/libhvtestcopy.so");
    std::ofstream(dir.path + "/marker.txt") << "x";
    hv::String pathBefore = hv::os::getPath();

    // A file stands for its directory; a missing directory is only reported.
    void* handle = hv::os::dlOpen(
        "libhvtestcopy.so", hv::StringVector {"/hv/no/such/dir", (dir.path + "/marker.txt").c_str()});
    ASSERT_NE(handle, nullptr) << hv::os::currentErrorMessage().c_str();
    std::string message = hv::os::currentErrorMessage().c_str();
    EXPECT_EQ(message, "dlOpen search dirs not found: /hv/no/such/dir");
    EXPECT_EQ(hv::os::getPath(), pathBefore);
    EXPECT_TRUE(hv::os::dlClose(handle));

    // Without the directory the loader does not find the copy.
    EXPECT_EQ(hv::os::dlOpen("libhvtestcopy.so", hv::StringVector {"/hv/no/such/dir"}), nullptr);
    message = hv::os::currentErrorMessage().c_str();
    EXPECT_NE(message.find("libhvtestcopy.so"), std::string::npos);
    EXPECT_EQ(message.substr(message.size() - 45), "dlOpen search dirs not found: /hv/no/such/dir");
}

TEST(OsProcess, PassesNonEmptyArgumentsAndFilteredEnvironment)
{
    TempDir dir;
    std::string script = writeScript(
        dir.path, "printf '%s\\n' \"$0\" \"$@\" > \"$HOME/args\"\nenv > \"$HOME/env\"\nexit 3\n");
    ::setenv("FOO", "1", 1);
    std::string oldHome = ::getenv("HOME") ? ::getenv("HOME") : "";
    ::setenv("HOME", dir.path.c_str(), 1);
    int64_t status = hv::os::execV(script.c_str(), hv::StringVector {"a", "", "b c"}, true);
    ::setenv("HOME", oldHome.c_str(), 1);
    ::unsetenv("FOO");
    EXPECT_EQ(status, 3);
    EXPECT_EQ(readFile(dir.path + "/args"), script + "\na\nb c\n");
    std::string env = readFile(dir.path + "/env");
    EXPECT_EQ(env.find("FOO="), std::string::npos);
    EXPECT_NE(env.find("HOME=" + dir.path), std::string::npos);
    EXPECT_NE(env.find("PATH="), std::string::npos);
}

TEST(OsProcess, MissingProgramReportsStartError)
{
    testing::internal::CaptureStdout();
    hv::logNewLine();
    int64_t status = hv::os::execV("/hv/no/such/program", hv::StringVector(), true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, ENOENT);
    EXPECT_NE(out.find("Failed to start process: "), std::string::npos) << out;
    EXPECT_EQ(hv::os::currentErrorCaller(), "execV");
}

TEST(OsProcess, ChildNotWaitedForIsReaped)
{
    TempDir dir;
    std::string pidFile = dir.path + "/pid";
    std::string script = writeScript(
        dir.path, "echo $$ > \"" + pidFile + ".tmp\"\nmv \"" + pidFile + ".tmp\" \"" + pidFile + "\"\n");
    EXPECT_EQ(hv::os::execV(script.c_str(), hv::StringVector(), false), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pidFile));
    std::string pid = readFile(pidFile);
    pid.erase(pid.find_last_not_of('\n') + 1);
    std::string proc = "/proc/" + pid;
    while (fs::exists(proc) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(proc)) << "child " << pid << " left as a zombie";
}

TEST(OsProcess, OpenPathWithoutOpenerFailsWithReason)
{
    hv::String oldPath = hv::os::getPath();
    hv::os::setPath("/hv/no/such/bin");
    hv::String error;
    EXPECT_FALSE(hv::os::openPath("/tmp", error));
    hv::os::setPath(oldPath);
    EXPECT_FALSE(error.isEmpty());
}
