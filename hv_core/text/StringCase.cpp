// Code points, case mapping through utf8proc, and the character forms of strings.
#include <utf8proc.h>

#include <vector>

#include "hv_core/text/ScratchText.h"
#include "hv_core/text/String.h"
#include "hv_core/text/Utf8Cursor.h"

namespace hv {

namespace impl {

unsigned encodeUtf8(uint32_t cp, char out[4])
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x10FFFF) {
        out[0] = char(0xF0 | (cp >> 18));
        out[1] = char(0x80 | ((cp >> 12) & 0x3F));
        out[2] = char(0x80 | ((cp >> 6) & 0x3F));
        out[3] = char(0x80 | (cp & 0x3F));
        return 4;
    }
    out[0] = char(0xEF);
    out[1] = char(0xBF);
    out[2] = char(0xBD);
    return 3;
}

Utf8Cursor::Utf8Cursor(const hv::String& text) : m_text(text), m_length(text.len()), m_position(0)
{
    clear();
}

void Utf8Cursor::clear()
{
    m_utf8[0] = m_utf8[1] = m_utf8[2] = m_utf8[3] = 0;
    m_utf8Length = 0;
    m_utf16[0] = m_utf16[1] = 0;
    m_codePoint = 0;
    m_failed = false;
}

bool Utf8Cursor::step()
{
    clear();
    if (m_length == 0 || m_position >= m_length) return false;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(m_text.buf() + m_position);
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, utf8proc_ssize_t(m_length - m_position), &cp);
    if (n > 0 && cp >= 0) {
        for (utf8proc_ssize_t i = 0; i < n; ++i) m_utf8[i] = char(p[i]);
        m_utf8Length = unsigned(n);
        m_position += static_cast<unsigned long>(n);
        m_codePoint = uint32_t(cp);
        if (m_codePoint < 0x10000) {
            m_utf16[0] = uint16_t(m_codePoint);
        } else {
            m_utf16[0] = uint16_t(0xD800 + ((m_codePoint - 0x10000) >> 10));
            m_utf16[1] = uint16_t(0xDC00 + (m_codePoint & 0x3FF));
        }
        return true;
    }
    m_position += 1;
    m_failed = true;
    m_codePoint = 0xFFFD;
    m_utf8Length = encodeUtf8(0xFFFD, m_utf8);
    m_utf16[0] = 0xFFFD;
    return true;
}

} // namespace impl

namespace {

template <class Map>
String mapCodePoints(const String& s, Map map, bool firstOnly)
{
    if (s.isEmpty()) return String();
    impl::ScratchText out(s.len() + 1);
    impl::Utf8Cursor cursor(s);
    bool first = true;
    char bytes[4];
    while (cursor.step()) {
        const uint32_t cp = (!firstOnly || first) ? map(cursor.codePoint()) : cursor.codePoint();
        out.append(bytes, impl::encodeUtf8(cp, bytes));
        first = false;
    }
    return out.take();
}

template <class Map>
String mapBytes(const String& s, Map map, bool firstOnly)
{
    if (s.isEmpty()) return String();
    impl::ScratchText out(s.len() + 1);
    const char* p = s.buf();
    for (unsigned long i = 0; i < s.len(); ++i) out.append((!firstOnly || i == 0) ? map(p[i]) : p[i]);
    return out.take();
}

char upperByte(char c) { return String::toUpper(c); }
char lowerByte(char c) { return String::toLower(c); }
uint32_t upperPoint(uint32_t cp) { return String::toUpper(static_cast<unsigned int>(cp)); }
uint32_t lowerPoint(uint32_t cp) { return String::toLower(static_cast<unsigned int>(cp)); }

String casedWords(const String& s, bool title)
{
    if (s.isEmpty()) return String();
    impl::ScratchText out(s.len() * 2 + 1);
    const char* p = s.buf();
    const unsigned long n = s.len();
    for (unsigned long i = 0; i < n; ++i) {
        const char b = p[i];
        const char prev = i ? p[i - 1] : '\0';
        const char next = i + 1 < n ? p[i + 1] : '\0';
        if (i == 0) {
            out.append(String::isLower(b) && String::isLower(next) ? String::toUpper(b) : b);
            continue;
        }
        if (String::isSpace(prev) && String::isSpace(b)) continue;
        if (title && String::isSpace(prev)) {
            out.append(String::isLetter(b) ? String::toUpper(b) : b);
            continue;
        }
        if (String::isLower(prev) && String::isUpper(b) && String::isLower(next)) out.append(' ');
        out.append(b);
    }
    return out.take();
}

} // namespace

unsigned int String::toUpper(unsigned int cp)
{
    if (cp > 0x10FFFF) return cp;
    return static_cast<unsigned int>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

unsigned int String::toLower(unsigned int cp)
{
    if (cp > 0x10FFFF) return cp;
    return static_cast<unsigned int>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

unsigned long String::ulen() const
{
    unsigned long n = 0;
    impl::Utf8Cursor cursor(*this);
    while (cursor.step()) ++n;
    return n;
}

String String::toUpper(bool ascii) const
{
    return ascii ? mapBytes(*this, upperByte, false) : mapCodePoints(*this, upperPoint, false);
}

String String::toLower(bool ascii) const
{
    return ascii ? mapBytes(*this, lowerByte, false) : mapCodePoints(*this, lowerPoint, false);
}

String String::capitalized(bool ascii) const
{
    return ascii ? mapBytes(*this, upperByte, true) : mapCodePoints(*this, upperPoint, true);
}

String String::uncapitalized(bool ascii) const
{
    return ascii ? mapBytes(*this, lowerByte, true) : mapCodePoints(*this, lowerPoint, true);
}

String String::titleCased(bool) const { return casedWords(*this, true); }

String String::sentenceCased(bool) const { return casedWords(*this, false); }

String String::reverse(bool bytes) const
{
    if (isEmpty()) return String();
    impl::ScratchText out(len() + 1);
    if (bytes) {
        const char* p = buf();
        for (unsigned long i = len(); i-- > 0;) out.append(p[i]);
        return out.take();
    }
    // Code points from the end, each kept whole: collect them, then write them backwards.
    std::vector<char> pieces;
    std::vector<unsigned> sizes;
    impl::Utf8Cursor cursor(*this);
    while (cursor.step()) {
        pieces.insert(pieces.end(), cursor.utf8(), cursor.utf8() + cursor.utf8Length());
        sizes.push_back(cursor.utf8Length());
    }
    unsigned long end = pieces.size();
    for (unsigned long k = sizes.size(); k-- > 0;) {
        end -= sizes[k];
        out.append(pieces.data() + end, sizes[k]);
    }
    return out.take();
}

} // namespace hv
