#pragma once
// SHA-256 message digest (FIPS 180-4).
#include <array>
#include <cstddef>
#include <cstdint>

namespace hv::digest {

class Sha256 {
public:
    Sha256();
    void add(const void* data, size_t length);
    // Finishes the digest; the object must not be fed afterwards.
    std::array<uint8_t, 32> finish();

private:
    void block(const uint8_t* p);
    uint32_t m_state[8];
    uint64_t m_length = 0;
    uint8_t m_buffer[64];
    size_t m_used = 0;
};

} // namespace hv::digest
