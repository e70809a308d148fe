#pragma once
// hv::String: immutable UTF-8 text behind a shared handle. Every length, index and position
// counts bytes. Operations that seem to change a string build a new text and re-point the handle.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <new>

#include "hv_core/base/RefCounted.h"
#include "hv_core/hash/Hash.h"

namespace hv {

class StringVector;

namespace math {
struct Argb8;
struct ColorRef;
} // namespace math

namespace impl {

// The text of a string: length, its bytes followed by a NUL (null when empty) and the hash of
// the bytes, computed on first use (0 when empty). Copied bytes live in the same heap block as
// the object; an adopted buffer stays its own block. Never changed once built; every empty
// string shares one text that is never freed.
class String final : public RefCounted {
public:
    String();
    String(const char* text, unsigned long maxLen = 0);
    String(char c, unsigned long count);
    ~String() override;

    // Takes ownership of a malloc'd buffer of len + 1 bytes whose byte len is NUL and which
    // holds no NUL before it; len 0 frees it.
    static String* adopt(char* buffer, unsigned long len);
    // A text of the n bytes at text (n > 0, no NUL among them) in one heap block.
    static String* copyOf(const char* text, unsigned long n);
    // A text of the bytes of a followed by those of b (na + nb > 0, no NUL) in one heap block.
    static String* joined(const char* a, unsigned long na, const char* b, unsigned long nb);
    // A text of count copies of c (count > 0, c not NUL) in one heap block.
    static String* filled(char c, unsigned long count);
    // A text of n bytes (n > 0) in one heap block, for the caller to write through text before
    // anyone else sees it; the NUL after them is written here.
    static String* reserved(unsigned long n, char*& text);

    // Replaces the text by the bytes of text up to its first NUL, at most maxLen when not 0.
    void set(const char* text, unsigned long maxLen);

    unsigned long length() const { return m_length; }
    const char* buffer() const { return m_buffer; }
    unsigned long hash() const
    {
        const unsigned long h = m_hash.load(std::memory_order_relaxed);
        return h != 0 || m_length == 0 ? h : computeHash();
    }

    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* p) { ::operator delete(p); }

    // The shared empty text is never freed, so its handles skip the count (and the shared
    // cache line that every thread's empty strings would write).
    void incRef() override
    {
        if (!m_permanent) RefCounted::incRef();
    }
    void decRef() override
    {
        if (!m_permanent) RefCounted::decRef();
    }
    // Marks the text as never freed; for the shared empty text only.
    void makePermanent() { m_permanent = true; }

private:
    struct Trailing {
        unsigned long bytes;
    };
    static void* operator new(std::size_t size, Trailing extra) { return ::operator new(size + extra.bytes); }
    static void operator delete(void* p, Trailing) { ::operator delete(p); }

    // An object whose text of n bytes follows it in its heap block; it writes the NUL after them.
    explicit String(Trailing n);
    String(const String&) = delete;
    String& operator=(const String&) = delete;

    char* inlineText() { return reinterpret_cast<char*>(this + 1); }
    unsigned long computeHash() const;

    bool m_inline; // the text follows the object in its heap block
    bool m_permanent = false;

    unsigned long m_length;
    char* m_buffer;
    // 0 until computed for a non-empty text (a text whose hash is 0 computes it on each call).
    mutable std::atomic<unsigned long> m_hash;
};

class Utf16;
class Utf32;

} // namespace impl

class String : public RefersTo<IRefCounted> {
public:
    // Number base of integer text; every value other than Decimal acts as Hexadecimal.
    enum Radix { Decimal = 0, Hexadecimal = 1 };

    // UTF-16 code units, zero-terminated when built from a string.
    class Utf16 : public RefersTo<IRefCounted> {
    public:
        explicit Utf16(unsigned long n = 0);
        explicit Utf16(const String& text);
        unsigned long len() const;
        unsigned short operator[](unsigned long i) const { return buf()[i]; }
        const unsigned short* buf() const;
        unsigned short* buf();

    private:
        impl::Utf16* data() const;
    };

