// The mesh optimiser over meshes of the core node library: one table of cases, each checked
// against what a weld by hand gives, and the worker fan-out with its exported entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod/core/geometry/MeshOptimizer.h"
#include "hv_core/fs/Library.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

using hv::String;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::NodeVector;
using hv::didod_sdk::Scene;

namespace {

using coreonly::coreScene;

template <class T>
void setBuffer(Input in, hv::DataType type, std::vector<T> const& values)
{
    hv::BufRef b;
    b.ptr = const_cast<T*>(values.data());
    b.type = type;
    b.count = values.size() * sizeof(T) / hv::typeSize(type);
    ASSERT_TRUE(in.set(b));
}

template <class T>
std::vector<T> readBuffer(Input in)
{
    if (in.isNullHandle()) return {};
    hv::BufRef b = in.asBuffer(false, nullptr);
    if (!b.ptr) return {};
    T const* p = static_cast<T const*>(b.ptr);
    return std::vector<T>(p, p + b.count * hv::typeSize(b.type) / sizeof(T));
}

// Compared bit for bit, so that a NaN copied unchanged equals itself.
struct P3 {
    float x, y, z;
    bool operator==(P3 const& o) const { return std::memcmp(this, &o, sizeof(P3)) == 0; }
};

// The geometry of one mesh node.
struct MeshData {
    std::vector<uint32_t> polygons; // four a polygon
    std::vector<uint32_t> triangles;
    std::vector<P3> points, normals;
    std::vector<float> uvs;      // two a uv
    std::vector<float> tangents; // four a tangent
    int steps = 1;
};

Node makeMesh(Scene& scene, MeshData const& d, char const* name = "m")
{
    Node m = scene.createNode(String("mesh"), String(name), String(""));
    if (!d.polygons.empty()) setBuffer(m[String("polygons")], hv::DataType::Vec4u, d.polygons);
    if (!d.triangles.empty())
        setBuffer(m.createInput(String("triangles"), AttrType::Buffer), hv::DataType::Vec3u, d.triangles);
    Input steps = m[String("steps")];
    for (int s = 0; s < d.steps; ++s) {
        // A new mesh may come with its first step.
        Input step = steps.inputCount() > (unsigned long)s ? steps[(unsigned long)s] : steps.appendElement();
        setBuffer(step.createInput(String("points"), AttrType::Buffer), hv::DataType::Pos3f, d.points);
        if (!d.normals.empty())
            setBuffer(step.createInput(String("normals"), AttrType::Buffer), hv::DataType::Vec3f, d.normals);
        if (!d.uvs.empty())
            setBuffer(step.createInput(String("uvs"), AttrType::Buffer), hv::DataType::Vec2f, d.uvs);
        if (!d.tangents.empty())
            setBuffer(
                step.createInput(String("tangents"), AttrType::Buffer), hv::DataType::Vec4f, d.tangents);
    }
    return m;
}

// What a node holds after the run.
struct Result {
    std::vector<uint32_t> polygons;
    std::vector<P3> points, normals;
    std::vector<float> uvs, tangents;
    bool marked = false;
    bool hasTriangles = false;
};

Result readMesh(Node const& m)
{
    Result r;
    r.polygons = readBuffer<uint32_t>(m[String("polygons")]);
    Input step = m[String("steps")][0ul];
    auto child = [&step](char const* name) {
        return step.hasInput(String(name), AttrType::Null) ? step[String(name)] : Input();
    };
    r.points = readBuffer<P3>(child("points"));
    r.normals = readBuffer<P3>(child("normals"));
    r.uvs = readBuffer<float>(child("uvs"));
    r.tangents = readBuffer<float>(child("tangents"));
    r.marked
        = m.hasInput(String("optimized"), AttrType::Bool) && m[String("optimized")].asBool(false, nullptr);
    r.hasTriangles = m.hasInput(String("triangles"), AttrType::Null);
    return r;
}

// A unit cube as 24 points, four a face, with per-face normals.
MeshData cube24(bool normals)
{
    static int const faces[6][4][3]
        = {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
            {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
            {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
    static P3 const n[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    MeshData d;
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) {
            d.points.push_back({float(faces[f][k][0]), float(faces[f][k][1]), float(faces[f][k][2])});
            if (normals) d.normals.push_back(n[f]);
            d.polygons.push_back(uint32_t(4 * f + k));
        }
    return d;
}

// n points on a line with the last `repeats` repeating earlier ones; triangles use them all.
MeshData lineWithRepeats(uint32_t n, uint32_t repeats)
{
    MeshData d;
    for (uint32_t i = 0; i < n; ++i)
        d.points.push_back({float(i < n - repeats ? i : i - (n - repeats)), 0, 0});
    for (uint32_t i = 0; i + 2 < n; i += 3) d.polygons.insert(d.polygons.end(), {i, i + 1, i + 2, i + 2});
    d.polygons.insert(d.polygons.end(), {n - 3, n - 2, n - 1, n - 1});
    return d;
}

// Every polygon corner keeps its position (and attributes) through the renumbering.
void expectSameCorners(MeshData const& before, Result const& after)
{
    ASSERT_EQ(after.polygons.size(), before.polygons.size());
    for (size_t k = 0; k < before.polygons.size(); ++k) {
        ASSERT_LT(after.polygons[k], after.points.size());
        EXPECT_EQ(after.points[after.polygons[k]], before.points[before.polygons[k]]) << k;
        if (!before.normals.empty()) {
            EXPECT_EQ(after.normals[after.polygons[k]], before.normals[before.polygons[k]]);
        }
    }
}

} // namespace

TEST(MeshOptimizer, TableOfCases)
{
    struct Case {
        char const* what;
        std::function<MeshData()> make;
        std::function<void(MeshData const&, Result const&)> check;
        bool result = true;
    };
    Case const cases[] = {
        {"triangles become polygons",
            [] {
                MeshData d;
                d.triangles = {0, 1, 2, 2, 1, 3};
                d.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
                return d;
            },
            [](MeshData const&, Result const& r) {
                EXPECT_EQ(r.polygons, (std::vector<uint32_t> {0, 1, 2, 2, 2, 1, 3, 3}));
                EXPECT_FALSE(r.hasTriangles);
                EXPECT_TRUE(r.marked);
                EXPECT_EQ(r.points.size(), 4u);
            }},
        {"cube with normals: nothing welds", [] { return cube24(true); },
            [](MeshData const& d, Result const& r) {
                EXPECT_EQ(r.points, d.points);
                EXPECT_EQ(r.polygons, d.polygons);
                EXPECT_TRUE(r.marked);
            }},
        {"cube without normals welds to 8", [] { return cube24(false); },
            [](MeshData const& d, Result const& r) {
                ASSERT_EQ(r.points.size(), 8u);
                for (size_t k = 1; k < 8; ++k) { // ordered by x, then y, then z
                    P3 a = r.points[k - 1], b = r.points[k];
                    EXPECT_TRUE(a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.z < b.z))));
                }
                expectSameCorners(d, r);
            }},
        {"1,000 points, 10 repeats: too few to weld", [] { return lineWithRepeats(1000, 10); },
            [](MeshData const& d, Result const& r) {
                EXPECT_EQ(r.points, d.points);
                EXPECT_EQ(r.polygons, d.polygons);
                EXPECT_TRUE(r.marked);
            }},
        {"1,000 points, 11 repeats: welded", [] { return lineWithRepeats(1000, 11); },
            [](MeshData const& d, Result const& r) {
                EXPECT_EQ(r.points.size(), 989u);
                expectSameCorners(d, r);
            }},
        {"two motion steps: marked only",
            [] {
                MeshData d = cube24(false);
                d.steps = 2;
                return d;
            },
            [](MeshData const& d, Result const& r) {
                EXPECT_TRUE(r.marked);
                EXPECT_EQ(r.points, d.points);
                EXPECT_EQ(r.polygons, d.polygons);
            }},
        {"invalid mesh: false, not marked",
            [] {
                MeshData d = cube24(false);
                d.points.resize(10); // the polygons need 24
                return d;
            },
            [](MeshData const& d, Result const& r) {
                EXPECT_FALSE(r.marked);
                EXPECT_EQ(r.points, d.points);
            },
            false},
        {"two uv channels: welded where both agree",
            [] {
                MeshData d;
                d.points = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
                d.polygons = {0, 1, 2, 3};
                // Point 1 equals point 0 in both channels; point 2 differs in the second.
                d.uvs = {0, 0, 5, 5, 0, 0, 5, 5, 0, 0, 6, 6, 1, 1, 1, 1};
                return d;
            },
            [](MeshData const& d, Result const& r) {
                ASSERT_EQ(r.points.size(), 3u);
                EXPECT_EQ(r.polygons[0], r.polygons[1]);
                EXPECT_NE(r.polygons[0], r.polygons[2]);
                ASSERT_EQ(r.uvs.size(), 3u * 2 * 2);
                for (size_t k = 0; k < 4; ++k)
                    for (int j = 0; j < 4; ++j)
                        EXPECT_EQ(r.uvs[r.polygons[k] * 4 + j], d.uvs[d.polygons[k] * 4 + j])
                            << k << " " << j;
            }},
        {"tangents without uvs: neither compared nor kept",
            [] {
                MeshData d = cube24(false);
                for (int i = 0; i < 24; ++i) d.tangents.insert(d.tangents.end(), {float(i), 0, 0, 1});
                return d;
            },
            [](MeshData const& d, Result const& r) {
                EXPECT_EQ(r.points.size(), 8u);
                EXPECT_TRUE(r.tangents.empty());
                expectSameCorners(d, r);
            }},
        {"compaction drops unused points and clamps keeping the sign",
            [] {
                MeshData d;
                d.points = {{2e9f, -2e9f, 0}, {-5e9f, 1, std::nanf("")}, {0, 0, 1}, {7, 7, 7}, {8, 8, 8}};
                d.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
                d.polygons = {0, 1, 2, 2};
                return d;
            },
            [](MeshData const&, Result const& r) {
                ASSERT_EQ(r.points.size(), 3u);
                EXPECT_EQ(r.points[0], (P3 {1e9f, -1e9f, 0}));
                EXPECT_EQ(r.points[1].x, -1e9f);
                EXPECT_TRUE(std::isnan(r.points[1].z));
                EXPECT_EQ(r.normals.size(), 3u);
            }},
        {"no compaction needed: far coordinates stay",
            [] {
                MeshData d;
                d.points = {{2e9f, -2e9f, 0}, {1, 1, 1}, {0, 0, 1}};
                d.polygons = {0, 1, 2, 2};
                return d;
            },
            [](MeshData const& d, Result const& r) { EXPECT_EQ(r.points, d.points); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene = coreScene();
        MeshData const d = c.make();
        Node m = makeMesh(scene, d);
        bool result = true;
        hv::didod::optimizeMeshNode(m, result);
        EXPECT_EQ(result, c.result);
        c.check(d, readMesh(m));
        // A second run finds the mesh marked and changes nothing.
        Result const first = readMesh(m);
        hv::didod::optimizeMeshNode(m, result);
        Result const second = readMesh(m);
        EXPECT_EQ(second.points, first.points);
        EXPECT_EQ(second.polygons, first.polygons);
    }
}

TEST(MeshOptimizer, NonMeshesAndMarkedMeshesAreLeftAlone)
{
    Scene scene = coreScene();
    Node other = scene.createNode(String("camera"), String("c"), String(""));
    bool result = true;
    hv::didod::optimizeMeshNode(other, result);
    EXPECT_TRUE(result);
    EXPECT_FALSE(other.hasInput(String("optimized"), AttrType::Null));

    MeshData d = cube24(false);
    Node m = makeMesh(scene, d);
    m.createInput(String("optimized"), AttrType::Bool).set(true);
    hv::didod::optimizeMeshNode(m, result);
    EXPECT_TRUE(result);
    EXPECT_EQ(readMesh(m).points.size(), 24u);
}

TEST(MeshOptimizer, WorkersOptimiseEveryMeshAndReportInvalidOnes)
{
    Scene scene = coreScene();
    EXPECT_TRUE(hv::didod_sdk::impl::optimizeMeshes(NodeVector()));

    NodeVector nodes;
    std::vector<Node> valid;
    for (int i = 0; i < 12; ++i) {
        Node m = makeMesh(scene, cube24(false), ("m" + std::to_string(i)).c_str());
        valid.push_back(m);
        nodes.push_back(m);
    }
    nodes.push_back(Node());
    nodes.push_back(scene.createNode(String("camera"), String("c"), String("")));
    EXPECT_TRUE(hv::didod_sdk::Engine::optimizeMeshes(nodes));
    for (Node const& m : valid) EXPECT_EQ(readMesh(m).points.size(), 8u);

    MeshData bad = cube24(false);
    bad.points.resize(3);
    Node invalid = makeMesh(scene, bad, "bad");
    Node fresh = makeMesh(scene, cube24(false), "fresh");
    NodeVector mixed;
    mixed.push_back(fresh);
    mixed.push_back(invalid);
    EXPECT_FALSE(hv::didod_sdk::Engine::optimizeMeshes(mixed));
    EXPECT_EQ(readMesh(fresh).points.size(), 8u);
    EXPECT_TRUE(hv::didod_sdk::Engine::optimizeMesh(fresh)); // marked: nothing to do
}

TEST(MeshOptimizer, ExportedEntryPointsAreFoundByName)
{
    using One = bool (*)(hv::didod_sdk::interfaces::INode*);
    using Many = bool (*)(hv::didod_sdk::interfaces::INode**, int);
    auto one = reinterpret_cast<One>(hv::os::dlSym(String("EngineOptimizeMesh"), nullptr));
    auto many = reinterpret_cast<Many>(hv::os::dlSym(String("EngineOptimizeMeshes"), nullptr));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    EXPECT_TRUE(one(nullptr));
    EXPECT_TRUE(many(nullptr, 0));
    EXPECT_TRUE(many(nullptr, -3));

    Scene scene = coreScene();
    Node a = makeMesh(scene, cube24(false), "a");
    Node b = makeMesh(scene, cube24(false), "b");
    EXPECT_TRUE(one(a.impl()));
    EXPECT_EQ(readMesh(a).points.size(), 8u);
    hv::didod_sdk::interfaces::INode* list[] = {nullptr, b.impl()};
    EXPECT_TRUE(many(list, 2));
    EXPECT_EQ(readMesh(b).points.size(), 8u);
}

TEST(MeshVerticesEqual, ComparesAttributesExactly)
{
    using namespace hv::didod;
    Vector<float3, true> normals(3);
    normals[0] = {0, 0, 1};
    normals[1] = {0, 0, 1};
    normals[2] = {std::nanf(""), 0, 1};
    Vector<float2, true> uvs;
    Vector<float4, true> tangents;
    EXPECT_TRUE(meshVerticesEqual(0, 1, normals, uvs, tangents, 0));
    EXPECT_FALSE(meshVerticesEqual(2, 2, normals, uvs, tangents, 0)); // NaN is never equal
    EXPECT_FALSE(meshVerticesEqual(0, 5, normals, uvs, tangents, 0)); // outside the array
    uvs.allocate(2);
    uvs[0] = {1, 1};
    uvs[1] = {1, 1};
    EXPECT_TRUE(meshVerticesEqual(0, 1, normals, uvs, tangents, 1));
    EXPECT_FALSE(meshVerticesEqual(0, 1, normals, uvs, tangents, 2)); // entries 2, 3 missing
}
