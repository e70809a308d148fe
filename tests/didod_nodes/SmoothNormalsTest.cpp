// The smooth-normals modifier against a reference computed in the test by brute force (every
// corner of every triangle compared by position with every vertex), the analytic cube corner,
// the weights, degenerate and unused vertices, the modes, the steps and the rejected meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "didod_nodes/geometry/SmoothNormals.h"
#include "didod_sdk/interfaces/ModifyFlags.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using hv::String;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::interfaces::ModifyFlags;

struct V3 {
    float x, y, z;
};

template <class T>
void setBuffer(Input in, hv::DataType type, const std::vector<T>& values)
{
    hv::BufRef b;
    b.ptr = const_cast<T*>(values.data());
    b.type = type;
    b.count = values.size() * sizeof(T) / hv::typeSize(type);
    ASSERT_TRUE(in.set(b));
}

std::vector<V3> readNormals(const Input& in)
{
    const hv::BufRef b = in.asBuffer(false, nullptr);
    if (!b.ptr) return {};
    const V3* p = static_cast<const V3*>(b.ptr);
    return std::vector<V3>(p, p + b.count * hv::typeSize(b.type) / sizeof(V3));
}

const char* const kWeightedModes[] = {"average", "angleWeighted", "areaWeighted", "angleAndAreaWeighted"};

// The normal of every vertex as the modes define it, by brute force in double precision.
std::vector<V3> referenceNormals(
    const std::vector<V3>& p, const std::vector<uint32_t>& tri, const std::string& mode)
{
    auto d = [](const V3& a, const V3& b) {
        return std::vector<double> {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    };
    auto crossLen = [](const std::vector<double>& u, const std::vector<double>& w, double* out) {
        out[0] = u[1] * w[2] - u[2] * w[1];
        out[1] = u[2] * w[0] - u[0] * w[2];
        out[2] = u[0] * w[1] - u[1] * w[0];
        return std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    };
    auto angle = [](const std::vector<double>& u, const std::vector<double>& w) {
        const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (lu == 0 || lw == 0) return 0.0;
        return std::acos(std::clamp((u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (lu * lw), -1.0, 1.0));
    };
    std::vector<V3> out(p.size());
    for (size_t v = 0; v < p.size(); ++v) {
        double s[3] = {0, 0, 0};
        for (size_t t = 0; t + 2 < tri.size(); t += 3)
            for (int k = 0; k < 3; ++k) {
                const V3& q = p[tri[t + k]];
                if (q.x != p[v].x || q.y != p[v].y || q.z != p[v].z) continue;
                const V3 &a = p[tri[t + k]], &b = p[tri[t + (k + 1) % 3]], &c = p[tri[t + (k + 2) % 3]];
                double f[3];
                const double len = crossLen(d(p[tri[t]], p[tri[t + 1]]), d(p[tri[t]], p[tri[t + 2]]), f);
                const double n[3]
                    = {len > 0 ? f[0] / len : 0, len > 0 ? f[1] / len : 0, len > 0 ? f[2] / len : 1};
                const double area = 0.5 * len, ang = angle(d(a, b), d(a, c));
                const double w = mode == "average" ? 1
                    : mode == "angleWeighted"      ? ang
                    : mode == "areaWeighted"       ? area
                                                   : area * ang;
                for (int i = 0; i < 3; ++i) s[i] += n[i] * w;
            }
        const double l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        out[v] = l > 0 ? V3 {float(s[0] / l), float(s[1] / l), float(s[2] / l)}
                       : V3 {float(s[0]), float(s[1]), float(s[2])};
    }
    return out;
}

void expectNormals(const std::vector<V3>& got, const std::vector<V3>& want, float tol = 2e-6f)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << "vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << "vertex " << i;
        EXPECT_NEAR(got[i].z, want[i].z, tol) << "vertex " << i;
    }
}

struct MeshKit : kindtest::Kit {
    Node modifier = make("smoothNormals");

