// Tangent frames of mesh nodes: the generator over meshes built in code (each tangent of unit
// length and orthogonal to its normal, directions against dP/du worked out in the test), the
// storage rules of the steps, and the fallback for channels the generator fails on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "didod/core/base/Types.h"
#include "didod/core/surfaces/MeshSettings.h"
#include "didod/core/update/MeshTangents.h"
#include "didod/core/update/Preprocess.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "hv_core/math/Constants.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;
using hv::didod::float3;
using updatekit::World;

struct MeshData {
    std::vector<uint32_t> polygons; // four per face, a triangle repeats its third index
    std::vector<float> points;      // three per point
    std::vector<float> normals;     // three per point, or none
    std::vector<float> uvs;         // two per point and channel, interleaved by channel
    // The expected tangent of point p (channel c), or zero where the test does not know it.
    std::vector<float3> expected;
    uint32_t channels = 1;
};

sdk::Node makeMesh(World& w, const MeshData& d, const char* name = "m")
{
    sdk::Node m = w.make("mesh", name);
    updatekit::setBuffer(m[String("polygons")], hv::DataType::Vec4u, d.polygons);
    sdk::Input step = m[String("steps")][0ul];
    updatekit::setBuffer(
        step.createInput(String("points"), sdk::AttrType::Buffer), hv::DataType::Pos3f, d.points);
    if (!d.normals.empty())
        updatekit::setBuffer(
            step.createInput(String("normals"), sdk::AttrType::Buffer), hv::DataType::Vec3f, d.normals);
    if (!d.uvs.empty())
        updatekit::setBuffer(
            step.createInput(String("uvs"), sdk::AttrType::Buffer), hv::DataType::Vec2f, d.uvs);
    return m;
}

std::vector<hv::didod::float4> tangentsOf(const sdk::Node& m)
{
    const hv::BufRef v
        = hv::didod::typedView(m[String("steps")][0ul][String("tangents")], hv::DataType::Vec4f);
    const auto* first = static_cast<const hv::didod::float4*>(v.ptr ? v.at(0) : nullptr);
    return first ? std::vector<hv::didod::float4>(first, first + v.count) : std::vector<hv::didod::float4>();
}

float3 pointOf(const MeshData& d, uint32_t p)
{
    return {d.points[3 * p], d.points[3 * p + 1], d.points[3 * p + 2]};
}

// An n x n grid of unit squares in the xy plane, z from height(x, y); u = ±x / n, v = y / n.
MeshData grid(int n, bool mirrored, bool quads, float (*height)(float, float) = nullptr)
{
    MeshData d;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = float(i), y = float(j);
            d.points.insert(d.points.end(), {x, y, height ? height(x, y) : 0.0f});
            if (height) {
                // The surface normal (-dh/dx, -dh/dy, 1) by central differences.
                const float e = 1e-3f;
                const float3 n {-(height(x + e, y) - height(x - e, y)) / (2 * e),
                    -(height(x, y + e) - height(x, y - e)) / (2 * e), 1.0f};
                const float3 u = n * (1.0f / hv::didod::length(n));
                d.normals.insert(d.normals.end(), {u.x, u.y, u.z});
            }
            d.uvs.insert(d.uvs.end(), {(mirrored ? -x : x) / float(n), y / float(n)});
            d.expected.push_back(height ? float3 {0, 0, 0} : float3 {mirrored ? -1.0f : 1.0f, 0, 0});
        }
    auto at = [n](int i, int j) { return uint32_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), e = at(i, j + 1);
            if (quads)
                d.polygons.insert(d.polygons.end(), {a, b, c, e});
            else
                d.polygons.insert(d.polygons.end(), {a, b, c, c, a, c, e, e});
        }
    return d;
}

float bump(float x, float y) { return 0.3f * std::sin(x) * std::cos(0.7f * y); }

