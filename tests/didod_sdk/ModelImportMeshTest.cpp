// The model's meshes and node tree: face, point and uv buffers, the box, instances of one mesh,
// the per-mesh transforms with their names, and the progress titles of both stages.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/ColladaMeshText.h"
#include "tests/didod_sdk/ModelImportSupport.h"

namespace {

using namespace modeltest;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

class ModelImportMeshes : public scenefiles::SceneFileTest { };

std::vector<hv::math::Vec4u> polygonsOf(const Node& mesh)
{
    const hv::BufRef b = mesh["polygons"].asBuffer(false, nullptr);
    std::vector<hv::math::Vec4u> out;
    for (unsigned long i = 0; i < b.count; ++i) out.push_back(*static_cast<const hv::math::Vec4u*>(b.at(i)));
    return out;
}

// The name seed of a model node, written out from its definition.
std::string expectedNodeName(
    const std::string& prefix, const char* name, const Mat4d& m, unsigned children, unsigned meshCount)
{
    auto fold
        = [](uint64_t seed, uint64_t h) { return seed ^ (h + 0x9e3779b9ull + (seed << 6) + (seed >> 2)); };
    std::string text;
    for (unsigned i = 0; i < 16; ++i) text += (i ? " " : "") + std::string(hv::String::format(m.m[i]).buf());
    uint64_t seed = fold(0, hv::String(name).hash());
    seed = fold(seed, hv::String(text.c_str()).hash());
    seed = fold(seed, hv::String(std::to_string(children).c_str()).hash());
    seed = fold(seed, hv::String(std::to_string(meshCount).c_str()).hash());
    return "ai" + prefix + "_aiNode" + std::to_string(seed).substr(0, 8);
}

TEST_F(ModelImportMeshes, FacesKeepFourIndicesAndTheBoxHoldsTheOrigin)
{
    std::vector<Vertex> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({2.0f + float(i % 2), 5.0f + float(i % 3 == 0), -1.0f + 5.0f * float(i == 9)});
    struct Row {
        const char* what;
        std::vector<std::vector<unsigned>> faces;
        std::vector<hv::math::Vec4u> want;
    } rows[] = {
        {"triangle", {{7, 8, 9}}, {{{7, 8, 9, 9}}}},
        {"quad", {{1, 2, 3, 4}}, {{{1, 2, 3, 4}}}},
        {"mixed", {{1, 2, 3, 4}, {7, 8, 9}, {0, 5, 6}}, {{{1, 2, 3, 4}}, {{7, 8, 9, 9}}, {{0, 5, 6, 6}}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto record = recordOf(nodeOf("root", {0}), {meshOf("m", ten, r.faces)});
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, true), 0);
        ASSERT_EQ(meshes(scene).size(), 1u);
        Node mesh = meshes(scene)[0];
        const auto got = polygonsOf(mesh);
        ASSERT_EQ(got.size(), r.want.size());
        for (size_t f = 0; f < got.size(); ++f)
            for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(got[f][k], r.want[f][k]) << "face " << f;
        // x from 2 to 3, y from 5 to 6, z from -1 to 4: the box reaches back to the origin.
        const auto lo = mesh["bboxMin"].asPos3(false, nullptr), hi = mesh["bboxMax"].asPos3(false, nullptr);
        EXPECT_EQ(lo[0], 0.0);
        EXPECT_EQ(lo[1], 0.0);
        EXPECT_EQ(lo[2], -1.0);
        EXPECT_EQ(hi[0], 3.0);
        EXPECT_EQ(hi[1], 6.0);
        EXPECT_EQ(hi[2], 4.0);
        const hv::BufRef points = mesh["steps"][0ul]["points"].asBuffer(false, nullptr);
        ASSERT_EQ(points.count, 10u);
        EXPECT_EQ(points.type, hv::DataType::Pos3f);
        EXPECT_EQ((*static_cast<const hv::math::Pos3f*>(points.at(9)))[2], 4.0f);
        EXPECT_EQ(mesh["steps"][0ul]["normals"].asBuffer(false, nullptr).count, 10u);
        // Without texture coordinates the uv buffer is empty.
        EXPECT_EQ(mesh["steps"][0ul]["uvs"].asBuffer(false, nullptr).count, 0u);
    }
    auto record = recordOf(nodeOf("root", {0}), {meshOf("uv", ten, {{0, 1, 2}}, true)});
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(importRecord(record.get(), scene, root, true), 0);
    const hv::BufRef uvs = meshes(scene)[0]["steps"][0ul]["uvs"].asBuffer(false, nullptr);
    ASSERT_EQ(uvs.count, 10u);
    EXPECT_EQ((*static_cast<const hv::math::Vec2f*>(uvs.at(3)))[0], 1.5f);
    EXPECT_EQ((*static_cast<const hv::math::Vec2f*>(uvs.at(3)))[1], 0.25f);
}

TEST_F(ModelImportMeshes, AGltfWithThreeNodesOnOneMeshGivesOneMeshWithThreeParents)
{
    // One triangle: three vec3 positions and three vec3 normals, as little-endian floats.
    const float data[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::string encoded;
    for (size_t i = 0; i < sizeof(data); i += 3) {
        const unsigned v = (bytes[i] << 16) | ((i + 1 < sizeof(data) ? bytes[i + 1] : 0) << 8)
            | (i + 2 < sizeof(data) ? bytes[i + 2] : 0);
        encoded += b64[(v >> 18) & 63];
        encoded += b64[(v >> 12) & 63];
        encoded += i + 1 < sizeof(data) ? b64[(v >> 6) & 63] : '=';
        encoded += i + 2 < sizeof(data) ? b64[v & 63] : '=';
    }
    const std::string gltf = R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1, 2]}],
  "nodes": [
    {"name": "a", "mesh": 0, "translation": [0, 0, 0]},
    {"name": "b", "mesh": 0, "translation": [2, 0, 0]},
    {"name": "c", "mesh": 0, "translation": [4, 0, 0]}
  ],
  "meshes": [{"name": "shared", "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}}]}],
  "buffers": [{"byteLength": 72, "uri": "data:application/octet-stream;base64,)"
        + encoded + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 72}],
  "accessors": [
    {"bufferView": 0, "byteOffset": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 0, "byteOffset": 36, "componentType": 5126, "count": 3, "type": "VEC3"}
  ]
})";
    scenefiles::writeText(work("three.gltf"), gltf);
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(hv::didod_sdk::importFile(S(work("three.gltf")), scene, root, nullptr, true), 0);
    ASSERT_EQ(meshes(scene).size(), 1u);
    Node mesh = meshes(scene)[0];
    EXPECT_EQ(root.pathsTo(mesh, false).size(), 3u);
    int parents = 0;
    for (Node x : nodesOf(scene, "xform"))
        if (mesh.indexIn(x) >= 0) ++parents;
    EXPECT_EQ(parents, 3);
}

