// Texture images: buffers, holders, the shared cache and reading image files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/texture/ImageCache.h"
#include "didod/core/texture/ImageLoad.h"
#include "didod/core/texture/TextureImage.h"
#include "didod_sdk/color/BuiltinColorProcessors.h"
#include "tests/hv_core/FsTestSupport.h"

using namespace hv::didod;

namespace {

// Writes a small picture through the image library; values are v(x, y, c).
template <class F>
void writePicture(const std::string& path, int w, int h, int channels, OIIO::TypeDesc format, F v,
    const char* colorSpace = nullptr)
{
    std::vector<float> px(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) px[(size_t(y) * w + x) * channels + c] = v(x, y, c);
    OIIO::ImageSpec spec(w, h, channels, format);
    if (colorSpace) spec.attribute("oiio:ColorSpace", colorSpace);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec)) << path;
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
    out->close();
}

float ramp(int x, int y, int c) { return 0.1f * float(x) + 0.01f * float(y) + 0.001f * float(c); }

class TextureFiles : public hv::testing::ScratchDir {
protected:
    ImageCache cache;
};

TEST(TextureImage, AllocateKeepsTheBufferForTheSameByteCountAndReplacesItOtherwise)
{
    TextureImage image;
    ASSERT_TRUE(image.allocate({4, 3}, TextureImage::RgbF));
    EXPECT_EQ(image.pixels.size, 4u * 3 * 12);
    image.pixels.data[5] = 77;
    uint8_t* buffer = image.pixels.data;
    ASSERT_TRUE(image.allocate({4, 3}, TextureImage::RgbF));
    EXPECT_EQ(image.pixels.data, buffer);
    EXPECT_EQ(image.pixels.data[5], 77);
    ASSERT_TRUE(image.allocate({2, 2}, TextureImage::RgbaF));
    EXPECT_EQ(image.pixels.size, 64u);
    EXPECT_EQ(image.type, uint32_t(TextureImage::RgbaF));
    ASSERT_TRUE(image.allocate({0, 5}, TextureImage::Grey));
    EXPECT_EQ(image.pixels.size, 0u);
    EXPECT_FALSE(image.allocate({2, 2}, 9));
    EXPECT_EQ(image.type, uint32_t(TextureImage::Grey));
    EXPECT_FALSE(image.hasPixels());
    // A store that cannot be had leaves the image empty with its size set; byte counts are 64-bit.
    EXPECT_FALSE(image.allocate({0xffffffffu, 0xffffffffu}, TextureImage::RgbaF));
    EXPECT_FALSE(image.hasPixels());
    EXPECT_EQ(image.width, 0xffffffffu);
    // 2^30 x 2^30 pixels of 16 bytes wrap to 0 bytes in 64 bits: refused, not an empty success.
    EXPECT_FALSE(image.allocate({1u << 30, 1u << 30}, TextureImage::RgbaF));
    EXPECT_FALSE(image.hasPixels());
    // One row above the 1 TiB limit is refused without an allocation.
    ASSERT_TRUE(image.allocate({1, 1}, TextureImage::RgbaF));
    EXPECT_FALSE(image.allocate({1u << 18, (1u << 18) + 1}, TextureImage::RgbaF));
    EXPECT_FALSE(image.hasPixels());
}

TEST(TextureImage, HoldersShareOneImageAndTheLastReleaseUnlinksIt)
{
    ImageCache cache;
    auto* a = new TextureImage();
    auto* b = new TextureImage();
    auto* c = new TextureImage();
    TextureImage *ha = nullptr, *hb = nullptr, *hc = nullptr, *second = nullptr;
    // Three entries in one slot list.
    ImageCache::SlotList& list = cache.slots[7];
    ASSERT_TRUE(list.reserve(16));
    for (TextureImage* img : {a, b, c}) {
        auto* e = new ImageCache::Entry();
        e->image = img;
        list.push_back(e);
    }
    TextureImage::adopt(ha, &cache, a, 7);
    TextureImage::adopt(hb, &cache, b, 7);
    TextureImage::adopt(hc, &cache, c, 7);
    TextureImage::assign(second, a);
    TextureImage::assign(second, a);
    EXPECT_EQ(a->refCount.load(), 2);
    TextureImage::release(ha);
    EXPECT_EQ(ha, nullptr);
    EXPECT_EQ(list.size, 3u);
    TextureImage::release(second);
    ASSERT_EQ(list.size, 2u);
    EXPECT_EQ(list[0]->image, c); // the last entry moved into the gap
    EXPECT_EQ(list[1]->image, b);
    TextureImage::release(hb);
    TextureImage::release(hc);
    EXPECT_EQ(cache.entryCount(), 0u);
    TextureImage::release(hc); // an empty holder
}

