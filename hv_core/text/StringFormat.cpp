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
    if (isNullOrEmpty(fmt)) return String();
    va_list measure;
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (n <= 0) return String();
    char* b = static_cast<char*>(std::malloc(static_cast<unsigned long>(n) + 1));
    if (!b) return String();
    std::vsnprintf(b, static_cast<unsigned long>(n) + 1, fmt, args);
    b[n] = '\0';
    String s(b); // stops at an embedded NUL
    std::free(b);
    return s;
}

} // namespace hv

namespace hv {

// ---- Durations --------------------------------------------------------------------------

String String::formatSeconds(unsigned long s, bool colons)
{
    const unsigned h = unsigned(s / 3600), m = unsigned(s / 60 % 60), sec = unsigned(s % 60);
    if (s > 3599) return colons ? format("%u:%u:%u", h, m, sec) : format("%uh %um %us", h, m, sec);
    if (m != 0) return colons ? format("%u:%u", m, sec) : format("%um %us", m, sec);
    if (sec != 0) return colons ? format("%u", sec) : format("%us", sec);
    return String(colons ? "0" : "0s");
}

String String::formatMilliSeconds(unsigned long ms, bool colons)
{
    const unsigned h = unsigned(ms / 3600000), m = unsigned(ms / 60000 % 60), s = unsigned(ms / 1000 % 60),
                   milli = unsigned(ms % 1000);
    if (ms > 3599999)
        return colons ? format("%u:%u:%u:%u", h, m, s, milli) : format("%uh %um %us %ums", h, m, s, milli);
    if (m != 0) return colons ? format("%u:%u:%u", m, s, milli) : format("%um %us %ums", m, s, milli);
    if (s != 0) return colons ? format("%u:%u", s, milli) : format("%us %ums", s, milli);
    if (milli != 0) return colons ? format("%u", milli) : format("%ums", milli);
    return String(colons ? "0" : "0ms");
}

String String::formatMicroSeconds(unsigned long us, bool colons)
{
    const unsigned h = unsigned(us / 3600000000ul), m = unsigned(us / 60000000 % 60),
                   s = unsigned(us / 1000000 % 60), milli = unsigned(us / 1000 % 1000),
                   micro = unsigned(us % 1000);
    if (us > 3599999999ul)
        return colons ? format("%u:%u:%u:%u:%u", h, m, s, milli, micro)
                      : format("%uh %um %us %u.%03ums", h, m, s, milli, micro);
    if (m != 0)
        return colons ? format("%u:%u:%u:%u", m, s, milli, micro)
                      : format("%um %us %u.%03ums", m, s, milli, micro);
    if (s != 0)
        return colons ? format("%u:%u:%u", s, milli, micro) : format("%us %u.%03ums", s, milli, micro);
    if (milli != 0) return colons ? format("%u:%u", milli, micro) : format("%u.%03ums", milli, micro);
    if (micro != 0) return colons ? format("%u", micro) : format("%u\xCE\xBCs", micro);
    return String(colons ? "0" : "0\xCE\xBCs");
}

String String::formatTime(unsigned long t)
{
    time_t when = t ? static_cast<time_t>(t) : std::time(nullptr);
    struct tm local;
    if (!localtime_r(&when, &local)) return String();
    char text[64];
    if (!asctime_r(&local, text)) return String();
    return format("%s", text).trim(true, true);
}

// ---- Truth values and characters --------------------------------------------------------

String String::format(bool value) { return String(value ? "true" : "false"); }

String String::format(char c) { return String(c); }

bool String::parse(const String& text, bool& out)
{
    const String t = text.toLower(true).trim(true, true);
    for (const char* word : {"true", "yes", "on", "1"})
        if (t == word) {
            out = true;
            return true;
        }
    for (const char* word : {"false", "no", "off", "0"})
        if (t == word) {
            out = false;
            return true;
        }
    return false;
}

bool String::parse(const String& text, char& out)
{
    if (text.len() != 1) return false;
    out = text[0];
    return true;
}

String::String(bool value) : String(value ? "true" : "false") { }

String& String::operator<<(bool value) { return *this += (value ? "true" : "false"); }

const String& String::operator>>(bool& out) const
{
    parse(*this, out);
    return *this;
}

const String& String::operator>>(char& out) const
{
    parse(*this, out);
    return *this;
}

} // namespace hv
