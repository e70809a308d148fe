// Meshes built from nodes of the core node library: settings and change flags, the subdivision
// level rules, validation, borrowed and recomputed arrays, refinement kept between updates and
// render-as shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

using namespace hv::didod;
using hv::String;
namespace sdk = hv::didod_sdk;

using updatekit::setBuffer;

struct Scene {
    sdk::Scene scene = coreonly::coreScene();
    sdk::Node mesh;
    sdk::Path path;

    // A mesh under the world: the unit cube's six quads over 8 points (or the given faces).
    explicit Scene(std::vector<uint32_t> faces
        = {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7},
        const char* name = "box")
    {
        mesh = scene.createNode(String("mesh"), String(name), String(""));
        setBuffer(mesh[String("polygons")], hv::DataType::Vec4u, faces);
        const std::vector<float> pts
            = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
        setBuffer(mesh[String("steps")][0ul].createInput(String("points"), sdk::AttrType::Buffer),
            hv::DataType::Pos3f, pts);
        sdk::Input child = scene.world(true)[String("children")].appendElement();
        child = mesh;
        path = scene.firstPathTo(mesh, false);
    }
};

TEST(MeshUpdate, AMeshWithoutRefinementBorrowsTheNodesArraysAndComputesMissingNormals)
{
    Scene s;
    Mesh m;
    LogCapture log;
    ASSERT_TRUE(meshFromNode(m, s.path, false));
    EXPECT_TRUE(m.valid);
    EXPECT_TRUE(m.needsBuild);
    EXPECT_EQ(m.elementCount(), 6u);
    EXPECT_TRUE(m.polygons.borrowed || m.polygons.size == 6);
    // No node normals: smooth normals at the default angle split every cube corner.
    EXPECT_EQ(m.points.size, 24u);
    EXPECT_EQ(m.normals.size, 24u);
    EXPECT_EQ(m.boundsMax(), (float3 {1, 1, 1}));
    EXPECT_TRUE(m.settings.geometryChanged);
    EXPECT_TRUE(m.settings.buffersChanged);
    // The next update with nothing changed sets no flag.
    ASSERT_TRUE(meshFromNode(m, s.path, false));
    EXPECT_FALSE(m.settings.geometryChanged);
    EXPECT_FALSE(m.settings.displacementChanged);
    // flipU sets nothing; flipNormals sets the geometry flag and those after it.
    s.mesh[String("flipU")].set(true);
    meshFromNode(m, s.path, false);
    EXPECT_FALSE(m.settings.geometryChanged);
    s.mesh[String("flipNormals")].set(true);
    meshFromNode(m, s.path, false);
    EXPECT_TRUE(m.settings.geometryChanged);
    EXPECT_TRUE(m.settings.subdivisionChanged);
    EXPECT_TRUE(m.settings.displacementChanged);
}

TEST(MeshUpdate, NormalsAndAngleSettings)
{
    Scene s;
    Mesh m;
    s.mesh[String("normals")].set(String("FLAT"));
    meshFromNode(m, s.path, false);
    EXPECT_EQ(m.settings.flatNormals, 1u);
    s.mesh[String("normals")].set(String("recompute"));
    s.mesh[String("smoothAngle")].set(0.0);
    meshFromNode(m, s.path, false);
    EXPECT_EQ(m.settings.flatNormals, 1u);
    EXPECT_EQ(m.settings.smoothAngle, 0.0f);
    s.mesh[String("normals")].set(String("smooth"));
    s.mesh[String("smoothAngle")].set(90.0);
    meshFromNode(m, s.path, false);
    EXPECT_EQ(m.settings.flatNormals, 0u);
    EXPECT_FLOAT_EQ(m.settings.smoothAngle, 0.6981317f + 0.0001f);
}

TEST(MeshUpdate, AMeshTheValidationRefusesHasNoGeometryAndOneErrorLine)
{
    Scene s({0, 1, 2, 99}, "broken");
    Mesh m;
    LogCapture log;
    EXPECT_FALSE(meshFromNode(m, s.path, false));
    EXPECT_FALSE(m.valid);
    EXPECT_EQ(m.elementCount(), 0u);
    int lines = 0;
    for (const auto& l : log.lines()) lines += l.find("Mesh 'broken'") != std::string::npos;
    EXPECT_EQ(lines, 1);
    // A path to a node of another kind.
    Mesh other;
    const sdk::Path worldPath = s.scene.firstPathTo(s.scene.world(true), false);
    EXPECT_FALSE(meshFromNode(other, worldPath, false));
    EXPECT_FALSE(other.valid);
}

