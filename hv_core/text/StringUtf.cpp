// UTF-8 validity and repair, byte-order marks, and UTF-16 / UTF-32 text.
#include <cstring>

#include "hv_core/text/ScratchText.h"
#include "hv_core/text/String.h"
#include "hv_core/text/Utf8Cursor.h"

namespace hv {

namespace impl {

// A zero-filled or growing array of code units (room for 2 first, then doubling).
template <class Unit>
class UnitArray : public RefCounted {
public:
    explicit UnitArray(unsigned long n = 0) : m_units(n ? new Unit[n]() : nullptr), m_size(n), m_capacity(n)
    { }
    ~UnitArray() override { delete[] m_units; }

    void append(Unit u)
    {
        if (m_size == m_capacity) {
            const unsigned long cap = m_capacity ? m_capacity * 2 : 2;
            Unit* units = new Unit[cap];
            if (m_size) std::memcpy(units, m_units, m_size * sizeof(Unit));
            delete[] m_units;
            m_units = units;
            m_capacity = cap;
        }
        m_units[m_size++] = u;
    }
    unsigned long size() const { return m_size; }
    Unit* units() const { return m_units; }

private:
    UnitArray(const UnitArray&) = delete;
    UnitArray& operator=(const UnitArray&) = delete;

    Unit* m_units;
    unsigned long m_size;
    unsigned long m_capacity;
};

class Utf16 final : public UnitArray<unsigned short> {
public:
    using UnitArray::UnitArray;
};

class Utf32 final : public UnitArray<unsigned int> {
public:
    using UnitArray::UnitArray;
};

} // namespace impl

namespace {

template <class Array>
Array* unitsOf(const String& s, bool utf16)
{
    Array* a = new Array();
    impl::Utf8Cursor cursor(s);
    while (cursor.step()) {
        if (utf16) {
            for (unsigned k = 0; k < cursor.utf16Length(); ++k) a->append(cursor.utf16()[k]);
        } else {
            a->append(cursor.codePoint());
        }
    }
    a->append(0);
    return a;
}

void appendPoint(impl::ScratchText& out, uint32_t cp)
{
    char bytes[4];
    out.append(bytes, impl::encodeUtf8(cp, bytes));
}

String fromUtf16(const unsigned short* u)
{
    if (!u || !u[0]) return String();
    impl::ScratchText out;
    while (*u) {
        const uint32_t unit = *u;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            appendPoint(out, 0xFFFD);
            ++u;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            const uint32_t low = u[1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendPoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                u += 2;
            } else {
                appendPoint(out, 0xFFFD);
                ++u;
            }
        } else {
            appendPoint(out, unit);
            ++u;
        }
    }
    return out.take();
}

String fromUtf32(const unsigned int* p)
{
    if (!p || !p[0]) return String();
    impl::ScratchText out;
    for (; *p; ++p) appendPoint(out, *p);
    return out.take();
}

} // namespace

// ---- Unit handles -----------------------------------------------------------------------

String::Utf16::Utf16(unsigned long n) : RefersTo<IRefCounted>(new impl::Utf16(n)) { }
String::Utf16::Utf16(const String& text) : RefersTo<IRefCounted>(unitsOf<impl::Utf16>(text, true)) { }
impl::Utf16* String::Utf16::data() const { return static_cast<impl::Utf16*>(m_impl); }
unsigned long String::Utf16::len() const { return data()->size(); }
const unsigned short* String::Utf16::buf() const { return data()->units(); }
unsigned short* String::Utf16::buf() { return data()->units(); }

String::Utf32::Utf32(unsigned long n) : RefersTo<IRefCounted>(new impl::Utf32(n)) { }
String::Utf32::Utf32(const String& text) : RefersTo<IRefCounted>(unitsOf<impl::Utf32>(text, false)) { }
impl::Utf32* String::Utf32::data() const { return static_cast<impl::Utf32*>(m_impl); }
unsigned long String::Utf32::len() const { return data()->size(); }
const unsigned int* String::Utf32::buf() const { return data()->units(); }
unsigned int* String::Utf32::buf() { return data()->units(); }

// ---- Conversions ------------------------------------------------------------------------

String::String(const Utf16& units) : String(fromUtf16(units.buf())) { }
String::String(const unsigned short* units) : String(fromUtf16(units)) { }
String::String(const Utf32& points) : String(fromUtf32(points.buf())) { }
String::String(const unsigned int* points) : String(fromUtf32(points)) { }

String::Utf16 String::toUtf16() const { return Utf16(*this); }

unsigned long String::toUtf16(unsigned short* out) const
{
    const Utf16 u(*this);
    if (out) std::memcpy(out, u.buf(), u.len() * sizeof(unsigned short));
    return u.len();
}

String::Utf32 String::toUtf32() const { return Utf32(*this); }

unsigned long String::toUtf32(unsigned int* out) const
{
    const Utf32 u(*this);
    if (out) std::memcpy(out, u.buf(), u.len() * sizeof(unsigned int));
    return u.len();
}

// ---- Validity ---------------------------------------------------------------------------

bool String::isValidUtf8() const
{
    impl::Utf8Cursor cursor(*this);
    while (cursor.step())
        if (cursor.failed()) return false;
    return true;
}

String String::cleanUtf8() const
{
    if (isEmpty()) return String();
    impl::ScratchText out(len() + 1);
    impl::Utf8Cursor cursor(*this);
    while (cursor.step()) out.append(cursor.utf8(), cursor.utf8Length());
    return out.take();
}

String String::removeUtf8Bom() const
{
    static const String bom("\xEF\xBB\xBF");
    unsigned long at = 0;
    const char* p = buf();
    while (len() - at >= 3 && std::memcmp(p + at, bom.buf(), 3) == 0) at += 3;
    return substring(at);
}

} // namespace hv
