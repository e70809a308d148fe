// Fuzzes the TGA reader from a memory stream, then the in-place operations on what it read.
#include <cstdint>
#include <cstdio>

#include "didod/core/imageio/Tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    hv::didod::TgaImage image;
    const int code = hv::didod::readTgaStream(image, f);
    std::fclose(f);
    if (code != 0) return 0;
    // Every operation must stay inside the buffers the reader made.
    hv::didod::tgaPixelAddress(image, uint16_t(image.width - 1), uint16_t(image.height - 1));
    hv::didod::mirrorTgaHorizontally(image);
    hv::didod::mirrorTgaVertically(image);
    if (size & 1)
        hv::didod::greyTgaRec709(image);
    else
        hv::didod::convertTgaDepth(image, 32);
    hv::didod::swapTgaRedBlue(image);
    hv::didod::freeTgaImage(image);
    return 0;
}