// A UV sphere of radius 1 with a seam column: normals are the points, u = phi / 2 pi.
MeshData sphere(int rows, int columns)
{
    MeshData d;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            const float theta = float(hv::math::kPi) * r / rows,
                        phi = 2.0f * float(hv::math::kPi) * c / columns;
            const float3 p {
                std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            d.points.insert(d.points.end(), {p.x, p.y, p.z});
            d.normals.insert(d.normals.end(), {p.x, p.y, p.z});
            d.uvs.insert(d.uvs.end(), {float(c) / columns, float(r) / rows});
            const bool nearPole = r < 2 || r > rows - 2;
            d.expected.push_back(nearPole ? float3 {0, 0, 0} : float3 {-std::sin(phi), std::cos(phi), 0});
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const uint32_t a = r * (columns + 1) + c, b = a + 1, e = a + columns + 1, f = e + 1;
            d.polygons.insert(d.polygons.end(), {a, e, f, b});
        }
    return d;
}

// An open cylinder of radius 1 along z with a seam: u = phi / 2 pi, v = z.
MeshData cylinder(int columns)
{
    MeshData d;
    for (int z = 0; z <= 1; ++z)
        for (int c = 0; c <= columns; ++c) {
            const float phi = 2.0f * float(hv::math::kPi) * c / columns;
            d.points.insert(d.points.end(), {std::cos(phi), std::sin(phi), float(z)});
            d.normals.insert(d.normals.end(), {std::cos(phi), std::sin(phi), 0.0f});
            d.uvs.insert(d.uvs.end(), {float(c) / columns, float(z)});
            d.expected.push_back({-std::sin(phi), std::cos(phi), 0});
        }
    for (int c = 0; c < columns; ++c) {
        const uint32_t a = c, b = c + 1, e = a + columns + 1, f = e + 1;
        d.polygons.insert(d.polygons.end(), {a, b, f, e});
    }
    return d;
}

// A cube of 24 points, each face its own four points with u along its own axis.
MeshData cube()
{
    MeshData d;
    struct Face {
        float3 normal, uAxis, vAxis;
    };
    const Face faces[6] = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    for (const Face& f : faces) {
        const uint32_t base = uint32_t(d.points.size() / 3);
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& uv : corners) {
            const float3 p = f.normal * 0.5f + f.uAxis * (uv[0] - 0.5f) + f.vAxis * (uv[1] - 0.5f);
            d.points.insert(d.points.end(), {p.x, p.y, p.z});
            d.normals.insert(d.normals.end(), {f.normal.x, f.normal.y, f.normal.z});
            d.uvs.insert(d.uvs.end(), {uv[0], uv[1]});
            d.expected.push_back(f.uAxis);
        }
        // Wound so that the face normal points outwards whatever the handedness of (u, v).
        const bool outward = hv::didod::dot(hv::didod::cross(f.uAxis, f.vAxis), f.normal) > 0;
        if (outward)
            d.polygons.insert(d.polygons.end(), {base, base + 1, base + 2, base + 3});
        else
            d.polygons.insert(d.polygons.end(), {base, base + 3, base + 2, base + 1});
    }
    return d;
}

// The normal a point's tangent must be orthogonal to: the given one, else the first face's.
float3 normalOf(const MeshData& d, uint32_t p)
{
    if (!d.normals.empty()) return {d.normals[3 * p], d.normals[3 * p + 1], d.normals[3 * p + 2]};
    for (size_t f = 0; f < d.polygons.size() / 4; ++f)
        for (int k = 0; k < 4; ++k)
            if (d.polygons[4 * f + k] == p) {
                const float3 a = pointOf(d, d.polygons[4 * f]), b = pointOf(d, d.polygons[4 * f + 1]),
                             c = pointOf(d, d.polygons[4 * f + 2]);
                const float3 n = hv::didod::cross(b - a, c - a);
                return n * (1.0f / hv::didod::length(n));
            }
    return {0, 0, 1};
}

float3 xyz(const hv::didod::float4& t) { return {t.x, t.y, t.z}; }

