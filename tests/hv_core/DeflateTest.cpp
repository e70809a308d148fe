// Zlib streams deflated as pieces apart: stock zlib inflates each into the very bytes, whatever
// the size around the pieces' bounds, and a stream of one piece is the deflater's whole-buffer one.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hv_core/fs/Deflate.h"
#include "hv_core/fs/File.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes of several kinds: noise (stored blocks), zeros (tiny fixed blocks), text, float sums and
// letters of a small alphabet (short matches, many to a block).
Bytes sample(int kind, uint64_t n)
{
    Bytes b(n);
    std::mt19937 rng(uint32_t(n * 7 + kind));
    std::string const text = "a path tracer deposits its samples into the render image; ";
    for (uint64_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0:
            b[i] = (unsigned char)rng();
            break;
        case 1:
            b[i] = 0;
            break;
        case 2:
            b[i] = (unsigned char)text[i % text.size()];
            break;
        case 4:
            b[i] = (unsigned char)('a' + rng() % 4);
            break;
        default: {
            float const f = float(i / 4) * 0.25f + float(rng() % 16) * 1e-3f;
            unsigned char raw[4];
            std::memcpy(raw, &f, 4);
            b[i] = raw[i % 4];
        }
        }
    }
    return b;
}

// The zlib stream of the pieces, each deflated apart (last first): the pieces and then their
// check, big-endian.
Bytes streamOf(Bytes const& data, uint64_t pieceBytes)
{
    uint64_t const n = hv::deflatePieceCount(data.size(), pieceBytes);
    std::vector<hv::DeflatedPiece> pieces(n);
    for (uint64_t k = n; k-- > 0;) {
        pieces[k] = hv::deflatePiece(data.data(), data.size(), k, pieceBytes);
        if (pieces[k].z.size == 0) return {};
    }
    Bytes z;
    for (auto const& p : pieces) z.insert(z.end(), p.z.data, p.z.data + p.z.size);
    uint32_t const a = hv::deflatedCheck(pieces.data(), n);
    for (int s = 24; s >= 0; s -= 8) z.push_back((unsigned char)(a >> s));
    return z;
}

// Stock zlib's inflation of the whole stream: its bytes, or a note of what failed.
std::string inflatedByZlib(Bytes const& z, Bytes& out, uint64_t expected)
{
    out.assign(expected + 16, 0xab);
    uLongf n = uLongf(out.size());
    uLong used = uLong(z.size());
    int const r = uncompress2(out.data(), &n, z.data(), &used);
    out.resize(n);
    if (r != Z_OK) return "zlib answered " + std::to_string(r);
    if (used != z.size()) return "the stream ends before its last byte";
    return "";
}

TEST(DeflatePieces, StockZlibInflatesEveryStreamBitExact)
{
    // Small pieces put many piece ends into every kind of block; pieces deflated in sub-pieces, one
    // of them short; the real size once around a bound.
    struct Case {
        uint64_t piece;
        std::vector<uint64_t> sizes;
        std::vector<int> kinds;
    };
    auto const around = [](uint64_t p) {
        return std::vector<uint64_t> {0, 1, 7, p - 1, p, p + 1, 2 * p, 2 * p + 1, 5 * p - 1, 13 * p + 517};
    };
    uint64_t const real = hv::kDeflatePieceBytes;
    Case const cases[] = {{1000, around(1000), {0, 1, 2, 3, 4}}, {4099, around(4099), {0, 1, 2, 3, 4}},
        {200000, {400001}, {0, 2, 3, 4}}, {real, {real, real + 1, 2 * real + 1}, {0, 1, 3, 4}}};
    for (Case const& c : cases)
        for (uint64_t const size : c.sizes)
            for (int const kind : c.kinds) {
                SCOPED_TRACE("piece " + std::to_string(c.piece) + ", " + std::to_string(size)
                    + " bytes, kind " + std::to_string(kind));
                Bytes const data = sample(kind, size);
                EXPECT_EQ(
                    hv::deflatePieceCount(size, c.piece), size <= c.piece ? 1u : (size - 1) / c.piece + 1);
                Bytes const z = streamOf(data, c.piece);
                ASSERT_FALSE(z.empty());
                Bytes back;
                ASSERT_EQ(inflatedByZlib(z, back, size), "");
                EXPECT_TRUE(back == data);
                if (size != 0) {
                    Bytes mine(size);
                    EXPECT_TRUE(hv::inflateExact(z.data(), z.size(), mine.data(), size));
                    EXPECT_TRUE(mine == data);
                }
            }
}

TEST(DeflatePieces, OnePieceIsTheDeflatersWholeBufferStream)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    ASSERT_NE(c, nullptr);
    for (uint64_t const size : {uint64_t(0), uint64_t(1), uint64_t(65536), hv::kDeflatePieceBytes}) {
        Bytes const data = sample(3, size);
        Bytes whole(libdeflate_zlib_compress_bound(c, size));
        whole.resize(libdeflate_zlib_compress(c, data.data(), size, whole.data(), whole.size()));
        EXPECT_TRUE(streamOf(data, hv::kDeflatePieceBytes) == whole) << size;
    }
    libdeflate_free_compressor(c);
}

// What a binary file's raw block holds: its stated length, then the stream.
struct RawBlock {
    uint64_t length = 0;
    Bytes z;
};

RawBlock written(hv::File& f)
{
    unsigned char const* at = nullptr;
    uint64_t size = 0;
    RawBlock b;
    if (!f.written(at, size) || size < 21 || at[0] != '.' || at[1] != '1') return b;
    uint64_t payload = 0;
    std::memcpy(&b.length, at + 3, 8);
    std::memcpy(&payload, at + 12, 8);
    if (21 + payload == size) b.z.assign(at + 21, at + size);
    return b;
}

TEST(DeflatePieces, FileBlocksHoldTheStreamAndRefuseMismatchedPieces)
{
    uint64_t const size = 2 * hv::kDeflatePieceBytes + 1;
    Bytes const data = sample(3, size);
    std::vector<hv::DeflatedPiece> pieces(3);
    for (uint64_t k = 0; k < 3; ++k) pieces[k] = hv::deflatePiece(data.data(), size, k);
    hv::File f;
    ASSERT_TRUE(f.openMemory(hv::File::Write, hv::File::Binary));
    ASSERT_TRUE(hv::writeDeflatedBlock(f, pieces.data(), 3, size));
    RawBlock const b = written(f);
    EXPECT_EQ(b.length, size);
    EXPECT_TRUE(b.z == streamOf(data, hv::kDeflatePieceBytes));
    Bytes back;
    ASSERT_EQ(inflatedByZlib(b.z, back, size), "");
    EXPECT_TRUE(back == data);

    struct Case {
        char const* what;
        uint64_t count, length;
    } const cases[] = {
        {"a piece left out", 2, size},
        {"a stated length the pieces do not hold", 3, size + 1},
        {"no stream for some bytes", 0, size},
        {"pieces for no bytes", 3, 0},
    };
    for (Case const& c : cases) {
        hv::File g;
        ASSERT_TRUE(g.openMemory(hv::File::Write, hv::File::Binary));
        EXPECT_FALSE(hv::writeDeflatedBlock(g, pieces.data(), c.count, c.length)) << c.what;
    }
    EXPECT_EQ(hv::deflatePiece(data.data(), size, 3).z.size, 0u) << "a piece past the last";
}

} // namespace
