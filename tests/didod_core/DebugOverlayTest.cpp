// Debug overlays: the switches, the debug cylinder and the markers along normals and shading
// frames. The switches are read once per process, so ctest runs this suite in entries of its
// own: DIDOD_TEST_OVERLAY_MODE names what the entry switched on ("normals", "frames"; unset or
// "off" when nothing is, including the entry that sets the keys to "true").
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/didod_core/SceneBuildFixture.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/Mesh.h"

namespace {

using namespace buildtest;

std::string mode()
{
    const char* m = std::getenv("DIDOD_TEST_OVERLAY_MODE");
    return m && std::string(m) != "off" ? m : "";
}

TEST(DebugOverlay, SwitchesAreReadOnce)
{
    const bool normals = mode() == "normals", frames = mode() == "frames";
    EXPECT_EQ(drawNormalsEnabled(), normals);
    EXPECT_EQ(drawTangentFramesEnabled(), frames);
    EXPECT_EQ(debugOverlaysEnabled(), normals || frames);
    // A key set after the first query changes nothing.
    const char* keys[2] = {"DIDOD_DRAW_NORMALS", "DIDOD_DRAW_TANGENT_FRAMES"};
    std::string saved[2];
    bool had[2];
    for (int k = 0; k < 2; ++k) {
        const char* v = std::getenv(keys[k]);
        had[k] = v != nullptr;
        if (v) saved[k] = v;
    }
    setenv(keys[0], normals ? "0" : "1", 1);
    setenv(keys[1], frames ? "0" : "1", 1);
    EXPECT_EQ(drawNormalsEnabled(), normals);
    EXPECT_EQ(drawTangentFramesEnabled(), frames);
    EXPECT_EQ(debugOverlaysEnabled(), normals || frames);
    for (int k = 0; k < 2; ++k) {
        if (had[k])
            setenv(keys[k], saved[k].c_str(), 1);
        else
            unsetenv(keys[k]);
    }
}

TEST(DebugOverlay, TheCylinderFollowsTheSwitches)
{
    Scene scene;
    UpdateFlags flags;
    if (debugOverlaysEnabled()) {
        EXPECT_TRUE(scene.updateDebugGeometry(flags));
        auto* c = dynamic_cast<CylinderSurface*>(scene.intersectors[1]);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->radius, 0.03f);
        EXPECT_EQ(c->height, 1.0f);
        const float box[6] = {-0.03f, -0.03f, -0.5f, 0.03f, 0.03f, 0.5f};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(c->localBounds[i], box[i]);
        EXPECT_EQ(c->sceneIndex, 1u);
        EXPECT_TRUE(c->needsBuild);
        EXPECT_TRUE(c->node.isNullHandle());
        EXPECT_EQ(scene.cylinderSurfaces.size, 0u); // owned by entry 1 alone
        c->needsBuild = false;
        EXPECT_TRUE(scene.updateDebugGeometry(flags));
        EXPECT_EQ(scene.intersectors[1], c);
        EXPECT_FALSE(c->needsBuild);
        c->radius = 0.5f; // a changed cylinder is set again
        EXPECT_TRUE(scene.updateDebugGeometry(flags));
        EXPECT_EQ(c->radius, 0.03f);
        EXPECT_TRUE(c->needsBuild);
    } else {
        EXPECT_TRUE(scene.updateDebugGeometry(flags));
        EXPECT_EQ(scene.intersectors[1], nullptr);
        scene.intersectors[1] = new CylinderSurface();
        EXPECT_TRUE(scene.updateDebugGeometry(flags));
        EXPECT_EQ(scene.intersectors[1], nullptr);
    }
}