    Node mesh(const std::vector<V3>& points, const std::vector<uint32_t>& triangles, int steps = 1,
        const char* name = "m")
    {
        Node m = make("mesh", name);
        if (!triangles.empty())
            setBuffer(m.createInput(String("triangles"), AttrType::Buffer), hv::DataType::Vec3u, triangles);
        Input all = m.input(String("steps"));
        for (int s = 0; s < steps; ++s) {
            Input step
                = all.inputCount() > (unsigned long)s ? all.input((unsigned long)s) : all.appendElement();
            setBuffer(step.input(String("points")), hv::DataType::Pos3f, points);
        }
        return m;
    }
    bool modify(Node target, const char* mode, ModifyFlags* flags = nullptr)
    {
        modifier.input(String("mode")) = mode;
        return modifier.nodeModify(flags, target);
    }
    static Input normals(const Node& m, unsigned long step = 0)
    {
        return m.input(String("steps")).input(step).input(String("normals"));
    }
};

// Two triangles of a bent quad; the shared edge's ends are listed twice.
const std::vector<V3> kBentQuad = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0.7f}, {0, 1, 0}};
const std::vector<uint32_t> kBentQuadTriangles = {0, 1, 2, 3, 4, 5};

TEST(SmoothNormals, DuplicatedVerticesShareNormalsInEveryMode)
{
    for (const char* mode : kWeightedModes) {
        SCOPED_TRACE(mode);
        MeshKit k;
        Node m = k.mesh(kBentQuad, kBentQuadTriangles);
        ModifyFlags flags;
        ASSERT_TRUE(k.modify(m, mode, &flags));
        EXPECT_EQ(flags.bits, 0x1000u);
        const std::vector<V3> n = readNormals(MeshKit::normals(m));
        expectNormals(n, referenceNormals(kBentQuad, kBentQuadTriangles, mode));
        for (auto [a, b] : {std::pair {1, 3}, std::pair {2, 5}}) {
            EXPECT_EQ(n[a].x, n[b].x);
            EXPECT_EQ(n[a].y, n[b].y);
            EXPECT_EQ(n[a].z, n[b].z);
        }
    }
}

TEST(SmoothNormals, CubeCornerAveragesThreeFaces)
{
    // One triangle on each of the faces x = 1, y = 1, z = 1 of the unit cube, meeting at (1, 1, 1),
    // each wound to face outwards.
    const std::vector<V3> p
        = {{1, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}, {0, 1, 1}, {1, 0, 1}};
    const std::vector<uint32_t> tri = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    MeshKit k;
    Node m = k.mesh(p, tri);
    ASSERT_TRUE(k.modify(m, "average"));
    const std::vector<V3> n = readNormals(MeshKit::normals(m));
    const float s = float(1 / std::sqrt(3.0));
    for (int v : {0, 3, 6}) expectNormals({n[v]}, {{s, s, s}});
    expectNormals(n, referenceNormals(p, tri, "average"));
}

TEST(SmoothNormals, AreaAndAngleWeights)
{
    // At the origin: a large triangle in the plane z = 0 and a small one in the plane x = 0.
    auto build = [](float small) {
        return std::vector<V3> {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {0, small, 0}, {0, 0, small}};
    };
    const std::vector<uint32_t> tri = {0, 1, 2, 3, 4, 5};
    std::vector<V3> angleNormals;
    for (float small : {1.0f, 0.25f}) {
        SCOPED_TRACE(small);
        MeshKit k;
        Node m = k.mesh(build(small), tri);
        ASSERT_TRUE(k.modify(m, "areaWeighted"));
        const V3 area = readNormals(MeshKit::normals(m))[0];
        EXPECT_GT(area.z, 0.99f); // pulled towards the large face's (0, 0, 1)
        expectNormals({area}, {referenceNormals(build(small), tri, "areaWeighted")[0]});
        ASSERT_TRUE(k.modify(m, "angleWeighted"));
        angleNormals.push_back(readNormals(MeshKit::normals(m))[0]);
    }
    // Right angles at the origin in both: equal weights whatever the sizes.
    const float s = float(1 / std::sqrt(2.0));
    expectNormals(angleNormals, {{s, 0, s}, {s, 0, s}});
}

