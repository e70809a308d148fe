// Fuzzes the render-image file reader: a header, then its data section read into a legacy render
// image that has the buffers of the header's resolution (at most 256 x 256).
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzScratch.h"
#include "didod/core/qsi/QsiOld.h"
#include "hv_core/fs/File.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzscratch::write("data.qsi", data, size);
    hv::didod::QsiHeader header;
    hv::File file;
    hv::String error;
    if (hv::didod_sdk::impl::readQsiHeader(header, hv::String(path.c_str()), file, &error)
        && header.xRes <= 256 && header.yRes <= 256) {
        // The buffers that reading needs, without the fixed-size work pictures of a full create.
        hv::didod::QsiOld q;
        const uint32_t w = header.xRes, h = header.yRes;
        q.resolution = {w, h};
        q.colourSum.allocate({w + 1, h + 1});
        q.cellSum.allocate({2 * w + 1, 2 * h + 1});
        q.sampleCounts.allocate({w, h});
        if (q.readData(file, header, &error)) {
            hv::didod::QsiOld other;
            other.hostIds = q.hostIds;
            other.hostSeconds = q.hostSeconds;
            q.mergeHosts(other);
            (void)q.totalSamples();
        }
    }
    file.close();
    return 0;
}
