// PNG files deflated in bands: read back by the image library, they hold the pixels and the chunks of
// the file the library writes by itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "didod/core/imageio/ImageWriters.h"
#include "didod/core/imageio/PngBands.h"
#include "tests/hv_core/FsTestSupport.h"

using namespace hv::didod;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The chunks in order, each with its data; a run of IDAT chunks is one entry without its data.
std::vector<std::string> chunkList(const Bytes& png)
{
    std::vector<std::string> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length
            = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
        const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
        if (type != "IDAT")
            chunks.push_back(
                type + ":" + std::string(png.begin() + long(at) + 8, png.begin() + long(at + 8 + length)));
        else if (chunks.empty() || chunks.back() != "IDAT")
            chunks.push_back(type);
        at += 12 + length;
    }
    return chunks;
}

// The stored values as the file holds them (alpha not applied).
Bytes storedPixels(const std::string& path, OIIO::TypeDesc format)
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) return {};
    const OIIO::ImageSpec& spec = in->spec();
    Bytes values(spec.image_bytes());
    if (spec.format != format || !in->read_image(0, 0, 0, spec.nchannels, format, values.data())) return {};
    return values;
}

// Floats of every kind of row: smooth ramps, steps and noise, alpha from 0 to 1.
std::vector<float> pixels(int width, int height, int channels)
{
    std::vector<float> v(size_t(width) * height * channels);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const float ramp = float(x + 2 * y + 7 * c) / float(width + 2 * height + 21);
                const float value = (x / 17 + y / 13) % 3 == 0 ? float(noise >> 8) / 16777216.0f : ramp;
                v[(size_t(y) * width + x) * channels + c] = c == 3 ? float((x + y) % 11) / 10.0f : value;
            }
    return v;
}

OIIO::ImageSpec described(int width, int height, int channels, OIIO::TypeDesc format)
{
    OIIO::ImageSpec spec(width, height, channels, format);
    spec.attribute("Software", "Didod");
    spec.attribute("DocumentName", "bands.png");
    spec.attribute("DateTime", "2026-01-02T03:04:05+0000");
    spec.attribute("ImageDescription", "Display-referred picture.");
    spec.attribute("didod:toneMapping", "reinhard");
    spec.attribute("oiio:ColorSpace", "sRGB");
    return spec;
}

// The library's own PNG of the pixels, as pictures were written before.
bool libraryPng(const std::string& path, const OIIO::ImageSpec& spec, const float* values)
{
    auto out = OIIO::ImageOutput::create(path);
    return out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, values) && out->close();
}

struct Case {
    int width, height, channels;
    OIIO::TypeDesc format;
};

using PngBands = hv::testing::ScratchDir;

TEST_F(PngBands, APictureReadsBackAsTheLibrarysOwnPngWithItsChunks)
{
    // Sizes that split unevenly into bands of about 1 MB, one pixel, a tall column.
    const Case cases[] = {{1, 1, 3, OIIO::TypeDesc::UINT8}, {1, 1, 4, OIIO::TypeDesc::UINT16},
        {523, 701, 3, OIIO::TypeDesc::UINT16}, {1200, 457, 4, OIIO::TypeDesc::UINT8},
        {611, 397, 4, OIIO::TypeDesc::UINT16}, {1, 20011, 3, OIIO::TypeDesc::UINT8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x "
            + std::to_string(c.channels) + (c.format == OIIO::TypeDesc::UINT8 ? " 8-bit" : " 16-bit"));
        const OIIO::ImageSpec spec = described(c.width, c.height, c.channels, c.format);
        const std::vector<float> values = pixels(c.width, c.height, c.channels);
        const std::string reference = path("library.png"), one = path("one.png"), five = path("five.png");
        ASSERT_TRUE(libraryPng(reference, spec, values.data()));
        hv::String why;
        ASSERT_TRUE(writeImageWhole(
            one.c_str(), spec, OIIO::TypeDesc::FLOAT, values.data(), OIIO::AutoStride, why, 1))
            << why.buf();
        ASSERT_TRUE(writeImageWhole(
            five.c_str(), spec, OIIO::TypeDesc::FLOAT, values.data(), OIIO::AutoStride, why, 5))
            << why.buf();

        const Bytes expected = storedPixels(reference, c.format);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(storedPixels(one, c.format) == expected);
        const Bytes before = fileBytes(reference), after = fileBytes(one);
        EXPECT_EQ(chunkList(after), chunkList(before));
        EXPECT_LE(after.size(), before.size() + before.size() / 25 + 64);
        // The bands follow the size alone: any thread count gives the same file.
        EXPECT_TRUE(fileBytes(five) == after);
    }
}

} // namespace

// At the quick level the file holds the same pixels and chunks, in a stream that any zlib reads.
TEST_F(PngBands, AQuickPictureHoldsTheSamePixelsAndChunks)
{
    const Case cases[] = {{1, 1, 3, OIIO::TypeDesc::UINT8}, {1200, 457, 4, OIIO::TypeDesc::UINT8},
        {611, 397, 4, OIIO::TypeDesc::UINT16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const OIIO::ImageSpec spec = described(c.width, c.height, c.channels, c.format);
        const std::vector<float> values = pixels(c.width, c.height, c.channels);
        const std::string reference = path("library.png"), stored = path("stored.png"),
                          quick = path("quick.png");
        ASSERT_TRUE(libraryPng(reference, spec, values.data()));
        OIIO::ImageSpec storedSpec = spec;
        storePngRows(storedSpec);
        ASSERT_TRUE(libraryPng(stored, storedSpec, values.data()));
        Bytes png = fileBytes(stored);
        std::unique_ptr<unsigned char[]> out;
        uint64_t size = 0;
        hv::String why;
        ASSERT_TRUE(deflatePngInBands(png, 3, out, size, why, true)) << why.buf();
        std::ofstream(quick, std::ios::binary).write(reinterpret_cast<const char*>(out.get()), long(size));
        EXPECT_TRUE(storedPixels(quick, c.format) == storedPixels(reference, c.format));
        EXPECT_EQ(chunkList(fileBytes(quick)), chunkList(fileBytes(reference)));
    }
}
