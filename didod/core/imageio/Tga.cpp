// The TGA codec.
#include "didod/core/imageio/Tga.h"

#include <cstdlib>
#include <cstring>

#include "hv_core/fs/AtomicSave.h"

namespace hv::didod {

namespace {

const char kFooterSignature[] = "TRUEVISION-XFILE.";

uint64_t pixelCount(const TgaImage& image) { return uint64_t(image.width) * image.height; }
uint64_t pixelBytes(const TgaImage& image) { return pixelCount(image) * (image.pixelDepth / 8); }
bool trueDepth(unsigned d) { return d == 16 || d == 24 || d == 32; }
bool anyDepth(unsigned d) { return d == 8 || trueDepth(d); }

// Header checks shared by reader and writer.
int checkImageType(uint8_t type)
{
    if (type == 0) return TgaNoImageData;
    const unsigned base = type & ~8u;
    if (base < 1 || base > 3) return TgaBadImageType;
    return TgaOk;
}

bool pixelDepthAccepted(const TgaImage& image)
{
    return image.pixelDepth == 8 || (!image.isColorMapped() && trueDepth(image.pixelDepth));
}

// --- byte output ---
bool put8(std::FILE* f, uint8_t v) { return std::fputc(v, f) != EOF; }
bool put16(std::FILE* f, uint16_t v) { return put8(f, uint8_t(v & 0xff)) && put8(f, uint8_t(v >> 8)); }
bool putBytes(std::FILE* f, const uint8_t* p, uint64_t n) { return n == 0 || std::fwrite(p, 1, n, f) == n; }

// --- byte input ---
bool get8(std::FILE* f, uint8_t& v)
{
    const int c = std::fgetc(f);
    if (c == EOF) return false;
    v = uint8_t(c);
    return true;
}
bool get16(std::FILE* f, uint16_t& v)
{
    uint8_t lo, hi;
    if (!get8(f, lo) || !get8(f, hi)) return false;
    v = uint16_t(lo | (hi << 8));
    return true;
}
bool getBytes(std::FILE* f, uint8_t* p, uint64_t n) { return n == 0 || std::fread(p, 1, n, f) == n; }

// Bytes from the position to the end; -1 when the stream cannot tell.
int64_t bytesLeft(std::FILE* f)
{
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    if (std::fseek(f, here, SEEK_SET) != 0 || end < here) return -1;
    return int64_t(end - here);
}

int failRead(TgaImage& image, int code)
{
    freeTgaImage(image);
    return code;
}

// Writes one row of n pixels of b bytes as run-length packets.
bool writeRleRow(std::FILE* f, const uint8_t* row, uint32_t n, uint32_t b)
{
    auto px = [&](uint32_t i) { return row + uint64_t(i) * b; };
    auto same = [&](uint32_t i, uint32_t j) { return std::memcmp(px(i), px(j), b) == 0; };
    auto raw = [&](uint32_t x, uint32_t k) {
        return put8(f, uint8_t(k - 1)) && putBytes(f, px(x), uint64_t(k) * b);
    };
    auto run = [&](uint32_t x) {
        uint32_t k = 2;
        while (k < 128 && x + k < n && same(x + k, x)) ++k;
        return put8(f, uint8_t((k - 1) | 0x80)) && putBytes(f, px(x), b) ? k : 0u;
    };
    auto rawFrom = [&](uint32_t x) {
        if (x + 2 == n) return raw(x, 2) ? 2u : 0u;
        uint32_t k = 2;
        while (k < 128 && x + k < n) {
            const uint32_t p = x + k;
            if (p != n - 1 && same(p, p + 1) && (b >= 2 || (p < n - 2 && same(p + 2, p)))) break;
            ++k;
        }
        return raw(x, k) ? k : 0u;
    };
    uint32_t x = 0;
    while (x < n) {
        uint32_t k;
        if (x == n - 1) {
            k = raw(x, 1) ? 1 : 0;
        } else if (same(x, x + 1)) {
            if (b >= 2)
                k = run(x);
            else if (x + 2 == n)
                k = raw(x, 2) ? 2 : 0;
            else if (!same(x + 2, x + 1))
                k = rawFrom(x);
            else
                k = run(x);
        } else {
            k = rawFrom(x);
        }
        if (k == 0) return false;
        x += k;
    }
    return true;
}

int writeSimple(
    const char* path, const uint8_t* pixels, uint16_t width, uint16_t height, uint8_t type, uint8_t depth)
{
    TgaImage image;
    image.imageType = type;
    image.width = width;
    image.height = height;
    image.pixelDepth = depth;
    image.descriptor = 0x20;
    image.pixels = const_cast<uint8_t*>(pixels);
    return writeTgaImage(path, image);
}

bool resizePixels(TgaImage& image, uint64_t bytes)
{
    if (bytes == 0) bytes = 1;
    auto* p = static_cast<uint8_t*>(std::realloc(image.pixels, bytes));
    if (!p) return false;
    image.pixels = p;
    return true;
}

} // namespace

const char* tgaErrorString(int code)
{
    static const char* const kTexts[] = {"no error", "error opening file", "premature end of file",
        "error writing to file", "invalid color map type", "invalid image type", "no image data included",
        "color-mapped image without color map", "non-color-mapped image with extraneous color map",
        "color map has zero length", "invalid color map depth", "the image dimensions are zero",
        "invalid pixel depth", "out of memory", "image is not color mapped", "RLE data is corrupt",
        "color map index out of range", "image is mono"};
    if (code < 0 || code > 17) return "unknown error code";
    return kTexts[code];
}

int readTgaImage(TgaImage& image, const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return TgaOpenFailed;
    const int code = readTgaStream(image, f);
    std::fclose(f);
    return code;
}

int readTgaStream(TgaImage& image, std::FILE* f)
{
    image.imageId = image.colorMap = image.pixels = nullptr;
    if (!get8(f, image.idLength) || !get8(f, image.colorMapType)) return failRead(image, TgaPrematureEnd);
    if (image.colorMapType > 1) return failRead(image, TgaBadColorMapType);
    if (!get8(f, image.imageType)) return failRead(image, TgaPrematureEnd);
    if (int code = checkImageType(image.imageType)) return failRead(image, code);
    if (image.isColorMapped() && image.colorMapType == 0) return failRead(image, TgaMissingColorMap);
    if (!image.isColorMapped() && image.colorMapType == 1) return failRead(image, TgaExtraneousColorMap);
    if (!get16(f, image.colorMapFirst) || !get16(f, image.colorMapLength) || !get8(f, image.colorMapDepth))
        return failRead(image, TgaPrematureEnd);
    if (image.colorMapType == 1) {
        if (image.colorMapLength == 0) return failRead(image, TgaEmptyColorMap);
        if (!trueDepth(image.colorMapDepth)) return failRead(image, TgaBadColorMapDepth);
    }
    if (!get16(f, image.xOrigin) || !get16(f, image.yOrigin) || !get16(f, image.width)
        || !get16(f, image.height))
        return failRead(image, TgaPrematureEnd);
    if (image.width == 0 || image.height == 0) return failRead(image, TgaZeroSize);
    if (!get8(f, image.pixelDepth)) return failRead(image, TgaPrematureEnd);
    if (!pixelDepthAccepted(image)) return failRead(image, TgaBadPixelDepth);
    if (!get8(f, image.descriptor)) return failRead(image, TgaPrematureEnd);
    if (image.idLength) {
        image.imageId = static_cast<uint8_t*>(std::malloc(image.idLength));
        if (!image.imageId) return failRead(image, TgaOutOfMemory);
        if (!getBytes(f, image.imageId, image.idLength)) return failRead(image, TgaPrematureEnd);
    }
    if (image.colorMapType == 1) {
        const uint64_t entry = image.colorMapDepth / 8;
        const uint64_t total = (uint64_t(image.colorMapFirst) + image.colorMapLength) * entry;
        image.colorMap = static_cast<uint8_t*>(std::calloc(total, 1));
        if (!image.colorMap) return failRead(image, TgaOutOfMemory);
        if (!getBytes(f, image.colorMap + image.colorMapFirst * entry, image.colorMapLength * entry))
            return failRead(image, TgaPrematureEnd);
    }
    const uint64_t bpp = image.pixelDepth / 8;
    const uint64_t count = pixelCount(image);
    const uint64_t bytes = count * bpp;
    const uint64_t least = image.isRle() ? (count + 127) / 128 * (1 + bpp) : bytes;
    const int64_t left = bytesLeft(f);
    if (left >= 0 && uint64_t(left) < least) return failRead(image, TgaPrematureEnd);
    image.pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!image.pixels) return failRead(image, TgaOutOfMemory);
    if (!image.isRle()) {
        if (!getBytes(f, image.pixels, bytes)) return failRead(image, TgaPrematureEnd);
        return TgaOk;
    }
    uint64_t done = 0;
    while (done < count) {
        uint8_t h;
        if (!get8(f, h)) return failRead(image, TgaPrematureEnd);
        const uint64_t k = (h & 0x7f) + 1u;
        if (done + k > count) return failRead(image, TgaBadRle);
        uint8_t* out = image.pixels + done * bpp;
        if (h & 0x80) {
            if (!getBytes(f, out, bpp)) return failRead(image, TgaPrematureEnd);
            for (uint64_t i = 1; i < k; ++i) std::memcpy(out + i * bpp, out, bpp);
        } else if (!getBytes(f, out, k * bpp)) {
            return failRead(image, TgaPrematureEnd);
        }
        done += k;
    }
    return TgaOk;
}