TEST_F(ModelImportMeshes, PerMeshTransformsAreNamedByTheirSlot)
{
    // The root's three meshes go into three per-mesh transforms below "model".
    {
        auto record = recordOf(nodeOf("", {0, 1, 2}), {triangle("p"), triangle("q", 2), triangle("r", 4)});
        Scene scene = coreScene();
        Node root;
        ImporterAssimp importer(S("/m/model.fbx"), scene, root, nullptr, true);
        ASSERT_EQ(importer.importRecord(record.get()), 0);
        const std::string base = expectedNodeName(importer.prefix.buf(), "", identity(), 0, 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            Node sub = scene.findNode(S(base + std::to_string(i)));
            ASSERT_TRUE(ok(sub));
            EXPECT_EQ(sub.displayName(), S("aiNode" + std::to_string(i)));
            EXPECT_GE(sub.indexIn(importer.model), 0);
            EXPECT_EQ(sub.children(1).size(), 1u);
        }
    }
    // A root with one mesh puts it straight below "model".
    {
        auto record = recordOf(nodeOf("root", {0}), {triangle()});
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, true), 0);
        EXPECT_GE(meshes(scene)[0].indexIn(scene.findNode("model")), 0);
    }
    // An ineligible slot keeps its number; a node's own transform and name carry over.
    {
        aiNode* child = nodeOf("part", {0, 1, 2});
        child->mTransformation = aiMatrix4x4(1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1);
        auto record = recordOf(nodeOf("root", {}, {child}),
            {triangle("p"), meshOf("dots", {{0, 0, 0}}, {{0}}), triangle("r", 4)});
        Scene scene = coreScene();
        Node root;
        ImporterAssimp importer(S("/m/model.fbx"), scene, root, nullptr, true);
        ASSERT_EQ(importer.importRecord(record.get()), 0);
        const Mat4d m {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}};
        const std::string base = expectedNodeName(importer.prefix.buf(), "part", m, 0, 3);
        Node part = scene.findNode(S(base));
        ASSERT_TRUE(ok(part));
        EXPECT_EQ(part.displayName(), S("part"));
        expectMatrix(xformOf(part), m);
        EXPECT_TRUE(ok(scene.findNode(S(base + "0"))));
        EXPECT_FALSE(ok(scene.findNode(S(base + "1"))));
        EXPECT_TRUE(ok(scene.findNode(S(base + "2"))));
        EXPECT_EQ(scene.findNode(S(base + "2")).displayName(), S("part2"));
    }
    // A root with neither meshes nor children holds nothing to import: no transform at all.
    {
        auto record = recordOf(nodeOf("root"), {});
        Scene scene = coreScene();
        Node root;
        EXPECT_EQ(importRecord(record.get(), scene, root, true), 1);
        EXPECT_TRUE(nodesOf(scene, "xform").empty());
    }
}

