// Debug and analysis picture writers.
#include "didod/core/imageio/ImageWriters.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "didod/core/base/ParallelFor.h"
#include "didod/core/color/ColorConversion.h"
#include "didod/core/imageio/PngBands.h"
#include "didod/core/imageio/Tga.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/os/Failures.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod {

namespace {

// The image library's error; the system's reason of the failed call (errno right after it) follows
// where the library's text does not name it, as a full disk gives it to a writer that seeks in its
// file (TIFF, EXR, HDR).
hv::String outputError(OIIO::ImageOutput& out, int code)
{
    const std::string text = out.geterror(true);
    hv::String why(text.empty() ? "unspecified" : text.c_str());
    if (code != 0 && text.find(std::strerror(code)) == std::string::npos)
        why = why + " (" + std::strerror(code) + ")";
    return why;
}

// The library's encoding of the pixels into the file it was made for (or its I/O proxy).
bool encodeImage(OIIO::ImageOutput& out, hv::String const& file, OIIO::ImageSpec const& spec,
    OIIO::TypeDesc pixelType, void const* pixels, OIIO::stride_t stride, hv::String& why)
{
    errno = 0;
    if (!out.open(file.buf(), spec, OIIO::ImageOutput::Create)) {
        why = hv::String::format("OIIO failed to open output file: %s", outputError(out, errno).buf());
        return false;
    }
    errno = 0;
    if (!out.write_image(pixelType, pixels, stride)) {
        why = hv::String::format("OIIO failed to write output file: %s", outputError(out, errno).buf());
        out.close();
        return false;
    }
    errno = 0;
    if (!out.close()) {
        why = hv::String::format("OIIO failed to close output file: %s", outputError(out, errno).buf());
        return false;
    }
    return true;
}

// Room for the encoder's bytes, without throwing.
bool reserveBytes(std::vector<unsigned char>& bytes, uint64_t count)
{
    try {
        bytes.reserve(size_t(count));
    } catch (const std::exception&) { // std::bad_alloc, std::length_error
        return false;
    }
    return true;
}

bool plainWrite(const hv::String& path, const void* pixels, uint2 size, int channels, OIIO::TypeDesc format)
{
    if (!pixels || size.x == 0 || size.y == 0 || size.x > INT_MAX || size.y > INT_MAX) return false;
    // A bare image description: nothing is attached.
    const OIIO::ImageSpec spec(int(size.x), int(size.y), channels, format);
    hv::String why;
    return writeImageWhole(path, spec, format, pixels, OIIO::AutoStride, why);
}

// Converts linear float RGB into 8-bit RGBA of the colour space and writes it.
bool writeConverted(const hv::String& path, const float3* rgb, uint2 size, const hv::String& colorSpace)
{
    Vector2d<float3, true> source;
    source.setView(const_cast<float3*>(rgb), size);
    Vector2d<Rgba8, true> target(size);
    if (target.empty()) return false;
    if (!hv::didod_sdk::linearToColorSpaceRgba8(source, target, colorSpace)) return false;
    return writeRgba8ImageFile(path, reinterpret_cast<const uint8_t*>(target.data), size);
}

} // namespace

hv::String pictureExtension(hv::String const& path)
{
    const std::string text(path.buf(), path.len());
    const size_t slash = text.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = text.find_last_of('.');
    if (dot == std::string::npos || dot < start || dot + 1 >= text.size()) return hv::String();
    return hv::String(text.c_str() + dot + 1);
}

