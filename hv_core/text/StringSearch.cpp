// Searching, slicing, trimming and replacing bytes of a string.
#include "hv_core/text/ScratchText.h"
#include "hv_core/text/String.h"

namespace hv {
namespace {

inline bool sameByte(char a, char b, bool noCase) { return String::compare(a, b, noCase) == 0; }

inline bool matchesAt(const char* text, const String& s, unsigned long at, bool noCase)
{
    const char* p = s.buf();
    for (unsigned long k = 0; k < s.len(); ++k)
        if (!sameByte(text[at + k], p[k], noCase)) return false;
    return true;
}

} // namespace

int String::find(char c, bool noCase, unsigned long from) const
{
    const unsigned long n = len();
    if (n == 0 || from >= n || c == '\0') return -1;
    const char* p = buf();
    for (unsigned long i = from; i < n; ++i)
        if (sameByte(p[i], c, noCase)) return static_cast<int>(i);
    return -1;
}

int String::find(const String& s, bool noCase, unsigned long from) const
{
    const unsigned long n = len(), m = s.len();
    if (n == 0 || m == 0 || from >= n || m > n) return -1;
    const char* p = buf();
    for (unsigned long i = from; i + m <= n; ++i)
        if (matchesAt(p, s, i, noCase)) return static_cast<int>(i);
    return -1;
}

int String::rfind(char c, bool noCase, unsigned long skip) const
{
    const unsigned long n = len();
    if (n == 0 || skip >= n || c == '\0') return -1;
    const char* p = buf();
    for (unsigned long i = n - 1 - skip + 1; i-- > 0;)
        if (sameByte(p[i], c, noCase)) return static_cast<int>(i);
    return -1;
}

int String::rfind(const String& s, bool noCase, unsigned long skip) const
{
    const unsigned long n = len(), m = s.len();
    if (n == 0 || m == 0 || m > n || skip + m > n) return -1;
    if (m == 1) return rfind(s[0], noCase, skip);
    const char* p = buf();
    const char* q = s.buf();
    for (unsigned long start = n - skip - m + 1; start-- > 0;) {
        unsigned long k = m;
        while (k > 0 && sameByte(p[start + k - 1], q[k - 1], noCase)) --k;
        if (k == 0) return static_cast<int>(start);
    }
    return -1;
}

bool String::startsWith(const String& s, bool noCase) const
{
    return !s.isEmpty() && s.len() <= len() && matchesAt(buf(), s, 0, noCase);
}

bool String::endsWith(const String& s, bool noCase) const
{
    return !s.isEmpty() && s.len() <= len() && matchesAt(buf(), s, len() - s.len(), noCase);
}

String String::substring(unsigned long start, unsigned long count) const
{
    const unsigned long n = len();
    if (start > n) start = n;
    if (count == ~0ul || count > n - start) count = n - start;
    if (count == 0) return String();
    if (start == 0 && count == n) return *this;
    return String(buf() + start, count);
}

String String::left(unsigned long n) const { return substring(0, n); }

String String::right(unsigned long n) const
{
    const unsigned long l = len();
    return n >= l ? *this : substring(l - n, n);
}

String String::toFirst(char c, bool inclusive) const
{
    const int i = find(c, false, 0);
    return i < 0 ? String() : substring(0, static_cast<unsigned long>(i) + (inclusive ? 1 : 0));
}

String String::toLast(char c, bool inclusive) const
{
    const int i = rfind(c, false, 0);
    return i < 0 ? String() : substring(0, static_cast<unsigned long>(i) + (inclusive ? 1 : 0));
}

String String::fromFirst(char c, bool inclusive) const
{
    const int i = find(c, false, 0);
    return i < 0 ? String() : substring(static_cast<unsigned long>(i) + (inclusive ? 0 : 1));
}

String String::fromLast(char c, bool inclusive) const
{
    const int i = rfind(c, false, 0);
    return i < 0 ? String() : substring(static_cast<unsigned long>(i) + (inclusive ? 0 : 1));
}

String String::trim(bool start, bool end) const
{
    const char* p = buf();
    unsigned long b = 0, e = len();
    if (start)
        while (b < e && isWhitespace(p[b])) ++b;
    if (end)
        while (e > b && isWhitespace(p[e - 1])) --e;
    return substring(b, e - b);
}

String String::trimChars(const String& startSet, const String& endSet) const
{
    const String& tail = endSet.isEmpty() ? startSet : endSet;
    const char* p = buf();
    unsigned long b = 0, e = len();
    while (b < e && startSet.contains(p[b], false)) ++b;
    while (e > b && tail.contains(p[e - 1], false)) --e;
    return substring(b, e - b);
}

String String::trimCharsStart(const String& set) const
{
    const char* p = buf();
    unsigned long b = 0;
    while (b < len() && set.contains(p[b], false)) ++b;
    return substring(b);
}

String String::trimCharsEnd(const String& set) const { return trimChars(String(), set); }

String String::replace(const String& from, const String& to, bool repeat, bool noCase) const
{
    if (isEmpty()) return String();
    if (from.isEmpty() || from.len() > len() || from == to) return *this;

    const bool toHoldsFrom = to.contains(from, noCase);
    // Passes stop when no occurrence is left, after the first pass when the replacement
    // itself holds the pattern, and in any case after as many passes as the text had bytes.
    unsigned long passesLeft = repeat ? len() : 1;
    String work = *this;
    while (passesLeft-- > 0 && work.contains(from, noCase)) {
        impl::ScratchText out(work.len() + 1);
        const char* text = work.buf();
        unsigned long p = 0;
        for (;;) {
            const int q = work.find(from, noCase, p);
            if (q < 0) break;
            out.append(text + p, static_cast<unsigned long>(q) - p);
            out.append(to.buf(), to.len());
            p = static_cast<unsigned long>(q) + from.len();
        }
        out.append(text + p, work.len() - p);
        String next = out.take();
        if (next == work) break;
        work = next;
        if (toHoldsFrom) break;
    }
    return work;
}

String String::replace(char from, char to, bool /*repeat*/, bool noCase) const
{
    // One pass replaces every match; a further pass could only find a byte equal to from,
    // which the pass has already written as to, so repeating changes nothing.
    if (isEmpty() || from == '\0') return *this;
    if (from == to && !noCase) return *this;
    impl::ScratchText out(len() + 1);
    const char* p = buf();
    for (unsigned long i = 0; i < len(); ++i) {
        if (sameByte(p[i], from, noCase)) {
            if (to != '\0') out.append(to);
        } else {
            out.append(p[i]);
        }
    }
    return out.take();
}

String String::remove(const String& s, bool repeat, bool noCase) const
{
    return replace(s, String(), repeat, noCase);
}

String String::remove(char c, bool noCase) const { return replace(c, '\0', false, noCase); }

String String::removeFirst(const String& s, bool noCase) const
{
    const int i = find(s, noCase, 0);
    if (i < 0) return *this;
    return left(static_cast<unsigned long>(i)) + substring(static_cast<unsigned long>(i) + s.len());
}

String String::removeLast(const String& s, bool noCase) const
{
    const int i = rfind(s, noCase, 0);
    if (i < 0) return *this;
    return left(static_cast<unsigned long>(i)) + substring(static_cast<unsigned long>(i) + s.len());
}

String String::removeAny(const String& set, bool noCase) const
{
    if (isEmpty() || set.isEmpty()) return *this;
    impl::ScratchText out(len() + 1);
    const char* p = buf();
    for (unsigned long i = 0; i < len(); ++i)
        if (!set.contains(p[i], noCase)) out.append(p[i]);
    return out.take();
}

} // namespace hv
