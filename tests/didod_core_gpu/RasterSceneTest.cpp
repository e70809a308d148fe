// The raster preview's scene on the host: which instances are drawn, their draw ranges, colours,
// world vertices and materials, and the camera block against a pinhole projection in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/didod_core_gpu/RasterFixture.h"
#include "didod/core/solvers/raster/RasterHost.h"
#include "didod/core/solvers/raster/RasterScene.h"
#include "didod/core/surfaces/SphereSurface.h"

using namespace hv::didod;
using namespace hv::didod::jupiter;
using hv::test::RasterWorld;

namespace {

// A fan of n triangles over n + 2 points in the plane z = 1.
std::vector<float3> fanPoints(uint32_t n)
{
    std::vector<float3> points;
    for (uint32_t i = 0; i < n + 2; ++i) points.push_back({float(i), float(i * i % 3), 1.0f});
    return points;
}
std::vector<uint3> fanTriangles(uint32_t n)
{
    std::vector<uint3> triangles;
    for (uint32_t i = 0; i < n; ++i) triangles.push_back({0, i + 1, i + 2});
    return triangles;
}

} // namespace

TEST(RasterScene, TakesPolygonMeshesWithParentsAndGivesEachADrawAndAColour)
{
    RasterWorld world;
    RasterScene raster;
    world.addMesh(fanPoints(2), fanTriangles(2), RasterWorld::kIdentity);
    // Not drawn, and no colour consumed: one triangle, no parent, not a mesh, an index past the points.
    world.addMesh(fanPoints(1), fanTriangles(1), RasterWorld::kIdentity);
    world.addMesh(fanPoints(2), fanTriangles(2), RasterWorld::kIdentity, false);
    SphereSurface* sphere = world.scene.createSphereSurface();
    world.scene.createInstance(world.path, 99, sphere, RasterWorld::kIdentity, nullptr, {}, false, true);
    world.addMesh(fanPoints(2), {{0, 1, 2}, {0, 2, 4}}, RasterWorld::kIdentity);
    world.addMesh(fanPoints(3), fanTriangles(3), RasterWorld::kIdentity);

    RasterPipelines entries {};
    ASSERT_TRUE(raster.build(world.scene, entries));
    ASSERT_EQ(raster.draws.size, 2u);
    ASSERT_EQ(raster.materials.size, 2u);
    EXPECT_EQ(raster.vertices.size, 9u);
    EXPECT_EQ(raster.indices.size, 15u);
    const RasterDraw expected[2] = {{0, 0, 0, 6}, {1, 4, 6, 9}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(raster.draws[i].material, expected[i].material) << i;
        EXPECT_EQ(raster.draws[i].vertexOffset, expected[i].vertexOffset) << i;
        EXPECT_EQ(raster.draws[i].firstIndex, expected[i].firstIndex) << i;
        EXPECT_EQ(raster.draws[i].indexCount, expected[i].indexCount) << i;
        EXPECT_EQ(raster.materials[i].pipeline, &entries[0]) << i;
        EXPECT_EQ(raster.materials[i].albedo[0], 0.6f);
    }
    // Indices stay mesh-relative.
    const uint32_t second[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(raster.indices[6 + k], second[k]) << k;

    // The published first colour, and the generator written out in the test for both.
    const auto colours = hv::test::expectedMeshColours(2);
    EXPECT_NEAR(colours[0][0], 0.1501, 5e-5);
    EXPECT_NEAR(colours[0][1], 0.0169, 5e-5);
    EXPECT_NEAR(colours[0][2], 0.1574, 5e-5);
    for (uint64_t v = 0; v < raster.vertices.size; ++v) {
        const int mesh = v < 4 ? 0 : 1;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(raster.vertices[v].colour[c], colours[mesh][c], 1e-7) << v;
    }
}

TEST(RasterScene, VerticesArePlacedByTheInstanceAndNormalsByItsInverseTranspose)
{
    struct Case {
        double transform[4][4];
        float3 position; // of the point (1, 1, 1)
        float3 normal;   // of the normal (1, 0, 0)
    };
    const Case cases[] = {
        {{{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}}, {2, 3, 4}, {1, 0, 0}},
        {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, {2, 1, 1}, {0.5f, 0, 0}},
        // A quarter turn about z: x goes to y.
        {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, {-1, 1, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        RasterWorld world;
        Mesh* mesh = world.addMesh(
            {{1, 1, 1}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}, {1, 2, 3}}, c.transform);
        mesh->normals.allocate(4);
        for (uint32_t i = 0; i < 4; ++i) mesh->normals[i] = {1, 0, 0};
        RasterScene raster;
        RasterPipelines entries {};
        ASSERT_TRUE(raster.build(world.scene, entries));
        ASSERT_EQ(raster.vertices.size, 4u);
        const RasterVertex& v = raster.vertices[0];
        EXPECT_NEAR(v.position[0], c.position.x, 1e-6);
        EXPECT_NEAR(v.position[1], c.position.y, 1e-6);
        EXPECT_NEAR(v.position[2], c.position.z, 1e-6);
        EXPECT_NEAR(v.normal[0], c.normal.x, 1e-6);
        EXPECT_NEAR(v.normal[1], c.normal.y, 1e-6);
        EXPECT_NEAR(v.normal[2], c.normal.z, 1e-6);
    }
}

TEST(RasterScene, FacesAreSplitIntoTrianglesAndMeshesWithoutNormalsFaceZ)
{
    RasterWorld world;
    Mesh* mesh = world.scene.createMesh();
    mesh->points.allocate(5);
    for (uint32_t i = 0; i < 5; ++i) mesh->points[i] = {float(i), 0, 0};
    mesh->polygons.allocate(2);
    mesh->polygons[0] = {0, 1, 2, 3}; // a quad
    mesh->polygons[1] = {1, 2, 4, 4}; // a triangle
    world.scene.createInstance(world.path, 7, mesh, RasterWorld::kIdentity, nullptr, {}, false, true);
    EXPECT_EQ(meshTriangleCount(*mesh), 3u);
    RasterScene raster;
    RasterPipelines entries {};
    ASSERT_TRUE(raster.build(world.scene, entries));
    const uint32_t expected[9] = {0, 1, 2, 0, 2, 3, 1, 2, 4};
    ASSERT_EQ(raster.indices.size, 9u);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(raster.indices[k], expected[k]) << k;
    EXPECT_EQ(raster.vertices[3].normal[2], 1.0f);

    // A face corner past the points: not drawn.
    mesh->polygons[1] = {1, 2, 5, 5};
    ASSERT_TRUE(raster.build(world.scene, entries));
    EXPECT_EQ(raster.draws.size, 0u);
    EXPECT_EQ(raster.indices.size, 0u);
}

TEST(RasterScene, MaterialsChooseTheirPipelineAndMeshesAppendAfterTheReservedRoom)
{
    struct Case {
        uint32_t kind;
        bool wireframe;
        int entry;
    };
    RasterScene raster;
    RasterPipelines entries {};
    for (Case c :
        {Case {0, false, 0}, Case {0, true, 1}, Case {1, false, 2}, Case {1, true, 2}, Case {2, true, 1}}) {
        RasterMaterial m;
        m.primitiveKind = c.kind;
        m.wireframe = c.wireframe;
        const uint32_t index = raster.addMaterial(m, entries);
        ASSERT_EQ(index, raster.materials.size - 1);
        EXPECT_EQ(raster.materials[index].pipeline, &entries[c.entry]) << c.kind << c.wireframe;
    }
    // The first 60 bytes are pushed as they are: the padding is zero.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&raster.materials[0]);
    for (int k = 57; k < 60; ++k) EXPECT_EQ(bytes[k], 0) << k;

    ASSERT_TRUE(raster.reserve(2, 4));
    EXPECT_EQ(raster.indices.capacity, 6u);
    EXPECT_EQ(raster.vertices.capacity, 4u);
    EXPECT_EQ(raster.indices.size, 0u);
    const RasterVertex vertices[4] = {};
    const uint32_t first[6] = {0, 1, 2, 2, 3, 0}, second[4] = {0, 1, 1, 2};
    ASSERT_TRUE(raster.appendMesh(vertices, 4, first, 6, 0));
    ASSERT_TRUE(raster.appendMesh(vertices, 3, second, 4, 1)); // beyond the reserved room
    ASSERT_EQ(raster.draws.size, 2u);
    EXPECT_EQ(raster.draws[1].vertexOffset, 4);
    EXPECT_EQ(raster.draws[1].firstIndex, 6u);
    EXPECT_EQ(raster.draws[1].indexCount, 4u);
    EXPECT_EQ(raster.indices.size, 10u);
    EXPECT_EQ(raster.indices[9], 2u);
    EXPECT_EQ(raster.vertices.size, 7u);
}

TEST(RasterScene, CameraBlockProjectsVerticesOntoThePinholePixels)
{
    RasterWorld world(1920, 1080);
    Camera& camera = world.scene.thinLensCamera;
    camera.eye = {1.0f, 2.0f, 3.0f};
    // Turned a quarter about the vertical: looking along +x, image right along -z.
    camera.frame[0] = {1, 0, 0};
    camera.frame[1] = {0, 0, -1};
    camera.frame[2] = {0, -1, 0};
    RasterCameraBlock block;
    ASSERT_TRUE(makeCameraBlock(camera, block));
    EXPECT_NEAR(block.projection[0], block.projection[5] / 1.7778f, 1e-4);
    EXPECT_EQ(block.lightPosition[1], 20.0f);

    const double W = 1920, H = 1080, filmHeight = 0.024, distance = 0.024;
    for (const double3 X : {double3 {5, 2.5, 2}, double3 {2, 1, 3.5}, double3 {40, -3, 9}}) {
        // The pinhole reference: view coordinates, then the film point scaled to pixels.
        const double3 q = X - double3 {1, 2, 3};
        const double x = -q.z, y = q.y, z = q.x;
        const double px = W / 2 + (distance * x / z) * (H / filmHeight);
        const double py = H / 2 + (distance * y / z) * (H / filmHeight);
        // The block's matrices (column by column) on the point.
        const double point[4] = {X.x, X.y, X.z, 1.0};
        double view[4] = {}, clip[4] = {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) view[r] += block.view[4 * c + r] * point[c];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) clip[r] += block.projection[4 * c + r] * view[c];
        EXPECT_NEAR(clip[3], z, 1e-5);
        EXPECT_NEAR((clip[0] / clip[3] + 1) * W / 2, px, 1e-2);
        EXPECT_NEAR((clip[1] / clip[3] + 1) * H / 2, py, 1e-2);
        const double depth = clip[2] / clip[3];
        EXPECT_GT(depth, 0.0);
        EXPECT_LT(depth, 1.0);
    }

    // Without a resolution or a sensor distance the block stays as it was.
    for (int broken = 0; broken < 2; ++broken) {
        RasterWorld other;
        Camera& c = other.scene.thinLensCamera;
        if (broken == 0) c.sensor.resolution = {0, 1080};
        if (broken == 1) c.imageDistance = 0.0f;
        RasterCameraBlock kept = block;
        EXPECT_FALSE(makeCameraBlock(c, kept));
        EXPECT_EQ(std::memcmp(&kept, &block, sizeof block), 0);
    }
}

TEST(RasterFrameRate, PrintsOncePerSecondWithThatSecondsFrames)
{
    struct Case {
        int frames; // evenly spaced over one second, the last at its end
        float start;
        const char* line;
    };
    for (Case c : {Case {60, 0.0f, "\n0.0167 sec/frame, FPS = 60"},
             Case {1, 5.0f, "\n1.0000 sec/frame, FPS = 1"}, Case {4, 2.0f, "\n0.2500 sec/frame, FPS = 4"}}) {
        FrameRateMeter meter(c.start);
        std::string line;
        for (int i = 1; i < c.frames; ++i)
            EXPECT_FALSE(meter.frame(c.start + float(i) / float(c.frames), line)) << i;
        ASSERT_TRUE(meter.frame(c.start + 1.0f, line));
        EXPECT_EQ(line, c.line);
        // The next second starts one second after the first; its frames count from zero.
        EXPECT_FALSE(meter.frame(c.start + 1.5f, line));
        ASSERT_TRUE(meter.frame(c.start + 2.0f, line));
        EXPECT_EQ(line, "\n0.5000 sec/frame, FPS = 2");
    }
}
