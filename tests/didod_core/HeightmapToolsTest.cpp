// Height-map tools: fills, ramps, look-ups, the bicubic patch, normals and the raw file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "didod/core/surfaces/Heightmap.h"
#include "tests/hv_core/FsTestSupport.h"

using namespace hv::didod;

namespace {

Heightmap rampMap(uint32_t w, uint32_t h)
{
    Heightmap map;
    map.fill(w, h, 0.0f);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) map.heights(x, y) = float(x) + 10.0f * float(y);
    return map;
}

TEST(HeightmapTools, FillsRangesAndWrappedLookUps)
{
    Heightmap map;
    EXPECT_EQ(map.range().x, FLT_MAX);
    EXPECT_EQ(map.range().y, -FLT_MAX);
    Vector2d<Rgb8, true> picture;
    map.toFalseColorAuto(picture);
    EXPECT_TRUE(picture.empty());

    map = rampMap(4, 3);
    EXPECT_EQ(map.range().x, 0.0f);
    EXPECT_EQ(map.range().y, 23.0f);
    EXPECT_EQ(map.atWrapped(-1, 0), 3.0f);
    EXPECT_EQ(map.atWrapped(4, 1), 10.0f);
    EXPECT_EQ(map.atWrapped(0, -1), 20.0f);

    map.generateNoiseRows(5, 4, -1.0f, 1.0f, 2.0f, 1.0f, 2.0f, 0.5f);
    EXPECT_TRUE(map.generated);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 1; x < 5; ++x) EXPECT_EQ(map.heights(x, y), map.heights(0, y));
}

TEST(HeightmapTools, FalseColourRampsAndGreyPictures)
{
    struct Case {
        float v;
        float3 rgb;
    };
    for (const Case& c :
        {Case {0.0f, {0, 0, 1}}, Case {0.25f, {0, 1, 1}}, Case {0.5f, {0, 1, 0}}, Case {0.75f, {1, 1, 0}},
            Case {1.0f, {1, 0, 0}}, Case {2.0f, {1, 0, 0}}, Case {0.125f, {0, 0.5f, 1}}}) {
        SCOPED_TRACE(c.v);
        const float3 got = falseColor(c.v, 0.0f, 1.0f);
        EXPECT_NEAR(got.x, c.rgb.x, 1e-6);
        EXPECT_NEAR(got.y, c.rgb.y, 1e-6);
        EXPECT_NEAR(got.z, c.rgb.z, 1e-6);
    }
    Heightmap map = rampMap(2, 1); // 0 and 1
    Vector2d<Rgb8, true> picture;
    map.toFalseColor(picture, 0.0f, 1.0f);
    EXPECT_EQ(picture.data[0], (Rgb8 {0, 0, 255}));
    EXPECT_EQ(picture.data[1], (Rgb8 {255, 0, 0}));
    map.toGray(picture, 0.5f);
    EXPECT_EQ(picture.data[0].r, 0);
    EXPECT_EQ(picture.data[1].g, int(((1.055 * std::pow(0.5, 1 / 2.4)) - 0.055) * 255.99985));
}

TEST(HeightmapTools, BicubicPatchHoldsItsCornersAndReproducesPlanes)
{
    float in[16];
    for (int i = 0; i < 16; ++i) in[i] = float(i * i % 7) - 2.0f;
    float a[16];
    bicubicCoefficients(in, a);
    auto p = [&](float x, float y) {
        float s = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) s += a[i + 4 * j] * std::pow(x, float(i)) * std::pow(y, float(j));
        return s;
    };
    EXPECT_NEAR(p(0, 0), in[0], 1e-4);
    EXPECT_NEAR(p(1, 0), in[1], 1e-4);
    EXPECT_NEAR(p(0, 1), in[2], 1e-4);
    EXPECT_NEAR(p(1, 1), in[3], 1e-4);
    EXPECT_NEAR(a[1], in[4], 1e-4);  // d/dx at (0, 0)
    EXPECT_NEAR(a[4], in[8], 1e-4);  // d/dy at (0, 0)
    EXPECT_NEAR(a[5], in[12], 1e-4); // d2/dxdy at (0, 0)

    // A plane in the interior (away from the wrap) is reproduced exactly.
    Heightmap map = rampMap(8, 8);
    EXPECT_NEAR(map.sampleBicubicWrapped(3.25f / 8, 4.5f / 8), 3.25f + 45.0f, 1e-3);
    EXPECT_NEAR(
        map.sampleBicubicWrapped(-4.75f / 8, 4.0f / 8), map.sampleBicubicWrapped(3.25f / 8, 4.0f / 8), 1e-3);
}

TEST(HeightmapTools, NormalOfAFlatMapPointsUp)
{
    Heightmap map;
    map.fill(4, 4, 2.0f);
    const float3 n = map.normalAt(0, 3);
    EXPECT_NEAR(n.x, 0.0f, 1e-6);
    EXPECT_NEAR(n.y, 0.0f, 1e-6);
    EXPECT_NEAR(n.z, 1.0f, 1e-5);
    Heightmap slope = rampMap(4, 4);
    const float3 s = slope.normalAt(1, 1);
    EXPECT_NEAR(std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z), 1.0f, 1e-5);
    EXPECT_GT(s.x, 0.0f);
}

using HeightmapRaw = hv::testing::ScratchDir;

TEST_F(HeightmapRaw, SaveAndLoadRestoreTheMapAndDamagedFilesLeaveItUnchanged)
{
    Heightmap map = rampMap(3, 2);
    map.size = {12.5f, 7.0f};
    map.generated = true;
    const std::string file = path("map.raw");
    ASSERT_TRUE(map.saveRaw(file.c_str()));
    Heightmap back;
    ASSERT_TRUE(back.loadRaw(file.c_str(), 0.0f, 1.0f));
    EXPECT_EQ(back.heights.width, 3u);
    EXPECT_EQ(back.heights.height, 2u);
    EXPECT_EQ(back.heights(2, 1), 12.0f);
    EXPECT_EQ(back.size.x, 12.5f);
    EXPECT_TRUE(back.generated);
    ASSERT_TRUE(back.loadRaw(file.c_str(), 1.0f, 3.0f));
    EXPECT_EQ(back.heights(2, 1), 25.0f);
    // A save replaces the file whole and keeps its permission bits (not the temporary's 0600).
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(map.saveRaw(file.c_str()));
    struct stat st { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    const std::string bytes = readFile(file);
    std::string huge = bytes;
    huge[0] = huge[1] = huge[2] = huge[3] = char(0xff); // width 2^32 - 1, no room for the heights
    struct Case {
        const char* what;
        std::string content;
    };
    for (const Case& c : {Case {"empty", ""}, Case {"header cut", bytes.substr(0, 10)},
             Case {"heights cut", bytes.substr(0, bytes.size() - 1)}, Case {"sizes beyond the file", huge}}) {
        SCOPED_TRACE(c.what);
        writeFile(path("bad.raw"), c.content);
        Heightmap keep = rampMap(2, 2);
        EXPECT_FALSE(keep.loadRaw(path("bad.raw").c_str(), 0.0f, 1.0f));
        EXPECT_EQ(keep.heights.width, 2u);
        EXPECT_EQ(keep.heights(1, 1), 11.0f);
        EXPECT_EQ(keep.size.x, 100.0f);
    }
    Heightmap none;
    EXPECT_FALSE(none.loadRaw(path("missing.raw").c_str(), 0.0f, 1.0f));
    // A save into a folder that does not exist fails and leaves nothing behind.
    EXPECT_FALSE(map.saveRaw(path("no/such/dir/map.raw").c_str()));
}

} // namespace