int writeTgaImage(const char* path, const TgaImage& image)
{
    // Through a temporary that replaces the file only when whole.
    hv::fs::AtomicSave save(hv::String(path), hv::String(".tga"));
    if (!save.ok()) return TgaOpenFailed;
    std::FILE* f = std::fopen(save.path().buf(), "wb");
    if (!f) return TgaOpenFailed;
    int code = writeTgaStream(f, image);
    if (std::fclose(f) != 0 && code == TgaOk) code = TgaWriteFailed;
    if (code == TgaOk && !save.commit()) code = TgaWriteFailed;
    return code;
}

int writeTgaStream(std::FILE* f, const TgaImage& image)
{
    if (!put8(f, image.idLength)) return TgaWriteFailed;
    if (image.colorMapType > 1) return TgaBadColorMapType;
    if (!put8(f, image.colorMapType)) return TgaWriteFailed;
    if (int code = checkImageType(image.imageType)) return code;
    if (!put8(f, image.imageType)) return TgaWriteFailed;
    if (image.isColorMapped()) {
        if (image.colorMapType == 0) return TgaMissingColorMap;
        if (image.colorMapLength == 0) return TgaEmptyColorMap;
        if (!trueDepth(image.colorMapDepth)) return TgaBadColorMapDepth;
    } else if (image.colorMapType == 1) {
        return TgaExtraneousColorMap;
    }
    if (!put16(f, image.colorMapFirst) || !put16(f, image.colorMapLength) || !put8(f, image.colorMapDepth)
        || !put16(f, image.xOrigin) || !put16(f, image.yOrigin))
        return TgaWriteFailed;
    if (image.width == 0 || image.height == 0) return TgaZeroSize;
    if (!put16(f, image.width) || !put16(f, image.height)) return TgaWriteFailed;
    if (!pixelDepthAccepted(image)) return TgaBadPixelDepth;
    if (!put8(f, image.pixelDepth) || !put8(f, image.descriptor)) return TgaWriteFailed;
    if (image.idLength && !putBytes(f, image.imageId, image.idLength)) return TgaWriteFailed;
    if (image.colorMapType == 1) {
        const uint64_t entry = image.colorMapDepth / 8;
        if (!putBytes(f, image.colorMap + image.colorMapFirst * entry, image.colorMapLength * entry))
            return TgaWriteFailed;
    }
    if (!image.isRle()) {
        if (!putBytes(f, image.pixels, pixelBytes(image))) return TgaWriteFailed;
    } else {
        const uint32_t b = image.pixelDepth / 8;
        for (uint32_t y = 0; y < image.height; ++y)
            if (!writeRleRow(f, image.pixels + uint64_t(y) * image.width * b, image.width, b))
                return TgaWriteFailed;
    }
    for (int i = 0; i < 8; ++i)
        if (!put8(f, 0)) return TgaWriteFailed;
    if (!putBytes(f, reinterpret_cast<const uint8_t*>(kFooterSignature), sizeof(kFooterSignature)))
        return TgaWriteFailed;
    return TgaOk;
}

