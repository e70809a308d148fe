// Colour conversion of renderer pixel arrays.
#include "didod/core/color/ColorConversion.h"

#include <climits>
#include <cstring>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include "didod_sdk/color/ColorProcessors.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

bool fitsInt(uint32_t width, uint32_t height) { return width <= INT_MAX && height <= INT_MAX; }

// The target of a conversion: an empty name means "sRGB".
const hv::String& targetSpace(const hv::String& colorSpace)
{
    static const hv::String kDefault("sRGB");
    return colorSpace.isEmpty() ? kDefault : colorSpace;
}

// The processor from "linear" to the colour space; null, with the reason logged, when there is none.
// Callers hold a ColorConfigReadLock.
oiio::ColorProcessorHandle processorTo(const hv::String& to)
{
    oiio::ColorProcessorHandle processor
        = colorProcessorFor(sharedColorConfig(), "linear", to, hv::String(), hv::String());
    if (!processor) hv::logError("Cannot convert from '%s' to '%s'.", "linear", to.buf());
    return processor;
}

// Converts `source` (wrapped) into `destination` (wrapped) with the processor, on `threads` threads
// (0: OpenImageIO's default).
bool apply(const OIIO::ColorProcessor* processor, const OIIO::ImageSpec& sourceSpec, void* source,
    const OIIO::ImageSpec& destinationSpec, void* destination, const hv::String& to, int threads)
{
    OIIO::ImageBuf src(sourceSpec, source);
    OIIO::ImageBuf dst(destinationSpec, destination);
    OIIO::ImageBuf& target = source == destination ? src : dst;
    const bool ok = OIIO::ImageBufAlgo::colorconvert(target, src, processor, false, OIIO::ROI(), threads);
    const std::string error = target.geterror(true);
    if (!error.empty())
        hv::logError("Conversion from '%s' to '%s' failed: %s", "linear", to.buf(), error.c_str());
    return ok;
}

// Converts `source` (wrapped) into `destination` (wrapped) from "linear" to the colour space.
bool convert(const OIIO::ImageSpec& sourceSpec, void* source, const OIIO::ImageSpec& destinationSpec,
    void* destination, const hv::String& colorSpace)
{
    const hv::String& to = targetSpace(colorSpace);
    ColorConfigReadLock lock;
    const oiio::ColorProcessorHandle processor = processorTo(to);
    return processor && apply(processor.get(), sourceSpec, source, destinationSpec, destination, to, 0);
}

} // namespace

struct LinearToColorSpaceRows::Processor {
    oiio::ColorProcessorHandle handle;
};

LinearToColorSpaceRows::LinearToColorSpaceRows(hv::String colorSpace) : m_colorSpace(targetSpace(colorSpace))
{
    ColorConfigReadLock lock;
    oiio::ColorProcessorHandle handle = processorTo(m_colorSpace);
    if (handle) m_processor = std::make_unique<Processor>(Processor {std::move(handle)});
}

LinearToColorSpaceRows::~LinearToColorSpaceRows() = default;

bool LinearToColorSpaceRows::convert(
    const float* source, float* destination, uint32_t width, uint32_t rows) const
{
    if (!m_processor || width == 0 || rows == 0) return m_processor != nullptr;
    if (!fitsInt(width, rows)) return false;
    // The rows are packed floats: the processor converts them in place, without the image buffers'
    // pixel-by-pixel copies (a band of rows is one call of a worker already).
    const int w = int(width), h = int(rows);
    if (source != destination) std::memcpy(destination, source, size_t(width) * rows * 3 * sizeof(float));
    constexpr OIIO::stride_t kPixel = 3 * sizeof(float);
    m_processor->handle->apply(destination, w, h, 3, sizeof(float), kPixel, kPixel * w);
    return true;
}

bool linearToColorSpaceRgba8(const hv::didod::Vector2d<hv::didod::float3, true>& source,
    hv::didod::Vector2d<hv::didod::Rgba8, true>& destination, hv::String colorSpace)
{
    if (destination.empty()) destination.allocate(source.dims());
    if (source.empty() || destination.empty() || !(source.dims() == destination.dims())) return false;
    if (!fitsInt(source.width, source.height)) return false;
    const int w = int(source.width), h = int(source.height);
    const bool ok = convert(OIIO::ImageSpec(w, h, 3, OIIO::TypeDesc::FLOAT), source.data,
        OIIO::ImageSpec(w, h, 4, OIIO::TypeDesc::UINT8), destination.data, colorSpace);
    for (uint64_t i = 0; i < destination.elementCount(); ++i) destination.data[i].a = 255;
    return ok;
}

bool linearToColorSpaceRgb(const hv::didod::Vector2d<hv::didod::float3, true>& source,
    hv::didod::Vector2d<hv::didod::float3, true>& destination, hv::String colorSpace)
{
    if (source.empty() || destination.empty() || !(source.dims() == destination.dims())) return false;
    if (!fitsInt(source.width, source.height)) return false;
    const OIIO::ImageSpec spec(int(source.width), int(source.height), 3, OIIO::TypeDesc::FLOAT);
    return convert(spec, source.data, spec, destination.data, colorSpace);
}

bool linearToColorSpaceRgbaInPlace(
    hv::didod::Vector2d<hv::didod::float4, true>& pixels, hv::String colorSpace)
{
    if (pixels.empty() || !fitsInt(pixels.width, pixels.height)) return false;
    const OIIO::ImageSpec spec(int(pixels.width), int(pixels.height), 4, OIIO::TypeDesc::FLOAT);
    return convert(spec, pixels.data, spec, pixels.data, colorSpace);
}

} // namespace hv::didod_sdk
