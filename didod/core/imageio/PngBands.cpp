// PNG pixels filtered and deflated in bands of rows on several threads.
#include "didod/core/imageio/PngBands.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "didod/core/base/ParallelFor.h"
#include "hv_core/fs/Deflate.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

constexpr unsigned char kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
// A band holds about this many bytes of rows (at least one row).
constexpr uint64_t kBandBytes = uint64_t(1) << 20;
// The deflate window: a band starts from as many bytes before it.
constexpr uint64_t kWindow = 32768;
// The zlib level of the library's PNG writer by default (the default strategy), and the quick one.
constexpr int kLevel = 6;
constexpr int kQuickLevel = Z_BEST_SPEED;
constexpr uint64_t kMaxChunk = uint64_t(1) << 30;

uint32_t be32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void putBe32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// The rows the header describes, and where the pixels' chunks lie in the file.
struct PngLayout {
    uint32_t height = 0;
    uint32_t pixelBytes = 0;
    uint64_t rowBytes = 0;  // without the filter byte
    uint64_t idatFirst = 0; // the first IDAT chunk's offset
    uint64_t idatEnd = 0;   // the offset after the last one
    uint64_t stride() const { return rowBytes + 1; }
    uint64_t rawSize() const { return uint64_t(height) * stride(); }
};

bool readHeader(const unsigned char* d, uint32_t length, PngLayout& l)
{
    if (length != 13) return false;
    uint32_t const width = be32(d), depth = d[8], colour = d[9], interlace = d[12];
    uint32_t const channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
    if (width == 0 || be32(d + 4) == 0 || channels == 0 || (depth != 8 && depth != 16) || interlace != 0)
        return false;
    l.height = be32(d + 4);
    l.pixelBytes = channels * depth / 8;
    l.rowBytes = uint64_t(width) * l.pixelBytes;
    return true;
}