TEST(MeshUpdate, SubdivisionLevelsAndRefinementKeptBetweenUpdates)
{
    Scene s;
    sdk::Node settings = s.scene.settings(true);
    struct Case {
        long level, iprLevel, subdivLevel, iprSubdivLevel, maxLevel;
        bool ipr;
        int64_t expected;
    } cases[] = {
        {3, -1, 0, -1, 2, false, 2},
        {-1, -1, 5, -1, 8, false, 5},
        {3, 3, 3, 3, 0, false, 0},
        {3, -1, 0, -1, 8, true, 0},
        {3, 2, 0, -1, 8, true, 2},
        {-1, -1, 0, 4, 3, true, 3},
    };
    for (const Case& c : cases) {
        s.mesh[String("subdivision")][String("level")].set(c.level);
        s.mesh[String("subdivision")][String("iprLevel")].set(c.iprLevel);
        settings[String("subdivLevel")].set(c.subdivLevel);
        settings[String("iprSubdivLevel")].set(c.iprSubdivLevel);
        settings[String("maxSubdivLevel")].set(c.maxLevel);
        EXPECT_EQ(resolveSubdivisionLevel(s.mesh[String("subdivision")], c.ipr), c.expected)
            << c.level << " " << c.iprLevel << " " << c.ipr;
    }
    settings[String("maxSubdivLevel")].set(8l);
    settings[String("subdivLevel")].set(0l);
    s.mesh[String("subdivision")][String("level")].set(1l);
    Mesh m;
    LogCapture log;
    ASSERT_TRUE(meshFromNode(m, s.path, false));
    EXPECT_EQ(m.settings.refinedLevels, 1u);
    EXPECT_EQ(m.elementCount(), 24u);
    const uint4* refined = m.polygons.data;
    // Nothing changed: the refined arrays stay.
    log.clear();
    ASSERT_TRUE(meshFromNode(m, s.path, false));
    EXPECT_EQ(m.polygons.data, refined);
    EXPECT_EQ(m.settings.refinedLevels, 1u);
    // An override node of another kind is ignored; a subdivision node replaces the mesh's settings.
    sdk::Node over = s.scene.createNode(String("subdivision"), String("sd"), String(""));
    over[String("level")].set(2l);
    s.mesh[String("subdivision")][String("override")].set(over);
    ASSERT_TRUE(meshFromNode(m, s.path, false));
    EXPECT_EQ(m.settings.refinedLevels, 2u);
    EXPECT_EQ(m.elementCount(), 96u);
    // Per-face values repeat for the faces refinement made of them (4^2 per quad).
    Vector<Material*> values;
    values.allocate(6);
    for (uint64_t i = 0; i < 6; ++i) values[i] = reinterpret_cast<Material*>(i + 1);
    m.preparePolygons(values);
    ASSERT_EQ(values.size, 96u);
    EXPECT_EQ(values[15], reinterpret_cast<Material*>(1));
    EXPECT_EQ(values[16], reinterpret_cast<Material*>(2));
}

TEST(MeshUpdate, RenderedAsASphereTheMeshIsTheFittedSphere)
{
    Scene s;
    s.mesh[String("renderAs")].set(String("SPHERE"));
    Mesh m;
    ASSERT_TRUE(meshFromNode(m, s.path, false));
    EXPECT_TRUE(m.valid);
    auto* sphere = dynamic_cast<SphereSurface*>(m.shapeSurface.get());
    ASSERT_NE(sphere, nullptr);
    EXPECT_NEAR(sphere->radius, 0.5f, 1e-4f);
    EXPECT_NEAR(m.settings.boxFrame[3][0], 0.5, 1e-6); // the frame's origin: the cube's centre
    EXPECT_NEAR(m.localBounds[3], 0.5f, 1e-4f);
    // Back to a mesh: the shape goes in the same update.
    s.mesh[String("renderAs")].set(String("mesh"));
    ASSERT_TRUE(meshFromNode(m, s.path, false));
    EXPECT_EQ(m.shapeSurface, nullptr);
    EXPECT_TRUE(m.settings.renderAsChanged);
}

TEST(MeshUpdate, PlaneAndDiskFitsOfKnownPointSets)
{
    // The 2 x 1 rectangle of one quad: the corner (2, 0, 0) is right-angled, u = +y, v = -x.
    Mesh m;
    m.points.allocate(4);
    const float3 p[4] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) m.points[i] = p[i];
    m.polygons.allocate(1);
    m.polygons[0] = {0, 1, 2, 3};
    m.settings.renderAs = "plane";
    m.fitShape();
    EXPECT_NEAR(m.settings.boxSize[0], 0.5, 1e-6);
    EXPECT_NEAR(m.settings.boxSize[1], 1.0, 1e-6);
    EXPECT_NEAR(m.settings.boxFrame[2][2], 1.0, 1e-6); // the normal
    EXPECT_NEAR(m.settings.boxFrame[3][0], 1.0, 1e-6); // the centroid
    EXPECT_NEAR(m.settings.boxFrame[3][1], 0.5, 1e-6);
    // Points without faces: the normal falls back to +x and the extents are measured along the
    // disk fit's axes (tangent (0, 0, -1), bitangent (0, 1, 0)).
    Mesh loose;
    loose.points.allocate(3);
    loose.points[0] = {0, 0, 0};
    loose.points[1] = {0, 2, 0};
    loose.points[2] = {0, 0, 4};
    loose.settings.renderAs = "plane";
    loose.fitShape();
    EXPECT_NEAR(loose.settings.boxSize[0], 2.0, 1e-6);
    EXPECT_NEAR(loose.settings.boxSize[1], 1.0, 1e-6);
    EXPECT_NEAR(loose.settings.boxFrame[2][0], 1.0, 1e-6);
    // A regular hexagon of circumradius 1 rendered as a disk: radius 1 / sqrt 2.
    Mesh hex;
    hex.points.allocate(7);
    hex.points[0] = {0, 0, 0};
    for (int k = 0; k < 6; ++k) hex.points[k + 1] = {std::cos(k * 1.0471976f), std::sin(k * 1.0471976f), 0};
    hex.polygons.allocate(6);
    for (uint32_t k = 0; k < 6; ++k) hex.polygons[k] = {0, k + 1, (k + 1) % 6 + 1, (k + 1) % 6 + 1};
    hex.settings.renderAs = "disk";
    hex.fitShape();
    EXPECT_NEAR(hex.settings.boxSize[0], 0.70710677, 1e-6);
    EXPECT_NEAR(hex.settings.boxSize[1], 0.70710677, 1e-6);
}

} // namespace
