#include "hv_core/text/StringIO.h"

#include <cstring>
#include <functional>
#include <memory>

namespace hv {

StringIO::StringIO() = default;

StringIO::StringIO(char const* text, unsigned long maxLen) { assign(text, maxLen); }

StringIO::StringIO(char c, unsigned long count)
{
    if (count == 0) return;
    std::unique_ptr<char[]> block(new char[count + 1]);
    std::memset(block.get(), c, count);
    block[count] = '\0';
    assign(block.get(), count);
}

StringIO::StringIO(String const& s) { assign(s.buf()); }

StringIO::StringIO(StringIO const& other) { assign(other.buf()); }

StringIO::StringIO(char c) { assign(String::format(c).buf()); }

StringIO::StringIO(bool value) { assign(value ? "true" : "false"); }

StringIO::StringIO(short value) { assign(String::format(value, String::Decimal).buf()); }
StringIO::StringIO(int value) { assign(String::format(value, String::Decimal).buf()); }
StringIO::StringIO(long value) { assign(String::format(value, String::Decimal).buf()); }
StringIO::StringIO(unsigned char value) { assign(String::format(value, String::Decimal).buf()); }
StringIO::StringIO(unsigned short value) { assign(String::format(value, String::Decimal).buf()); }
StringIO::StringIO(unsigned int value) { assign(String::format(value, String::Decimal).buf()); }
StringIO::StringIO(unsigned long value) { assign(String::format(value, String::Decimal).buf()); }
StringIO::StringIO(float value) { assign(String::format(value).buf()); }
StringIO::StringIO(double value) { assign(String::format(value).buf()); }

char* StringIO::buf() const
{
    if (m_len < kSmall) return const_cast<char*>(m_small);
    return reinterpret_cast<char*>(const_cast<signed char*>(m_large.data()));
}

void StringIO::clear()
{
    m_len = 0;
    std::memset(m_small, 0, kSmall);
    m_large.clear();
}

bool StringIO::holds(char const* p) const
{
    std::less<char const*> before;
    if (!before(p, m_small) && before(p, m_small + kSmall)) return true;
    char const* large = reinterpret_cast<char const*>(m_large.data());
    return large && !before(p, large) && before(p, large + m_large.size());
}

StringIO& StringIO::assign(char const* s, unsigned long maxLen)
{
    if (!s || !*s) {
        clear();
        return *this;
    }
    unsigned long n = maxLen ? strnlen(s, maxLen) : std::strlen(s);
    if (holds(s)) { // part of this buffer's own text: copy it before clearing
        std::unique_ptr<char[]> copy(new char[n + 1]);
        std::memcpy(copy.get(), s, n);
        copy[n] = '\0';
        return assign(copy.get(), n);
    }
    clear();
    if (n < kSmall) {
        std::memcpy(m_small, s, n);
    } else {
        m_large.resize(2 * n + 1, true, 0);
        std::memcpy(m_large.data(), s, n);
    }
    m_len = n;
    return *this;
}

void StringIO::moveDown(unsigned long n)
{
    if (m_len >= kSmall && n < kSmall) std::memcpy(m_small, m_large.data(), kSmall);
    m_len = n;
    buf()[n] = '\0';
}

unsigned long StringIO::seek(unsigned long p)
{
    if (p >= m_len) return p;
    moveDown(p);
    return m_len;
}

StringIO& StringIO::operator=(StringIO const& other)
{
    if (this != &other) assign(other.buf());
    return *this;
}

StringIO& StringIO::operator=(String const& s) { return assign(s.buf()); }

StringIO& StringIO::operator=(char const* s) { return assign(s); }

StringIO& StringIO::operator=(char c)
{
    char text[2] = {c, '\0'};
    return assign(text);
}

StringIO& StringIO::write(StringIO const& other, bool lineFeed)
{
    if (&other == this) {
        StringIO copy;
        copy.write(*this, false); // takes the text before the storage can move
        return write(copy, lineFeed);
    }
    return write(other.buf(), other.m_len, lineFeed);
}

StringIO& StringIO::write(char const* src, unsigned long m, bool lineFeed)
{
    if (m && holds(src)) { // part of this buffer's own text: copy it before the storage can move
        std::unique_ptr<char[]> copy(new char[m]);
        std::memcpy(copy.get(), src, m);
        return write(copy.get(), m, lineFeed);
    }
    unsigned long l = m_len;
    unsigned long n = l + m + (lineFeed ? 1 : 0);
    if (n < kSmall) {
        std::memcpy(m_small + l, src, m);
        if (lineFeed) m_small[n - 1] = '\n';
        m_small[n] = '\0';
    } else {
        if (m_large.capacity() < n + 1) m_large.resize(m_large.capacity() == 0 ? n + 1 : 2 * n + 1, true, 0);
        char* large = reinterpret_cast<char*>(m_large.data());
        if (l < kSmall) {
            std::memcpy(large, m_small, l);
            std::memset(m_small, 0, kSmall);
        }
        std::memcpy(large + l, src, m);
        if (lineFeed) large[n - 1] = '\n';
        large[n] = '\0';
    }
    m_len = n;
    return *this;
}

StringIO StringIO::operator+(StringIO const& other) const
{
    StringIO r(*this);
    r += other;
    return StringIO(r);
}

StringIO StringIO::operator+(char const* s) const
{
    StringIO r(*this);
    r += s;
    return StringIO(r);
}

StringIO StringIO::operator+(char c) const
{
    StringIO r(*this);
    r += c;
    return StringIO(r);
}

StringIO StringIO::operator+(String const& s) const
{
    StringIO r(*this);
    r += s;
    return StringIO(r);
}

StringIO StringIO::formatv(char const* fmt, va_list args) { return StringIO(String::formatv(fmt, args)); }

StringIO StringIO::format(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    StringIO r = formatv(fmt, args);
    va_end(args);
    return r;
}

StringIO& StringIO::print(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    StringIO text = formatv(fmt, args);
    va_end(args);
    return write(text, false);
}

StringIO& StringIO::printLn(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    StringIO text = formatv(fmt, args);
    va_end(args);
    return write(text, true);
}

int StringIO::compare(char const* a, char const* b, bool noCase) { return String::compare(a, b, noCase); }

int StringIO::compare(StringIO const& other, bool noCase) const
{
    return compare(buf(), other.buf(), noCase);
}

int StringIO::compareNoCase(char const* a, char const* b) { return compare(a, b, true); }

int StringIO::compareNoCase(StringIO const& other) const { return compare(buf(), other.buf(), true); }

bool StringIO::operator==(StringIO const& other) const
{
    if (m_len == 0 && other.m_len == 0) return true;
    return compare(other, false) == 0;
}

StringIO& StringIO::escape()
{
    if (m_len == 0) return *this;
    char const* text = buf();
    unsigned long n = std::strlen(text);
    std::unique_ptr<char[]> block(new char[2 * n + 1]);
    unsigned long o = 0;
    for (unsigned long i = 0; i < n; ++i) {
        if (text[i] == '"' || text[i] == '\\') block[o++] = '\\';
        block[o++] = text[i];
    }
    block[o] = '\0';
    return assign(block.get());
}

StringIO& StringIO::unescape()
{
    if (m_len == 0) return *this;
    char* text = buf();
    unsigned long n = std::strlen(text);
    unsigned long o = 0;
    for (unsigned long i = 0; i < n; ++i) {
        if (text[i] == '\\' && i + 1 < n && (text[i + 1] == '\\' || text[i + 1] == '"')) ++i;
        text[o++] = text[i];
    }
    text[o] = '\0';
    moveDown(o);
    return *this;
}

} // namespace hv
