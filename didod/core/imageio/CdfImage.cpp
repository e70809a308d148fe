#include "didod/core/imageio/CdfImage.h"

#include <vector>

#include "didod/core/imageio/ImageWriters.h"

namespace hv::didod {

void writeCdfImage(Vector<float, true> const& table, hv::String path, uint32_t width, uint32_t height)
{
    Vector2d<float3, true> pixels({width, height});
    if (pixels.empty()) return;
    const uint64_t cells = pixels.elementCount();
    const uint64_t n = table.size < cells ? table.size : cells;
    auto weight = [&](uint64_t j) { return j == 0 ? table[0] : table[j] - table[j - 1]; };
    float largest = 0;
    for (uint64_t j = 0; j < n; ++j) largest = weight(j) > largest ? weight(j) : largest;
    const float scale = largest >= 1e-24f ? float(1.0 / double(largest)) : 1.0f;
    for (uint64_t j = 0; j < cells; ++j) {
        // Cells beyond the table are black.
        const float v = j < n ? weight(j) * scale : 0.0f;
        pixels.data[j] = {v, v, v};
    }
    writeRgbImageFile(path, &pixels.data[0].x, pixels.dims(), "sRGB");
}

} // namespace hv::didod