// The chunks up to IEND: a header of rows this encoder takes and one run of IDAT chunks.
bool readChunks(const std::vector<unsigned char>& png, PngLayout& l, hv::String& why)
{
    why = "the image library's PNG is not of the form expected (8 or 16 bits, not interlaced).";
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return false;
    bool header = false;
    for (uint64_t at = 8; at + 12 <= png.size();) {
        uint64_t const length = be32(&png[at]);
        if (at + 12 + length > png.size()) return false;
        const unsigned char* type = &png[at + 4];
        if (std::memcmp(type, "IHDR", 4) == 0) header = readHeader(type + 4, uint32_t(length), l);
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (l.idatFirst == 0)
                l.idatFirst = at;
            else if (l.idatEnd != at)
                return false; // IDAT chunks must follow one another
            l.idatEnd = at + 12 + length;
        }
        if (std::memcmp(type, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    return header && l.idatFirst != 0;
}

// Joins the IDAT chunks' data in place from the first chunk's offset: the zlib stream's length.
uint64_t gatherStream(std::vector<unsigned char>& png, const PngLayout& l)
{
    uint64_t write = l.idatFirst;
    for (uint64_t at = l.idatFirst; at < l.idatEnd;) {
        uint64_t const length = be32(&png[at]);
        std::memmove(&png[write], &png[at + 8], length);
        write += length;
        at += 12 + length;
    }
    return write - l.idatFirst;
}

// Whether z[0, size) is a zlib stream of stored blocks holding rawSize bytes; with move, takes them
// out in place (z[0, rawSize) becomes the rows).
bool storedBlocks(unsigned char* z, uint64_t size, uint64_t rawSize, bool move)
{
    uint64_t at = 2, written = 0;
    for (bool last = false; !last;) {
        if (at + 5 > size || ((z[at] >> 1) & 3) != 0) return false;
        last = z[at] & 1;
        uint32_t const length = z[at + 1] | uint32_t(z[at + 2]) << 8;
        if ((length ^ 0xffffu) != (z[at + 3] | uint32_t(z[at + 4]) << 8)) return false;
        at += 5;
        if (at + length > size || written + length > rawSize) return false;
        if (move) std::memmove(z + written, z + at, length);
        written += length;
        at += length;
    }
    return written == rawSize;
}

// The unfiltered rows of the file: stored blocks are taken out in place, any other stream is
// inflated into `inflated`.
const unsigned char* rowsOf(std::vector<unsigned char>& png, const PngLayout& l,
    std::unique_ptr<unsigned char[]>& inflated, hv::String& why)
{
    unsigned char* z = &png[l.idatFirst];
    uint64_t const size = gatherStream(png, l);
    const unsigned char* rows = nullptr;
    if (storedBlocks(z, size, l.rawSize(), false)) {
        storedBlocks(z, size, l.rawSize(), true);
        rows = z;
    } else {
        inflated.reset(new (std::nothrow) unsigned char[l.rawSize()]);
        if (!inflated) {
            char text[192];
            why = hv::String::format("%s.", hv::os::noMemoryText(text, sizeof text, "the picture's rows"));
            return nullptr;
        }
        if (!hv::inflateExact(z, size, inflated.get(), l.rawSize())) {
            why = "the image library's PNG pixel stream does not hold the rows its header names.";
            return nullptr;
        }
        rows = inflated.get();
    }
    for (uint64_t y = 0; y < l.height; ++y)
        if (rows[y * l.stride()] != 0) {
            why = "the image library's PNG rows are filtered.";
            return nullptr;
        }
    return rows;
}

inline uint32_t magnitude(unsigned char v) { return v < 128 ? v : 256u - v; }

inline unsigned char paeth(int a, int b, int c)
{
    int const p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (unsigned char)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The row filtered by the filter whose bytes' magnitudes (as signed bytes) sum least, the first of
// equals (none, sub, up, average, Paeth): out gets the filter's byte and n bytes. candidates holds
// room for four rows of n bytes.
void filterRow(const unsigned char* row, const unsigned char* above, uint64_t n, uint32_t bpp,
    unsigned char* out, unsigned char* candidates)
{
    unsigned char* filtered[4] = {candidates, candidates + n, candidates + 2 * n, candidates + 3 * n};
    uint64_t sums[5] = {};
    for (uint64_t x = 0; x < n; ++x) {
        int const a = x >= bpp ? row[x - bpp] : 0, b = above[x], c = x >= bpp ? above[x - bpp] : 0;
        unsigned char const v = row[x];
        filtered[0][x] = (unsigned char)(v - a);
        filtered[1][x] = (unsigned char)(v - b);
        filtered[2][x] = (unsigned char)(v - ((a + b) >> 1));
        filtered[3][x] = (unsigned char)(v - paeth(a, b, c));
        sums[0] += magnitude(v);
        for (int f = 0; f < 4; ++f) sums[f + 1] += magnitude(filtered[f][x]);
    }
    int const best = int(std::min_element(sums, sums + 5) - sums);
    out[0] = (unsigned char)best;
    std::memcpy(out + 1, best == 0 ? row : filtered[best - 1], n);
}

// One band's raw deflate, with room for the stream's header before it and its check after it.
struct Band {
    std::unique_ptr<unsigned char[]> z; // 2 bytes of room, the deflate, 4 bytes of room
    uint64_t size = 0;                  // of the deflate
    uint32_t adler = 1;                 // of the filtered rows
    uint64_t length = 0;                // of the filtered rows
    bool ok = false;
};

// Filters rows [first, end) and the rows before them that fill the window, each from the row above it.
bool filterRows(
    const unsigned char* rows, const PngLayout& l, uint32_t first, uint32_t end, unsigned char* out)
{
    std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[5 * l.rowBytes]);
    if (!scratch) return false;
    unsigned char* zeros = scratch.get() + 4 * l.rowBytes;
    std::memset(zeros, 0, l.rowBytes);
    for (uint32_t y = first; y < end; ++y) {
        const unsigned char* above = y ? rows + (y - 1) * l.stride() + 1 : zeros;
        filterRow(rows + y * l.stride() + 1, above, l.rowBytes, l.pixelBytes, out + (y - first) * l.stride(),
            scratch.get());
    }
    return true;
}

// Deflates rows [first, end): ends on a byte boundary (a sync flush), or finishes the stream when last.
bool deflateBand(const unsigned char* rows, const PngLayout& l, uint32_t first, uint32_t end, bool last,
    int level, Band& band)
{
    uint32_t const windowRows = uint32_t(std::min<uint64_t>(first, (kWindow + l.rowBytes) / l.stride()));
    uint64_t const before = uint64_t(windowRows) * l.stride(), length = uint64_t(end - first) * l.stride();
    if (length > uInt(-1)) return false;
    std::unique_ptr<unsigned char[]> filtered(new (std::nothrow) unsigned char[before + length]);
    if (!filtered || !filterRows(rows, l, first - windowRows, end, filtered.get())) return false;
    z_stream s {};
    if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    uint64_t const dictionary = std::min(before, kWindow);
    bool ok = dictionary == 0
        || deflateSetDictionary(&s, filtered.get() + before - dictionary, uInt(dictionary)) == Z_OK;
    uint64_t const room = deflateBound(&s, uLong(length)) + 64;
    band.z.reset(ok ? new (std::nothrow) unsigned char[room + 6] : nullptr);
    if (band.z) {
        s.next_in = filtered.get() + before;
        s.avail_in = uInt(length);
        s.next_out = band.z.get() + 2;
        s.avail_out = uInt(room);
        int const r = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? r == Z_STREAM_END : r == Z_OK) && s.avail_in == 0 && s.avail_out > 0;
        band.size = room - s.avail_out;
        band.adler = uint32_t(adler32_z(1, filtered.get() + before, length));
        band.length = length;
    }
    deflateEnd(&s);
    return ok && band.z;
}

// Appends the data as IDAT chunks (of at most kMaxChunk bytes each) at out[at]: the new end.
uint64_t putPixelChunks(unsigned char* out, uint64_t at, const unsigned char* data, uint64_t size)
{
    for (uint64_t done = 0; done < size;) {
        uint64_t const n = std::min(size - done, kMaxChunk);
        putBe32(out + at, uint32_t(n));
        std::memcpy(out + at + 4, "IDAT", 4);
        std::memcpy(out + at + 8, data + done, n);
        putBe32(out + at + 8 + n, uint32_t(crc32_z(0, out + at + 4, n + 4)));
        at += 12 + n;
        done += n;
    }
    return at;
}

// The file: what came before the pixels, the bands as one zlib stream, what came after.
bool assemble(const std::vector<unsigned char>& png, const PngLayout& l, Band* bands, uint32_t count,
    bool quick, std::unique_ptr<unsigned char[]>& out, uint64_t& outSize)
{
    uint64_t pixels = 6, adler = 1;
    for (uint32_t b = 0; b < count; ++b) {
        pixels += bands[b].size;
        adler = adler32_combine(uLong(adler), bands[b].adler, z_off_t(bands[b].length));
    }
    uint64_t const after = png.size() - l.idatEnd;
    uint64_t const chunks = pixels / kMaxChunk + count + 1;
    out.reset(new (std::nothrow) unsigned char[l.idatFirst + pixels + 12 * chunks + after]);
    if (!out) return false;
    std::memcpy(out.get(), png.data(), l.idatFirst);
    uint64_t at = l.idatFirst;
    for (uint32_t b = 0; b < count; ++b) {
        unsigned char* z = bands[b].z.get();
        bool const first = b == 0, last = b + 1 == count;
        if (first) { // deflate, 32 KB window, the level's class (fastest or default)
            z[0] = 0x78;
            z[1] = quick ? 0x01 : 0x9c;
        }
        if (last) putBe32(z + 2 + bands[b].size, uint32_t(adler));
        at = putPixelChunks(
            out.get(), at, z + (first ? 0 : 2), bands[b].size + (first ? 2 : 0) + (last ? 4 : 0));
        bands[b].z.reset();
    }
    std::memcpy(out.get() + at, png.data() + l.idatEnd, after);
    outSize = at + after;
    return true;
}

} // namespace