int writeGreyTga(const char* path, const uint8_t* pixels, uint16_t width, uint16_t height)
{
    return writeSimple(path, pixels, width, height, 3, 8);
}
int writeGreyTgaRle(const char* path, const uint8_t* pixels, uint16_t width, uint16_t height)
{
    return writeSimple(path, pixels, width, height, 11, 8);
}
int writeTrueColorTga(const char* path, const uint8_t* pixels, uint16_t width, uint16_t height, uint8_t depth)
{
    return writeSimple(path, pixels, width, height, 2, depth);
}
int writeTrueColorTgaRle(
    const char* path, const uint8_t* pixels, uint16_t width, uint16_t height, uint8_t depth)
{
    return writeSimple(path, pixels, width, height, 10, depth);
}

namespace {
int swapThenWrite(
    const char* path, uint8_t* pixels, uint16_t width, uint16_t height, uint8_t depth, uint8_t type)
{
    TgaImage view;
    view.imageType = type;
    view.width = width;
    view.height = height;
    view.pixelDepth = depth;
    view.pixels = pixels;
    swapTgaRedBlue(view);
    return writeSimple(path, pixels, width, height, type, depth);
}
} // namespace

int writeTgaFile(const char* path, uint8_t* pixels, uint16_t width, uint16_t height, uint8_t depth)
{
    return swapThenWrite(path, pixels, width, height, depth, 2);
}
int writeTgaFileRle(const char* path, uint8_t* pixels, uint16_t width, uint16_t height, uint8_t depth)
{
    return swapThenWrite(path, pixels, width, height, depth, 10);
}

