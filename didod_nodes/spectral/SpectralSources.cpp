#include "didod_nodes/spectral/SpectralSources.h"

#include <algorithm>
#include <cstring>

#include "hv_core/fs/File.h"

namespace hv::didod_nodes {

bool readSpectralDataFile(const hv::Path& path, hv::String& text)
{
    if (!path.isFile()) return false;
    hv::File file;
    if (!file.open(path.canonical(), hv::File::Read, hv::File::Text)) return false;
    if (file.len() > kMaxSpectralDataFileBytes) return false;
    text = file.read();
    return true;
}

unsigned long appendPairs(const hv::BufRef& buffer, SpectralPairs& pairs)
{
    if (!buffer.ptr || buffer.count == 0) return 0;
    if (buffer.type == hv::DataType::Vec2d) {
        for (unsigned long i = 0; i < buffer.count; ++i) {
            hv::math::Vec2d v;
            std::memcpy(&v, buffer.at(i), sizeof v);
            pairs.push_back(v);
        }
        return buffer.count;
    }
    // Other element types: their packed bytes, read as pairs.
    const unsigned long size = std::min(hv::typeSize(buffer.type), buffer.step());
    const unsigned long count = static_cast<unsigned long>(double(buffer.count) * double(size) / 16.0);
    const char* bytes = static_cast<const char*>(buffer.ptr) + buffer.offset;
    for (unsigned long i = 0; i < count; ++i) {
        hv::math::Vec2d v;
        std::memcpy(&v, bytes + i * sizeof v, sizeof v);
        pairs.push_back(v);
    }
    return count;
}

void writePairsView(void* result, const SpectralPairs& pairs)
{
    hv::BufRef view;
    view.ptr = pairs.size ? pairs.data : nullptr;
    view.type = hv::DataType::Vec2d;
    view.count = pairs.size;
    view.stride = sizeof(hv::math::Vec2d);
    *static_cast<hv::BufRef*>(result) = view;
}

} // namespace hv::didod_nodes