struct MeshScene : BuildScene {
    MeshScene() { scene.updateDebugGeometry(dummy); }
    // A mesh of the given points and faces (triangles when each has three corners), with normals.
    Instance* mesh(const char* parent, std::vector<float3> points, std::vector<uint4> faces, bool triangles,
        std::vector<float3> normals, const double t[4][4] = kIdentity)
    {
        Mesh* m = scene.createMesh();
        m->node = s.createNode(String("mesh"), String((std::string(parent) + "_mesh").c_str()), String());
        m->points.allocate(points.size());
        std::copy(points.begin(), points.end(), m->points.begin());
        m->polygons.allocate(faces.size());
        std::copy(faces.begin(), faces.end(), m->polygons.begin());
        if (triangles) {
            m->triangles.allocate(faces.size());
            for (size_t f = 0; f < faces.size(); ++f) m->triangles[f] = {faces[f].x, faces[f].y, faces[f].z};
        }
        if (!normals.empty()) {
            m->normals.allocate(normals.size());
            std::copy(normals.begin(), normals.end(), m->normals.begin());
        }
        m->computeBounds();
        return place(m, lambert((std::string(parent) + "_paint").c_str()), parent, t);
    }
    std::vector<Instance*> markers()
    {
        std::vector<Instance*> out;
        for (Instance* i : scene.instances)
            if (i && i->intersector == scene.intersectors[1]) out.push_back(i);
        return out;
    }
    UpdateFlags dummy;
};

std::string colourOf(const Instance* i) { return i->material->node.name().buf(); }

// The world images of the cylinder's two axis ends.
void axisEnds(const Instance* i, double lower[3], double upper[3])
{
    for (int r = 0; r < 3; ++r) {
        lower[r] = i->transform[r][3] - 0.5 * i->transform[r][2];
        upper[r] = i->transform[r][3] + 0.5 * i->transform[r][2];
    }
}

const std::vector<float3> kTwoTriangles = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
const std::vector<uint4> kTwoTriangleFaces = {{0, 1, 2, 2}, {1, 3, 2, 2}};

TEST(DebugOverlay, NormalMarkersOnTheFirstMeshWithNormals)
{
    MeshScene b;
    b.mesh("bare", kTwoTriangles, kTwoTriangleFaces, true, {}); // no normals
    const std::vector<float3> normals = {{0, 0, 1}, {0, 1, 0}, {0, 0.6f, 0.8f}, {1, 0, 0}};
    const double shifted[4][4] = {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Instance* first = b.mesh("first", kTwoTriangles, kTwoTriangleFaces, true, normals, shifted);
    b.mesh("second", kTwoTriangles, kTwoTriangleFaces, true, normals);
    sdk::Node green = b.s.createNode(String("lambert"), String("__g__mat__"), String());
    green[String("reflectance")] = hv::math::Rgbad {0.1, 0.2, 0.3, 1.0};
    EXPECT_TRUE(b.build());
    const std::vector<Instance*> markers = b.markers();
    if (mode() != "normals") {
        if (mode().empty()) {
            EXPECT_TRUE(markers.empty());
            EXPECT_TRUE(b.s.findNode(String("__r__mat__")).isNullHandle());
        }
        return;
    }
    // The mesh without normals is skipped; only the first qualifying mesh gets markers.
    ASSERT_EQ(markers.size(), 6u);
    const char* colours[] = {"__r__mat__", "__g__mat__", "__b__mat__"};
    const uint32_t corners[6] = {0, 1, 2, 1, 3, 2};
    const float length = 0.1f * 0.5f * std::sqrt(8.0f);
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const Instance* m = markers[k];
        EXPECT_EQ(m->index, first->index + 1 + k);
        EXPECT_EQ(colourOf(m), colours[k % 3]);
        EXPECT_EQ(m->renderFlags & 0x2100, 0x2100u);
        double lower[3], upper[3];
        axisEnds(m, lower, upper);
        const float3 p = kTwoTriangles[corners[k]], n = normals[corners[k]];
        const float anchor[3] = {p.x + 10.0f, p.y, p.z};
        const float d[3] = {n.x, n.y, n.z};
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(lower[r], anchor[r], 1e-6);
            EXPECT_NEAR(upper[r], anchor[r] + length * d[r], 1e-6);
        }
        // The radius scales with the length: the side columns are perpendicular, of length L.
        for (int c = 0; c < 2; ++c) {
            double len = 0.0, along = 0.0;
            for (int r = 0; r < 3; ++r) len += m->transform[r][c] * m->transform[r][c];
            for (int r = 0; r < 3; ++r) along += m->transform[r][c] * d[r];
            EXPECT_NEAR(std::sqrt(len), length, 1e-6);
            EXPECT_NEAR(along, 0.0, 1e-6);
        }
    }
    // The existing green node keeps its colour; the others are made as Lambert nodes.
    const hv::math::Rgbad kept = green[String("reflectance")].asRgba(false, nullptr);
    EXPECT_EQ(kept.g, 0.2);
    const sdk::Node red = b.s.findNode(String("__r__mat__"));
    ASSERT_FALSE(red.isNullHandle());
    EXPECT_EQ(red.type(), "lambert");
    EXPECT_EQ(red[String("reflectance")].asRgba(false, nullptr).r, 0.6);
    EXPECT_FALSE(b.s.findNode(String("__y__mat__")).isNullHandle());
}