int mirrorTgaHorizontally(TgaImage& image)
{
    if (!anyDepth(image.pixelDepth)) return TgaBadPixelDepth;
    const uint32_t b = image.pixelDepth / 8;
    uint8_t tmp[4];
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.pixels + uint64_t(y) * image.width * b;
        for (uint32_t l = 0, r = image.width ? image.width - 1u : 0; l < r; ++l, --r) {
            std::memcpy(tmp, row + l * b, b);
            std::memcpy(row + l * b, row + r * b, b);
            std::memcpy(row + r * b, tmp, b);
        }
    }
    image.descriptor ^= 0x10;
    return TgaOk;
}

int mirrorTgaVertically(TgaImage& image)
{
    if (!anyDepth(image.pixelDepth)) return TgaBadPixelDepth;
    const uint64_t line = uint64_t(image.width) * (image.pixelDepth / 8);
    for (uint32_t t = 0, b = image.height ? image.height - 1u : 0; t < b; ++t, --b) {
        uint8_t* a = image.pixels + t * line;
        uint8_t* c = image.pixels + b * line;
        for (uint64_t i = 0; i < line; ++i) {
            const uint8_t v = a[i];
            a[i] = c[i];
            c[i] = v;
        }
    }
    image.descriptor ^= 0x20;
    return TgaOk;
}

int expandTgaColorMap(TgaImage& image)
{
    if (!image.isColorMapped()) return TgaNotColorMapped;
    if (image.pixelDepth != 8) return TgaBadPixelDepth;
    if (!trueDepth(image.colorMapDepth)) return TgaBadColorMapDepth;
    const uint64_t entry = image.colorMapDepth / 8;
    const uint64_t count = pixelCount(image);
    if (!resizePixels(image, count * entry)) return TgaOutOfMemory;
    const uint32_t limit = uint32_t(image.colorMapFirst) + image.colorMapLength;
    for (uint64_t i = count; i-- > 0;) {
        const uint8_t index = image.pixels[i];
        if (index >= limit) return TgaIndexOutOfRange;
        std::memmove(image.pixels + i * entry, image.colorMap + index * entry, entry);
    }
    image.imageType = 2;
    image.pixelDepth = image.colorMapDepth;
    std::free(image.colorMap);
    image.colorMap = nullptr;
    image.colorMapType = 0;
    image.colorMapFirst = image.colorMapLength = 0;
    image.colorMapDepth = 0;
    return TgaOk;
}

uint8_t* tgaPixelAddress(const TgaImage& image, uint16_t x, uint16_t y)
{
    if (x >= image.width || y >= image.height) return nullptr;
    const uint64_t row = image.topToBottom() ? y : image.height - 1u - y;
    const uint64_t col = image.rightToLeft() ? image.width - 1u - x : x;
    return image.pixels + (uint64_t(image.width) * row + col) * (image.pixelDepth / 8);
}

int unpackTgaPixel(
    const uint8_t* p, uint8_t depth, uint8_t* blue, uint8_t* green, uint8_t* red, uint8_t* alpha)
{
    uint8_t b, g, r, a;
    switch (depth) {
    case 8:
        b = g = r = p[0], a = 0;
        break;
    case 16: {
        const uint16_t v = uint16_t(p[0] | (p[1] << 8));
        b = uint8_t((v & 0x1f) << 3);
        g = uint8_t(((v >> 5) & 0x1f) << 3);
        r = uint8_t(((v >> 10) & 0x1f) << 3);
        a = (v & 0x8000) ? 0xff : 0;
        break;
    }
    case 24:
        b = p[0], g = p[1], r = p[2], a = 0;
        break;
    case 32:
        b = p[0], g = p[1], r = p[2], a = p[3];
        break;
    default:
        return TgaBadPixelDepth;
    }
    if (blue) *blue = b;
    if (green) *green = g;
    if (red) *red = r;
    if (alpha) *alpha = a;
    return TgaOk;
}