TEST_F(ModelImportMeshes, ProgressComesForEveryTenthMeshAndNode)
{
    std::vector<unsigned> many;
    std::vector<aiMesh*> list;
    std::vector<aiNode*> children;
    for (unsigned i = 0; i < 25; ++i) {
        many.push_back(i);
        list.push_back(triangle(("m" + std::to_string(i)).c_str(), float(i)));
        children.push_back(nodeOf(("n" + std::to_string(i)).c_str(), {i}));
    }
    auto record = recordOf(nodeOf("root", many, children), list);
    Scene scene = coreScene();
    Node root;
    ProgressLog progress;
    ImporterAssimp importer(S("/m/model.fbx"), scene, root, &progress, true);
    ASSERT_EQ(importer.importRecord(record.get()), 0);
    EXPECT_EQ(importer.meshCount, 50u);
    EXPECT_EQ(importer.nodeCount, 26u);
    const auto meshReports = progress.starting("Mesh: ");
    ASSERT_EQ(meshReports.size(), 3u) << "each mesh is converted once, at its first node";
    const double fractions[] = {1, 11, 21};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(meshReports[i].second, fractions[i] / 50.0);
        EXPECT_NE(meshReports[i].first.find(" of 50"), std::string::npos) << meshReports[i].first;
    }
    const auto nodeReports = progress.starting("Instance: ");
    ASSERT_EQ(nodeReports.size(), 3u);
    EXPECT_EQ(nodeReports[0].first, "Instance: model of 26");
    EXPECT_EQ(nodeReports[1].first, "Instance: n9 of 26");
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(nodeReports[i].second, fractions[i] / 26.0);
    const char* stages[] = {"Analyze model...", "Import cameras...", "Import meshes...", "Optimize meshes...",
        "Import instances..."};
    size_t at = 0;
    for (const char* stage : stages) {
        while (at < progress.reports.size() && progress.reports[at].first != stage) ++at;
        EXPECT_LT(at, progress.reports.size()) << stage << " in order";
    }
}

} // namespace