void storePngRows(OIIO::ImageSpec& spec)
{
    spec.attribute("png:compressionLevel", 0);
    spec.attribute("png:filter", 8); // PNG_FILTER_NONE alone
}

uint64_t storedPngBytes(OIIO::ImageSpec const& spec)
{
    uint64_t const depth = spec.format.size() <= 1 ? 1 : 2;
    uint64_t const rows
        = uint64_t(spec.height) * (1 + uint64_t(spec.width) * uint64_t(spec.nchannels) * depth);
    // Stored blocks of up to 64 KB, chunks of 8 KB, the metadata.
    return rows + rows / 512 + (uint64_t(1) << 16);
}

bool deflatePngInBands(std::vector<unsigned char>& png, uint32_t threads,
    std::unique_ptr<unsigned char[]>& out, uint64_t& outSize, hv::String& why, bool quick)
{
    PngLayout l;
    if (!readChunks(png, l, why)) return false;
    std::unique_ptr<unsigned char[]> inflated;
    const unsigned char* rows = rowsOf(png, l, inflated, why);
    if (!rows) return false;
    uint32_t const bandRows = uint32_t(std::clamp<uint64_t>(kBandBytes / l.stride(), 1, l.height));
    uint32_t const count = uint32_t((uint64_t(l.height) + bandRows - 1) / bandRows);
    std::unique_ptr<Band[]> bands(new (std::nothrow) Band[count]);
    why = "no memory to deflate the picture's rows.";
    if (!bands) return false;
    parallelFor(count, threads, [&](uint32_t b) {
        uint32_t const first = b * bandRows,
                       end = uint32_t(std::min<uint64_t>(l.height, uint64_t(first) + bandRows));
        bands[b].ok
            = deflateBand(rows, l, first, end, b + 1 == count, quick ? kQuickLevel : kLevel, bands[b]);
    });
    for (uint32_t b = 0; b < count; ++b)
        if (!bands[b].ok) return false;
    inflated.reset();
    return assemble(png, l, bands.get(), count, quick, out, outSize);
}

} // namespace hv::didod