TEST_F(TextureFiles, SecondRequestIsACacheHitUntilTheFileChanges)
{
    const std::string file = path("tex.exr");
    writePicture(file, 3, 2, 3, OIIO::TypeDesc::FLOAT, ramp);
    TextureImage *h1 = nullptr, *h2 = nullptr;
    OIIO::ImageSpec spec;
    int status = -1;
    ASSERT_TRUE(loadImageViaOiio(&cache, h1, spec, status, file.c_str(), false));
    EXPECT_EQ(status, ImageLoaded);
    EXPECT_EQ(spec.width, 3);
    EXPECT_EQ(h1->type, uint32_t(TextureImage::RgbF));
    EXPECT_FLOAT_EQ(h1->pixel(2, 1).x, ramp(2, 1, 0));
    EXPECT_FLOAT_EQ(h1->pixel(2, 1).z, ramp(2, 1, 2));
    ASSERT_TRUE(loadImageViaOiio(&cache, h2, spec, status, file.c_str(), false));
    EXPECT_EQ(status, ImageCached);
    EXPECT_EQ(h2, h1);
    EXPECT_EQ(h1->refCount.load(), 2);
    // Into a holder that already holds the image: the count stays.
    ASSERT_TRUE(loadImageViaOiio(&cache, h2, spec, status, file.c_str(), false));
    EXPECT_EQ(h1->refCount.load(), 2);

    // A new modification time reads the file again; the older image stays valid for its holders.
    struct utimbuf times {
        1000, 1000
    };
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    TextureImage* h3 = nullptr;
    ASSERT_TRUE(loadImageViaOiio(&cache, h3, spec, status, file.c_str(), false));
    EXPECT_EQ(status, ImageLoaded);
    EXPECT_NE(h3, h1);
    EXPECT_FLOAT_EQ(h1->pixel(1, 1).x, ramp(1, 1, 0));
    TextureImage::release(h1);
    TextureImage::release(h2);
    EXPECT_EQ(cache.entryCount(), 1u);

    // Rewritten within the second of its modification time (to the second the same): read again,
    // with the new pixels.
    writePicture(
        file, 3, 2, 3, OIIO::TypeDesc::FLOAT, [](int x, int y, int c) { return 1.0f + ramp(x, y, c); });
    const struct timespec sameSecond[2] = {{1000, 0}, {1000, 1}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), sameSecond, 0), 0);
    TextureImage* h4 = nullptr;
    ASSERT_TRUE(loadImageViaOiio(&cache, h4, spec, status, file.c_str(), false));
    EXPECT_EQ(status, ImageLoaded);
    EXPECT_FLOAT_EQ(h4->pixel(1, 1).x, 1.0f + ramp(1, 1, 0));
    TextureImage::release(h3);
    TextureImage::release(h4);
    EXPECT_EQ(cache.entryCount(), 0u);
}

TEST_F(TextureFiles, TheConversionFlagIsPartOfTheKey)
{
    const std::string file = path("albedo.png");
    writePicture(file, 2, 2, 3, OIIO::TypeDesc::UINT8, [](int, int, int) { return 0.5f; });
    TextureImage *raw = nullptr, *lit = nullptr;
    OIIO::ImageSpec spec;
    int status = -1;
    ASSERT_TRUE(loadImageViaOiio(&cache, lit, spec, status, file.c_str(), true));
    ASSERT_TRUE(loadImageViaOiio(&cache, raw, spec, status, file.c_str(), false));
    EXPECT_EQ(status, ImageLoaded);
    ASSERT_NE(raw, lit);
    const float byte = std::round(0.5f * 255.0f) / 255.0f;
    EXPECT_FLOAT_EQ(raw->pixel(0, 0).x, byte);
    // A .png is sRGB by its extension: converted with the built-in processor's packed curve.
    EXPECT_NEAR(lit->pixel(0, 0).x, hv::didod_sdk::srgbToLinear(byte), 1e-5);
    TextureImage* again = nullptr;
    ASSERT_TRUE(loadImageViaOiio(&cache, again, spec, status, file.c_str(), true));
    EXPECT_EQ(status, ImageCached);
    EXPECT_EQ(again, lit);
    TextureImage::release(again);
    TextureImage::release(raw);
    TextureImage::release(lit);
    EXPECT_EQ(cache.entryCount(), 0u);
}

TEST_F(TextureFiles, ALinearColourSpaceAttributeInAnyCaseIsNotConverted)
{
    const std::string file = path("lin.png");
    writePicture(
        file, 1, 1, 3, OIIO::TypeDesc::UINT8, [](int, int, int) { return 0.5f; }, "LiNeAr");
    TextureImage* h = nullptr;
    OIIO::ImageSpec spec;
    int status = -1;
    ASSERT_TRUE(loadImageViaOiio(&cache, h, spec, status, file.c_str(), true));
    EXPECT_FLOAT_EQ(h->pixel(0, 0).x, std::round(0.5f * 255.0f) / 255.0f);
    TextureImage::release(h);
}

