// The TGA codec: packets byte for byte, reading back, damaged streams and the pixel operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "didod/core/imageio/Tga.h"

using namespace hv::didod;

namespace {

// Runs a writer into memory and answers the bytes after the 18-byte header, without the footer.
std::vector<uint8_t> pixelBytesOf(const TgaImage& image, int& code)
{
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    code = writeTgaStream(f, image);
    std::fclose(f);
    std::vector<uint8_t> all(buf, buf + len);
    std::free(buf);
    if (code != 0 || all.size() < 18 + 26) return all;
    return std::vector<uint8_t>(all.begin() + 18 + image.idLength, all.end() - 26);
}

std::vector<uint8_t> streamOf(const TgaImage& image)
{
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    EXPECT_EQ(writeTgaStream(f, image), 0);
    std::fclose(f);
    std::vector<uint8_t> all(buf, buf + len);
    std::free(buf);
    return all;
}

int readBytes(TgaImage& image, std::vector<uint8_t> bytes)
{
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    const int code = readTgaStream(image, f);
    std::fclose(f);
    return code;
}

TgaImage rleImage(uint16_t w, uint16_t h, uint8_t depth, uint8_t* pixels)
{
    TgaImage image;
    image.imageType = depth == 8 ? 11 : 10;
    image.width = w;
    image.height = h;
    image.pixelDepth = depth;
    image.descriptor = 0x20;
    image.pixels = pixels;
    return image;
}

TEST(Tga, RunLengthPacketsFollowTheByteRules)
{
    struct Case {
        const char* what;
        uint8_t depth;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> run300;
    for (int i = 0; i < 300; ++i) run300.insert(run300.end(), {1, 2, 3, 4});
    const std::vector<Case> cases {
        {"one pixel", 24, {9, 8, 7}, {0x00, 9, 8, 7}},
        {"8-bit 5 5 7: one raw packet of three", 8, {5, 5, 7}, {0x02, 5, 5, 7}},
        {"24-bit 5 5 7: run of two, raw of one", 24, {5, 5, 5, 5, 5, 5, 7, 7, 7},
            {0x81, 5, 5, 5, 0x00, 7, 7, 7}},
        {"8-bit three equal start a run", 8, {4, 4, 4, 1}, {0x82, 4, 0x00, 1}},
        {"8-bit two equal at the end", 8, {1, 2, 2}, {0x02, 1, 2, 2}},
        {"300 equal 32-bit pixels: 128, 128, 44", 32, run300,
            {0xff, 1, 2, 3, 4, 0xff, 1, 2, 3, 4, 0xab, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> px = c.pixels;
        const uint16_t w = uint16_t(px.size() / (c.depth / 8));
        int code = -1;
        EXPECT_EQ(pixelBytesOf(rleImage(w, 1, c.depth, px.data()), code), c.expected);
        EXPECT_EQ(code, 0);
        // And back.
        TgaImage read;
        ASSERT_EQ(readBytes(read, streamOf(rleImage(w, 1, c.depth, px.data()))), 0);
        EXPECT_EQ(std::vector<uint8_t>(read.pixels, read.pixels + px.size()), c.pixels);
        freeTgaImage(read);
    }
}

TEST(Tga, WriterChecksFieldsInOrderAndReaderRejectsTheSame)
{
    uint8_t px[3] = {1, 2, 3};
    TgaImage bad = rleImage(1, 1, 24, px);
    bad.imageType = 2;
    bad.colorMapType = 1;
    int code = -1;
    const std::vector<uint8_t> written = pixelBytesOf(bad, code);
    EXPECT_EQ(code, 8);
    EXPECT_EQ(written.size(), 3u); // idLength, colorMapType, imageType
    struct Case {
        int offset;
        uint8_t value;
        int code;
    };
    TgaImage good = rleImage(2, 1, 24, nullptr);
    uint8_t two[6] = {1, 2, 3, 4, 5, 6};
    good.pixels = two;
    const std::vector<uint8_t> stream = streamOf(good);
    for (const Case& c :
        std::vector<Case> {{1, 2, 4}, {2, 0, 6}, {2, 4, 5}, {2, 1, 7}, {12, 0, 11}, {16, 12, 12}}) {
        SCOPED_TRACE(c.offset);
        std::vector<uint8_t> b = stream;
        b[c.offset] = c.value;
        if (c.offset == 12) b[13] = 0;
        TgaImage read;
        EXPECT_EQ(readBytes(read, b), c.code);
        EXPECT_EQ(read.pixels, nullptr);
    }
    EXPECT_STREQ(tgaErrorString(18), "unknown error code");
    EXPECT_STREQ(tgaErrorString(-1), "unknown error code");
    EXPECT_STREQ(tgaErrorString(2), "premature end of file");
}

TEST(Tga, DamagedStreamsEndAsPrematureOrCorruptWithoutLargeAllocations)
{
    std::vector<uint8_t> px(4 * 4 * 4, 9);
    TgaImage rle = rleImage(4, 4, 32, px.data());
    const std::vector<uint8_t> full = streamOf(rle);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int code;
    };
    // Header only, a huge raw image: the stream cannot hold its pixels.
    std::vector<uint8_t> huge(full.begin(), full.begin() + 18);
    huge[2] = 2;
    huge[12] = huge[13] = huge[14] = huge[15] = 0xff;
    std::vector<uint8_t> overrun(full.begin(), full.begin() + 18);
    overrun.insert(overrun.end(), {0xff, 1, 2, 3, 4});
    overrun.resize(overrun.size() + 64, 0);
    const std::vector<Case> cases {
        {"RLE header only", std::vector<uint8_t>(full.begin(), full.begin() + 18), 2},
        {"RLE cut inside its packets", std::vector<uint8_t>(full.begin(), full.begin() + 20), 2},
        {"header promising 16 GiB", huge, 2},
        {"packets passing the last pixel", overrun, 15},
        {"cut inside the header", std::vector<uint8_t>(full.begin(), full.begin() + 7), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TgaImage read;
        EXPECT_EQ(readBytes(read, c.bytes), c.code);
        EXPECT_EQ(read.pixels, nullptr);
        EXPECT_EQ(read.colorMap, nullptr);
    }
}

TEST(Tga, ColourMapEntriesBelowTheFirstAreZeroAndIndicesAreChecked)
{
    TgaImage mapped;
    mapped.imageType = 1;
    mapped.colorMapType = 1;
    mapped.colorMapFirst = 2;
    mapped.colorMapLength = 2;
    mapped.colorMapDepth = 24;
    mapped.width = 4;
    mapped.height = 1;
    mapped.pixelDepth = 8;
    uint8_t map[12] = {0, 0, 0, 0, 0, 0, 10, 20, 30, 40, 50, 60};
    uint8_t idx[4] = {2, 3, 0, 3};
    mapped.colorMap = map;
    mapped.pixels = idx;
    TgaImage read;
    ASSERT_EQ(readBytes(read, streamOf(mapped)), 0);
    ASSERT_EQ(expandTgaColorMap(read), 0);
    EXPECT_EQ(read.pixelDepth, 24);
    EXPECT_EQ(read.imageType, 2);
    EXPECT_EQ(std::vector<uint8_t>(read.pixels, read.pixels + 12),
        (std::vector<uint8_t> {10, 20, 30, 40, 50, 60, 0, 0, 0, 40, 50, 60}));
    freeTgaImage(read);
    idx[2] = 4;
    ASSERT_EQ(readBytes(read, streamOf(mapped)), 0);
    EXPECT_EQ(expandTgaColorMap(read), 16);
    freeTgaImage(read);
}

TEST(Tga, PixelOperationsWorkInPlace)
{
    // 16-bit packing keeps five bits per colour and one alpha bit.
    uint8_t p16[2];
    ASSERT_EQ(packTgaPixel(p16, 16, 0xff, 0x80, 0x08, 200), 0);
    uint8_t b, g, r, a;
    ASSERT_EQ(unpackTgaPixel(p16, 16, &b, &g, &r, &a), 0);
    EXPECT_EQ(b, 0xf8);
    EXPECT_EQ(g, 0x80);
    EXPECT_EQ(r, 0x08);
    EXPECT_EQ(a, 0xff);
    EXPECT_EQ(unpackTgaPixel(p16, 12, &b, nullptr, nullptr, nullptr), 12);

    uint8_t* px = static_cast<uint8_t*>(std::malloc(6));
    const uint8_t init[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(px, init, 6);
    TgaImage image = rleImage(2, 1, 24, px);
    image.imageType = 2;
    EXPECT_EQ(mirrorTgaHorizontally(image), 0);
    EXPECT_EQ(px[0], 4);
    EXPECT_EQ(image.descriptor & 0x10, 0x10);
    EXPECT_EQ(*tgaPixelAddress(image, 0, 0), 1); // right-to-left addressing undoes the mirror
    EXPECT_EQ(tgaPixelAddress(image, 2, 0), nullptr);
    ASSERT_EQ(convertTgaDepth(image, 32), 0);
    EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + 8),
        (std::vector<uint8_t> {4, 5, 6, 0, 1, 2, 3, 0}));
    ASSERT_EQ(swapTgaRedBlue(image), 0);
    EXPECT_EQ(image.pixels[0], 6);
    ASSERT_EQ(greyTgaAverage(image), 0);
    EXPECT_EQ(image.pixelDepth, 8);
    EXPECT_EQ(image.pixels[0], (6 + 5 + 4) / 3);
    EXPECT_EQ(greyTgaRec601(image), 17);
    freeTgaImage(image);

    // writeTgaFile swaps the caller's red-first pixels to blue-first.
    const std::string path = ::testing::TempDir() + "/swap.tga";
    uint8_t rgb[3] = {10, 20, 30};
    ASSERT_EQ(writeTgaFile(path.c_str(), rgb, 1, 1, 24), 0);
    EXPECT_EQ(rgb[0], 30);
    TgaImage back;
    ASSERT_EQ(readTgaImage(back, path.c_str()), 0);
    EXPECT_EQ(back.pixels[0], 30);
    freeTgaImage(back);
    std::remove(path.c_str());
    EXPECT_EQ(readTgaImage(back, "/no/such/file.tga"), 1);
}

} // namespace
