#pragma once
// Small picture files made for the tests through the image library.
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

namespace hvtest {

// Writes w x h pixels of the channels (px row by row, channels in order) in the file's format;
// false when the library cannot.
inline bool writePictureFile(
    const std::string& path, int w, int h, int channels, OIIO::TypeDesc format, const std::vector<float>& px)
{
    auto out = OIIO::ImageOutput::create(path);
    if (!out || !out->open(path, OIIO::ImageSpec(w, h, channels, format))) return false;
    const bool written = out->write_image(OIIO::TypeDesc::FLOAT, px.data());
    return out->close() && written;
}

} // namespace hvtest