TEST(SmoothNormals, DegenerateTriangleAndUnusedVertex)
{
    // Triangle 0 in the plane x = 0 (normal (1, 0, 0)); triangle 1 repeats a corner; vertex 4 is used
    // by none.
    const std::vector<V3> p = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}, {9, 9, 9}};
    const std::vector<uint32_t> tri = {0, 1, 2, 0, 3, 3};
    MeshKit k;
    Node m = k.mesh(p, tri);
    ASSERT_TRUE(k.modify(m, "average"));
    std::vector<V3> n = readNormals(MeshKit::normals(m));
    const float s = float(1 / std::sqrt(2.0));
    expectNormals({n[0], n[3], n[4]}, {{s, 0, s}, {0, 0, 1}, {0, 0, 0}});
    for (const char* mode : {"angleWeighted", "areaWeighted", "angleAndAreaWeighted"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(k.modify(m, mode));
        n = readNormals(MeshKit::normals(m));
        expectNormals({n[0], n[3], n[4]}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    }
}

TEST(SmoothNormals, FlatEmptiesEveryStepAndOtherModesFail)
{
    MeshKit k;
    Node m = k.mesh(kBentQuad, kBentQuadTriangles, 2);
    ASSERT_TRUE(k.modify(m, "average"));
    ASSERT_EQ(readNormals(MeshKit::normals(m, 1)).size(), kBentQuad.size());
    ModifyFlags flags;
    ASSERT_TRUE(k.modify(m, "flat", &flags));
    EXPECT_EQ(flags.bits, 0u);
    for (unsigned long s : {0ul, 1ul}) {
        const hv::BufRef b = MeshKit::normals(m, s).asBuffer(false, nullptr);
        EXPECT_EQ(b.count, 0u);
        EXPECT_EQ(b.type, hv::DataType::Vec3f);
    }
    for (const char* mode : {"Flat", "Average", "", "smooth"}) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(k.modify(m, mode, &flags));
        EXPECT_EQ(flags.bits, 0u);
    }
}

TEST(SmoothNormals, RejectedTargets)
{
    MeshKit k;
    Node notMesh = k.make("plane");
    EXPECT_FALSE(k.modify(notMesh, "average"));
    EXPECT_FALSE(k.modifier.nodeModify(nullptr, Node()));
    Node noTriangles = k.mesh(kBentQuad, {}, 1, "bare");
    EXPECT_FALSE(k.modify(noTriangles, "average"));

    // An index at or past the point count: an error, and nothing written.
    std::vector<uint32_t> bad = kBentQuadTriangles;
    bad[4] = 6;
    Node m = k.mesh(kBentQuad, bad, 2, "bad");
    const std::vector<V3> before(kBentQuad.size(), V3 {0.5f, 0.5f, 0.5f});
    setBuffer(MeshKit::normals(m, 1), hv::DataType::Vec3f, before);
    defstest::LogLines log;
    ModifyFlags flags;
    EXPECT_FALSE(k.modify(m, "average", &flags));
    EXPECT_TRUE(log.contains("Triangle index 6 out of range (6 points) in mesh 'bad'."));
    EXPECT_EQ(flags.bits, 0u);
    EXPECT_TRUE(readNormals(MeshKit::normals(m, 0)).empty());
    const std::vector<V3> kept = readNormals(MeshKit::normals(m, 1));
    ASSERT_EQ(kept.size(), before.size());
    EXPECT_EQ(kept[0].x, 0.5f);
}

