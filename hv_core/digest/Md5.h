#pragma once
// MD5 message digest (RFC 1321).
#include "hv_core/digest/BlockDigest.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace hv::digest {

class Md5 : public BlockDigest<Md5> {
public:
    Md5();
    // Finishes the digest; the object must not be fed afterwards.
    std::array<uint8_t, 16> finish();

private:
    friend class BlockDigest<Md5>;
    void block(const uint8_t* p);
    uint32_t m_state[4];
};

} // namespace hv::digest