TEST(MeshTangents, MeshesBuiltInCodeGetUnitOrthogonalTangentsAlongTheirUDirection)
{
    struct Case {
        const char* name;
        MeshData mesh;
        float sign; // expected handedness of every record, 0 when not fixed
        float tolerance;
    };
    Case cases[] = {
        {"grid, u = x", grid(4, false, true), 1.0f, 1e-5f},
        {"grid, u mirrored", grid(4, true, true), -1.0f, 1e-5f},
        {"grid of triangles", grid(3, false, false), 1.0f, 1e-5f},
        {"bumpy grid", grid(6, false, true, bump), 1.0f, 0},
        {"uv sphere", sphere(24, 96), 0.0f, 1e-3f},
        {"cube of 24 points", cube(), 0.0f, 1e-5f},
        {"cylinder with a seam", cylinder(32), 1.0f, 1e-3f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const sdk::Node m = makeMesh(w, c.mesh);
        LogCapture log;
        ASSERT_TRUE(sdk::generateMeshTangents(m, false));
        EXPECT_EQ(log.count("failed"), 0);
        const std::vector<hv::didod::float4> t = tangentsOf(m);
        ASSERT_EQ(t.size(), c.mesh.points.size() / 3);
        for (uint32_t p = 0; p < t.size(); ++p) {
            SCOPED_TRACE(p);
            const float3 v = xyz(t[p]);
            EXPECT_NEAR(hv::didod::length(v), 1.0f, 1e-5f);
            EXPECT_NEAR(hv::didod::dot(v, normalOf(c.mesh, p)), 0.0f, 1e-4f);
            EXPECT_TRUE(t[p].w == 1.0f || t[p].w == -1.0f);
            if (c.sign != 0.0f) {
                EXPECT_EQ(t[p].w, c.sign);
            }
            const float3 e = c.mesh.expected[p];
            if (c.tolerance > 0 && hv::didod::dot(e, e) > 0) {
                EXPECT_GT(hv::didod::dot(v, e), 1.0f - c.tolerance);
            }
        }
    }
}

TEST(MeshTangents, DegenerateFacesGetAUnitTangentOrthogonalToTheNormal)
{
    World w;
    MeshData d;
    d.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 5, 5, 5, 6, 5, 5};
    d.uvs = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 1, 0, 0, 1}; // first: no UV area; second: no area
    d.polygons = {0, 1, 2, 2, 3, 4, 5, 5};
    const sdk::Node m = makeMesh(w, d);
    ASSERT_TRUE(sdk::generateMeshTangents(m, false));
    const std::vector<hv::didod::float4> t = tangentsOf(m);
    ASSERT_EQ(t.size(), 6u);
    for (uint32_t p = 0; p < 3; ++p) {
        EXPECT_NEAR(hv::didod::length(xyz(t[p])), 1.0f, 1e-5f);
        EXPECT_NEAR(t[p].z, 0.0f, 1e-5f) << "orthogonal to the face normal (0, 0, 1)";
    }
    for (uint32_t p = 3; p < 6; ++p) EXPECT_NEAR(hv::didod::length(xyz(t[p])), 1.0f, 1e-5f);
}

TEST(MeshTangents, QuadsMatchTheirTrianglePairsAndFaceOrderDoesNotMatter)
{
    World w;
    const MeshData quads = grid(5, false, true, bump);
    MeshData pairs = quads;
    pairs.polygons.clear();
    for (size_t f = 0; f < quads.polygons.size() / 4; ++f) {
        const uint32_t* q = &quads.polygons[4 * f];
        // The generator splits on the shorter diagonal, 0-2 on a tie: split the same way here.
        const float3 d02 = pointOf(quads, q[2]) - pointOf(quads, q[0]),
                     d13 = pointOf(quads, q[3]) - pointOf(quads, q[1]);
        if (hv::didod::dot(d13, d13) < hv::didod::dot(d02, d02))
            pairs.polygons.insert(pairs.polygons.end(), {q[0], q[1], q[3], q[3], q[1], q[2], q[3], q[3]});
        else
            pairs.polygons.insert(pairs.polygons.end(), {q[0], q[1], q[2], q[2], q[0], q[2], q[3], q[3]});
    }
    MeshData shuffled = quads;
    std::vector<size_t> order(quads.polygons.size() / 4);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (size_t f = 0; f < order.size(); ++f)
        std::copy_n(&quads.polygons[4 * order[f]], 4, &shuffled.polygons[4 * f]);

    const sdk::Node a = makeMesh(w, quads, "quads"), b = makeMesh(w, pairs, "pairs"),
                    c = makeMesh(w, shuffled, "shuffled");
    for (const sdk::Node& m : {a, b, c}) ASSERT_TRUE(sdk::generateMeshTangents(m, false));
    const auto ta = tangentsOf(a), tb = tangentsOf(b), tc = tangentsOf(c);
    ASSERT_EQ(ta.size(), tb.size());
    ASSERT_EQ(ta.size(), tc.size());
    for (size_t p = 0; p < ta.size(); ++p) {
        EXPECT_GT(hv::didod::dot(xyz(ta[p]), xyz(tb[p])), 1.0f - 1e-5f) << p;
        EXPECT_GT(hv::didod::dot(xyz(ta[p]), xyz(tc[p])), 1.0f - 1e-5f) << p;
        EXPECT_EQ(ta[p].w, tb[p].w);
        EXPECT_EQ(ta[p].w, tc[p].w);
    }
}

