// Simple identifiers, trailing sequence numbers, natural order and plurals.
#include <cmath>
#include <limits>

#include "hv_core/text/ScratchText.h"
#include "hv_core/text/String.h"

namespace hv {
namespace {

inline bool isIdentifierByte(char c) { return String::isLetter(c) || String::isDigit(c) || c == '_'; }

// Length of the text without its trailing decimal digits.
unsigned long baseLength(const String& s)
{
    unsigned long n = s.len();
    while (n > 0 && String::isDigit(s[n - 1])) --n;
    return n;
}

// Compares two runs of decimal digits by the numbers they spell, of any length.
int compareDigitRuns(const char* a, unsigned long na, const char* b, unsigned long nb)
{
    while (na > 0 && *a == '0') {
        ++a;
        --na;
    }
    while (nb > 0 && *b == '0') {
        ++b;
        --nb;
    }
    if (na != nb) return na < nb ? -1 : 1;
    for (unsigned long i = 0; i < na; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

String pluralOf(const char* word, long count)
{
    if (String::isNullOrEmpty(word)) return String();
    if (count == 1) return String(word);
    return String(word) + 's';
}

// Rounds to the nearest integer, halves away from zero, in the type's own arithmetic.
template <class F>
long roundedCount(F value)
{
    if (!std::isfinite(value)) return 0;
    const F half = std::nextafter(F(0.5), F(0));
    const F r = std::trunc(value + std::copysign(half, value));
    if (r >= F(std::numeric_limits<long>::max()) || r <= F(std::numeric_limits<long>::min())) return 0;
    return static_cast<long>(r);
}

} // namespace

bool String::isSimpleCID(const char* text)
{
    if (isNullOrEmpty(text)) return false;
    if (!isLetter(text[0]) && text[0] != '_') return false;
    for (const char* p = text; *p; ++p)
        if (!isIdentifierByte(*p)) return false;
    return true;
}

String String::toSimpleCID(const String& fallback) const
{
    if (isEmpty()) return fallback.isEmpty() ? String("unnamed") : fallback.toSimpleCID(String("unnamed"));
    if (isSimpleCID()) return *this;
    impl::ScratchText out(len() + 2);
    const char* p = buf();
    if (!isLetter(p[0]) && p[0] != '_') out.append('_');
    for (unsigned long i = 0; i < len(); ++i) out.append(isIdentifierByte(p[i]) ? p[i] : '_');
    return out.take();
}

bool String::splitSeq(String& base, unsigned long& value) const
{
    const unsigned long n = baseLength(*this);
    value = ~0ul;
    if (n == len()) {
        base = *this;
        return false;
    }
    base = left(n);
    const char* digits = buf() + n;
    const unsigned long count = len() - n;
    unsigned long v = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned long digit = static_cast<unsigned long>(digits[i] - '0');
        if (v > (~0ul - digit) / 10) // too long for 64 bits: the parser wraps it and warns
            return parse(String(digits, count), value, Decimal);
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

String String::seqBase() const { return left(baseLength(*this)); }

unsigned long String::seqValue() const
{
    String base;
    unsigned long value = ~0ul;
    if (!splitSeq(base, value)) return ~0ul;
    return value;
}

// A strict weak order: the base text ignoring case, then the trailing number (none before
// any), then the whole text case-sensitively, so only equal texts compare equal.
int String::compareNatural(const String& other) const
{
    const String a = trim(true, true);
    const String b = other.trim(true, true);
    if (a == b) return 0;
    const unsigned long baseA = baseLength(a), baseB = baseLength(b);
    const int bases = a.left(baseA).compare(b.left(baseB), true);
    if (bases != 0) return bases;
    const bool numA = baseA < a.len(), numB = baseB < b.len();
    if (numA != numB) return numA ? 1 : -1;
    if (numA) {
        const int numbers
            = compareDigitRuns(a.buf() + baseA, a.len() - baseA, b.buf() + baseB, b.len() - baseB);
        if (numbers != 0) return numbers;
    }
    return a.compare(b, false);
}

int String::compareNatural(const char* a, const char* b) { return String(a).compareNatural(String(b)); }

String String::pluralize(const char* word, signed char count) { return pluralOf(word, count); }
String String::pluralize(const char* word, unsigned char count) { return pluralOf(word, count); }
String String::pluralize(const char* word, int count) { return pluralOf(word, count); }
String String::pluralize(const char* word, unsigned int count)
{
    return pluralOf(word, static_cast<long>(count));
}
String String::pluralize(const char* word, long count) { return pluralOf(word, count); }
String String::pluralize(const char* word, unsigned long count)
{
    return pluralOf(word, static_cast<long>(count));
}
String String::pluralize(const char* word, float count) { return pluralOf(word, roundedCount(count)); }
String String::pluralize(const char* word, double count) { return pluralOf(word, roundedCount(count)); }

} // namespace hv
