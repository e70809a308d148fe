#include "hv_core/fs/Deflate.h"

#include <libdeflate.h>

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

} // namespace

Bytes deflateFast(const unsigned char* bytes, uint64_t count)
{
    thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(1));
    if (!c || !bytes || count == 0 || count > kMaxInflatedSize) return Bytes();
    Bytes z = newBytes(libdeflate_zlib_compress_bound(c.get(), count));
    if (!z.data) return Bytes();
    const size_t produced = libdeflate_zlib_compress(c.get(), bytes, count, z.data, z.size);
    if (produced == 0) return Bytes();
    z.size = (unsigned long)produced; // the bound's slack stays in the array
    return z;
}

bool inflateExact(const unsigned char* z, uint64_t count, unsigned char* out, uint64_t outSize)
{
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(
        libdeflate_alloc_decompressor());
    if (!d || !z || count == 0 || !out || outSize == 0 || outSize > kMaxInflatedSize) return false;
    // Without an actual-size answer only a stream of exactly outSize bytes succeeds.
    return libdeflate_zlib_decompress(d.get(), z, count, out, outSize, nullptr) == LIBDEFLATE_SUCCESS;
}

bool writeDeflatedBlock(File& f, const Bytes& z, uint64_t length)
{
    if (f.format() != File::Binary || (length == 0) != (z.size == 0)) return false;
    return f.write('.') && f.write('1') && f.write('.') && f.write((unsigned long)length) && f.write('.')
        && f.write((unsigned long)z.size) && f.write('.')
        && (z.size == 0 || f.write(z.data, z.size, Compression::None));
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