bool writeImageWhole(hv::String const& path, OIIO::ImageSpec const& spec, OIIO::TypeDesc pixelType,
    void const* pixels, OIIO::stride_t stride, hv::String& why, uint32_t threads)
{
    const hv::String suffix = hv::String(".") + pictureExtension(path);
    hv::fs::AtomicSave save(path, suffix);
    if (!save.ok()) {
        why = hv::String::format(
            "no temporary file can be made beside it (%s).", hv::fs::systemReason().buf());
        return false;
    }
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(save.path().buf(), nullptr, "");
    if (!out) {
        const std::string text = OIIO::geterror(true);
        why = hv::String::format("OIIO failed to create output file (%s).", text.c_str());
        return false;
    }
    // The formats whose encoders write front to back (PNG, JPEG) write into memory, so that every
    // byte that reaches the file is checked here; the others (which seek back into what they
    // wrote) write the temporary themselves, which then must not be empty and is flushed whole.
    const hv::String kind = pictureExtension(path).toLower(true);
    const bool png = kind == hv::String("png");
    const bool sequential = png || kind == hv::String("jpg") || kind == hv::String("jpeg");
    std::vector<unsigned char> encoded;
    OIIO::Filesystem::IOVecOutput memory(encoded);
    const bool inMemory = sequential && out->supports("ioproxy") && out->set_ioproxy(&memory);
    // A PNG's rows come stored and are deflated again on several threads (PngBands.h).
    const bool bands = png && inMemory;
    OIIO::ImageSpec stored;
    if (bands) {
        stored = spec;
        storePngRows(stored);
        if (!reserveBytes(encoded, storedPngBytes(stored))) {
            char text[192];
            why = hv::String::format("%s.", hv::os::noMemoryText(text, sizeof text, "the encoded picture"));
            return false;
        }
    }
    if (!encodeImage(*out, save.path(), bands ? stored : spec, pixelType, pixels, stride, why)) return false;
    out.reset();
    if (inMemory ? encoded.empty() : hv::Path::size(save.path()) == 0) {
        why = "the encoder gave no bytes.";
        return false;
    }
    std::unique_ptr<unsigned char[]> deflated;
    uint64_t deflatedSize = 0;
    // A picture saved once a stop was asked for races the scheduler's kill: it is deflated quickly,
    // on every processor (the render threads have ended).
    bool const quick = hv::os::stopSignal() != 0;
    uint32_t const workers = threads && !quick ? threads : parallelWorkers(UINT32_MAX);
    if (bands && !deflatePngInBands(encoded, workers, deflated, deflatedSize, why, quick)) return false;
    const void* bytes = bands ? static_cast<const void*>(deflated.get()) : encoded.data();
    if (inMemory && !save.write(bytes, bands ? deflatedSize : encoded.size())) {
        why = hv::String::format("the file cannot be written whole (%s).", hv::fs::systemReason().buf());
        return false;
    }
    if (!save.commit()) {
        why = hv::String::format("the file cannot be moved into place (%s).", hv::fs::systemReason().buf());
        return false;
    }
    return true;
}

bool writeRgb8ImageFile(hv::String path, const uint8_t* pixels, uint2 size)
{
    return plainWrite(path, pixels, size, 3, OIIO::TypeDesc::UINT8);
}

bool writeRgba8ImageFile(hv::String path, const uint8_t* pixels, uint2 size)
{
    return plainWrite(path, pixels, size, 4, OIIO::TypeDesc::UINT8);
}

bool writeRgbImageFile(hv::String path, const float* pixels, uint2 size, hv::String colorSpace)
{
    if (colorSpace.isEmpty()) return plainWrite(path, pixels, size, 3, OIIO::TypeDesc::FLOAT);
    if (!pixels) return false;
    return writeConverted(path, reinterpret_cast<const float3*>(pixels), size, colorSpace);
}

bool writeGrayImageFile(hv::String path, const float* pixels, uint2 size, hv::String colorSpace)
{
    if (colorSpace.isEmpty()) return plainWrite(path, pixels, size, 1, OIIO::TypeDesc::FLOAT);
    if (!pixels) return false;
    Vector2d<float3, true> rgb(size);
    if (rgb.empty()) return false;
    for (uint64_t i = 0; i < rgb.elementCount(); ++i) rgb.data[i] = {pixels[i], pixels[i], pixels[i]};
    return writeConverted(path, rgb.data, size, colorSpace);
}

bool writeSrgbGrayImageFile(ImageFloat const& image, hv::String path)
{
    return writeGrayImageFile(path, image.data, image.size(), "sRGB");
}

bool writeRgb8TgaFile(hv::String path, Vector2d<Rgb8, true> const& pixels)
{
    if (pixels.empty() || pixels.width > 0xffff || pixels.height > 0xffff) return false;
    Vector<uint8_t, true> copy;
    if (!copy.allocate(pixels.elementCount() * 3)) return false;
    std::memcpy(copy.data, pixels.data, pixels.elementCount() * 3);
    return writeTgaFile(path.buf(), copy.data, uint16_t(pixels.width), uint16_t(pixels.height), 24) == 0;
}

} // namespace hv::didod