namespace {

hv::math::Vec3f normalOf(const Node& mesh, unsigned i)
{
    const hv::BufRef b = mesh["steps"][0ul]["normals"].asBuffer(false, nullptr);
    return i < b.count ? *static_cast<const hv::math::Vec3f*>(b.at(i)) : hv::math::Vec3f {};
}

// A normal that is zero or not finite takes the normal of its faces from their winding; a
// usable one, even of another length, is kept.
TEST_F(ModelImportMeshes, UnusableNormalsTakeTheirFacesNormalFromTheWinding)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::vector<Vertex> points;
        std::vector<unsigned> face;
        aiVector3D given;
        hv::math::Vec3f want;
    } rows[] = {
        {"zero, counter-clockwise", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, {0, 0, 0}, {{0, 0, 1}}},
        {"zero, clockwise", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 2, 1}, {0, 0, 0}, {{0, 0, -1}}},
        {"not a number, a quad upright", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 1, 2, 3},
            {nan, 0, 0}, {{0, -1, 0}}},
        {"infinite, a tilted triangle", {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}, {0, 1, 2}, {inf, 1, 0},
            {{0, -1, 0}}},
        {"usable and long: kept", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, {0, 0, 3}, {{0, 0, 3}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        aiMesh* mesh = meshOf("m", r.points, {r.face});
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) mesh->mNormals[i] = r.given;
        auto record = recordOf(nodeOf("root", {0}), {mesh});
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, true), 0);
        ASSERT_EQ(meshes(scene).size(), 1u);
        for (unsigned i = 0; i < r.points.size(); ++i)
            for (unsigned k = 0; k < 3; ++k)
                EXPECT_NEAR(normalOf(meshes(scene)[0], i)[k], r.want[k], 1e-6) << i;
    }
    // An STL file whose facet normals are all zero, as some exporters write them.
    scenefiles::writeText(work("zero.stl"),
        "solid z\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 1 0\nvertex 0 0 "
        "1\nendloop\nendfacet\n"
        "endsolid z\n");
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(hv::didod_sdk::importFile(S(work("zero.stl")), scene, root, nullptr, true), 0);
    ASSERT_EQ(meshes(scene).size(), 1u);
    for (unsigned i = 0; i < 3; ++i) {
        const hv::math::Vec3f n = normalOf(meshes(scene)[0], i);
        EXPECT_NEAR(n[0], 1.0f, 1e-6) << i;
        EXPECT_NEAR(n[1], 0.0f, 1e-6) << i;
        EXPECT_NEAR(n[2], 0.0f, 1e-6) << i;
    }
}

} // namespace

