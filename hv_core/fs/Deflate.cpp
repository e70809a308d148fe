#include "hv_core/fs/Deflate.h"

#include <libdeflate.h>
#include <zlib.h>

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

// Makes the raw deflate of `size` bytes in z[0, produced) one that a stream goes on after: its last
// block's final mark is cleared and an empty non-final stored block follows, which ends on a byte
// boundary. Answers the new length (up to 5 bytes more, which z must have room for), or 0 when the
// blocks do not inflate to exactly `size` bytes. The deflater does not say where its last block
// starts, so zlib inflates the blocks, stopping at the end of each (Z_BLOCK), which tells the bit
// position of every block header and of the stream's end.
uint64_t continuable(unsigned char* z, uint64_t produced, uint64_t size)
{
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
    z[lastHeader >> 3] &= (unsigned char)~(1u << (lastHeader & 7));
    if (end & 7) z[end >> 3] &= (unsigned char)((1u << (end & 7)) - 1); // padding after the end
    // The stored block's three header bits (not final, type 0) are zeros, then padding to the byte.
    uint64_t const length = (end + 3 + 7) / 8;
    for (uint64_t i = produced; i < length; ++i) z[i] = 0;
    for (unsigned i = 0; i < 4; ++i) z[length + i] = kStoredEmpty[i];
    return length + 4;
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
    uint64_t const bound = libdeflate_deflate_compress_bound(c.get(), p.size);
    Bytes z = newBytes(lead + bound + 5);
    if (!z.data) return p;
    for (uint64_t i = 0; i < lead; ++i) z.data[i] = kZlibHeader[i];
    uint64_t length = libdeflate_deflate_compress(c.get(), in, p.size, z.data + lead, bound);
    if (length != 0 && k + 1 < n) length = continuable(z.data + lead, length, p.size);
    if (length == 0) return p;
    z.size = (unsigned long)(lead + length); // the bound's slack stays in the array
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
