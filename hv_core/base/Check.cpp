#include "hv_core/base/Check.h"

#include <cstdio>
#include <cstdlib>

namespace hv {

void dcheckFailed(const char* condition, const char* file, int line) noexcept
{
    std::fprintf(stderr, "Check failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

void checkOpFailed(
    const char* comparison, const std::string& a, const std::string& b, const char* file, int line) noexcept
{
    std::fprintf(
        stderr, "Check failed: %s (%s vs. %s) (%s:%d)\n", comparison, a.c_str(), b.c_str(), file, line);
    std::fflush(stderr);
    std::abort();
}

namespace check_detail {

std::string operandText(long long value) { return std::to_string(value); }

std::string operandText(unsigned long long value) { return std::to_string(value); }

std::string operandText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string operandText(std::string_view value) { return "\"" + std::string(value) + "\""; }

std::string operandText(const void* value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", value);
    return text;
}

} // namespace check_detail
} // namespace hv
