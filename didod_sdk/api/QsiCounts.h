#pragma once
// Whether a render image's header agrees with the counts its data hold. Every iteration gives each
// pixel it renders one sample, so the header's iteration count is bounded by its pixels' sample
// counts: no pixel holds more, and the largest holds all but the iterations a stop ended at once.
// The guide samples (those that gave a cell an albedo and a normal, counted in the normal sums'
// fourth channel; a sample's cell may be a neighbour pixel's) are some of all the samples. A file
// that stores no counts holds the header's count in every pixel.
#include <cstdint>
#include <vector>

#include "didod_sdk/api/QsiHeader.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

// The blocks of a render image's data after its header, each a zlib stream of its own, in file
// order: the hosts' identifiers and seconds (8 bytes each a host; versions 5 on, seconds from 6 on),
// the colour sums (w + 1) x (h + 1) x 3 floats, the cell sums (2w + 1) x (2h + 1) floats, from
// version 7 the albedo and normal sums (2w x 2h cells of 3 and 4 binary16), the sample counts as one
// row of w 16-bit values a block (none when the header's factor is 0), and for versions 4 to 6 with
// flag 1 the two 2w x 2h RGB8 pictures. The one description every reader and the writer follow; a
// kind's blocks in a row are one entry, so that a header's stated size allocates nothing.
struct QsiDataBlock {
    enum Kind { HostIds, HostSeconds, ColourSums, CellSums, AlbedoSums, NormalSums, CountRow, Rgb8Picture };
    Kind kind;
    uint64_t bytes;     // each block's
    uint64_t count = 1; // blocks of the kind in a row (the count rows, the two pictures)
};
std::vector<QsiDataBlock> qsiDataBlocks(const QsiHeader& header);

class QsiCountCheck {
public:
    explicit QsiCountCheck(const QsiHeader& header);
    // The next pixel (in file order, rows from the top) and its sample count as stored (ignored
    // when the file stores none).
    void addPixel(uint32_t count);
    // Cells of normal sums (binary16 x 4 each, as stored), whose fourth channels count their guide
    // samples.
    void addGuideCells(const uint16_t* cells, uint64_t count);
    // Why the header's count cannot be the one of the data added, or empty when it can be.
    hv::String why() const;

private:
    const QsiHeader& m_header;
    bool m_stored;
    uint64_t m_pixel = 0;
    uint64_t m_most = 0, m_mostAt = 0;
    uint64_t m_unsampled = 0; // pixels of no sample
    double m_guides = 0.0, m_samples = 0.0;
};

// A stored 16-bit count read with the header's factor (1: the count itself; above 2^32 - 1 it
// saturates).
uint32_t decodeQsiCount(uint16_t stored, float factor);

// The check of a file's data without the renderer's buffers, for the SDK's resume answer: the
// file is just after its header; its blocks (qsiDataBlocks) are stepped over but for the normal
// sums (inflated a piece at a time) and the count rows. Why the counts disagree with the header, or why the data cannot be read; empty
// when they agree.
hv::String qsiFileCountsDisagree(const QsiHeader& header, hv::File& file);

} // namespace hv::didod_sdk::impl
