#include "hv_core/fs/Deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "hv_core/fs/Blob.h"
#include "hv_core/fs/File.h"

namespace hv {

namespace {

using Bytes = ds::Vector<unsigned char>;

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A new array of n bytes handed to a vector record (nothing on failure).
Bytes newBytes(uint64_t n)
{
    Bytes v;
    v.data = new (std::nothrow) unsigned char[n ? n : 1];
    v.size = v.capacity = v.data ? (unsigned long)n : 0;
    return v;
}

// The zlib header the deflater writes at its fastest level: 32 KiB window, fastest-level hint.
constexpr unsigned char kZlibHeader[2] = {0x78, 0x01};
// An empty stored block's length and its complement, after its header bits and the padding.
constexpr unsigned char kStoredEmpty[4] = {0x00, 0x00, 0xff, 0xff};

// Deflated apart in sub-pieces of this many bytes, a piece that the stream goes on after is
// mostly a run of single blocks, whose end is found from their headers alone (continuable()).
constexpr uint64_t kSubPieceBytes = uint64_t(1) << 16;

// Ends the raw deflate z[0, produced) (the deflater's output: its last byte padded with zeros)
// whose last block's header is at bit lastHeader and which ends at bit end so that a stream goes
// on after it: the final mark is cleared and an empty non-final stored block follows, which ends
// on a byte boundary. Answers the new length (up to 5 bytes more, which z must have room for).
uint64_t goOnAfter(unsigned char* z, uint64_t produced, uint64_t lastHeader, uint64_t end)
{
    z[lastHeader >> 3] &= (unsigned char)~(1u << (lastHeader & 7));
    if (end & 7) z[end >> 3] &= (unsigned char)((1u << (end & 7)) - 1); // padding after the end
    // The stored block's three header bits (not final, type 0) are zeros, then padding to the byte.
    uint64_t const length = (end + 3 + 7) / 8;
    for (uint64_t i = produced; i < length; ++i) z[i] = 0;
    for (unsigned i = 0; i < 4; ++i) z[length + i] = kStoredEmpty[i];
    return length + 4;
}

// The bits of a raw deflate from its start, least significant first; past the end, zeros and over.
struct BitReader {
    const unsigned char* z;
    uint64_t size;
    uint64_t at = 0;
    bool over = false;
    unsigned bits(unsigned n)
    {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++at) {
            if (at >= size * 8) {
                over = true;
                continue;
            }
            v |= unsigned((z[at >> 3] >> (at & 7)) & 1) << i;
        }
        return v;
    }
};

// A canonical prefix code by its lengths: the count of codes of each length and the symbols in
// code order; false for lengths that give more codes than bits.
struct PrefixCode {
    uint16_t count[16];
    uint16_t symbol[320];
    bool build(const unsigned char* lengths, unsigned n)
    {
        std::memset(count, 0, sizeof count);
        for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
        int left = 1;
        for (unsigned l = 1; l < 16; ++l) {
            left = 2 * left - count[l];
            if (left < 0) return false;
        }
        uint16_t offset[16] = {};
        for (unsigned l = 1; l < 15; ++l) offset[l + 1] = uint16_t(offset[l] + count[l]);
        for (unsigned s = 0; s < n; ++s)
            if (lengths[s]) symbol[offset[lengths[s]]++] = uint16_t(s);
        return true;
    }
    // The next symbol, -1 for none.
    int decode(BitReader& in) const
    {
        int code = 0, first = 0, index = 0;
        for (unsigned l = 1; l < 16; ++l) {
            code |= int(in.bits(1));
            if (code - count[l] < first) return symbol[index + (code - first)];
            index += count[l];
            first = (first + count[l]) << 1;
            code <<= 1;
        }
        return -1;
    }
};

// The end bit of a raw deflate that is one final block, found without inflating it: a stored
// block's from its length; a dynamic block's as the one place in its last byte after which
// only padding zeros follow and before which its end-of-block code stands. 0 when the blocks are
// more than one or the place is not unique (the caller then inflates them).
uint64_t singleBlockEnd(const unsigned char* z, uint64_t produced)
{
    if (produced == 0 || (z[0] & 1) == 0) return 0; // the first block is not the last
    unsigned const type = (z[0] >> 1) & 3;
    if (type == 0) {
        if (produced < 5) return 0;
        unsigned const len = z[1] | unsigned(z[2]) << 8, nlen = z[3] | unsigned(z[4]) << 8;
        return (len ^ 0xffffu) == nlen && produced == 5 + uint64_t(len) ? produced * 8 : 0;
    }
    if (type != 2) return 0;
    BitReader in {z, produced, 3};
    unsigned const nlit = in.bits(5) + 257, ndist = in.bits(5) + 1, ncl = in.bits(4) + 4;
    static constexpr unsigned char kOrder[19]
        = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    unsigned char cl[19] = {}, lengths[320] = {};
    for (unsigned i = 0; i < ncl; ++i) cl[kOrder[i]] = (unsigned char)in.bits(3);
    PrefixCode code;
    if (nlit > 286 || ndist > 30 || !code.build(cl, 19)) return 0;
    for (unsigned i = 0; i < nlit + ndist;) {
        int const s = code.decode(in);
        if (s < 0) return 0;
        if (s < 16) {
            lengths[i++] = (unsigned char)s;
            continue;
        }
        if (s == 16 && i == 0) return 0;
        unsigned char const v = s == 16 ? lengths[i - 1] : 0;
        unsigned const repeat = s == 16 ? 3 + in.bits(2) : s == 17 ? 3 + in.bits(3) : 11 + in.bits(7);
        if (i + repeat > nlit + ndist) return 0;
        for (unsigned r = 0; r < repeat; ++r) lengths[i++] = v;
    }
    if (in.over || lengths[256] == 0 || !code.build(lengths, nlit)) return 0;
    // The end-of-block code: canonical, its bits stored first to last from the most significant.
    unsigned const eobLength = lengths[256];
    unsigned eob = 0; // the first code of its length, then its own
    for (unsigned l = 2; l <= eobLength; ++l) eob = (eob + code.count[l - 1]) << 1;
    for (unsigned s = 0; s < 256; ++s) eob += lengths[s] == eobLength;
    uint64_t found = 0;
    unsigned places = 0;
    unsigned char const last = z[produced - 1];
    for (unsigned pad = 0; pad < 8; ++pad) {
        uint64_t const end = produced * 8 - pad;
        if (pad && (last >> (8 - pad)) != 0) break; // the padding holds a one
        if (end < in.at + eobLength) break;
        BitReader tail {z, produced, end - eobLength};
        unsigned bitsRead = 0;
        for (unsigned i = 0; i < eobLength; ++i) bitsRead = bitsRead << 1 | tail.bits(1);
        if (bitsRead == eob) {
            found = end;
            ++places;
        }
    }
    return places == 1 ? found : 0;
}

// Makes the raw deflate of `size` bytes in z[0, produced) one that a stream goes on after
// (goOnAfter()); 0 when its blocks do not inflate to exactly `size` bytes. For a run of blocks
// the deflater does not say where its last block starts: zlib inflates them, stopping at the end
// of each (Z_BLOCK), which tells the bit position of every block header and of the stream's end.
uint64_t continuable(unsigned char* z, uint64_t produced, uint64_t size)
{
    if (uint64_t const end = singleBlockEnd(z, produced)) return goOnAfter(z, produced, 0, end);
    constexpr unsigned kScratch = 1u << 18;
    thread_local std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[kScratch]);
    z_stream s {};
    if (!scratch || produced > uInt(-1) || inflateInit2(&s, -15) != Z_OK) return 0;
    s.next_in = z;
    s.avail_in = uInt(produced);
    uint64_t lastHeader = 0, end = 0, out = 0;
    bool ended = false;
    while (!ended) {
        s.next_out = scratch.get();
        s.avail_out = kScratch;
        int const r = inflate(&s, Z_BLOCK);
        out += kScratch - s.avail_out;
        if (r != Z_OK) break;
        if ((s.data_type & 128) == 0) continue; // stopped inside a block: output full
        // At a block's end: data_type holds the unused bits of the last byte read and the last mark.
        uint64_t const bit = (produced - s.avail_in) * 8 - uint64_t(s.data_type & 63);
        if (s.data_type & 64) {
            end = bit;
            ended = true;
        } else {
            lastHeader = bit;
        }
    }
    inflateEnd(&s);
    if (!ended || out != size || (end + 7) / 8 != produced
        || ((z[lastHeader >> 3] >> (lastHeader & 7)) & 1) == 0)
        return 0;
    return goOnAfter(z, produced, lastHeader, end);
}

} // namespace

