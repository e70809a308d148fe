#include "hv_core/os/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>

namespace {

// Leaves a pending loader error text behind.
void makeLoaderError() { dlsym(RTLD_DEFAULT, "no_such_symbol_anywhere_4711"); }

} // namespace

TEST(OsError, SetTrimsMessageButKeepsCaller)
{
    hv::os::setCurrentError(5, " me ", "  text  ");
    hv::os::ErrorRecord r = hv::os::currentError();
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.caller, " me ");
    EXPECT_EQ(r.message, "text");
    EXPECT_EQ(hv::os::currentErrorCode(), 5);
    EXPECT_EQ(hv::os::currentErrorCaller(), " me ");
    EXPECT_EQ(hv::os::currentErrorMessage(), "text");
}

TEST(OsError, CaptureCombinesErrnoAndLoaderText)
{
    hv::os::clearCurrentError();
    hv::os::captureCurrentError("x");
    EXPECT_EQ(hv::os::currentErrorCode(), 0);
    EXPECT_EQ(hv::os::currentErrorCaller(), "x");
    EXPECT_EQ(hv::os::currentErrorMessage(), "");

    hv::os::clearCurrentError();
    errno = 2;
    hv::os::captureCurrentError("x");
    EXPECT_EQ(errno, 2);
    EXPECT_EQ(hv::os::currentErrorCode(), 2);
    EXPECT_EQ(hv::os::currentErrorMessage(), std::strerror(2));

    hv::os::clearCurrentError();
    makeLoaderError();
    errno = 2;
    hv::os::captureCurrentError("x");
    std::string message = hv::os::currentErrorMessage().c_str();
    std::string head = std::string(std::strerror(2)) + " [";
    EXPECT_EQ(message.substr(0, head.size()), head);
    EXPECT_NE(message.find("no_such_symbol_anywhere_4711"), std::string::npos);
    EXPECT_EQ(message.back(), ']');

    hv::os::clearCurrentError();
    makeLoaderError();
    errno = 0;
    hv::os::captureCurrentError("x");
    message = hv::os::currentErrorMessage().c_str();
    EXPECT_EQ(message.find("no_such_symbol_anywhere_4711") != std::string::npos && message[0] != '[', true)
        << message;
}

TEST(OsError, ClearEmptiesRecordErrnoAndLoaderText)
{
    hv::os::setCurrentError(3, "c", "m");
    makeLoaderError();
    errno = 4;
    hv::os::clearCurrentError();
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(dlerror(), nullptr);
    EXPECT_EQ(hv::os::currentErrorCode(), 0);
    EXPECT_TRUE(hv::os::currentErrorCaller().isEmpty());
    EXPECT_TRUE(hv::os::currentErrorMessage().isEmpty());
}
