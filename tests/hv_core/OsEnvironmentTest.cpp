#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Error.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(OsEnvironment, GetWithEmptyNameTouchesNothing)
{
    hv::os::setCurrentError(7, "before", "kept");
    EXPECT_EQ(hv::os::getEnv(""), "");
    EXPECT_EQ(hv::os::currentErrorCode(), 7);
    EXPECT_EQ(hv::os::currentErrorCaller(), "before");
}

TEST(OsEnvironment, SetKeepsOrReplacesByOverwriteFlag)
{
    ::setenv("HV_TEST_X", "a", 1);
    EXPECT_EQ(hv::os::setEnv("HV_TEST_X", "v", false), 0);
    EXPECT_EQ(hv::os::getEnv("HV_TEST_X"), "a");
    ::setenv("HV_TEST_X", "", 1);
    EXPECT_EQ(hv::os::setEnv("HV_TEST_X", "v", false), 0);
    EXPECT_EQ(hv::os::currentErrorCaller(), "setEnv");
    EXPECT_EQ(hv::os::getEnv("HV_TEST_X"), "v");
    EXPECT_EQ(hv::os::setEnv("HV_TEST_X", "w", true), 0);
    EXPECT_EQ(hv::os::getEnv("HV_TEST_X"), "w");
    EXPECT_TRUE(hv::os::env().contains("HV_TEST_X=w"));
    EXPECT_EQ(hv::os::setEnv("HV_TEST_X", "", true), 0);
    EXPECT_EQ(::getenv("HV_TEST_X"), nullptr);
    EXPECT_EQ(hv::os::setEnv("", "v", true), -1);
    EXPECT_EQ(hv::os::unsetEnv("HV_TEST_NEVER_SET"), 0);
}

TEST(OsEnvironment, PutSplitsAtFirstEqualsAndRejectsMissingName)
{
    EXPECT_EQ(hv::os::putEnv("HV_TEST_K=V=W"), 0);
    EXPECT_EQ(hv::os::getEnv("HV_TEST_K"), "V=W");
    EXPECT_EQ(hv::os::putEnv("HV_TEST_K="), 0);
    EXPECT_EQ(::getenv("HV_TEST_K"), nullptr);

    testing::internal::CaptureStdout();
    hv::logNewLine();
    EXPECT_EQ(hv::os::putEnv("HV_TEST_K"), -1);
    EXPECT_EQ(hv::os::putEnv("=K"), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Expected 'name=value' input for putEnv, got 'HV_TEST_K'."), std::string::npos) << out;
    EXPECT_NE(out.find("got '=K'."), std::string::npos) << out;
}

TEST(OsEnvironment, PathReadsAndWritesPATH)
{
    hv::String old = hv::os::getPath();
    EXPECT_EQ(old, ::getenv("PATH") ? ::getenv("PATH") : "");
    EXPECT_EQ(hv::os::setPath("/hv/test/bin"), 0);
    EXPECT_EQ(hv::String(::getenv("PATH")), "/hv/test/bin");
    hv::os::setPath(old);
    EXPECT_EQ(hv::os::getPath(), old);
}