namespace {

hv::math::Vec3f pointOf(const Node& mesh, unsigned i)
{
    const hv::BufRef b = mesh["steps"][0ul]["points"].asBuffer(false, nullptr);
    const hv::math::Pos3f p = *static_cast<const hv::math::Pos3f*>(b.at(i));
    return {{p[0], p[1], p[2]}};
}

// The angle in degrees between two directions.
double degreesBetween(const hv::math::Vec3f& a, const hv::math::Vec3f& b)
{
    const double d = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
    const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
    const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
    return std::acos(std::clamp(d / (la * lb), -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
}

// The largest angle between a corner's normal and the plane normal of its face (from the winding),
// over every face of every mesh.
double largestCornerTilt(const Scene& scene)
{
    double worst = 0;
    for (const Node& mesh : meshes(scene))
        for (const hv::math::Vec4u& f : polygonsOf(mesh)) {
            const hv::math::Vec3f a = pointOf(mesh, f[0]), b = pointOf(mesh, f[1]), c = pointOf(mesh, f[2]);
            const hv::math::Vec3f e {{b[0] - a[0], b[1] - a[1], b[2] - a[2]}};
            const hv::math::Vec3f g {{c[0] - a[0], c[1] - a[1], c[2] - a[2]}};
            const hv::math::Vec3f n {
                {e[1] * g[2] - e[2] * g[1], e[2] * g[0] - e[0] * g[2], e[0] * g[1] - e[1] * g[0]}};
            for (unsigned k = 0; k < 4; ++k) worst = std::max(worst, degreesBetween(normalOf(mesh, f[k]), n));
        }
    return worst;
}

// The points of the list, three numbers each.
std::vector<double> numbersOf(const std::vector<Vertex>& points)
{
    std::vector<double> out;
    for (const Vertex& p : points) out.insert(out.end(), {p.x, p.y, p.z});
    return out;
}

// Normals made for a mesh without any keep the edges where faces meet at more than the crease
// angle hard, whether the file shares its corners between faces or not, and stay smooth over a
// finely divided round surface; normals the file holds are kept. A Blender file's vertex normals
// (averaged over the faces whatever their shading) are made anew.
TEST_F(ModelImportMeshes, MadeNormalsKeepHardEdgesAndSmoothCurves)
{
    // A box of eight shared corners, its six faces wound outwards.
    const std::vector<Vertex> corners {
        {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    scenefiles::writeText(work("box.ply"),
        "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 6\nproperty list uchar int vertex_index\nend_header\n0 0 0\n0 0 1\n0 1 1\n0 1 0\n"
        "1 0 0\n1 0 1\n1 1 1\n1 1 0\n4 0 1 2 3\n4 7 6 5 4\n4 0 4 5 1\n4 1 5 6 2\n4 2 6 7 3\n4 3 7 4 0\n");
    const std::vector<unsigned> boxTriangles {0, 1, 2, 0, 2, 3, 7, 6, 5, 7, 5, 4, 0, 4, 5, 0, 5, 1, 1, 5, 6,
        1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};
    scenefiles::writeText(work("box.dae"), hvtest::colladaMeshText(numbersOf(corners), boxTriangles));
    const struct {
        const char* what;
        std::string file;
        double atMost; // degrees from each corner's face
    } hard[] = {
        {"PLY box, corners shared", work("box.ply"), 1e-3},
        {"Collada box, corners apart", work("box.dae"), 1e-3},
        {"Blender's default box", "/usr/share/assimp/models/BLEND/BlenderDefault_276.blend", 1e-3},
    };
    for (const auto& r : hard) {
        SCOPED_TRACE(r.what);
        if (!std::filesystem::exists(r.file)) continue; // the system's test models are not installed
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(hv::didod_sdk::importFile(S(r.file), scene, root, nullptr, true), 0);
        ASSERT_FALSE(meshes(scene).empty());
        EXPECT_LE(largestCornerTilt(scene), r.atMost);
    }

    // A sphere of 7.5-degree steps: each normal lies along the radius, within a step.
    std::vector<double> points;
    std::vector<unsigned> triangles;
    hvtest::uvSphere(24, 48, points, triangles);
    scenefiles::writeText(work("ball.dae"), hvtest::colladaMeshText(points, triangles));
    // The box again with the normals of its corners along the diagonals, as a file may hold them.
    std::vector<Vertex> diagonals;
    for (const Vertex& c : corners) diagonals.push_back({c.x - 0.5f, c.y - 0.5f, c.z - 0.5f});
    scenefiles::writeText(
        work("cushion.dae"), hvtest::colladaMeshText(numbersOf(corners), boxTriangles, numbersOf(diagonals)));
    const struct {
        const char* what;
        std::string file;
        double centre; // the points' centre
        double within; // degrees from the direction out of the centre
    } round[] = {
        {"sphere", work("ball.dae"), 0.0, 7.5},
        {"the file's own normals", work("cushion.dae"), 0.5, 1e-3},
    };
    for (const auto& r : round) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(hv::didod_sdk::importFile(S(r.file), scene, root, nullptr, true), 0);
        ASSERT_EQ(meshes(scene).size(), 1u);
        const Node mesh = meshes(scene)[0];
        const unsigned n = unsigned(mesh["steps"][0ul]["points"].asBuffer(false, nullptr).count);
        double worst = 0;
        for (unsigned i = 0; i < n; ++i) {
            const hv::math::Vec3f p = pointOf(mesh, i);
            const hv::math::Vec3f out {
                {float(p[0] - r.centre), float(p[1] - r.centre), float(p[2] - r.centre)}};
            worst = std::max(worst, degreesBetween(normalOf(mesh, i), out));
        }
        EXPECT_LE(worst, r.within);
    }
}

} // namespace
