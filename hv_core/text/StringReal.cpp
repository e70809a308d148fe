// Real-number text, independent of the process's locale: fmt writes, strtod_l with the C
// locale reads. No process-wide locale is switched, so other threads are never affected.
#include <fmt/format.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "hv_core/text/String.h"

namespace hv {
namespace {

String formatReal(double value, int decimals)
{
    if (decimals < 0) decimals = 0;
    if (decimals > 24) decimals = 24;
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), "{:.{}f}", value, decimals);
    if (text.size() == 0) return String("0.0");
    const char* p = text.data();
    unsigned long n = text.size();
    unsigned long point = 0;
    while (point < n && p[point] != '.') ++point;
    if (point == n) return String(p, n);
    // Only trailing zeros, and then a bare point, go; every significant digit stays.
    while (n > point && (p[n - 1] == '0' || p[n - 1] == '.')) --n;
    return String(p, n);
}

locale_t classicLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Digits, signs, the point, exponents and the words inf and nan only.
bool realCharactersOnly(const String& text)
{
    for (const char* p = text.buf(); *p; ++p) {
        const char c = *p;
        if (String::isDigit(c)) continue;
        switch (c) {
        case '+':
        case '-':
        case '.':
        case 'A':
        case 'E':
        case 'F':
        case 'I':
        case 'N':
        case 'a':
        case 'e':
        case 'f':
        case 'i':
        case 'n':
            continue;
        default:
            return false;
        }
    }
    return true;
}

// The whole text must be one number.
template <class T>
bool parseReal(const String& text, T& out)
{
    if (text.isEmpty() || !realCharactersOnly(text)) return false;
    const char* begin = text.buf();
    const char* end = begin + text.len();
    char* stop = nullptr;
    T value;
    if constexpr (sizeof(T) == sizeof(float))
        value = strtof_l(begin, &stop, classicLocale());
    else
        value = strtod_l(begin, &stop, classicLocale());
    if (stop != end) return false;
    out = value;
    return true;
}

} // namespace

String String::format(float value) { return formatReal(static_cast<double>(value), 6); }
String String::format(float value, int decimals) { return formatReal(static_cast<double>(value), decimals); }
String String::format(double value) { return formatReal(value, 12); }
String String::format(double value, int decimals) { return formatReal(value, decimals); }

bool String::parse(const String& text, float& out) { return parseReal(text, out); }
bool String::parse(const String& text, double& out) { return parseReal(text, out); }

String::String(float value) : String(formatReal(static_cast<double>(value), 6)) { }
String::String(double value) : String(formatReal(value, 12)) { }

String& String::operator<<(float value) { return *this += format(value); }
String& String::operator<<(double value) { return *this += format(value); }

const String& String::operator>>(float& out) const
{
    parse(*this, out);
    return *this;
}

const String& String::operator>>(double& out) const
{
    parse(*this, out);
    return *this;
}

} // namespace hv