    // UTF-32 code points, zero-terminated when built from a string.
    class Utf32 : public RefersTo<IRefCounted> {
    public:
        explicit Utf32(unsigned long n = 0);
        explicit Utf32(const String& text);
        unsigned long len() const;
        unsigned int operator[](unsigned long i) const { return buf()[i]; }
        const unsigned int* buf() const;
        unsigned int* buf();

    private:
        impl::Utf32* data() const;
    };

    // ---- Construction -------------------------------------------------------------------
    String();
    String(const char* text, unsigned long maxLen = 0);
    String(char c, unsigned long count);
    String(char c);
    String(const String& other) = default;
    String(bool value);
    String(signed char value);
    String(short value);
    String(int value);
    String(long value);
    String(unsigned char value);
    String(unsigned short value);
    String(unsigned int value);
    String(unsigned long value);
    String(float value);
    String(double value);
    String(const Utf16& units);
    String(const unsigned short* units);
    String(const Utf32& points);
    String(const unsigned int* points);

    // ---- Access and hashing -------------------------------------------------------------
    unsigned long len() const { return data()->length(); }
    const char* buf() const
    {
        const char* b = data()->buffer();
        return b ? b : s_empty;
    }
    const char* c_str() const { return buf(); }
    bool isEmpty() const { return data()->length() == 0; }
    char operator[](unsigned long i) const { return i < len() ? data()->buffer()[i] : '\0'; }
    unsigned long hash() const { return data()->hash(); }
    static unsigned long hash(const char* text);
    static bool isNull(const char* text) { return text == nullptr; }
    static bool isEmpty(const char* text) { return text != nullptr && text[0] == '\0'; }
    static bool isNullOrEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

    // ---- Comparison (-1, 0, 1; bytes as signed 8-bit values; noCase folds ASCII only) ----
    static int compare(char a, char b, bool noCase = false);
    static int compare(const char* a, const char* b, bool noCase = false);
    static int compareNoCase(const char* a, const char* b) { return compare(a, b, true); }
    int compare(const String& other, bool noCase = false) const;
    int compareNoCase(const String& other) const { return compare(other, true); }
    bool operator==(const String& other) const;
    bool operator==(const char* text) const;
    bool operator==(char c) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator!=(char c) const { return !(*this == c); }
    bool operator<(const String& other) const { return compare(other, false) < 0; }
    bool operator>(const String& other) const { return compare(other, false) > 0; }

    // ---- Concatenation and assignment ---------------------------------------------------
    String operator+(const String& other) const;
    String operator+(const char* text) const;
    String operator+(char c) const;
    String& operator+=(const String& other);
    String& operator+=(const char* text);
    String& operator+=(char c);
    String& operator<<(const String& other) { return *this += other; }
    String& operator<<(const char* text) { return *this += text; }
    String& operator<<(char c) { return *this += c; }
    String& operator<<(bool value);
    String& operator<<(signed char value);
    String& operator<<(unsigned char value);
    String& operator<<(short value);
    String& operator<<(int value);
    String& operator<<(long value);
    String& operator<<(unsigned short value);
    String& operator<<(unsigned int value);
    String& operator<<(unsigned long value);
    String& operator<<(float value);
    String& operator<<(double value);
    String& operator=(const String& other) = default;
    String& operator=(const char* text);
    String& operator=(char c);

    // ---- Reading out (the parse result is dropped; out holds what the parse left) -------
    const String& operator>>(String& out) const;
    const String& operator>>(bool& out) const;
    const String& operator>>(char& out) const;
    const String& operator>>(signed char& out) const;
    const String& operator>>(unsigned char& out) const;
    const String& operator>>(short& out) const;
    const String& operator>>(int& out) const;
    const String& operator>>(long& out) const;
    const String& operator>>(unsigned short& out) const;
    const String& operator>>(unsigned int& out) const;
    const String& operator>>(unsigned long& out) const;
    const String& operator>>(float& out) const;
    const String& operator>>(double& out) const;

