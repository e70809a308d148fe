// Decimal and hexadecimal text of the eight integer types and the packed colours (beside the log,
// which reports a narrowed value).
#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "hv_core/log/Log.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv {
namespace {

// "Int8" to "UInt64": the type's name in messages.
template <class T>
constexpr const char* intName()
{
    constexpr const char* names[2][4]
        = {{"Int8", "Int16", "Int32", "Int64"}, {"UInt8", "UInt16", "UInt32", "UInt64"}};
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    return names[std::is_unsigned_v<T> ? 1 : 0][std::countr_zero(sizeof(T))];
}

template <class T>
String formatInt(T value, String::Radix radix)
{
    char buf[32];
    char* end;
    if (radix == String::Decimal) {
        end = fmt::format_to(buf, "{}", value);
    } else {
        using U = std::make_unsigned_t<T>;
        char* p = buf;
        *p++ = '0';
        *p++ = 'x';
        if constexpr (std::is_signed_v<T>) {
            U magnitude = static_cast<U>(value);
            if (value < 0) {
                *p++ = '-';
                magnitude = static_cast<U>(U(0) - magnitude);
            }
            end = fmt::format_to(p, "{:x}", static_cast<unsigned long>(magnitude));
        } else {
            end = fmt::format_to(p, "{:X}", static_cast<unsigned long>(value));
        }
    }
    return String(buf, static_cast<unsigned long>(end - buf));
}

inline bool isSuffixLetter(char c) { return c == 'u' || c == 'U' || c == 'l' || c == 'L'; }

inline bool isHexPrefix(const char* b, const char* e)
{
    return e - b >= 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X');
}

template <class T>
bool parseInt(const String& text, T& out, String::Radix radix)
{
    using U = std::make_unsigned_t<T>;
    constexpr unsigned width = sizeof(T) * 8;
    constexpr unsigned long fullHexLength = 2 + 2 * sizeof(T);
    constexpr unsigned long widthMax = std::numeric_limits<U>::max();

    out = 0;
    if (text.isEmpty()) return false;
    const char* b = text.buf();
    const char* e = b + text.len();
    bool negative = false;
    if (*b == '-') {
        negative = true;
        ++b;
    }
    while (e > b && isSuffixLetter(e[-1])) --e;

    bool hex = radix != String::Decimal;
    if (!hex) {
        if (static_cast<unsigned long>(e - b) == fullHexLength && isHexPrefix(b, e)) {
            // A full-width "0x" text in decimal mode is read as hexadecimal, without the outer sign.
            b += 2;
            hex = true;
            negative = false;
            if (b < e && *b == '-') {
                negative = true;
                ++b;
            }
        }
    }
    if (hex && isHexPrefix(b, e)) b += 2;

    uint64_t magnitude = 0;
    bool overflow = false;
    const uint64_t base = hex ? 16 : 10;
    for (const char* p = b; p < e; ++p) {
        if (hex ? !String::isHexDigit(*p) : !String::isDigit(*p)) return false;
        const uint64_t digit = hex ? uint64_t(String::toHexDigit(*p)) : uint64_t(*p - '0');
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base) overflow = true;
        magnitude = magnitude * base + digit;
    }

    // The range the text may spell without narrowing: a hexadecimal text is a bit pattern of
    // the width; a decimal text the value range of the type. Unsigned types take a minus sign
    // as two's complement negation of a magnitude within the width.
    uint64_t limit = widthMax;
    if constexpr (std::is_signed_v<T>) {
        if (negative)
            limit = uint64_t(1) << (width - 1);
        else if (!hex)
            limit = (uint64_t(1) << (width - 1)) - 1;
    }
    const bool narrowed = overflow || magnitude > limit;

    U bits = static_cast<U>(magnitude);
    if (negative) bits = static_cast<U>(U(0) - bits);
    out = static_cast<T>(bits);

