// The tangent-space generator on its own callbacks: which corners weld into one vertex, how the
// angular threshold and a mirrored UV mapping split a vertex's corners into groups.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "didod/core/simd/Simd.h"
#include "didod/core/tangentspace/TangentSpace.h"
#include "didod/core/tangentspace/TriangleBatch.h"

namespace {

using hv::didod::tangentspace::Context;
using hv::didod::tangentspace::Interface;

// Triangles given corner by corner: position, normal, texture coordinate.
struct Soup {
    std::vector<std::array<float, 8>> corners;
    std::vector<std::array<float, 4>> out; // tangent, sign
};

const Soup& soup(const Context* c) { return *static_cast<const Soup*>(c->user); }
const float* at(const Context* c, int face, int corner) { return soup(c).corners[3 * face + corner].data(); }

const Interface kSoupInterface {
    [](const Context* c) { return static_cast<int>(soup(c).corners.size() / 3); },
    [](const Context*, int) { return 3; },
    [](const Context* c, float o[3], int f, int k) { std::copy(at(c, f, k), at(c, f, k) + 3, o); },
    [](const Context* c, float o[3], int f, int k) { std::copy(at(c, f, k) + 3, at(c, f, k) + 6, o); },
    [](const Context* c, float o[2], int f, int k) { std::copy(at(c, f, k) + 6, at(c, f, k) + 8, o); },
    [](const Context* c, const float t[3], float sign, int f, int k) {
        static_cast<Soup*>(c->user)->out[3 * f + k] = {t[0], t[1], t[2], sign};
    },
    nullptr,
    nullptr,
};

struct Case {
    const char* name;
    std::array<float, 8> rightCentre; // the second triangle's corner at the shared centre
    std::array<float, 2> rightUv[2];  // its other two corners' texture coordinates
    float threshold;
    std::array<float, 4> leftExpected, rightExpected; // the centre corner of each triangle
};

TEST(TangentSpace, WeldingThresholdAndMirroringGroupTheCornersOfASharedVertex)
{
    const float h = std::sqrt(0.5f);
    // The left triangle maps u along +x; the right one, sharing only the centre, along +y
    // (or, mirrored, along -y with the opposite orientation).
    const std::array<float, 8> centre {0, 0, 0, 0, 0, 1, 0, 0};
    const Case cases[] = {
        {"welded, full threshold: the average", centre, {{0, 1}, {-1, 0}}, 180, {h, h, 0, 1}, {h, h, 0, 1}},
        {"-0 welds with +0", {-0.0f, -0.0f, 0, -0.0f, 0, 1, -0.0f, 0}, {{0, 1}, {-1, 0}}, 180, {h, h, 0, 1},
            {h, h, 0, 1}},
        {"another normal: no weld", {0, 0, 0, 0, 0.6f, 0.8f, 0, 0}, {{0, 1}, {-1, 0}}, 180, {1, 0, 0, 1},
            {0, 0.8f, -0.6f, 1}},
        {"90 degrees apart, threshold 45: kept apart", centre, {{0, 1}, {-1, 0}}, 45, {1, 0, 0, 1},
            {0, 1, 0, 1}},
        {"90 degrees apart, threshold 100: joined", centre, {{0, 1}, {-1, 0}}, 100, {h, h, 0, 1},
            {h, h, 0, 1}},
        {"mirrored mapping: own group, sign -1", centre, {{0, 1}, {1, 0}}, 180, {1, 0, 0, 1}, {0, -1, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soup s;
        s.corners = {centre, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}, c.rightCentre,
            {-1, 0, 0, 0, 0, 1, c.rightUv[0][0], c.rightUv[0][1]},
            {0, -1, 0, 0, 0, 1, c.rightUv[1][0], c.rightUv[1][1]}};
        s.out.assign(6, {0, 0, 0, 0});
        const Context context {&kSoupInterface, &s};
        ASSERT_EQ(hv::didod::tangentspace::generate(&context, c.threshold), 1);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(s.out[0][k], c.leftExpected[k], 1e-5f) << "left, component " << k;
            EXPECT_NEAR(s.out[3][k], c.rightExpected[k], 1e-5f) << "right, component " << k;
        }
        for (const auto& t : s.out) EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-5f);
    }
}

} // namespace