    // ---- ASCII byte tests and conversions -----------------------------------------------
    static bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
    static bool isLower(char c) { return c >= 'a' && c <= 'z'; }
    static bool isLetter(char c) { return isUpper(c) || isLower(c); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
    static bool isSpace(char c) { return c == ' '; }
    static bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isPrintable(char c) { return c >= 0x20 && c <= 0x7E; }
    static bool isNull(char c) { return c == '\0'; }
    static char toUpper(char c) { return isLower(c) ? char(c - 0x20) : c; }
    static char toLower(char c) { return isUpper(c) ? char(c + 0x20) : c; }
    static int toDigit(char c) { return int(c) - int('0'); }
    static int toHexDigit(char c);
    static String toHex(unsigned char byte);

    // ---- Search, slicing, trimming, replacing -------------------------------------------
    int find(char c, bool noCase = false, unsigned long from = 0) const;
    int find(const String& s, bool noCase = false, unsigned long from = 0) const;
    int rfind(char c, bool noCase = false, unsigned long skip = 0) const;
    int rfind(const String& s, bool noCase = false, unsigned long skip = 0) const;
    bool contains(char c, bool noCase = false) const { return find(c, noCase, 0) != -1; }
    bool contains(const String& s, bool noCase = false) const { return find(s, noCase, 0) != -1; }
    bool startsWith(const String& s, bool noCase = false) const;
    bool endsWith(const String& s, bool noCase = false) const;
    String substring(unsigned long start, unsigned long count = ~0ul) const;
    String left(unsigned long n) const;
    String right(unsigned long n) const;
    String toFirst(char c, bool inclusive = false) const;
    String toLast(char c, bool inclusive = false) const;
    String fromFirst(char c, bool inclusive = false) const;
    String fromLast(char c, bool inclusive = false) const;
    String trim(bool start = true, bool end = true) const;
    String trimStart() const { return trim(true, false); }
    String trimEnd() const { return trim(false, true); }
    String trimChars(const String& startSet, const String& endSet = String()) const;
    String trimCharsStart(const String& set) const;
    String trimCharsEnd(const String& set) const;
    String replace(const String& from, const String& to, bool repeat = false, bool noCase = false) const;
    String replace(char from, char to, bool repeat = false, bool noCase = false) const;
    String remove(const String& s, bool repeat = false, bool noCase = false) const;
    String remove(char c, bool noCase = false) const;
    String removeFirst(const String& s, bool noCase = false) const;
    String removeLast(const String& s, bool noCase = false) const;
    String removeAny(const String& set, bool noCase = false) const;

    // Pieces between separators; a NUL separator splits into single bytes.
    StringVector split(char sep, bool skipEmpty = false, bool noCase = false) const;

    // ---- Characters, case and code points -----------------------------------------------
    static unsigned int toUpper(unsigned int codePoint);
    static unsigned int toLower(unsigned int codePoint);
    static bool isUpper(unsigned int codePoint) { return toUpper(codePoint) == codePoint; }
    static bool isLower(unsigned int codePoint) { return toLower(codePoint) == codePoint; }
    unsigned long ulen() const;
    String toUpper(bool ascii = false) const;
    String toLower(bool ascii = false) const;
    String capitalized(bool ascii = false) const;
    String uncapitalized(bool ascii = false) const;
    String titleCased(bool unused = false) const;
    String sentenceCased(bool unused = false) const;
    String reverse(bool bytes = false) const;

    // ---- UTF-8 validity, UTF-16 and UTF-32 ----------------------------------------------
    bool isValidUtf8() const;
    String cleanUtf8() const;
    String removeUtf8Bom() const;
    Utf16 toUtf16() const;
    unsigned long toUtf16(unsigned short* out) const;
    Utf32 toUtf32() const;
    unsigned long toUtf32(unsigned int* out) const;

    // ---- Identifiers, sequence numbers, natural order, plurals --------------------------
    static bool isSimpleCID(const char* text);
    bool isSimpleCID() const { return isSimpleCID(buf()); }
    String toSimpleCID(const String& fallback = String()) const;
    bool splitSeq(String& base, unsigned long& value) const;
    String seqBase() const;
    unsigned long seqValue() const;
    int compareNatural(const String& other) const;
    static int compareNatural(const char* a, const char* b);
    static String pluralize(const char* word, signed char count);
    static String pluralize(const char* word, unsigned char count);
    static String pluralize(const char* word, int count);
    static String pluralize(const char* word, unsigned int count);
    static String pluralize(const char* word, long count);
    static String pluralize(const char* word, unsigned long count);
    static String pluralize(const char* word, float count);
    static String pluralize(const char* word, double count);
    template <class T>
    String pluralize(T count) const
    {
        return pluralize(buf(), count);
    }

    // ---- Escaping and comment stripping -------------------------------------------------
    String escape() const;
    String unescape() const;
    String escapeHex(bool nonPrintable = false, bool unused = false) const;
    String unescapeHex() const;
    String stripComments() const;

    // ---- Formatted text, durations, truth values, characters ----------------------------
    static String format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static String formatv(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
    static String formatSeconds(unsigned long seconds, bool colons = false);
    static String formatMilliSeconds(unsigned long milliSeconds, bool colons = false);
    static String formatMicroSeconds(unsigned long microSeconds, bool colons = false);
    // Seconds since 1970-01-01 UTC in local time, asctime form; 0 for now.
    static String formatTime(unsigned long time = 0);
    static String format(bool value);
    static String format(char c);
    static bool parse(const String& text, bool& out);
    static bool parse(const String& text, char& out);

    // ---- Integer text -------------------------------------------------------------------
    static String format(signed char value, Radix radix = Decimal);
    static String format(short value, Radix radix = Decimal);
    static String format(int value, Radix radix = Decimal);
    static String format(long value, Radix radix = Decimal);
    static String format(unsigned char value, Radix radix = Decimal);
    static String format(unsigned short value, Radix radix = Decimal);
    static String format(unsigned int value, Radix radix = Decimal);
    static String format(unsigned long value, Radix radix = Decimal);
    static String format(const math::Argb8& value);
    static String format(const math::ColorRef& value);
    static bool parse(const String& text, signed char& out, Radix radix = Decimal);
    static bool parse(const String& text, short& out, Radix radix = Decimal);
    static bool parse(const String& text, int& out, Radix radix = Decimal);
    static bool parse(const String& text, long& out, Radix radix = Decimal);
    static bool parse(const String& text, unsigned char& out, Radix radix = Decimal);
    static bool parse(const String& text, unsigned short& out, Radix radix = Decimal);
    static bool parse(const String& text, unsigned int& out, Radix radix = Decimal);
    static bool parse(const String& text, unsigned long& out, Radix radix = Decimal);
    static bool parse(const String& text, math::Argb8& out);
    static bool parse(const String& text, math::ColorRef& out);

    // ---- Real-number text (locale-independent) ------------------------------------------
    static String format(float value);
    static String format(float value, int decimals);
    static String format(double value);
    static String format(double value, int decimals);
    static bool parse(const String& text, float& out);
    static bool parse(const String& text, double& out);

    // Builds a string over an implementation (internal use by text builders).
    explicit String(impl::String* text) : RefersTo<IRefCounted>(text) { }
    // Exchanges the texts of two handles; no reference changes hands.
    void swap(String& other)
    {
        IRefCounted* t = m_impl;
        m_impl = other.m_impl;
        other.m_impl = t;
    }
    // Builds a string that takes a malloc'd buffer of len + 1 bytes (NUL at len, none before).
    static String adopt(char* buffer, unsigned long len) { return String(impl::String::adopt(buffer, len)); }
    // Builds a string of n bytes in one heap block that fill(char*) writes (no NUL among them).
    template <typename Fill>
    static String build(unsigned long n, Fill fill)
    {
        if (n == 0) return String();
        char* text = nullptr;
        impl::String* s = impl::String::reserved(n, text);
        fill(text);
        return String(s);
    }

private:
    impl::String* data() const { return static_cast<impl::String*>(m_impl); }
    static const char s_empty[1];
};

} // namespace hv
