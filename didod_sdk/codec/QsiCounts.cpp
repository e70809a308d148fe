#include "didod_sdk/api/QsiCounts.h"

#include <cmath>
#include <new>
#include <vector>

#include <zlib.h>

#include "hv_core/fs/Deflate.h"

namespace hv::didod_sdk::impl {

namespace {

// Iterations a stop ended at once (a few stopped starts are allowed for), and the most a render can
// count: its 32-bit pixel counters and pass numbers must have room to go on (2^31 iterations are
// weeks of a one-pixel render).
constexpr uint64_t kStoppedIterationsAllowed = 16;
constexpr uint64_t kMostIterations = uint64_t(1) << 31;

// How far a count stored with the factor may lie from the count saved (the 16-bit rounding).
uint64_t countSlack(float factor) { return factor > 1.0f ? uint64_t(std::ceil(factor)) + 1 : 0; }

// The value of binary16 bits.
float halfValue(uint16_t bits)
{
    const uint32_t sign = uint32_t(bits & 0x8000u) << 16, exponent = (bits >> 10) & 0x1Fu,
                   mantissa = bits & 0x3FFu;
    if (exponent == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : (sign ? -INFINITY : INFINITY);
    return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
}

// The next block of the file, of the stated length, inflated into out (kept compressed when out is
// null: the block is only stepped over).
bool nextBlock(hv::File& f, uint64_t length, unsigned char* out)
{
    hv::ds::Vector<unsigned char> z;
    if (length == 0 || !hv::readDeflatedBlock(f, z, length)) return false;
    return !out || hv::inflateExact(z.data, z.size, out, length);
}

// The next count row of the stated length into row, which takes its size once the row's stream is
// read: a header's width allocates nothing that its file's streams cannot fill (zlib inflates a
// stream to at most about 1032 times its bytes).
bool countRow(hv::File& f, uint64_t length, std::vector<uint16_t>& row)
{
    hv::ds::Vector<unsigned char> z;
    if (length == 0 || !hv::readDeflatedBlock(f, z, length) || length / 1032 > z.size) return false;
    if (row.size() * 2 != length) try {
            row.assign(length / 2, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    return hv::inflateExact(z.data, z.size, reinterpret_cast<unsigned char*>(row.data()), length);
}

// The normal-sum block (binary16 x 4 a cell, of the stated length) inflated a piece at a time into
// the check's guide counts; false when the block is damaged.
bool addGuidesOfBlock(hv::File& f, uint64_t length, QsiCountCheck& check)
{
    hv::ds::Vector<unsigned char> z;
    // A stream of 4 GiB or more (zlib's counts are 32 bits) is not taken apart here.
    if (length == 0 || !hv::readDeflatedBlock(f, z, length) || z.size > 0xFFFFFFFFull) return false;
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = z.data;
    zs.avail_in = uInt(z.size);
    // A whole number of cells a piece, so that each piece starts at a cell.
    std::vector<uint16_t> piece(4 * 16384);
    uint64_t out = 0;
    int code = Z_OK;
    while (code == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(piece.data());
        zs.avail_out = uInt(piece.size() * 2);
        code = inflate(&zs, Z_NO_FLUSH);
        const uint64_t got = piece.size() * 2 - zs.avail_out;
        out += got;
        check.addGuideCells(piece.data(), got / 8);
        if (code == Z_OK && got == 0) break;
    }
    inflateEnd(&zs);
    return code == Z_STREAM_END && out == length;
}

} // namespace

QsiCountCheck::QsiCountCheck(const QsiHeader& header)
    : m_header(header), m_stored(header.samplingFactor != 0.0f)
{ }

void QsiCountCheck::addGuideCells(const uint16_t* cells, uint64_t count)
{
    // Every binary16 value, looked up: a render image of 4000 x 4000 pixels holds 64 million cells.
    static const std::vector<float> values = [] {
        std::vector<float> v(65536);
        for (uint32_t bits = 0; bits < 65536; ++bits) v[bits] = halfValue(uint16_t(bits));
        return v;
    }();
    double guides = 0.0;
    for (uint64_t k = 0; k < count; ++k) guides += values[cells[4 * k + 3]];
    m_guides += guides;
}

void QsiCountCheck::addPixel(uint32_t count)
{
    const uint64_t samples = m_stored ? count : m_header.iterations;
    if (samples > m_most || m_pixel == 0) {
        m_most = samples;
        m_mostAt = m_pixel;
    }
    m_samples += double(samples);
    if (samples == 0) ++m_unsampled;
    ++m_pixel;
}

hv::String QsiCountCheck::why() const
{
    const auto n = (unsigned long long)m_header.iterations;
    const uint32_t w = m_header.xRes ? m_header.xRes : 1;
    auto at = [&](uint64_t pixel) {
        return hv::String::format(
            "(%llu, %llu)", (unsigned long long)(pixel % w), (unsigned long long)(pixel / w));
    };
    if (n == 0) return hv::String("it counts no iterations.");
    const uint64_t slack = countSlack(m_header.samplingFactor);
    if (m_header.iterations >= kMostIterations
        || (m_stored && m_header.iterations > m_most + slack + kStoppedIterationsAllowed))
        return hv::String::format("its header counts %llu iterations, more than its samples can have taken "
                                  "(its pixels hold at most %llu).",
            n, (unsigned long long)m_most);
    if (m_stored && m_most > m_header.iterations + slack)
        return hv::String::format(
            "its header counts %llu iterations, fewer than the %llu samples of its pixel %s.", n,
            (unsigned long long)m_most, at(m_mostAt).buf());
    // The guide counts are binary16 sums: exact up to 2048 a cell, rounded to nearest above (merged
    // files), so a little slack is left for those.
    if (!(m_guides >= 0.0 && m_guides <= m_samples + m_samples / 64.0))
        return hv::String::format("its cells hold %.0f samples of albedo and normal, more than the %.0f "
                                  "samples of its pixels%s.",
            m_guides, m_samples, m_stored ? "" : " (its header's iterations in each)");
    if (!(m_header.flags & kQsiRegionCalibrated) && m_unsampled > 0 && m_unsampled < m_pixel)
        return hv::String::format(
            "it holds a render of a region of the frame (%llu of its %llu pixels hold no sample) made by an "
            "earlier version, whose camera samples in a region read too dark; render the region again.",
            (unsigned long long)m_unsampled, (unsigned long long)m_pixel);
    return hv::String();
}

uint32_t decodeQsiCount(uint16_t value, float factor)
{
    if (factor == 1.0f) return value;
    // The header admits factors up to the one of the largest count; anything above saturates.
    double const v = std::trunc(double(float(value) * factor) + 0.5);
    return v >= 4294967295.0 ? 4294967295u : uint32_t(uint64_t(v));
}

std::vector<QsiDataBlock> qsiDataBlocks(const QsiHeader& h)
{
    const uint64_t w = h.xRes, ht = h.yRes;
    std::vector<QsiDataBlock> blocks;
    if (h.version > 4 && h.numHosts != 0) {
        blocks.push_back({QsiDataBlock::HostIds, uint64_t(h.numHosts) * 8});
        if (h.version > 5) blocks.push_back({QsiDataBlock::HostSeconds, uint64_t(h.numHosts) * 8});
    }
    blocks.push_back({QsiDataBlock::ColourSums, (w + 1) * (ht + 1) * 12});
    blocks.push_back({QsiDataBlock::CellSums, (2 * w + 1) * (2 * ht + 1) * 4});
    if (h.version > 6) {
        blocks.push_back({QsiDataBlock::AlbedoSums, 4 * w * ht * 6});
        blocks.push_back({QsiDataBlock::NormalSums, 4 * w * ht * 8});
    }
    if (h.samplingFactor != 0.0f && ht != 0) blocks.push_back({QsiDataBlock::CountRow, w * 2, ht});
    if (h.version >= 4 && h.version <= 6 && (h.flags & 1u) != 0)
        blocks.push_back({QsiDataBlock::Rgb8Picture, 4 * w * ht * 3, 2});
    return blocks;
}

hv::String qsiFileCountsDisagree(const QsiHeader& h, hv::File& f)
{
    const hv::String unread("Failed to read QSI data.");
    QsiCountCheck check(h);
    std::vector<uint16_t> row;
    bool counted = false;
    for (const QsiDataBlock& b : qsiDataBlocks(h)) {
        if (b.kind == QsiDataBlock::Rgb8Picture) break; // after the counts
        bool ok = true;
        if (b.kind == QsiDataBlock::NormalSums) {
            ok = addGuidesOfBlock(f, b.bytes, check);
        } else if (b.kind == QsiDataBlock::CountRow) {
            for (uint64_t y = 0; ok && y < b.count; ++y) {
                ok = countRow(f, b.bytes, row);
                for (uint32_t x = 0; ok && x < h.xRes; ++x)
                    check.addPixel(decodeQsiCount(row[x], h.samplingFactor));
            }
            counted = true;
        } else {
            for (uint64_t k = 0; ok && k < b.count; ++k) ok = nextBlock(f, b.bytes, nullptr);
        }
        if (!ok) return unread;
    }
    // A file that stores no counts holds the header's in every pixel.
    for (uint64_t i = 0; !counted && i < uint64_t(h.xRes) * h.yRes; ++i) check.addPixel(0);
    return check.why();
}

} // namespace hv::didod_sdk::impl
