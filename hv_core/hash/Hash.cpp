#include "hv_core/hash/Hash.h"

#include <cstdint>
#include <cstring>

namespace hv {
namespace {

constexpr uint64_t kConst = 0xdeadbeefdeadbeefULL; // arbitrary odd constant of the design
constexpr unsigned kNumVars = 12;                  // 64-bit words of internal state
constexpr unsigned long kBlockSize = kNumVars * 8; // 96-byte blocks
constexpr unsigned long kBufSize = 2 * kBlockSize; // messages below 192 bytes take the short path
constexpr uint64_t kSeed = 424242;

inline uint64_t rot64(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Little-endian loads that need no alignment.
inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void mix(const uint8_t* data, uint64_t* s)
{
    uint64_t d[kNumVars];
    for (unsigned i = 0; i < kNumVars; ++i) d[i] = load64(data + 8 * i);
    s[0] += d[0];
    s[2] ^= s[10];
    s[11] ^= s[0];
    s[0] = rot64(s[0], 11);
    s[11] += s[1];
    s[1] += d[1];
    s[3] ^= s[11];
    s[0] ^= s[1];
    s[1] = rot64(s[1], 32);
    s[0] += s[2];
    s[2] += d[2];
    s[4] ^= s[0];
    s[1] ^= s[2];
    s[2] = rot64(s[2], 43);
    s[1] += s[3];
    s[3] += d[3];
    s[5] ^= s[1];
    s[2] ^= s[3];
    s[3] = rot64(s[3], 31);
    s[2] += s[4];
    s[4] += d[4];
    s[6] ^= s[2];
    s[3] ^= s[4];
    s[4] = rot64(s[4], 17);
    s[3] += s[5];
    s[5] += d[5];
    s[7] ^= s[3];
    s[4] ^= s[5];
    s[5] = rot64(s[5], 28);
    s[4] += s[6];
    s[6] += d[6];
    s[8] ^= s[4];
    s[5] ^= s[6];
    s[6] = rot64(s[6], 39);
    s[5] += s[7];
    s[7] += d[7];
    s[9] ^= s[5];
    s[6] ^= s[7];
    s[7] = rot64(s[7], 57);
    s[6] += s[8];
    s[8] += d[8];
    s[10] ^= s[6];
    s[7] ^= s[8];
    s[8] = rot64(s[8], 55);
    s[7] += s[9];
    s[9] += d[9];
    s[11] ^= s[7];
    s[8] ^= s[9];
    s[9] = rot64(s[9], 54);
    s[8] += s[10];
    s[10] += d[10];
    s[0] ^= s[8];
    s[9] ^= s[10];
    s[10] = rot64(s[10], 22);
    s[9] += s[11];
    s[11] += d[11];
    s[1] ^= s[9];
    s[10] ^= s[11];
    s[11] = rot64(s[11], 46);
    s[10] += s[0];
}

inline void endPartial(uint64_t* h)
{
    h[11] += h[1];
    h[2] ^= h[11];
    h[1] = rot64(h[1], 44);
    h[0] += h[2];
    h[3] ^= h[0];
    h[2] = rot64(h[2], 15);
    h[1] += h[3];
    h[4] ^= h[1];
    h[3] = rot64(h[3], 34);
    h[2] += h[4];
    h[5] ^= h[2];
    h[4] = rot64(h[4], 21);
    h[3] += h[5];
    h[6] ^= h[3];
    h[5] = rot64(h[5], 38);
    h[4] += h[6];
    h[7] ^= h[4];
    h[6] = rot64(h[6], 33);
    h[5] += h[7];
    h[8] ^= h[5];
    h[7] = rot64(h[7], 10);
    h[6] += h[8];
    h[9] ^= h[6];
    h[8] = rot64(h[8], 13);
    h[7] += h[9];
    h[10] ^= h[7];
    h[9] = rot64(h[9], 38);
    h[8] += h[10];
    h[11] ^= h[8];
    h[10] = rot64(h[10], 53);
    h[9] += h[11];
    h[0] ^= h[9];
    h[11] = rot64(h[11], 42);
    h[10] += h[0];
    h[1] ^= h[10];
    h[0] = rot64(h[0], 54);
}

inline void end(const uint8_t* data, uint64_t* h)
{
    for (unsigned i = 0; i < kNumVars; ++i) h[i] += load64(data + 8 * i);
    endPartial(h);
    endPartial(h);
    endPartial(h);
}

inline void shortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h2 = rot64(h2, 50);
    h2 += h3;
    h0 ^= h2;
    h3 = rot64(h3, 52);
    h3 += h0;
    h1 ^= h3;
    h0 = rot64(h0, 30);
    h0 += h1;
    h2 ^= h0;
    h1 = rot64(h1, 41);
    h1 += h2;
    h3 ^= h1;
    h2 = rot64(h2, 54);
    h2 += h3;
    h0 ^= h2;
    h3 = rot64(h3, 48);
    h3 += h0;
    h1 ^= h3;
    h0 = rot64(h0, 38);
    h0 += h1;
    h2 ^= h0;
    h1 = rot64(h1, 37);
    h1 += h2;
    h3 ^= h1;
    h2 = rot64(h2, 62);
    h2 += h3;
    h0 ^= h2;
    h3 = rot64(h3, 34);
    h3 += h0;
    h1 ^= h3;
    h0 = rot64(h0, 5);
    h0 += h1;
    h2 ^= h0;
    h1 = rot64(h1, 36);
    h1 += h2;
    h3 ^= h1;
}

inline void shortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h3 ^= h2;
    h2 = rot64(h2, 15);
    h3 += h2;
    h0 ^= h3;
    h3 = rot64(h3, 52);
    h0 += h3;
    h1 ^= h0;
    h0 = rot64(h0, 26);
    h1 += h0;
    h2 ^= h1;
    h1 = rot64(h1, 51);
    h2 += h1;
    h3 ^= h2;
    h2 = rot64(h2, 28);
    h3 += h2;
    h0 ^= h3;
    h3 = rot64(h3, 9);
    h0 += h3;
    h1 ^= h0;
    h0 = rot64(h0, 47);
    h1 += h0;
    h2 ^= h1;
    h1 = rot64(h1, 54);
    h2 += h1;
    h3 ^= h2;
    h2 = rot64(h2, 32);
    h3 += h2;
    h0 ^= h3;
    h3 = rot64(h3, 25);
    h0 += h3;
    h1 ^= h0;
    h0 = rot64(h0, 63);
    h1 += h0;
}

void shortHash(const uint8_t* p, unsigned long length, uint64_t* hash1, uint64_t* hash2)
{
    unsigned long remainder = length % 32;
    uint64_t a = *hash1, b = *hash2, c = kConst, d = kConst;

    if (length > 15) {
        const uint8_t* endp = p + (length / 32) * 32;
        for (; p < endp; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (remainder >= 16) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // The last 0 to 15 bytes, with the length in the top byte.
    d += uint64_t(length) << 56;
    switch (remainder) {
    case 15:
        d += uint64_t(p[14]) << 48;
        [[fallthrough]];
    case 14:
        d += uint64_t(p[13]) << 40;
        [[fallthrough]];
    case 13:
        d += uint64_t(p[12]) << 32;
        [[fallthrough]];
    case 12:
        d += load32(p + 8);
        c += load64(p);
        break;
    case 11:
        d += uint64_t(p[10]) << 16;
        [[fallthrough]];
    case 10:
        d += uint64_t(p[9]) << 8;
        [[fallthrough]];
    case 9:
        d += uint64_t(p[8]);
        [[fallthrough]];
    case 8:
        c += load64(p);
        break;
    case 7:
        c += uint64_t(p[6]) << 48;
        [[fallthrough]];
    case 6:
        c += uint64_t(p[5]) << 40;
        [[fallthrough]];
    case 5:
        c += uint64_t(p[4]) << 32;
        [[fallthrough]];
    case 4:
        c += load32(p);
        break;
    case 3:
        c += uint64_t(p[2]) << 16;
        [[fallthrough]];
    case 2:
        c += uint64_t(p[1]) << 8;
        [[fallthrough]];
    case 1:
        c += uint64_t(p[0]);
        break;
    case 0:
        c += kConst;
        d += kConst;
        break;
    }
    shortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

} // namespace

namespace spooky {

void hash128(const void* message, unsigned long length, unsigned long* hash1, unsigned long* hash2)
{
    const uint8_t* p = static_cast<const uint8_t*>(message);
    uint64_t s1 = *hash1, s2 = *hash2;
    if (length < kBufSize) {
        shortHash(p, length, &s1, &s2);
        *hash1 = s1;
        *hash2 = s2;
        return;
    }

    uint64_t h[kNumVars];
    h[0] = h[3] = h[6] = h[9] = s1;
    h[1] = h[4] = h[7] = h[10] = s2;
    h[2] = h[5] = h[8] = h[11] = kConst;

    const unsigned long blocks = length / kBlockSize;
    for (unsigned long i = 0; i < blocks; ++i, p += kBlockSize) mix(p, h);

    // The partial last block, zero-padded, its length in the last byte.
    const unsigned long remainder = length - blocks * kBlockSize;
    uint8_t last[kBlockSize];
    std::memcpy(last, p, remainder);
    std::memset(last + remainder, 0, kBlockSize - remainder);
    last[kBlockSize - 1] = uint8_t(remainder);
    end(last, h);

    *hash1 = h[0];
    *hash2 = h[1];
}

} // namespace spooky

unsigned long hash(const char* data, unsigned long length)
{
    if (!data) return 0;
    if (length == ~0ul) length = std::strlen(data);
    unsigned long h1 = kSeed, h2 = kSeed;
    spooky::hash128(data, length, &h1, &h2);
    return h1;
}

} // namespace hv