TEST_F(TextureFiles, UnreadableFilesFailWithTheirStatusAndAreReportedOnce)
{
    LogCapture log;
    const std::string five = path("five.tif");
    writePicture(five, 2, 2, 5, OIIO::TypeDesc::UINT8, ramp);
    // Damaged files made here: empty, truncated, random bytes under picture names.
    const std::string png = path("ok.png"), exr = path("ok.exr");
    auto hash = [](int x, int y, int c) { return float((x * 7919 + y * 104729 + c * 31) % 251) / 251.0f; };
    writePicture(png, 32, 32, 3, OIIO::TypeDesc::UINT8, hash);
    writePicture(exr, 32, 32, 3, OIIO::TypeDesc::HALF, hash);
    auto truncated = [&](const std::string& from, const std::string& to) {
        std::string bytes = readFile(from);
        writeFile(to, bytes.substr(0, bytes.size() / 2));
    };
    truncated(png, path("cut.png"));
    truncated(exr, path("cut.exr"));
    writeFile(path("empty.png"), "");
    std::mt19937 rng(5);
    std::string noise(4096, '\0');
    for (char& ch : noise) ch = char(rng());
    for (const char* name : {"noise.png", "noise.exr", "noise.tif"}) writeFile(path(name), noise);

    struct Case {
        std::string file;
        int status;
    };
    const std::vector<Case> cases {{path("missing.png"), ImageNotAFile}, {root, ImageNotAFile},
        {five, ImageUnsupported}, {path("cut.png"), ImageReadFailed}, {path("cut.exr"), ImageReadFailed},
        {path("empty.png"), ImageReadFailed}, {path("noise.png"), ImageReadFailed},
        {path("noise.exr"), ImageReadFailed}, {path("noise.tif"), ImageReadFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (int round = 0; round < 2; ++round) {
            TextureImage* h = nullptr;
            OIIO::ImageSpec spec;
            spec.width = 9;
            int status = -1;
            EXPECT_FALSE(loadImageViaOiio(&cache, h, spec, status, c.file.c_str(), true));
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(spec.width, 0);
        }
        TextureImage plain;
        EXPECT_FALSE(plain.load(c.file.c_str(), TextureImage::Rgb8));
    }
    EXPECT_EQ(cache.entryCount(), 0u);
    // Not-a-file is silent; every other failure is logged once per path.
    std::vector<std::string> lines = log.lines();
    auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(),
            [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("OIIO error: Unsupported 5-channel image. [" + five + "]"), 1);
    EXPECT_EQ(count("missing.png"), 0);
    for (const char* name : {"cut.png", "cut.exr", "empty.png", "noise.png", "noise.exr", "noise.tif"})
        EXPECT_EQ(count(std::string("[") + path(name) + "]"), 1) << name;
}

TEST_F(TextureFiles, PlainLoadReadsGreyFloatsOrClampedBytes)
{
    const std::string rgba = path("rgba.exr"), grey = path("grey.exr");
    writePicture(rgba, 3, 1, 4, OIIO::TypeDesc::FLOAT,
        [](int x, int, int c) { return c == 3 ? 0.25f : float(x) * 0.75f - 0.5f; });
    writePicture(grey, 2, 2, 1, OIIO::TypeDesc::FLOAT, ramp);
    TextureImage image;
    ASSERT_TRUE(image.load(rgba.c_str(), TextureImage::Rgb8));
    EXPECT_EQ(image.type, uint32_t(TextureImage::Rgb8));
    ASSERT_EQ(image.pixels.size, 9u);
    EXPECT_EQ(image.pixels.data[0], 0);   // -0.5 clamps to 0
    EXPECT_EQ(image.pixels.data[3], 63);  // 0.25 * 255.999
    EXPECT_EQ(image.pixels.data[6], 255); // 1.0
    EXPECT_FALSE(image.load(rgba.c_str(), TextureImage::RgbaF));
    ASSERT_TRUE(image.load(rgba.c_str(), TextureImage::RgbF));
    EXPECT_FLOAT_EQ(image.pixel(2, 0).x, 1.0f);
    ASSERT_TRUE(image.load(grey.c_str(), TextureImage::Rgb8));
    EXPECT_EQ(image.type, uint32_t(TextureImage::Grey));
    EXPECT_FLOAT_EQ(image.pixel(1, 1).x, ramp(1, 1, 0));
}

// Sixteen threads load and release a few files at random: every image is destroyed once (the
// sanitizers watch) and the cache is empty afterwards.
TEST_F(TextureFiles, ThreadsLoadAndReleaseAtRandom)
{
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(path("t" + std::to_string(i) + ".exr"));
        writePicture(files.back(), 8, 8, 1 + 3 * (i % 2), OIIO::TypeDesc::FLOAT, ramp);
    }
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            TextureImage* held[3] = {nullptr, nullptr, nullptr};
            for (int i = 0; i < 300; ++i) {
                TextureImage*& h = held[rng() % 3];
                if (rng() % 3 == 0) {
                    TextureImage::release(h);
                    continue;
                }
                OIIO::ImageSpec spec;
                int status = -1;
                if (!loadImageViaOiio(&cache, h, spec, status, files[rng() % 4].c_str(), rng() % 2 == 0))
                    ++failures;
                else if (h->width != 8)
                    ++failures;
            }
            for (TextureImage*& h : held) TextureImage::release(h);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(cache.entryCount(), 0u);
}

} // namespace
