// Real-number text, independent of the process's locale: fmt writes, strtod_l with the C
// locale reads. No process-wide locale is switched, so other threads are never affected.
#include <fmt/format.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "hv_core/text/RealText.h"
#include "hv_core/text/String.h"

namespace hv {
namespace {

String formatReal(double value, int decimals)
{
    char text[kRealTextCapacity];
    return String(text, formatRealText(value, decimals, text));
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

// The exact rounding below writes the shortest text that reads back as value whenever that text
// is the rounding: when it has at most the decimals asked for and the value's spacing is below
// half a unit of the last decimal (then the shortest text is the nearest decimal of that many
// places). 0 otherwise.
unsigned long shortestFixedText(double value, int decimals, char* out)
{
    static constexpr double kHalfUnit[25] = {0.5, 0.5e-1, 0.5e-2, 0.5e-3, 0.5e-4, 0.5e-5, 0.5e-6, 0.5e-7,
        0.5e-8, 0.5e-9, 0.5e-10, 0.5e-11, 0.5e-12, 0.5e-13, 0.5e-14, 0.5e-15, 0.5e-16, 0.5e-17, 0.5e-18,
        0.5e-19, 0.5e-20, 0.5e-21, 0.5e-22, 0.5e-23, 0.5e-24};
    const double a = std::fabs(value);
    if (!(a < 1e15)) return 0;
    if (a != 0 && std::nextafter(a, HUGE_VAL) - a >= kHalfUnit[decimals]) return 0;
    const auto r = std::to_chars(out, out + kRealTextCapacity, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return 0;
    const unsigned long n = static_cast<unsigned long>(r.ptr - out);
    unsigned long point = 0;
    while (point < n && out[point] != '.') ++point;
    if (point < n && n - point - 1 > static_cast<unsigned long>(decimals)) return 0;
    return n;
}

} // namespace

unsigned long formatRealText(double value, int decimals, char* out)
{
    if (decimals < 0) decimals = 0;
    if (decimals > 24) decimals = 24;
    if (unsigned long n = shortestFixedText(value, decimals, out)) return n;
    const auto r = fmt::format_to_n(out, kRealTextCapacity, "{:.{}f}", value, decimals);
    unsigned long n = r.size < kRealTextCapacity ? r.size : kRealTextCapacity;
    if (n == 0) {
        out[0] = '0';
        out[1] = '.';
        out[2] = '0';
        return 3;
    }
    unsigned long point = 0;
    while (point < n && out[point] != '.') ++point;
    if (point == n) return n;
    // Only trailing zeros, and then a bare point, go; every significant digit stays.
    while (n > point && (out[n - 1] == '0' || out[n - 1] == '.')) --n;
    return n;
}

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
