// The run-time locator of the stage library, and the diagnostics delegate.
#include "didod_sdk/usd/DiagnosticsDelegate.h"
#include "didod_sdk/usd/UsdLibrary.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/log/Log.h"
#include "tests/LogCapture.h"
#include "tests/didod_sdk/UsdStageTestSupport.h"

#include <dlfcn.h>
#include <zlib.h>

#include <thread>

using namespace hv;
using namespace hv::didod_sdk;

namespace {

// Sets or clears an environment key for one block.
class EnvKey {
public:
    EnvKey(const char* key, const char* value) : key_(key)
    {
        if (const char* old = getenv(key)) old_ = old, had_ = true;
        if (value)
            setenv(key, value, 1);
        else
            unsetenv(key);
    }
    ~EnvKey()
    {
        if (had_)
            setenv(key_, old_.c_str(), 1);
        else
            unsetenv(key_);
    }

private:
    const char* key_;
    std::string old_;
    bool had_ = false;
};

TEST(UsdStageLibrary, BoundAtStartReturnsAtOnce)
{
    EnvKey env("HV_USD_ROOT", "/nonexistent/usd/root");
    String message = "untouched";
    EXPECT_NE(loadUsdLibrary(message, "/also/missing"), nullptr);
    EXPECT_EQ(message, "untouched");
}

TEST(UsdStageLibrary, SearchRows)
{
    const char* lib = "libhv_usd_locator_probe.so";
    usdtest::TempFiles files;
    std::string fileRoot = files.write("plain-file", "x");
    std::string noUsd = files.path("no-usd");
    files.write(std::string("no-usd/") + lib, "x");
    std::string good = files.path("good");
    std::filesystem::create_directories(good + "/usd");
    // A real shared library under the probe's name: the zlib the tests link.
    Dl_info info {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
    std::filesystem::copy_file(info.dli_fname, good + "/" + lib);
    std::string notLib = files.path("not-lib");
    std::filesystem::create_directories(notLib + "/usd");
    files.write(std::string("not-lib/") + lib, "not a library");
    std::string canon = std::filesystem::canonical(good).string();

    struct Row {
        const char* what;
        const char* env;
        std::string override_;
        bool opens;
        std::string message;
    } rows[] = {
        {"the key names a file", fileRoot.c_str(), good, false,
            "Error: HV_USD_ROOT dir not found: " + fileRoot},
        {"a missing override", nullptr, files.path("missing"), false,
            "Error: usdRootOverride dir not found: " + files.path("missing")},
        {"no usd folder", nullptr, noUsd, false, "Error: USD plugs dir not found at " + noUsd + "/usd"},
        {"library missing", nullptr, files.dir(), false,
            "Error: USD library not found at " + files.dir() + "/" + lib},
        {"a test library by override", nullptr, good, true, "Loaded USD from " + canon + "/" + lib},
        {"a test library by the key", good.c_str(), files.path("missing"), true,
            "Loaded USD from " + canon + "/" + lib},
        {"a non-library file", nullptr, notLib, false,
            "Failed to load USD from " + notLib + "/" + lib + " [errors: "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EnvKey env("HV_USD_ROOT", r.env);
        String message;
        void* h = loadUsdLibraryNamed(message, String(r.override_.c_str()), lib);
        EXPECT_EQ(h != nullptr, r.opens);
        EXPECT_EQ(std::string(message.c_str()).rfind(r.message, 0), 0u) << message.c_str();
    }
}

TEST(UsdStageLibrary, DefaultRootIsLibBesideTheExecutable)
{
    EnvKey env("HV_USD_ROOT", nullptr);
    String message;
    EXPECT_EQ(loadUsdLibraryNamed(message, "", "libhv_usd_locator_absent.so"), nullptr);
    // The tests' folder has no lib/ folder.
    EXPECT_EQ(std::string(message.c_str()),
        "Error: USD root dir not found at " + std::string(fs::exeDir().c_str()) + "/lib");
}

// --- diagnostics delegate ---------------------------------------------------------------------

using LogLines = hvtest::LogCapture;

TEST(UsdStageDiagnostics, WarningsFirstThenErrorsStatusesNever)
{
    auto& mgr = hvusd::TfDiagnosticMgr::GetInstance();
    DiagnosticsDelegate d;
    mgr.AddDelegate(&d);
    mgr.PostError("first error");
    mgr.PostWarning(" a warning ");
    mgr.PostStatus("a status");
    mgr.PostError("second error");
    d.IssueFatalError(hvusd::TfCallContext(), "fatal");
    mgr.RemoveDelegate(&d);
    mgr.PostError("after removal");
    EXPECT_EQ(d.errorTexts().size(), 3u);
    EXPECT_EQ(d.warningTexts().size(), 1u);
    EXPECT_EQ(d.statusTexts().size(), 1u);
    LogLines log;
    d.logAndClear();
    const std::vector<std::string> texts = log.lines();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_NE(texts[0].find("USD:  1. a warning"), std::string::npos);
    EXPECT_NE(texts[1].find("USD:  1. first error"), std::string::npos);
    EXPECT_NE(texts[2].find("USD:  2. second error"), std::string::npos);
    EXPECT_NE(texts[3].find("USD:  3. fatal"), std::string::npos);
    EXPECT_FALSE(log.contains(LogType::Info, "a status"));
    EXPECT_TRUE(log.contains(LogType::Warning, "a warning"));
    EXPECT_TRUE(log.contains(LogType::Error, "second error"));
    // The next import starts with empty lists.
    EXPECT_TRUE(d.errorTexts().empty());
    EXPECT_TRUE(d.warningTexts().empty());
    EXPECT_TRUE(d.statusTexts().empty());
}

TEST(UsdStageDiagnostics, EightThreadsPostAtOnce)
{
    auto& mgr = hvusd::TfDiagnosticMgr::GetInstance();
    DiagnosticsDelegate d;
    mgr.AddDelegate(&d);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&mgr, t] {
            for (int i = 0; i < 500; ++i) {
                std::string s = std::to_string(t) + ":" + std::to_string(i);
                mgr.PostError(s);
                mgr.PostWarning(s);
                mgr.PostStatus(s);
            }
        });
    for (auto& th : threads) th.join();
    mgr.RemoveDelegate(&d);
    EXPECT_EQ(d.errorTexts().size(), 4000u);
    EXPECT_EQ(d.warningTexts().size(), 4000u);
    EXPECT_EQ(d.statusTexts().size(), 4000u);
}

TEST(UsdStageDiagnostics, QuietWithoutDelegates)
{
    auto& mgr = hvusd::TfDiagnosticMgr::GetInstance();
    mgr.SetQuiet(true);
    testing::internal::CaptureStderr();
    mgr.PostError("quiet error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    mgr.SetQuiet(false);
    testing::internal::CaptureStderr();
    mgr.PostWarning("loud warning");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("loud warning"), std::string::npos);
}

} // namespace
