#pragma once
// SHA-256 message digest (FIPS 180-4).
#include "hv_core/digest/BlockDigest.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace hv::digest {

class Sha256 : public BlockDigest<Sha256> {
public:
    Sha256();
    // Finishes the digest; the object must not be fed afterwards.
    std::array<uint8_t, 32> finish();

private:
    friend class BlockDigest<Sha256>;
    void block(const uint8_t* p);
    uint32_t m_state[8];
};

} // namespace hv::digest
