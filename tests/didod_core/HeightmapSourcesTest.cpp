// Height maps from synthesis (against a direct DFT of the same noise computed here) and from
// image files (min-max and raw modes, refused files), and the grid node's mesh.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <complex>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/surfaces/GridSurface.h"
#include "didod/core/surfaces/Heightmap.h"
#include "didod/core/surfaces/Mesh.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_nodes/CoreOnlyScene.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace hv::didod;
using cd = std::complex<double>;

// The 2-D DFT by its definition: sign -1 divides by the element count.
std::vector<cd> dft(const std::vector<cd>& in, int w, int h, int sign)
{
    std::vector<cd> out(in.size());
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            cd sum = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    sum += in[y * w + x]
                        * std::polar(
                            1.0, sign * 2.0 * hv::math::kPi * (double(u * x) / w + double(v * y) / h));
            out[v * w + u] = sign < 0 ? sum / double(w * h) : sum;
        }
    return out;
}

TEST(HeightmapSources, SpectralTerrainIsTheFilteredNoiseOfItsSeed)
{
    const int w = 16, h = 8;
    const uint32_t seed = 77;
    const float minH = -0.5f, maxH = 2.0f, feature = 0.6f, aspect = 1.5f;
    Heightmap map;
    ASSERT_TRUE(map.generateSpectral(w, h, seed, minH, maxH, feature, aspect));
    EXPECT_TRUE(map.generated);
    std::vector<cd> a(w * h);
    hv::PcgRng rng(seed, 1);
    for (auto& z : a) z = double(float(rng.uniformUInt()) * 2.3283064e-10f);
    const std::vector<cd> A = dft(a, w, h, -1);
    std::vector<cd> B(w * h);
    const double va = 9.0 * feature * feature, vc = va * aspect;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Quadrants swapped: frequency (x, y) moves to (x + w/2, y + h/2).
            const int sx = (x + w / 2) % w, sy = (y + h / 2) % h;
            const double dx = sx - w / 2, dy = sy - h / 2;
            B[sy * w + sx] = A[y * w + x] * std::exp(-0.5 * (dx * dx / va + dy * dy / vc));
        }
    const std::vector<cd> b = dft(B, w, h, +1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_NEAR(map.at(x, y), minH + (maxH - minH) * std::abs(b[y * w + x]), 2e-5) << x << " " << y;
    // Equal heights for equal limits; sizes that are not powers of two are refused.
    ASSERT_TRUE(map.generateSpectral(8, 8, seed, 0.25f, 0.25f, 2.0f, 1.0f));
    EXPECT_EQ(map.at(3, 5), 0.25f);
    EXPECT_FALSE(map.generateSpectral(12, 8, seed, 0, 1, 2, 1));
    EXPECT_EQ(map.width(), 0u);
}

std::string writeImage(const char* name, int w, int h, int channels, const std::vector<float>& pixels)
{
    const std::string path = std::string("/tmp/didod-hm-") + std::to_string(::getpid()) + "-" + name;
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec spec(w, h, channels, OIIO::TypeDesc::FLOAT);
    out->open(path, spec);
    out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
    out->close();
    return path;
}

TEST(HeightmapSources, ImagesInMinMaxAndRawModeAndRefusedImages)
{
    // 4 x 2 grey: black and white, and a value above 1.
    const std::string grey = writeImage("grey.exr", 4, 2, 1, {0, 1, 0, 1, 2, 0, 1, 0});
    Heightmap map;
    ASSERT_TRUE(map.load(hv::String(grey.c_str()), true, -1.0f, 1.0f));
    EXPECT_EQ(map.size, (float2 {4, 2}));
    EXPECT_EQ(map.at(0, 0), -1.0f);
    EXPECT_EQ(map.at(1, 0), 1.0f);
    EXPECT_EQ(map.at(0, 1), 1.0f); // 2 clamped to 1 first
    ASSERT_TRUE(map.load(hv::String(grey.c_str()), false, -1.0f, 1.0f));
    EXPECT_EQ(map.at(0, 1), 2.0f);
    // RGBA: the mean of red, green and blue.
    const std::string rgba
        = writeImage("rgba.exr", 2, 2, 4, {0.3f, 0.6f, 0.9f, 0.0f, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    ASSERT_TRUE(map.load(hv::String(rgba.c_str()), false, 0, 1));
    EXPECT_NEAR(map.at(0, 0), 0.6f, 1e-6f);
    // Five channels, a 1 x 3 image and no image at all: refused with an empty map and the file's name.
    const std::string five = writeImage("five.exr", 2, 2, 5, std::vector<float>(20, 0.5f));
    const std::string thin = writeImage("thin.exr", 1, 3, 1, {0, 0, 0});
    LogCapture log;
    for (const std::string& p : {five, thin, std::string("/tmp/didod-no-such-height-map.exr")}) {
        EXPECT_FALSE(map.load(hv::String(p.c_str()), true, 0, 1)) << p;
        EXPECT_EQ(map.width(), 0u);
        EXPECT_TRUE(log.contains(p)) << p;
    }
    for (const std::string& p : {grey, rgba, five, thin}) ::unlink(p.c_str());
}

TEST(HeightmapSources, AGridNodeMakesItsGridAndAMeshWithoutAFileGetsTerrain)
{
    hv::didod_sdk::Scene scene = coreonly::coreScene();
    const std::string img = writeImage("grid.exr", 3, 2, 1, {0, 0.5f, 1, 1, 0.5f, 0});
    hv::didod_sdk::Node node
        = scene.createNode(hv::String("gridSurface"), hv::String("terrain"), hv::String(""));
    ASSERT_FALSE(node.isNullHandle());
    const std::string dir = img.substr(0, img.rfind('/'));
    const std::string file = img.substr(dir.size() + 1, img.size() - dir.size() - 5);
    ASSERT_TRUE(node.setPath(hv::String(dir.c_str()), hv::String(file.c_str()), hv::String(".exr")));
    node[hv::String("maxHeight")].set(2.0);
    GridSurface grid;
    EXPECT_TRUE(grid.updateFromNode(node));
    EXPECT_TRUE(grid.needsBuild);
    EXPECT_EQ(grid.gridWidth, 3u);
    EXPECT_EQ(grid.gridHeight, 2u);
    ASSERT_EQ(grid.points.size, 6u);
    EXPECT_EQ(grid.points[0], (float3 {-0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(grid.points[5], (float3 {0.5f, -0.5f, 0.0f}));
    EXPECT_EQ(grid.points[2].z, 2.0f);
    EXPECT_EQ(grid.localBounds[5], 2.0f);
    // The own node, not dirty: nothing happens.
    node.setDirty(false);
    grid.needsBuild = false;
    EXPECT_TRUE(grid.updateFromNode(node));
    EXPECT_FALSE(grid.needsBuild);

    Mesh mesh;
    ASSERT_TRUE(meshFromGridNode(mesh, node));
    EXPECT_EQ(mesh.points.size, 6u);
    EXPECT_EQ(mesh.elementCount(), 4u); // 2 x (3 - 1) x (2 - 1) triangles
    EXPECT_EQ(mesh.uvChannelCount(), 1u);
    ::unlink(img.c_str());
    // Without a file: 1024 x 1024 generated terrain.
    hv::didod_sdk::Node bare
        = scene.createNode(hv::String("gridSurface"), hv::String("bare"), hv::String(""));
    Mesh generated;
    ASSERT_TRUE(meshFromGridNode(generated, bare));
    EXPECT_EQ(generated.points.size, 1024u * 1024u);
    EXPECT_TRUE(generated.valid);
}

} // namespace