TEST(DebugOverlay, QuadMeshesGetFourMarkersPerFaceAndFlippedNormals)
{
    MeshScene b;
    Instance* quad = b.mesh("quad", kTwoTriangles, {{0, 1, 3, 2}}, false, std::vector<float3>(4, {0, 0, 1}));
    quad->intersector->node[String("flipNormals")] = true;
    EXPECT_TRUE(b.build());
    const std::vector<Instance*> markers = b.markers();
    if (mode() == "normals") {
        ASSERT_EQ(markers.size(), 4u);
        const char* colours[] = {"__r__mat__", "__g__mat__", "__b__mat__", "__y__mat__"};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(colourOf(markers[size_t(k)]), colours[k]);
            EXPECT_EQ(markers[size_t(k)]->index, quad->index + 1 + uint64_t(k));
            EXPECT_LT(markers[size_t(k)]->transform[2][2], 0.0); // along -z
        }
    } else if (mode() == "frames") {
        EXPECT_EQ(markers.size(), 3u);
    } else {
        EXPECT_TRUE(markers.empty());
    }
}

TEST(DebugOverlay, FrameMarkersAlongTheShadingFrameOfEachTriangle)
{
    MeshScene b;
    Instance* mesh = b.mesh("frames", kTwoTriangles, kTwoTriangleFaces, true, {});
    EXPECT_TRUE(b.build());
    const std::vector<Instance*> markers = b.markers();
    if (mode() != "frames") {
        EXPECT_TRUE(markers.empty()); // without normals the normal overlay skips the mesh
        return;
    }
    ASSERT_EQ(markers.size(), 6u);
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const Instance* m = markers[k];
        const uint32_t t = k / 3;
        EXPECT_EQ(m->index, mesh->index + 1 + k);
        const char* colours[] = {"__r__mat__", "__g__mat__", "__b__mat__"};
        EXPECT_EQ(colourOf(m), colours[k % 3]);
        const uint4 f = kTwoTriangleFaces[t];
        const float3 p0 = kTwoTriangles[f.x], p1 = kTwoTriangles[f.y], p2 = kTwoTriangles[f.z];
        const float3 anchor = p0 * 0.2928932309150696f + p1 * 0.3535533845424652f + p2 * 0.3535533845424652f;
        const double length = 0.25 * std::sqrt(8.0); // the longest edge is the diagonal
        double lower[3], upper[3];
        axisEnds(m, lower, upper);
        EXPECT_NEAR(lower[0], anchor.x, 1e-6);
        EXPECT_NEAR(lower[1], anchor.y, 1e-6);
        EXPECT_NEAR(lower[2], anchor.z, 1e-6);
        double d[3], len = 0.0;
        for (int r = 0; r < 3; ++r) {
            d[r] = upper[r] - lower[r];
            len += d[r] * d[r];
        }
        EXPECT_NEAR(std::sqrt(len), length, 1e-6);
        // Blue shows the normal of the flat triangle (+z); red and green lie in its plane.
        EXPECT_NEAR(d[2], k % 3 == 2 ? length : 0.0, 1e-6);
    }
}

} // namespace