namespace {

// A mesh of shared points: faces name points (a triangle's fourth entry is kNone, or its third
// repeated where the arrays say so).
struct PointMesh {
    static constexpr uint32_t kNone = UINT32_MAX;
    bool lastRepeatedIsTriangle = false;
    std::vector<std::array<uint32_t, 4>> faces;
    std::vector<float> positions, normals, uvs; // 3, 3 and 2 floats a point
    std::vector<float> records;                 // 4 floats a point
    uint32_t points() const { return static_cast<uint32_t>(positions.size() / 3); }
};

PointMesh& mesh(const Context* c) { return *static_cast<PointMesh*>(c->user); }
uint32_t pointAt(const Context* c, int f, int k) { return mesh(c).faces[f][k]; }

bool meshArrays(const Context* c, hv::didod::tangentspace::PointArrays* out)
{
    PointMesh& m = mesh(c);
    *out = {m.faces[0].data(), 4, m.points(), m.positions.data(), 3, m.normals.data(), 3, m.uvs.data(), 2,
        m.records.data(), 4, m.lastRepeatedIsTriangle};
    return true;
}

Interface meshInterface(bool arrays)
{
    return {
        [](const Context* c) { return static_cast<int>(mesh(c).faces.size()); },
        [](const Context* c, int f) {
            const std::array<uint32_t, 4>& face = mesh(c).faces[f];
            return face[3] == PointMesh::kNone || face[3] == face[2] ? 3 : 4;
        },
        [](const Context* c, float o[3], int f, int k) {
            std::copy_n(&mesh(c).positions[3 * pointAt(c, f, k)], 3, o);
        },
        [](const Context* c, float o[3], int f, int k) {
            std::copy_n(&mesh(c).normals[3 * pointAt(c, f, k)], 3, o);
        },
        [](const Context* c, float o[2], int f, int k) {
            std::copy_n(&mesh(c).uvs[2 * pointAt(c, f, k)], 2, o);
        },
        [](const Context* c, const float t[3], float sign, int f, int k) {
            float* r = &mesh(c).records[4 * pointAt(c, f, k)];
            r[0] = t[0], r[1] = t[1], r[2] = t[2], r[3] = sign;
        },
        nullptr,
        arrays ? meshArrays : nullptr,
    };
}

// A wavy 6 x 5 grid of quads whose UV mapping mirrors at x = 0.5, with a triangle fan, a degenerate
// triangle, points without normals, and copies of points (one with -0 coordinates) that faces use
// instead of the originals: copies weld with their originals. With `lastRepeated`, triangles
// repeat their third point and the arrays say so.
PointMesh testMesh(bool lastRepeated = false)
{
    PointMesh m;
    m.lastRepeatedIsTriangle = lastRepeated;
    const int n = 6, rows = 5;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = float(i) / n, y = float(j) / rows;
            const float z = 0.1f * std::sin(7 * x) * std::cos(5 * y);
            m.positions.insert(m.positions.end(), {x, y, z});
            const bool noNormal = (i + j) % 7 == 3;
            m.normals.insert(m.normals.end(), {0, noNormal ? 0.0f : 0.1f * x, noNormal ? 0.0f : 1.0f});
            m.uvs.insert(m.uvs.end(), {std::fabs(x - 0.5f), y * y});
        }
    auto at = [&](int i, int j) { return uint32_t(j * (n + 1) + i); };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < n; ++i)
            if ((i + j) % 3 == 0) {
                m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), PointMesh::kNone});
                m.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), PointMesh::kNone});
            } else {
                m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
    // Copies of two points; the first copy writes +0 as -0.
    for (const uint32_t original : {at(0, 2), at(3, 3)}) {
        const uint32_t copy = m.points();
        for (int k = 0; k < 3; ++k) {
            const float v = m.positions[3 * original + k];
            m.positions.push_back(v == 0.0f ? -0.0f : v);
            m.normals.push_back(m.normals[3 * original + k]);
        }
        m.uvs.insert(m.uvs.end(), {m.uvs[2 * original], m.uvs[2 * original + 1]});
        for (size_t f = m.faces.size() / 2; f < m.faces.size(); ++f)
            for (uint32_t& p : m.faces[f])
                if (p == original) p = copy;
    }
    m.faces.push_back({at(2, 2), at(2, 2), at(3, 2), PointMesh::kNone}); // degenerate
    m.faces.push_back({at(4, 1), at(5, 2), at(4, 3), PointMesh::kNone}); // overlapping fan
    m.faces.push_back({at(4, 1), at(3, 0), at(5, 2), PointMesh::kNone});
    m.records.assign(4 * m.points(), 7.0f); // points no face uses keep this
    if (lastRepeated)
        for (auto& face : m.faces)
            if (face[3] == PointMesh::kNone) face[3] = face[2];
    return m;
}

