#pragma once
// Small writers of debug and analysis pictures through the image library: the caller's pixels (rows
// from the top, no gaps) are written as they lie, the file kind chosen by the extension, with no
// metadata. The float writers convert linear pixels to 8-bit RGBA of a colour space when one is
// named. Each answers whether the file was written.
#include <cstdint>

#include <OpenImageIO/imageio.h>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// The picture kind a path names: the text after the last '.' of its file name (also of a name
// that starts with a dot, ".._x.png"), without the dot; empty when there is none.
hv::String pictureExtension(hv::String const& path);

// Encodes the pixels in the format of the path's extension into a temporary beside the path, flushed
// and checked (the encoder's status, every byte written), and moves it over the path; on any failure
// the file at the path stays as it was and `why` tells the reason. An existing path that is not a
// regular file is refused. A PNG is deflated on up to `threads` threads (0: the processors').
bool writeImageWhole(hv::String const& path, OIIO::ImageSpec const& spec, OIIO::TypeDesc pixelType,
    void const* pixels, OIIO::stride_t stride, hv::String& why, uint32_t threads = 0);

bool writeRgb8ImageFile(hv::String path, const uint8_t* pixels, uint2 size);
bool writeRgba8ImageFile(hv::String path, const uint8_t* pixels, uint2 size);
// Float RGB (or grey) as it is for an empty colour space, else converted from linear to 8-bit RGBA
// (alpha 255). False, with nothing written, when a temporary or the conversion fails.
bool writeRgbImageFile(hv::String path, const float* pixels, uint2 size, hv::String colorSpace);
bool writeGrayImageFile(hv::String path, const float* pixels, uint2 size, hv::String colorSpace);
bool writeSrgbGrayImageFile(ImageFloat const& image, hv::String path);
// A 24-bit TGA of the array; the caller's pixels stay as they are.
bool writeRgb8TgaFile(hv::String path, Vector2d<Rgb8, true> const& pixels);

} // namespace hv::didod