TEST(MeshTangents, ChannelsInterleaveAndStepsFollowTheStorageRules)
{
    World w;
    MeshData d = grid(2, false, true);
    const size_t n = d.points.size() / 3;
    std::vector<float> two;
    for (size_t p = 0; p < n; ++p)
        two.insert(two.end(), {d.uvs[2 * p], d.uvs[2 * p + 1], d.uvs[2 * p + 1], d.uvs[2 * p]});
    two.insert(two.end(), {0.25f, 0.25f}); // a surplus pair: ignored
    d.uvs = two;
    const sdk::Node m = makeMesh(w, d);
    ASSERT_TRUE(sdk::generateMeshTangents(m, false));
    std::vector<hv::didod::float4> t = tangentsOf(m);
    ASSERT_EQ(t.size(), 2 * n);
    for (size_t p = 0; p < n; ++p) {
        EXPECT_GT(t[2 * p].x, 1.0f - 1e-5f) << "channel 0: u = x";
        EXPECT_GT(t[2 * p + 1].y, 1.0f - 1e-5f) << "channel 1: u = y";
    }
    // A stored buffer of the expected size is kept unless regeneration is forced.
    sdk::Input tangents = m[String("steps")][0ul][String("tangents")];
    std::vector<float> marked(8 * n, 0.0f);
    updatekit::setBuffer(tangents, hv::DataType::Vec4f, marked);
    ASSERT_TRUE(sdk::generateMeshTangents(m, false));
    EXPECT_EQ(tangentsOf(m)[0].x, 0.0f);
    ASSERT_TRUE(sdk::generateMeshTangents(m, true));
    EXPECT_GT(tangentsOf(m)[0].x, 0.99f);
    // Fewer UV pairs than points: an empty Vec4f buffer.
    updatekit::setBuffer(
        m[String("steps")][0ul][String("uvs")], hv::DataType::Vec2f, std::vector<float> {0, 0});
    ASSERT_TRUE(sdk::generateMeshTangents(m, false));
    const hv::BufRef empty = tangents.asBuffer(false, nullptr);
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.type, hv::DataType::Vec4f);
}

TEST(MeshTangents, NodesThatAreNoMeshOrFailTheCheckAreRefusedUntouched)
{
    World w;
    const sdk::Node sphere = w.make("sphere", "ball");
    LogCapture log;
    EXPECT_FALSE(sdk::generateMeshTangents(sphere, false));
    EXPECT_EQ(log.count("Node 'ball': cannot preprocess sphere as mesh."), 1);

    MeshData d = grid(1, false, true);
    d.points.resize(6); // two points for four indices
    const sdk::Node broken = makeMesh(w, d, "broken");
    log.clear();
    EXPECT_FALSE(sdk::generateMeshTangents(broken, false));
    EXPECT_EQ(log.count("too few points"), 1);
    EXPECT_TRUE(tangentsOf(broken).empty());
}