uint64_t deflatePieceCount(uint64_t count, uint64_t pieceBytes)
{
    if (pieceBytes == 0 || count <= pieceBytes) return 1;
    return (count - 1) / pieceBytes + 1;
}

DeflatedPiece deflatePiece(const unsigned char* bytes, uint64_t count, uint64_t k, uint64_t pieceBytes)
{
    thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(1));
    DeflatedPiece p;
    uint64_t const n = deflatePieceCount(count, pieceBytes);
    if (!c || (!bytes && count != 0) || count > kMaxInflatedSize || k >= n) return p;
    static unsigned char const none = 0;
    uint64_t const at = k * pieceBytes;
    p.size = k + 1 < n ? pieceBytes : count - at;
    unsigned char const* in = count != 0 ? bytes + at : &none;
    uint64_t const lead = k == 0 ? sizeof kZlibHeader : 0;
    // A piece that the stream goes on after is deflated in sub-pieces, each made continuable.
    uint64_t const parts = k + 1 < n ? deflatePieceCount(p.size, kSubPieceBytes) : 1;
    uint64_t const partBytes = parts > 1 ? kSubPieceBytes : p.size;
    uint64_t const bound = libdeflate_deflate_compress_bound(c.get(), partBytes) + 5;
    Bytes z = newBytes(lead + parts * bound);
    if (!z.data) return p;
    for (uint64_t i = 0; i < lead; ++i) z.data[i] = kZlibHeader[i];
    uint64_t length = lead;
    for (uint64_t j = 0; j < parts; ++j) {
        uint64_t const from = j * partBytes, bytes = j + 1 < parts ? partBytes : p.size - from;
        uint64_t made = libdeflate_deflate_compress(c.get(), in + from, bytes, z.data + length, bound - 5);
        if (made != 0 && k + 1 < n) made = continuable(z.data + length, made, bytes);
        if (made == 0) return p;
        length += made;
    }
    z.size = (unsigned long)length; // the bound's slack stays in the array
    p.z = std::move(z);
    p.adler = libdeflate_adler32(1, in, p.size);
    return p;
}

