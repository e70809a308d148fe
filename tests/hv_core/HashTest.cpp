#include <gtest/gtest.h>

#include <cstring>

#include "hv_core/hash/Hash.h"

namespace {

// The published SpookyHash V2 test values: the low 32 bits of the first half of the 128-bit
// hash with both seeds 0, of the first i bytes of a buffer whose byte k holds k + 128.
const unsigned kPublishedShort[32] = {
    0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf, 0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233,
    0xee193982, 0x54f86f29, 0xc8772d36, 0x9ed60886, 0x5f23d1da, 0x1ed9f474, 0xf2ef0c89, 0x83ec01f9,
    0xf274736c, 0x7e9ac0df, 0xc7aed250, 0xb1015811, 0xe23470f5, 0x48ac20c4, 0xe2ab3cd5, 0x608f8363,
    0xd0639e68, 0xc4e8e7ab, 0x863c7c5b, 0x4ea63579, 0x99ae8622, 0x170c658b, 0x149ba493, 0x027bca7c,
};
// The same table at lengths 184 to 199: the last short-path lengths and the first block-path ones.
const unsigned kPublishedAroundBlock[16] = {
    0xe806ce10, 0x9212be79, 0x4604ae7b, 0x7fa22a84, 0xe715b13a, 0x0394c3b2, 0x11efbbae, 0xe13d9e19,
    0x77e012bd, 0x2d05114c, 0xaecf2ddd, 0xb2a2b4aa, 0xb9429546, 0x55dce815, 0xc89138f8, 0x46dcae20,
};

struct Pattern {
    unsigned char bytes[512];
    Pattern()
    {
        for (int i = 0; i < 512; ++i)
            bytes[i] = static_cast<unsigned char>(i + 128);
    }
};

unsigned low32Seed0(const unsigned char* data, unsigned long n)
{
    unsigned long h1 = 0, h2 = 0;
    hv::spooky::hash128(data, n, &h1, &h2);
    return static_cast<unsigned>(h1);
}

} // namespace

TEST(Hash, MatchesPublishedShortPathValues)
{
    Pattern p;
    for (unsigned long i = 0; i < 32; ++i)
        EXPECT_EQ(low32Seed0(p.bytes, i), kPublishedShort[i]) << "length " << i;
}

TEST(Hash, MatchesPublishedValuesAcrossTheBlockBoundary)
{
    Pattern p;
    for (unsigned long i = 0; i < 16; ++i)
        EXPECT_EQ(low32Seed0(p.bytes, 184 + i), kPublishedAroundBlock[i]) << "length " << 184 + i;
}

TEST(Hash, TextHashIsFirstHalfWithSeeds424242)
{
    const char* text = "node12";
    unsigned long h1 = 424242, h2 = 424242;
    hv::spooky::hash128(text, 6, &h1, &h2);
    EXPECT_EQ(hv::hash(text, 6), h1);
}

TEST(Hash, NullIsZeroAndAllOnesLengthReadsToNul)
{
    EXPECT_EQ(hv::hash(nullptr, 0), 0u);
    EXPECT_EQ(hv::hash(nullptr, 17), 0u);
    EXPECT_EQ(hv::hash(nullptr, ~0ul), 0u);
    const char text[] = "ab\0cd";
    EXPECT_EQ(hv::hash(text, ~0ul), hv::hash(text, 2));
    EXPECT_NE(hv::hash("", 0), 0u);  // the empty message is hashed
}

TEST(Hash, ShortAndBlockPathsDependOnEveryByte)
{
    Pattern p;
    for (unsigned long n : {15ul, 16ul, 31ul, 191ul, 192ul, 193ul, 288ul, 300ul}) {
        unsigned char copy[512];
        std::memcpy(copy, p.bytes, n);
        const unsigned long base = hv::hash(reinterpret_cast<const char*>(copy), n);
        for (unsigned long k : {0ul, n / 2, n - 1}) {
            copy[k] ^= 1;
            EXPECT_NE(hv::hash(reinterpret_cast<const char*>(copy), n), base) << n << " byte " << k;
            copy[k] ^= 1;
        }
    }
}
