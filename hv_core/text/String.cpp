#include "hv_core/text/String.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "hv_core/base/Check.h"

namespace hv {

// ---- impl::String -----------------------------------------------------------------------

namespace impl {

namespace {

// The text of every empty string. One reference is never given back, so it outlives every
// handle and is never freed.
String* sharedEmpty()
{
    static String* const shared = [] {
        String* s = new String();
        s->makePermanent();
        return s;
    }();
    return shared;
}

} // namespace

String::String() : m_inline(false), m_length(0), m_buffer(nullptr), m_hash(0) { }

String::String(Trailing n) : m_inline(true), m_length(n.bytes), m_buffer(inlineText()), m_hash(0)
{
    m_buffer[n.bytes] = '\0';
}

String* String::copyOf(const char* text, unsigned long n) { return joined(text, n, nullptr, 0); }

String* String::joined(const char* a, unsigned long na, const char* b, unsigned long nb)
{
    HV_DCHECK(na + nb > 0);
    HV_DCHECK(!std::memchr(a, 0, na) && (nb == 0 || !std::memchr(b, 0, nb)));
    char* text = nullptr;
    String* s = reserved(na + nb, text);
    std::memcpy(text, a, na);
    if (nb) std::memcpy(text + na, b, nb);
    return s;
}

String* String::reserved(unsigned long n, char*& text)
{
    HV_DCHECK(n > 0);
    String* s = new (Trailing {n + 1}) String(Trailing {n});
    text = s->m_buffer;
    return s;
}

String* String::filled(char c, unsigned long count)
{
    HV_DCHECK(count > 0 && c != 0);
    char* text = nullptr;
    String* s = reserved(count, text);
    std::memset(text, c, count);
    return s;
}

String::String(const char* text, unsigned long maxLen)
    : m_inline(false), m_length(0), m_buffer(nullptr), m_hash(0)
{
    set(text, maxLen);
}

String::String(char c, unsigned long count) : m_inline(false), m_length(0), m_buffer(nullptr), m_hash(0)
{
    if (c == '\0' || count == 0) return;
    char* b = static_cast<char*>(std::malloc(count + 1));
    if (!b) throw std::bad_alloc();
    std::memset(b, c, count);
    b[count] = '\0';
    m_buffer = b;
    m_length = count;
}

String::~String()
{
    if (!m_inline) std::free(m_buffer);
}

String* String::adopt(char* buffer, unsigned long len)
{
    if (len == 0) {
        std::free(buffer);
        return sharedEmpty();
    }
    String* s = new String();
    s->m_buffer = buffer;
    s->m_length = len;
    return s;
}

void String::set(const char* text, unsigned long maxLen)
{
    if (this == sharedEmpty()) return;
    if (!m_inline) std::free(m_buffer);
    m_inline = false;
    m_buffer = nullptr;
    m_length = 0;
    m_hash.store(0, std::memory_order_relaxed);
    if (!text || text[0] == '\0') return;
    unsigned long n = maxLen ? strnlen(text, maxLen) : std::strlen(text);
    char* b = static_cast<char*>(std::malloc(n + 1));
    if (!b) throw std::bad_alloc();
    std::memcpy(b, text, n);
    b[n] = '\0';
    m_buffer = b;
    m_length = n;
}

unsigned long String::computeHash() const
{
    // Threads that race here compute the same value, so the order of their stores is moot.
    const unsigned long h = hv::hash(m_buffer, m_length);
    m_hash.store(h, std::memory_order_relaxed);
    return h;
}

} // namespace impl

// ---- Construction -----------------------------------------------------------------------

const char String::s_empty[1] = {'\0'};

namespace {

impl::String* textOf(const char* text, unsigned long maxLen)
{
    if (String::isNullOrEmpty(text)) return impl::String::adopt(nullptr, 0);
    return impl::String::copyOf(text, maxLen ? strnlen(text, maxLen) : std::strlen(text));
}

impl::String* textOf(char c, unsigned long count)
{
    return c == '\0' || count == 0 ? impl::String::adopt(nullptr, 0) : impl::String::filled(c, count);
}

} // namespace

String::String() : RefersTo<IRefCounted>(impl::String::adopt(nullptr, 0)) { }

String::String(const char* text, unsigned long maxLen) : RefersTo<IRefCounted>(textOf(text, maxLen)) { }

String::String(char c, unsigned long count) : RefersTo<IRefCounted>(textOf(c, count)) { }

String::String(char c) : RefersTo<IRefCounted>(textOf(c, 1)) { }

unsigned long String::hash(const char* text)
{
    if (isNullOrEmpty(text)) return 0;
    return hv::hash(text, std::strlen(text));
}

// ---- Comparison -------------------------------------------------------------------------

int String::compare(char a, char b, bool noCase)
{
    if (noCase) {
        a = toLower(a);
        b = toLower(b);
    }
    signed char sa = static_cast<signed char>(a), sb = static_cast<signed char>(b);
    return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

int String::compare(const char* a, const char* b, bool noCase)
{
    if (a == b) return 0;
    if (!a) a = s_empty;
    if (!b) b = s_empty;
    for (;; ++a, ++b) {
        int c = compare(*a, *b, noCase);
        if (c != 0) return c;
        if (*a == '\0') return 0;
    }
}

int String::compare(const String& other, bool noCase) const
{
    const char* a = buf();
    const char* b = other.buf();
    if (a == b) return 0;
    if (noCase && hash() == other.hash() && compare(a, b, false) == 0) return 0;
    return compare(a, b, noCase);
}

bool String::operator==(const String& other) const
{
    // Texts hold no NUL before their end, so equal texts are equal lengths of equal bytes.
    if (m_impl == other.m_impl) return true;
    const unsigned long n = len();
    return n == other.len() && (n == 0 || std::memcmp(buf(), other.buf(), n) == 0);
}

bool String::operator==(const char* text) const
{
    if (isNullOrEmpty(text)) return isEmpty();
    const unsigned long n = len();
    return strnlen(text, n + 1) == n && std::memcmp(buf(), text, n) == 0;
}

bool String::operator==(char c) const { return *this == String(c); }

// ---- Concatenation and assignment -------------------------------------------------------

String String::operator+(const String& other) const
{
    if (other.isEmpty()) return *this;
    if (isEmpty()) return other;
    return String(impl::String::joined(buf(), len(), other.buf(), other.len()));
}

String String::operator+(const char* text) const { return *this + String(text); }

String String::operator+(char c) const { return *this + String(c); }

String& String::operator+=(const String& other)
{
    *this = *this + other;
    return *this;
}

String& String::operator+=(const char* text) { return *this += String(text); }

String& String::operator+=(char c) { return *this += String(c); }

String& String::operator=(const char* text)
{
    *this = String(text);
    return *this;
}

String& String::operator=(char c)
{
    *this = String(c, 1);
    return *this;
}

const String& String::operator>>(String& out) const
{
    out = *this;
    return *this;
}

// ---- Byte tables ------------------------------------------------------------------------

namespace {

struct HexTables {
    signed char digit[256];
    char text[256][3];
    HexTables()
    {
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < 256; ++i) {
            digit[i] = 0;
            text[i][0] = kDigits[i >> 4];
            text[i][1] = kDigits[i & 15];
            text[i][2] = '\0';
        }
        for (int i = 0; i < 10; ++i) digit['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i) {
            digit['a' + i] = static_cast<signed char>(10 + i);
            digit['A' + i] = static_cast<signed char>(10 + i);
        }
    }
};

const HexTables& hexTables()
{
    static const HexTables tables;
    return tables;
}

} // namespace

int String::toHexDigit(char c) { return hexTables().digit[static_cast<unsigned char>(c)]; }

String String::toHex(unsigned char byte) { return String(hexTables().text[byte], 2); }

} // namespace hv
