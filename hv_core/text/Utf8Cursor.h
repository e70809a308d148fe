#pragma once
// Walks a UTF-8 text code point by code point; a byte that does not decode is U+FFFD and
// the walk goes on at the next byte.
#include <cstdint>

#include "hv_core/text/String.h"

namespace hv::impl {

class Utf8Cursor {
public:
    explicit Utf8Cursor(const hv::String& text);

    // Decodes the next code point; false at the end.
    bool step();

    const char* utf8() const { return m_utf8; }
    unsigned utf8Length() const { return m_utf8Length; }
    const uint16_t* utf16() const { return m_utf16; }
    unsigned utf16Length() const { return m_utf16[1] ? 2u : 1u; }
    uint32_t codePoint() const { return m_codePoint; }
    // The last step met a byte that does not decode.
    bool failed() const { return m_failed; }

private:
    void clear();

    hv::String m_text;
    unsigned long m_length;
    unsigned long m_position;
    char m_utf8[4];
    unsigned m_utf8Length;
    uint16_t m_utf16[2];
    uint32_t m_codePoint;
    bool m_failed;
};

// Writes the UTF-8 form of a code point (values above U+10FFFF as U+FFFD; values up to
// 0xFFFF, surrogates included, in three bytes at most); returns the byte count.
unsigned encodeUtf8(uint32_t codePoint, char out[4]);

} // namespace hv::impl