int packTgaPixel(uint8_t* p, uint8_t depth, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha)
{
    switch (depth) {
    case 16: {
        const uint16_t v
            = uint16_t((blue >> 3) | ((green >> 3) << 5) | ((red >> 3) << 10) | (alpha >= 128 ? 0x8000 : 0));
        p[0] = uint8_t(v & 0xff);
        p[1] = uint8_t(v >> 8);
        return TgaOk;
    }
    case 24:
        p[0] = blue, p[1] = green, p[2] = red;
        return TgaOk;
    case 32:
        p[0] = blue, p[1] = green, p[2] = red, p[3] = alpha;
        return TgaOk;
    default:
        return TgaBadPixelDepth;
    }
}

int greyTgaWeighted(TgaImage& image, int wr, int wg, int wb, int divisor)
{
    if (image.isGrey()) return TgaMono;
    if (image.isColorMapped())
        if (int code = expandTgaColorMap(image)) return code;
    if (!trueDepth(image.pixelDepth)) return TgaBadPixelDepth;
    if (divisor == 0) divisor = 1;
    const uint64_t count = pixelCount(image);
    const uint32_t b = image.pixelDepth / 8;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t blue, green, red;
        unpackTgaPixel(image.pixels + i * b, image.pixelDepth, &blue, &green, &red, nullptr);
        image.pixels[i] = uint8_t((int64_t(wr) * red + int64_t(wg) * green + int64_t(wb) * blue) / divisor);
    }
    if (!resizePixels(image, count)) return TgaOutOfMemory;
    image.imageType = 3;
    image.pixelDepth = 8;
    return TgaOk;
}

int greyTgaRec601(TgaImage& image) { return greyTgaWeighted(image, 2989, 5866, 1145, 10000); }
int greyTgaRec709(TgaImage& image) { return greyTgaWeighted(image, 2126, 7152, 722, 10000); }
int greyTgaD50(TgaImage& image) { return greyTgaWeighted(image, 2220, 7067, 713, 10000); }
int greyTgaAverage(TgaImage& image) { return greyTgaWeighted(image, 1, 1, 1, 3); }

int convertTgaDepth(TgaImage& image, uint8_t depth)
{
    if (!trueDepth(depth) || !anyDepth(image.pixelDepth)) return TgaBadPixelDepth;
    if (image.isColorMapped())
        if (int code = expandTgaColorMap(image)) return code;
    if (depth == image.pixelDepth) return TgaOk;
    const uint64_t count = pixelCount(image);
    const uint32_t from = image.pixelDepth / 8, to = depth / 8;
    auto convertOne = [&](uint64_t i) {
        uint8_t b, g, r, a;
        uint8_t tmp[4];
        std::memcpy(tmp, image.pixels + i * from, from);
        unpackTgaPixel(tmp, image.pixelDepth, &b, &g, &r, &a);
        packTgaPixel(image.pixels + i * to, depth, b, g, r, a);
    };
    if (to > from) {
        if (!resizePixels(image, count * to)) return TgaOutOfMemory;
        for (uint64_t i = count; i-- > 0;) convertOne(i);
    } else {
        for (uint64_t i = 0; i < count; ++i) convertOne(i);
        if (!resizePixels(image, count * to)) return TgaOutOfMemory;
    }
    image.pixelDepth = depth;
    return TgaOk;
}

int swapTgaRedBlue(TgaImage& image)
{
    if (!trueDepth(image.pixelDepth)) return TgaBadPixelDepth;
    const uint64_t count = pixelCount(image);
    const uint32_t b = image.pixelDepth / 8;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t* p = image.pixels + i * b;
        if (b == 2) {
            uint16_t v = uint16_t(p[0] | (p[1] << 8));
            v = uint16_t((v & 0x83e0) | ((v & 0x1f) << 10) | ((v >> 10) & 0x1f));
            p[0] = uint8_t(v & 0xff);
            p[1] = uint8_t(v >> 8);
        } else {
            const uint8_t t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
    }
    return TgaOk;
}

int freeTgaImage(TgaImage& image)
{
    std::free(image.imageId);
    std::free(image.colorMap);
    std::free(image.pixels);
    image.imageId = image.colorMap = image.pixels = nullptr;
    return TgaOk;
}

} // namespace hv::didod
