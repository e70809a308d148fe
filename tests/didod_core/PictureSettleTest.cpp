// Reading pictures for textures and image domes: texels no renderer use can take are settled at
// load with one warning, grey with alpha reads as RGBA, and a cut picture fails with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "didod/core/lights/Ibl.h"
#include "didod/core/texture/ImageCache.h"
#include "didod/core/texture/ImageLoad.h"
#include "didod/core/texture/TextureImage.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/PictureFixtures.h"
#include "tests/hv_core/FsTestSupport.h"

using namespace hv::didod;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Writes a picture through the image library; px holds w x h x channels floats.
void writePicture(
    const std::string& path, int w, int h, int channels, OIIO::TypeDesc format, const std::vector<float>& px)
{
    ASSERT_TRUE(hvtest::writePictureFile(path, w, h, channels, format, px)) << path;
}

std::string joined(const LogCapture& log)
{
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    return text;
}

const float* floats(const TextureImage* image) { return reinterpret_cast<const float*>(image->pixels.data); }

class PictureReading : public hv::testing::ScratchDir {
protected:
    ImageCache cache;
    LogCapture log;
};

// Each value as a texture keeps or settles it; a light's picture also loses its negatives.
TEST(PictureSettle, SettlesValuesNoRendererUseCanTake)
{
    struct Row {
        float value, texture, light;
    };
    const Row rows[] = {{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}, {kNaN, 0, 0}, {-kInf, 0, 0},
        {kInf, kMaxTexelValue, kMaxTexelValue}, {3.4e38f, kMaxTexelValue, kMaxTexelValue},
        {kMaxTexelValue, kMaxTexelValue, kMaxTexelValue}, {-2.0f, -2.0f, 0.0f}, {1e28f, 1e28f, 1e28f},
        {1e30f, kMaxTexelValue, kMaxTexelValue}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        for (const bool light : {false, true}) {
            TextureImage image;
            ASSERT_TRUE(image.allocate({1, 1}, TextureImage::RgbaF));
            float* p = reinterpret_cast<float*>(image.pixels.data);
            // The value in green; alpha keeps a negative even for a light.
            p[0] = 0.25f, p[1] = r.value, p[2] = 0.75f, p[3] = -1.0f;
            const float expected = light ? r.light : r.texture;
            const bool changed = !(expected == r.value);
            EXPECT_EQ(settleTexels(image, light), changed ? 1u : 0u);
            EXPECT_EQ(p[1], expected);
            EXPECT_EQ(p[0], 0.25f);
            EXPECT_EQ(p[2], 0.75f);
            EXPECT_EQ(p[3], -1.0f);
        }
    }
    // A texel counts once however many of its channels change; every float type is settled.
    for (const uint32_t type : {uint32_t(TextureImage::Grey), uint32_t(TextureImage::RgbF)}) {
        TextureImage image;
        ASSERT_TRUE(image.allocate({3, 1}, type));
        float* p = reinterpret_cast<float*>(image.pixels.data);
        const uint32_t n = type == TextureImage::Grey ? 3 : 9;
        for (uint32_t i = 0; i < n; ++i) p[i] = i < n / 3 ? kNaN : 0.5f;
        EXPECT_EQ(settleTexels(image, false), 1u);
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(p[i], i < n / 3 ? 0.0f : 0.5f) << i;
    }
}

// A picture with non-finite, too large and negative texels: its texture and its light each read it
// settled, with one warning naming the file and the count; a cached read warns no more.
TEST_F(PictureReading, NonFiniteTexelsAreSettledAtLoadWithOneWarning)
{
    const std::string file = path("faults.exr");
    const std::vector<float> values {0.5f, kNaN, -kInf, kInf, 3.4e38f, -2.0f};
    std::vector<float> px;
    for (const float v : values) px.insert(px.end(), {v, v, v});
    writePicture(file, 6, 1, 3, OIIO::TypeDesc::FLOAT, px);
    struct Use {
        bool light;
        std::vector<float> expected;
        std::string warning;
    };
    const Use uses[] = {
        {false, {0.5f, 0, 0, kMaxTexelValue, kMaxTexelValue, -2.0f},
            "Replaced 4 texels of '" + file + "' that were not finite or too large."},
        {true, {0.5f, 0, 0, kMaxTexelValue, kMaxTexelValue, 0},
            "Replaced 5 texels of '" + file + "' that were not finite, too large or negative."},
    };
    std::vector<TextureImage*> held;
    for (const Use& u : uses) {
        SCOPED_TRACE(u.light ? "light" : "texture");
        for (int round = 0; round < 2; ++round) {
            TextureImage* image = nullptr;
            OIIO::ImageSpec spec;
            int status = -1;
            ASSERT_TRUE(loadImageViaOiio(&cache, image, spec, status, file.c_str(), false, u.light));
            EXPECT_EQ(status, round == 0 ? ImageLoaded : ImageCached);
            ASSERT_EQ(image->type, uint32_t(TextureImage::RgbF));
            for (size_t i = 0; i < values.size(); ++i)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(floats(image)[3 * i + c], u.expected[i]) << i;
            held.push_back(image);
        }
        EXPECT_EQ(log.count(u.warning), 1) << u.warning;
    }
    EXPECT_EQ(log.count("Replaced "), 2);
    for (TextureImage*& image : held) TextureImage::release(image);
}