    if (narrowed)
        logWarning("Narrowed %s to %s (%s).", text.buf(), intName<T>(),
            formatInt(out, hex ? String::Hexadecimal : String::Decimal).buf());
    return true;
}

// The readers' form: the text read as decimal into out (a failure leaves out 0).
template <class T>
const String& readDecimal(const String& text, T& out)
{
    String::parse(text, out, String::Decimal);
    return text;
}

} // namespace

String String::format(signed char value, Radix radix) { return formatInt(value, radix); }
String String::format(short value, Radix radix) { return formatInt(value, radix); }
String String::format(int value, Radix radix) { return formatInt(value, radix); }
String String::format(long value, Radix radix) { return formatInt(value, radix); }
String String::format(unsigned char value, Radix radix) { return formatInt(value, radix); }
String String::format(unsigned short value, Radix radix) { return formatInt(value, radix); }
String String::format(unsigned int value, Radix radix) { return formatInt(value, radix); }
String String::format(unsigned long value, Radix radix) { return formatInt(value, radix); }
String String::format(const math::Argb8& value)
{
    return formatInt(static_cast<unsigned int>(value.value), Hexadecimal);
}
String String::format(const math::ColorRef& value)
{
    return formatInt(static_cast<unsigned int>(value.value), Hexadecimal);
}

bool String::parse(const String& text, signed char& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(const String& text, short& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(const String& text, int& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(const String& text, long& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(const String& text, unsigned char& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(const String& text, unsigned short& out, Radix radix)
{
    return parseInt(text, out, radix);
}
bool String::parse(const String& text, unsigned int& out, Radix radix) { return parseInt(text, out, radix); }
bool String::parse(const String& text, unsigned long& out, Radix radix) { return parseInt(text, out, radix); }

bool String::parse(const String& text, math::Argb8& out)
{
    unsigned int word = 0;
    bool ok = parseInt(text, word, Hexadecimal);
    out.value = word;
    return ok;
}

bool String::parse(const String& text, math::ColorRef& out)
{
    unsigned int word = 0;
    bool ok = parseInt(text, word, Hexadecimal);
    out.value = word;
    return ok;
}

// ---- Constructors, appends and readers of integers --------------------------------------

String::String(signed char value) : String(format(value, Decimal)) { }
String::String(short value) : String(format(value, Decimal)) { }
String::String(int value) : String(format(value, Decimal)) { }
String::String(long value) : String(format(value, Decimal)) { }
String::String(unsigned char value) : String(format(value, Decimal)) { }
String::String(unsigned short value) : String(format(value, Decimal)) { }
String::String(unsigned int value) : String(format(value, Decimal)) { }
String::String(unsigned long value) : String(format(value, Decimal)) { }

String& String::operator<<(signed char value) { return *this += format(value, Decimal); }
String& String::operator<<(unsigned char value) { return *this += format(value, Decimal); }
String& String::operator<<(short value) { return *this += format(value, Decimal); }
String& String::operator<<(int value) { return *this += format(value, Decimal); }
String& String::operator<<(long value) { return *this += format(value, Decimal); }
String& String::operator<<(unsigned short value) { return *this += format(value, Decimal); }
String& String::operator<<(unsigned int value) { return *this += format(value, Decimal); }
String& String::operator<<(unsigned long value) { return *this += format(value, Decimal); }

const String& String::operator>>(signed char& out) const { return readDecimal(*this, out); }
const String& String::operator>>(unsigned char& out) const { return readDecimal(*this, out); }
const String& String::operator>>(short& out) const { return readDecimal(*this, out); }
const String& String::operator>>(int& out) const { return readDecimal(*this, out); }
const String& String::operator>>(long& out) const { return readDecimal(*this, out); }
const String& String::operator>>(unsigned short& out) const { return readDecimal(*this, out); }
const String& String::operator>>(unsigned int& out) const { return readDecimal(*this, out); }
const String& String::operator>>(unsigned long& out) const { return readDecimal(*this, out); }

} // namespace hv
