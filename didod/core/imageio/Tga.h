#pragma once
// Truevision TGA files for developer pictures: a checked writer with optional run-length encoding, a
// reader, and in-place pixel operations. Every operation answers an error code (0 success; texts by
// tgaErrorString). Pixels are stored blue, green, red (alpha); a 16-bit pixel holds blue in bits 0-4,
// green in 5-9, red in 10-14 and alpha in bit 15.
#include <cstdint>
#include <cstdio>

namespace hv::didod {

struct TgaImage {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 0;
    uint16_t colorMapFirst = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapDepth = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = 0;
    uint8_t descriptor = 0;
    uint8_t* imageId = nullptr;
    // Entries from 0; the file's entries sit from colorMapFirst on, those below are zero.
    uint8_t* colorMap = nullptr;
    uint8_t* pixels = nullptr;

    unsigned alphaBits() const { return descriptor & 0x0f; }
    bool rightToLeft() const { return (descriptor & 0x10) != 0; }
    bool topToBottom() const { return (descriptor & 0x20) != 0; }
    bool isColorMapped() const { return imageType == 1 || imageType == 9; }
    bool isRle() const { return imageType >= 9 && imageType <= 11; }
    bool isGrey() const { return imageType == 3 || imageType == 11; }
};

enum TgaError : int {
    TgaOk = 0,
    TgaOpenFailed = 1,
    TgaPrematureEnd = 2,
    TgaWriteFailed = 3,
    TgaBadColorMapType = 4,
    TgaBadImageType = 5,
    TgaNoImageData = 6,
    TgaMissingColorMap = 7,
    TgaExtraneousColorMap = 8,
    TgaEmptyColorMap = 9,
    TgaBadColorMapDepth = 10,
    TgaZeroSize = 11,
    TgaBadPixelDepth = 12,
    TgaOutOfMemory = 13,
    TgaNotColorMapped = 14,
    TgaBadRle = 15,
    TgaIndexOutOfRange = 16,
    TgaMono = 17,
};

const char* tgaErrorString(int code);

int readTgaImage(TgaImage& image, const char* path);
// Reads one image. A stream that ends before its pixels, or that cannot hold the pixels its
// header promises (raw: all their bytes; RLE: one packet per 128 pixels), gives 2 before anything
// large is allocated. Any failure frees what was read.
int readTgaStream(TgaImage& image, std::FILE* stream);
int writeTgaImage(const char* path, const TgaImage& image);
int writeTgaStream(std::FILE* stream, const TgaImage& image);

int writeGreyTga(const char* path, const uint8_t* pixels, uint16_t width, uint16_t height);
int writeGreyTgaRle(const char* path, const uint8_t* pixels, uint16_t width, uint16_t height);
int writeTrueColorTga(
    const char* path, const uint8_t* pixels, uint16_t width, uint16_t height, uint8_t depth);
int writeTrueColorTgaRle(
    const char* path, const uint8_t* pixels, uint16_t width, uint16_t height, uint8_t depth);
// Red-first pixels: swapped to blue-first in the caller's buffer, then written.
int writeTgaFile(const char* path, uint8_t* pixels, uint16_t width, uint16_t height, uint8_t depth);
int writeTgaFileRle(const char* path, uint8_t* pixels, uint16_t width, uint16_t height, uint8_t depth);

int mirrorTgaHorizontally(TgaImage& image);
int mirrorTgaVertically(TgaImage& image);
int expandTgaColorMap(TgaImage& image);
uint8_t* tgaPixelAddress(const TgaImage& image, uint16_t x, uint16_t y);
int unpackTgaPixel(
    const uint8_t* pixel, uint8_t depth, uint8_t* blue, uint8_t* green, uint8_t* red, uint8_t* alpha);
int packTgaPixel(uint8_t* pixel, uint8_t depth, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha);
int greyTgaWeighted(TgaImage& image, int wr, int wg, int wb, int divisor);
int greyTgaRec601(TgaImage& image);
int greyTgaRec709(TgaImage& image);
int greyTgaD50(TgaImage& image);
int greyTgaAverage(TgaImage& image);
int convertTgaDepth(TgaImage& image, uint8_t depth);
int swapTgaRedBlue(TgaImage& image);
int freeTgaImage(TgaImage& image);

} // namespace hv::didod