TEST(SmoothNormals, StepsOfAnotherPointCountAreSkippedAndShortNormalsReplaced)
{
    MeshKit k;
    Node m = k.mesh(kBentQuad, kBentQuadTriangles, 3);
    // Step 1 has one point more: skipped, its normals stay. Step 2 has a short normals buffer.
    std::vector<V3> more = kBentQuad;
    more.push_back({3, 3, 3});
    setBuffer(m.input(String("steps")).input(1ul).input(String("points")), hv::DataType::Pos3f, more);
    const std::vector<V3> marker(more.size(), V3 {0.25f, 0.25f, 0.25f});
    setBuffer(MeshKit::normals(m, 1), hv::DataType::Vec3f, marker);
    setBuffer(MeshKit::normals(m, 2), hv::DataType::Vec3f, std::vector<V3> {{1, 1, 1}, {1, 1, 1}});
    ASSERT_TRUE(k.modify(m, "angleAndAreaWeighted"));
    const std::vector<V3> want = referenceNormals(kBentQuad, kBentQuadTriangles, "angleAndAreaWeighted");
    expectNormals(readNormals(MeshKit::normals(m, 0)), want);
    expectNormals(readNormals(MeshKit::normals(m, 1)), marker, 0);
    expectNormals(readNormals(MeshKit::normals(m, 2)), want);
}

TEST(SmoothNormals, QuantisationOfOutOfRangeAndNaN)
{
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(hv::didod_nodes::quantisedCoordinate(std::numeric_limits<float>::quiet_NaN()), lowest);
    EXPECT_EQ(hv::didod_nodes::quantisedCoordinate(std::numeric_limits<float>::infinity()), lowest);
    EXPECT_EQ(hv::didod_nodes::quantisedCoordinate(9223372036854775808.0f), lowest); // 2^63
    EXPECT_EQ(hv::didod_nodes::quantisedCoordinate(1e30f), lowest);
    EXPECT_EQ(hv::didod_nodes::quantisedCoordinate(-1e30f), lowest);
    EXPECT_EQ(hv::didod_nodes::quantisedCoordinate(-9223372036854775808.0f), lowest); // -2^63 itself
    EXPECT_EQ(hv::didod_nodes::quantisedCoordinate(4294967296.0f), 4294967296ll);
    EXPECT_EQ(hv::didod_nodes::quantisedCoordinate(-2.75f), -2);
    // A flat mesh (zero extent on z: infinite scale, NaN products) still gathers by position.
    MeshKit k;
    std::vector<V3> flat = kBentQuad;
    flat[4].z = 0;
    Node m = k.mesh(flat, kBentQuadTriangles);
    ASSERT_TRUE(k.modify(m, "average"));
    expectNormals(readNormals(MeshKit::normals(m)), referenceNormals(flat, kBentQuadTriangles, "average"));
}

TEST(SmoothNormals, ModifiersOfDifferentMeshesRunAtOnce)
{
    // A grid of bumpy quads with every vertex listed once per triangle.
    std::vector<V3> p;
    std::vector<uint32_t> tri;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            auto at = [](int i, int j) {
                return V3 {float(i), float(j), float(std::sin(i * 0.7) * std::cos(j * 0.3))};
            };
            for (const V3& v :
                {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)}) {
                tri.push_back(uint32_t(p.size()));
                p.push_back(v);
            }
        }
    const std::vector<V3> want = referenceNormals(p, tri, "angleAndAreaWeighted");
    MeshKit k;
    std::vector<Node> meshes;
    for (int i = 0; i < 8; ++i) meshes.push_back(k.mesh(p, tri, 1, ("grid" + std::to_string(i)).c_str()));
    k.modifier.input(String("mode")) = "angleAndAreaWeighted";
    std::vector<std::thread> threads;
    std::vector<int> ok(meshes.size(), 0);
    for (size_t i = 0; i < meshes.size(); ++i)
        threads.emplace_back([&, i] { ok[i] = k.modifier.nodeModify(nullptr, meshes[i]); });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < meshes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ok[i]);
        expectNormals(readNormals(MeshKit::normals(meshes[i])), want);
    }
}

} // namespace
