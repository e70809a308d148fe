// The tangent-space generator on its own callbacks: which corners weld into one vertex, how the
// angular threshold and a mirrored UV mapping split a vertex's corners into groups.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "didod/core/tangentspace/TangentSpace.h"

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
