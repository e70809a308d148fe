#pragma once
// MD5 message digest (RFC 1321).
#include <array>
#include <cstddef>
#include <cstdint>

namespace hv::digest {

class Md5 {
public:
    Md5();
    void add(const void* data, size_t length);
    // Finishes the digest; the object must not be fed afterwards.
    std::array<uint8_t, 16> finish();

private:
    void block(const uint8_t* p);
    uint32_t m_state[4];
    uint64_t m_length = 0;
    uint8_t m_buffer[64];
    size_t m_used = 0;
};

} // namespace hv::digest