TEST(TangentSpace, PointArraysGiveTheSameRecordsAsTheCallbacks)
{
    for (const auto& [threshold, lastRepeated] : {std::pair {180.0f, false}, std::pair {60.0f, false},
             std::pair {180.0f, true}, std::pair {60.0f, true}}) {
        SCOPED_TRACE(
            testing::Message() << threshold << (lastRepeated ? " degrees, third point repeated" : ""));
        PointMesh byCorner = testMesh(lastRepeated), byPoint = testMesh(lastRepeated);
        const Interface cornerInterface = meshInterface(false), pointInterface = meshInterface(true);
        const Context cornerContext {&cornerInterface, &byCorner}, pointContext {&pointInterface, &byPoint};
        ASSERT_EQ(hv::didod::tangentspace::generate(&cornerContext, threshold), 1);
        ASSERT_EQ(hv::didod::tangentspace::generate(&pointContext, threshold), 1);
        ASSERT_EQ(byCorner.records.size(), byPoint.records.size());
        for (size_t i = 0; i < byCorner.records.size(); ++i)
            EXPECT_EQ(
                std::bit_cast<uint32_t>(byCorner.records[i]), std::bit_cast<uint32_t>(byPoint.records[i]))
                << "record " << i / 4 << ", component " << i % 4;
        // Both mappings occur, and every written record is a unit tangent.
        int mirrored = 0;
        for (uint32_t p = 0; p < byPoint.points(); ++p) {
            const float* r = &byPoint.records[4 * p];
            if (r[3] == 7.0f) continue;
            mirrored += r[3] < 0;
            EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1.0f, 1e-5f) << "point " << p;
        }
        EXPECT_GT(mirrored, 0);
    }
}

TEST(TangentSpace, PointArraysNamingAPointOutsideThemFailWithoutWriting)
{
    for (const bool lastRepeated : {false, true}) {
        PointMesh m = testMesh(lastRepeated);
        m.faces[3][1] = m.points();
        const Interface pointInterface = meshInterface(true);
        const Context context {&pointInterface, &m};
        EXPECT_EQ(hv::didod::tangentspace::generate(&context), 0);
        for (const float r : m.records) EXPECT_EQ(r, 7.0f);
    }
}

TEST(TangentSpace, VectorCornerPassMatchesTheScalarOne)
{
    if (!hv::didod::simd::avx2Fma()) GTEST_SKIP() << "no AVX2 here";
    using hv::didod::tangentspace::TriangleBatch;
    auto scalar = std::make_unique<TriangleBatch>(), vector = std::make_unique<TriangleBatch>();
    // Random triangles, and rows that reach the special cases: no UV area, a mirrored mapping, a
    // degenerate triangle, a normal along the tangent, huge and tiny coordinates.
    std::mt19937 rng(40);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    TriangleBatch& b = *scalar;
    b.count = 61; // not a multiple of 8
    for (int i = 0; i < b.count; ++i)
        for (int k = 0; k < 3; ++k) {
            b.px[k][i] = d(rng), b.py[k][i] = d(rng), b.pz[k][i] = d(rng);
            b.u[k][i] = d(rng), b.v[k][i] = d(rng);
            float nx = d(rng), ny = d(rng), nz = d(rng);
            const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
            b.nx[k][i] = nx / l, b.ny[k][i] = ny / l, b.nz[k][i] = nz / l;
        }
    for (int k = 0; k < 3; ++k) {
        b.u[k][0] = 0.5f, b.v[k][1] = 0.25f;                           // no UV area
        b.px[k][2] = 1.0f, b.py[k][2] = 2.0f, b.pz[k][2] = 3.0f;       // degenerate
        b.px[k][3] *= 1e20f, b.py[k][3] *= 1e20f, b.pz[k][3] *= 1e20f; // overflowing squares
        b.px[k][4] *= 1e-20f, b.py[k][4] *= 1e-20f;                    // underflowing squares
    }
    std::swap(b.u[1][5], b.u[2][5]); // a mirrored mapping
    *vector = b;
    hv::didod::tangentspace::cornerPassScalar(*scalar);
    hv::didod::tangentspace::cornerPassAvx2(*vector);
    for (int i = 0; i < b.count; ++i) {
        EXPECT_EQ(scalar->kept[i], vector->kept[i]) << "triangle " << i;
        for (int k = 0; k < 3; ++k) {
            const float* outs[2][7] = {{scalar->tx[k], scalar->ty[k], scalar->tz[k], scalar->weight[k],
                                           scalar->sx[k], scalar->sy[k], scalar->sz[k]},
                {vector->tx[k], vector->ty[k], vector->tz[k], vector->weight[k], vector->sx[k], vector->sy[k],
                    vector->sz[k]}};
            for (int o = 0; o < 7; ++o)
                EXPECT_EQ(std::bit_cast<uint32_t>(outs[0][o][i]), std::bit_cast<uint32_t>(outs[1][o][i]))
                    << "triangle " << i << ", corner " << k << ", output " << o;
        }
    }
}

} // namespace
