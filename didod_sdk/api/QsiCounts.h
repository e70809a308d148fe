#pragma once
// Whether a render image's header agrees with the counts its data hold. Every iteration gives each
// pixel it renders one sample, so the header's iteration count is bounded by its pixels' sample
// counts: no pixel holds more, and the largest holds all but the iterations a stop ended at once.
// The guide samples (those that gave a cell an albedo and a normal, counted in the normal sums'
// fourth channel; a sample's cell may be a neighbour pixel's) are some of all the samples. A file
// that stores no counts holds the header's count in every pixel.
#include <cstdint>

#include "didod_sdk/api/QsiHeader.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class QsiCountCheck {
public:
    explicit QsiCountCheck(const QsiHeader& header);
    // The next pixel (in file order, rows from the top) and its sample count as stored (ignored
    // when the file stores none).
    void addPixel(uint32_t count);
    // Guide samples of cells (the fourth channel of their normal sums, added up).
    void addGuides(double guides) { m_guides += guides; }
    // Why the header's count cannot be the one of the data added, or empty when it can be.
    hv::String why() const;

private:
    const QsiHeader& m_header;
    bool m_stored;
    uint64_t m_pixel = 0;
    uint64_t m_most = 0, m_mostAt = 0;
    double m_guides = 0.0, m_samples = 0.0;
};

// A stored 16-bit count read with the header's factor (1: the count itself; above 2^32 - 1 it
// saturates).
uint32_t decodeQsiCount(uint16_t stored, float factor);

// The check of a file's data without the renderer's buffers, for the SDK's resume answer: the
// file is just after its header; its blocks, in the order the legacy render image reads them
// (QsiOld::readData), are stepped over but for the normal sums (inflated a piece at a time) and
// the count rows. Why the counts disagree with the header, or why the data cannot be read; empty
// when they agree.
hv::String qsiFileCountsDisagree(const QsiHeader& header, hv::File& file);

} // namespace hv::didod_sdk::impl