uint32_t deflatedCheck(const DeflatedPiece* pieces, uint64_t n)
{
    uLong a = 1;
    for (uint64_t i = 0; i < n; ++i)
        a = i == 0 ? pieces[i].adler : adler32_combine64(a, pieces[i].adler, z_off64_t(pieces[i].size));
    return uint32_t(a);
}

bool inflateExact(const unsigned char* z, uint64_t count, unsigned char* out, uint64_t outSize)
{
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(
        libdeflate_alloc_decompressor());
    if (!d || !z || count == 0 || !out || outSize == 0 || outSize > kMaxInflatedSize) return false;
    // Without an actual-size answer only a stream of exactly outSize bytes succeeds.
    return libdeflate_zlib_decompress(d.get(), z, count, out, outSize, nullptr) == LIBDEFLATE_SUCCESS;
}

bool writeDeflatedBlock(File& f, const DeflatedPiece* pieces, uint64_t n, uint64_t length)
{
    if (f.format() != File::Binary || (length == 0) != (n == 0)) return false;
    uint64_t payload = n != 0 ? 4 : 0, held = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (pieces[i].z.size == 0) return false;
        payload += pieces[i].z.size;
        held += pieces[i].size;
    }
    if (held != length) return false;
    uint32_t const a = deflatedCheck(pieces, n);
    unsigned char const check[4]
        = {(unsigned char)(a >> 24), (unsigned char)(a >> 16), (unsigned char)(a >> 8), (unsigned char)a};
    bool ok = f.write('.') && f.write('1') && f.write('.') && f.write((unsigned long)length) && f.write('.')
        && f.write((unsigned long)payload) && f.write('.');
    for (uint64_t i = 0; ok && i < n; ++i)
        ok = f.write(pieces[i].z.data, pieces[i].z.size, Compression::None);
    return ok && (n == 0 || f.write(check, 4, Compression::None));
}

bool readDeflatedBlock(File& f, Bytes& z, uint64_t length)
{
    z.release();
    if (f.format() != File::Binary) return false;
    char mark[5] = {};
    unsigned long raw = 0, payload = 0;
    if (!f.read(mark[0]) || !f.read(mark[1]) || !f.read(mark[2]) || !f.read(raw) || !f.read(mark[3])
        || !f.read(payload) || !f.read(mark[4]))
        return false;
    if (mark[0] != '.' || mark[1] != '1' || mark[2] != '.' || mark[3] != '.' || mark[4] != '.'
        || raw != length)
        return false;
    if (length == 0) return payload == 0;
    const int64_t at = f.pos();
    const uint64_t left = at >= 0 && uint64_t(at) < f.len() ? f.len() - uint64_t(at) : 0;
    if (payload == 0 || payload > left || !plausibleInflatedSize(payload, raw)) return false;
    Bytes bytes = newBytes(payload);
    if (!bytes.data || !f.read(bytes.data, payload, Compression::None)) return false;
    z = std::move(bytes);
    return true;
}

} // namespace hv
