#pragma once
// hv::StringIO: an append-only text buffer that owns its text. Texts below 32
// bytes live inside the object; longer ones in a character vector. A zero byte
// always follows the text, so buf() reads as a zero-terminated string.

#include <cstdarg>

#include "hv_core/ds/BufRef.h"
#include "hv_core/ds/ScalarVectors.h"
#include "hv_core/text/String.h"

namespace hv {

class StringIO {
public:
    static constexpr unsigned long kSmall = 32;

    StringIO();
    StringIO(char const* text, unsigned long maxLen = 0);
    StringIO(char c, unsigned long count);
    StringIO(String const& s);
    StringIO(StringIO const& other);
    StringIO(char c);
    StringIO(bool value);
    StringIO(short value);
    StringIO(int value);
    StringIO(long value);
    StringIO(unsigned char value);
    StringIO(unsigned short value);
    StringIO(unsigned int value);
    StringIO(unsigned long value);
    StringIO(float value);
    StringIO(double value);
    // Text form of the viewed elements: numbers separated by blanks, or with
    // compressed set a zlib block in hexadecimal for single-byte components.
    StringIO(BufRef view, bool compressed);
    ~StringIO() = default;

    void clear();
    bool isEmpty() const { return m_len == 0; }
    unsigned long len() const { return m_len; }
    unsigned long pos() const { return m_len; }
    char* buf() const;

    // Replaces the text by s up to its first zero byte, at most maxLen bytes when not 0.
    StringIO& assign(char const* s, unsigned long maxLen = 0);
    // Cuts the text to p bytes when p is below the length; returns the new length or p.
    unsigned long seek(unsigned long p);
    char operator[](unsigned long i) const { return i < m_len ? buf()[i] : '\0'; }

    StringIO& operator=(StringIO const& other);
    StringIO& operator=(String const& s);
    StringIO& operator=(char const* s);
    StringIO& operator=(char c);

    // Appends the other's full text (zero bytes included), then a line feed when asked.
    StringIO& write(StringIO const& other, bool lineFeed = false);
    // Appends the n bytes at text, then a line feed when asked.
    StringIO& write(char const* text, unsigned long n, bool lineFeed);
    StringIO& write(String const& s, bool lineFeed = false) { return write(s.buf(), s.len(), lineFeed); }
    StringIO& writeLn(String const& s) { return write(s.buf(), s.len(), true); }
    template <typename T>
    StringIO& write(T const& value, bool lineFeed)
    {
        return write(StringIO(value), lineFeed);
    }
    template <typename T>
    StringIO& writeLn(T const& value)
    {
        return write(StringIO(value), true);
    }

    StringIO& operator+=(StringIO const& other) { return write(StringIO(other)); }
    StringIO& operator+=(char const* s) { return write(StringIO(s)); }
    StringIO& operator+=(char c) { return write(StringIO(c)); }
    StringIO& operator+=(String const& s) { return write(StringIO(s)); }

    StringIO operator+(StringIO const& other) const;
    StringIO operator+(char const* s) const;
    StringIO operator+(char c) const;
    StringIO operator+(String const& s) const;

    StringIO& operator<<(String const& s) { return write(StringIO(s)); }
    StringIO& operator<<(char const* s) { return write(StringIO(s)); }
    StringIO& operator<<(char c) { return write(StringIO(c)); }
    StringIO& operator<<(bool v) { return write(StringIO(v)); }
    StringIO& operator<<(signed char v) { return write(StringIO(static_cast<int>(v))); }
    StringIO& operator<<(unsigned char v) { return write(StringIO(v)); }
    StringIO& operator<<(short v) { return write(StringIO(v)); }
    StringIO& operator<<(int v) { return write(StringIO(v)); }
    StringIO& operator<<(long v) { return write(StringIO(v)); }
    StringIO& operator<<(unsigned short v) { return write(StringIO(v)); }
    StringIO& operator<<(unsigned int v) { return write(StringIO(v)); }
    StringIO& operator<<(unsigned long v) { return write(StringIO(v)); }
    StringIO& operator<<(float v) { return write(StringIO(v)); }
    StringIO& operator<<(double v) { return write(StringIO(v)); }
    // Appends the text form of the view, compressing single-byte components.
    StringIO& operator<<(BufRef view);

    static StringIO formatv(char const* fmt, va_list args) __attribute__((format(printf, 1, 0)));
    static StringIO format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
    StringIO& print(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    StringIO& printLn(char const* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Comparison of zero-terminated texts; noCase folds ASCII letters.
    static int compare(char const* a, char const* b, bool noCase = false);
    int compare(StringIO const& other, bool noCase = false) const;
    static int compareNoCase(char const* a, char const* b);
    int compareNoCase(StringIO const& other) const;
    bool operator<(StringIO const& other) const { return compare(other) < 0; }
    bool operator>(StringIO const& other) const { return compare(other) > 0; }
    bool operator==(StringIO const& other) const;
    bool operator!=(StringIO const& other) const { return !(*this == other); }
    bool operator==(char const* s) const { return *this == StringIO(s); }
    bool operator!=(char const* s) const { return !(*this == s); }
    bool operator==(char c) const { return *this == StringIO(c); }
    bool operator!=(char c) const { return !(*this == c); }

    bool startsWith(char c) const { return m_len && buf()[0] == c; }
    bool endsWith(char c) const { return m_len && buf()[m_len - 1] == c; }

    // Backslash before every double quote and backslash; unescape undoes it.
    StringIO& escape();
    StringIO& unescape();

private:
    // Whether p points into this buffer's storage.
    bool holds(char const* p) const;
    // Sets the length to n and moves the text to where the length says it lives.
    void moveDown(unsigned long n);

    unsigned long m_len = 0;
    char m_small[kSmall] = {};
    ds::CharVector m_large;
};

} // namespace hv
