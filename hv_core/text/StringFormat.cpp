#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "hv_core/text/String.h"

namespace hv {

String String::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    String s = formatv(fmt, args);
    va_end(args);
    return s;
}

String String::formatv(const char* fmt, va_list args)
{
    if (isNullOrEmpty(fmt))
        return String();
    va_list measure;
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (n <= 0)
        return String();
    char* b = static_cast<char*>(std::malloc(static_cast<unsigned long>(n) + 1));
    if (!b)
        return String();
    std::vsnprintf(b, static_cast<unsigned long>(n) + 1, fmt, args);
    b[n] = '\0';
    String s(b);  // stops at an embedded NUL
    std::free(b);
    return s;
}

} // namespace hv