// Grey with alpha, 8 and 16 bits, PNG and TIFF, reads as the RGBA picture of its grey and alpha,
// described as four channels with alpha last.
TEST_F(PictureReading, GreyWithAlphaReadsAsTheRgbaOfItsGrey)
{
    const int w = 4, h = 2;
    std::vector<float> ga, rgba;
    for (int i = 0; i < w * h; ++i) {
        const float grey = float(i) / 7.0f, alpha = 1.0f - float(i % 3) / 2.0f;
        ga.insert(ga.end(), {grey, alpha});
        rgba.insert(rgba.end(), {grey, grey, grey, alpha});
    }
    struct Kind {
        const char* ext;
        OIIO::TypeDesc format;
    };
    for (const Kind& k : {Kind {"png", OIIO::TypeDesc::UINT8}, Kind {"png", OIIO::TypeDesc::UINT16},
             Kind {"tif", OIIO::TypeDesc::UINT8}}) {
        const std::string bits = std::to_string(k.format.size() * 8);
        SCOPED_TRACE(std::string(k.ext) + " " + bits);
        const std::string two = path("ga" + bits + "." + k.ext), four = path("rgba" + bits + "." + k.ext);
        writePicture(two, w, h, 2, k.format, ga);
        writePicture(four, w, h, 4, k.format, rgba);
        TextureImage *a = nullptr, *b = nullptr;
        OIIO::ImageSpec specA, specB;
        int status = -1;
        ASSERT_TRUE(loadImageViaOiio(&cache, a, specA, status, two.c_str(), false)) << joined(log);
        EXPECT_EQ(status, ImageLoaded);
        ASSERT_TRUE(loadImageViaOiio(&cache, b, specB, status, four.c_str(), false));
        ASSERT_EQ(a->type, uint32_t(TextureImage::RgbaF));
        ASSERT_EQ(a->width, uint32_t(w));
        ASSERT_EQ(a->height, uint32_t(h));
        for (int i = 0; i < 4 * w * h; ++i) EXPECT_EQ(floats(a)[i], floats(b)[i]) << i;
        EXPECT_EQ(specA.nchannels, 4);
        EXPECT_EQ(specA.alpha_channel, 3);
        EXPECT_EQ(specA.channelnames, specB.channelnames);
        TextureImage::release(a);
        TextureImage::release(b);
    }
    EXPECT_EQ(log.count("Unsupported"), 0);
}

// A TIFF cut inside its strips opens, and its reader reports the missing strips only as an error:
// the read fails with that reason and keeps no picture.
TEST_F(PictureReading, ACutTiffFailsWithTheReadersReason)
{
    const std::string whole = path("whole.tif"), cut = path("cut.tif");
    writePicture(whole, 8, 8, 3, OIIO::TypeDesc::FLOAT, std::vector<float>(8 * 8 * 3, 0.5f));
    const std::string bytes = readFile(whole);
    writeFile(cut, bytes.substr(0, bytes.size() / 2));
    for (const bool light : {false, true}) {
        TextureImage* image = nullptr;
        OIIO::ImageSpec spec;
        int status = -1;
        EXPECT_FALSE(loadImageViaOiio(&cache, image, spec, status, cut.c_str(), false, light));
        EXPECT_EQ(status, ImageReadFailed);
        EXPECT_EQ(image, nullptr);
    }
    EXPECT_EQ(log.count("OIIO error: "), 1) << joined(log);
    EXPECT_EQ(log.count("[" + cut + "]"), 1) << joined(log);
    EXPECT_EQ(cache.entryCount(), 0u);
}

// A dome picture of the largest floats everywhere keeps a finite importance table, whose
// densities are those of the same picture of 1s.
TEST_F(PictureReading, ADomeOfHugeTexelsKeepsAFiniteImportanceTable)
{
    const std::string huge = path("huge.exr"), ones = path("ones.exr");
    writePicture(huge, 8, 4, 3, OIIO::TypeDesc::FLOAT, std::vector<float>(8 * 4 * 3, 3.4e38f));
    writePicture(ones, 8, 4, 3, OIIO::TypeDesc::FLOAT, std::vector<float>(8 * 4 * 3, 1.0f));
    IblLoader loader;
    TextureImage *picture = loader.load(huge.c_str()), *reference = loader.load(ones.c_str());
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(reference, nullptr);
    const std::shared_ptr<const EnvironmentMap> map = loader.mapOf(picture),
                                                uniform = loader.mapOf(reference);
    ASSERT_TRUE(map && !map->empty());
    ASSERT_TRUE(uniform && !uniform->empty());
    EXPECT_TRUE(std::isfinite(map->table.total) && map->table.total > 0) << map->table.total;
    for (const double2 st : {double2 {0.3, 0.2}, double2 {0.5, 0.5}, double2 {0.9, 0.8}}) {
        const double density = map->density(st), expected = uniform->density(st);
        EXPECT_TRUE(std::isfinite(density));
        EXPECT_NEAR(density, expected, 1e-3 * expected) << st.x << " " << st.y;
    }
    EXPECT_EQ(
        log.count("Replaced 32 texels of '" + huge + "' that were not finite, too large or negative."), 1)
        << joined(log);
}

} // namespace