TEST(MeshTangents, NewBuffersStartEveryRecordAsTheUnitXFrame)
{
    World w;
    MeshData d = grid(1, false, true);
    // Point 4 is used by no face; a fifth point (index 5) is.
    d.points.insert(d.points.end(), {9, 9, 9, 2, 0, 0});
    d.uvs.insert(d.uvs.end(), {0.3f, 0.3f, 2, 0});
    d.polygons.insert(d.polygons.end(), {1, 5, 3, 3});
    const sdk::Node m = makeMesh(w, d);
    ASSERT_TRUE(sdk::generateMeshTangents(m, false));
    const auto t = tangentsOf(m);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[4].x, 1.0f);
    EXPECT_EQ(t[4].y, 0.0f);
    EXPECT_EQ(t[4].z, 0.0f);
    EXPECT_EQ(t[4].w, 1.0f);
}

int failChannel16(const hv::didod::tangentspace::Context* context, uint64_t channel)
{
    return channel == 16 ? 0 : hv::didod::tangentspace::generate(context);
}
int failEverything(const hv::didod::tangentspace::Context*, uint64_t) { return 0; }

TEST(MeshTangents, FailedChannelsGetTheFallbackEvenAboveChannel15)
{
    World w;
    MeshData d = grid(2, false, true);
    const size_t n = d.points.size() / 3;
    const uint32_t k = 17;
    std::vector<float> uvs;
    for (size_t p = 0; p < n; ++p)
        for (uint32_t c = 0; c < k; ++c) {
            const bool alongY = c == 16;
            uvs.insert(uvs.end(), {alongY ? d.points[3 * p + 1] : d.points[3 * p], 0.5f});
        }
    d.uvs = uvs;
    // Rendered as a shape the mesh check lets 17 channels through.
    sdk::Node m = makeMesh(w, d);
    m[String("renderAs")].set(String("box"));
    const sdk::TangentChannelRunner previous = sdk::setTangentChannelRunner(failChannel16);
    LogCapture log;
    const bool ok = sdk::generateMeshTangents(m, false);
    sdk::setTangentChannelRunner(previous);
    ASSERT_TRUE(ok);
    EXPECT_EQ(log.count("failed for UV channel 16 on mesh 'm'."), 1);
    const auto t = tangentsOf(m);
    ASSERT_EQ(t.size(), k * n);
    for (size_t p = 0; p < n; ++p) {
        // The fallback's direction: over the point's faces and their triangles (i0, A, B), the sum
        // of (qA - q0)(uB - u0) + (qB - q0)(uA - u0), with u = y in channel 16.
        double sum[3] = {0, 0, 0};
        for (size_t f = 0; f < d.polygons.size() / 4; ++f) {
            const uint32_t* q = &d.polygons[4 * f];
            if (std::find(q, q + 4, uint32_t(p)) == q + 4) continue;
            for (const auto& tri :
                {std::array<uint32_t, 3> {q[0], q[1], q[2]}, std::array<uint32_t, 3> {q[0], q[2], q[3]}}) {
                const float3 q0 = pointOf(d, tri[0]), qa = pointOf(d, tri[1]), qb = pointOf(d, tri[2]);
                const float3 s = (qa - q0) * (qb.y - q0.y) + (qb - q0) * (qa.y - q0.y);
                sum[0] += s.x, sum[1] += s.y, sum[2] += s.z;
            }
        }
        const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        const hv::didod::float4 f = t[p * k + 16];
        EXPECT_NEAR(f.x, sum[0] / len, 1e-6);
        EXPECT_NEAR(f.y, sum[1] / len, 1e-6);
        EXPECT_NEAR(f.z, sum[2] / len, 1e-6);
        EXPECT_EQ(f.w, 1.0f);
        EXPECT_GT(t[p * k].x, 1.0f - 1e-5f) << "channel 0 from the generator";
    }
    // Without any UV change across a face the fallback gives (1, 0, 0, 1).
    MeshData flat = grid(1, false, true);
    std::fill(flat.uvs.begin(), flat.uvs.end(), 0.5f);
    const sdk::Node still = makeMesh(w, flat, "still");
    sdk::setTangentChannelRunner(failEverything);
    const bool done = sdk::generateMeshTangents(still, false);
    sdk::setTangentChannelRunner(nullptr);
    ASSERT_TRUE(done);
    for (const auto& f : tangentsOf(still)) {
        EXPECT_EQ(f.x, 1.0f);
        EXPECT_EQ(f.w, 1.0f);
    }
}

} // namespace
