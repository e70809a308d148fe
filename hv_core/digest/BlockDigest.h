#pragma once
// Shared 64-byte block feeding and final padding of the Merkle-Damgard digests (MD5, SHA-256).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hv::digest {

// Self provides block(const uint8_t* p) for each full 64-byte block.
template <class Self>
class BlockDigest {
public:
    void add(const void* data, size_t length)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_length += length;
        if (m_used) {
            size_t take = std::min(length, sizeof m_buffer - m_used);
            std::memcpy(m_buffer + m_used, p, take);
            m_used += take;
            p += take;
            length -= take;
            if (m_used < sizeof m_buffer) return;
            self().block(m_buffer);
            m_used = 0;
        }
        for (; length >= 64; p += 64, length -= 64) self().block(p);
        if (length) {
            std::memcpy(m_buffer, p, length);
            m_used = length;
        }
    }

protected:
    // Appends 0x80, zeros and the bit length (little- or big-endian) up to a block boundary.
    void pad(bool bigEndianLength)
    {
        uint64_t bits = m_length * 8;
        uint8_t tail[72] = {0x80};
        size_t padLength = (m_used < 56 ? 56 : 120) - m_used;
        for (int i = 0; i < 8; ++i)
            tail[padLength + i] = uint8_t(bits >> (bigEndianLength ? 56 - 8 * i : 8 * i));
        add(tail, padLength + 8);
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
    uint64_t m_length = 0;
    uint8_t m_buffer[64];
    size_t m_used = 0;
};

} // namespace hv::digest
