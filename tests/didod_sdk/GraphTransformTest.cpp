#include <gtest/gtest.h>

#include <cmath>

#include "didod_sdk/graph/Transform.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod_sdk::impl;

namespace {

Mat4d rotationScaleTranslation(
    double ax, double ay, double az, double angle, const double s[3], const double t[3])
{
    // Rotation about a unit axis (row-vector convention), rows scaled, translation in row 3.
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= len, ay /= len, az /= len;
    const double c = std::cos(angle), n = std::sin(angle), k = 1.0 - c;
    const double r[3][3] = {{c + ax * ax * k, ax * ay * k + az * n, ax * az * k - ay * n},
        {ay * ax * k - az * n, c + ay * ay * k, ay * az * k + ax * n},
        {az * ax * k + ay * n, az * ay * k - ax * n, c + az * az * k}};
    Mat4d m = identityMat4();
    for (unsigned long i = 0; i < 3; ++i)
        for (unsigned long j = 0; j < 3; ++j) m(i, j) = s[i] * r[i][j];
    for (unsigned long j = 0; j < 3; ++j) m(3, j) = t[j];
    return m;
}

double maxDiff(const Mat4d& a, const Mat4d& b)
{
    double d = 0.0;
    for (int i = 0; i < 16; ++i) d = std::max(d, std::fabs(a.m[i] - b.m[i]));
    return d;
}

} // namespace

TEST(GraphTransform, DecomposeThenComposeReproducesRotationScaleTranslation)
{
    struct Case {
        double axis[3];
        double angle;
        double scale[3];
        double translation[3];
    };
    const Case cases[] = {
        {{0, 0, 1}, 0.0, {1, 1, 1}, {0, 0, 0}},
        {{0, 0, 1}, hv::math::kPi / 2, {1, 1, 1}, {1, 2, 3}},
        {{1, 0, 0}, hv::math::kPi, {2, 2, 2}, {-4, 0, 5}},
        {{0, 1, 0}, hv::math::kPi * 0.999, {1, 3, 0.5}, {0, 0, 0}},
        {{1, 1, 1}, 2.0, {0.25, 4, 7}, {10, -10, 1e3}},
        {{1, -2, 0.5}, -1.2, {1e-3, 1e3, 1}, {0, 1, 0}},
        {{0, 0, 1}, 0.3, {-1, 1, 1}, {1, 1, 1}},    // mirrored in x
        {{0, 1, 0}, 1.0, {1, -2, 1}, {0, 0, 0}},    // mirrored in y
        {{1, 0, 1}, -2.5, {-1, -1, -1}, {3, 2, 1}}, // point reflection
        {{0.3, 0.4, 0.5}, 3.0, {2, 3, -4}, {-1, -2, -3}},
    };
    for (const Case& c : cases) {
        const Mat4d m
            = rotationScaleTranslation(c.axis[0], c.axis[1], c.axis[2], c.angle, c.scale, c.translation);
        const TransformParts parts = removeScale(m);
        const Mat4d back = composeTransform(parts);
        EXPECT_LT(maxDiff(m, back), 1e-9)
            << "angle " << c.angle << " scale " << c.scale[0] << "," << c.scale[1] << "," << c.scale[2];
    }
}

TEST(GraphTransform, ShearIsNotKeptButRowLengthsAre)
{
    Mat4d m = identityMat4();
    m(1, 0) = 0.5; // shear of y into x
    const TransformParts parts = removeScale(m);
    EXPECT_NEAR(parts.scale[1], std::sqrt(1.25), 1e-12);
    EXPECT_GT(maxDiff(m, composeTransform(parts)), 1e-3);
}

TEST(GraphTransform, ZeroRowGivesIdentityRotationAndPureTranslationDecomposes)
{
    Mat4d m = identityMat4();
    m(1, 0) = m(1, 1) = m(1, 2) = 0.0;
    TransformParts p = removeScale(m);
    EXPECT_EQ(p.rotation[3], 1.0);
    EXPECT_EQ(p.scale[1], 0.0);
    EXPECT_EQ(p.scale[0], 1.0);

    Mat4d t = identityMat4();
    t(3, 0) = 5, t(3, 1) = 6, t(3, 2) = 7;
    p = removeScale(t);
    EXPECT_EQ(p.translation[0], 5.0);
    EXPECT_EQ(p.translation[2], 7.0);
    EXPECT_EQ(p.rotation[0], 0.0);
    EXPECT_EQ(p.rotation[3], 1.0);
    EXPECT_EQ(p.scale[2], 1.0);
}

TEST(GraphTransform, BlendingEndsAndSameRotationEitherSign)
{
    const double s[3] = {1, 2, 3}, t0[3] = {0, 0, 0}, t1[3] = {2, 4, 6};
    const TransformParts a = removeScale(rotationScaleTranslation(0, 0, 1, 0.2, s, t0));
    const TransformParts b = removeScale(rotationScaleTranslation(0, 0, 1, 1.4, s, t1));
    const TransformParts half = interpolateTransform(a, b, 0.5);
    EXPECT_NEAR(half.translation[1], 2.0, 1e-12);
    const double tHalf[3] = {1, 2, 3};
    const Mat4d expectHalf = rotationScaleTranslation(0, 0, 1, 0.8, s, tHalf);
    EXPECT_LT(maxDiff(composeTransform(half), expectHalf), 1e-9);
    EXPECT_LT(maxDiff(composeTransform(interpolateTransform(a, b, 0.0)), composeTransform(a)), 1e-12);
    EXPECT_LT(maxDiff(composeTransform(interpolateTransform(a, b, 1.0)), composeTransform(b)), 1e-12);

    TransformParts negated = a;
    for (double& q : negated.rotation) q = -q;
    for (double f : {0.0, 0.3, 1.0}) {
        EXPECT_LT(maxDiff(composeTransform(interpolateTransform(a, a, f)), composeTransform(a)), 1e-12);
        EXPECT_LT(maxDiff(composeTransform(interpolateTransform(a, negated, f)), composeTransform(a)), 1e-9);
    }
}

TEST(GraphTransform, BlendTurnsAtTheSteadyRateWhicheverSignTheSplitGives)
{
    // Rotations about one axis from a0 to a1 (the shorter way, under half a turn apart): the blend
    // at f is the rotation by a0 + f (a1 - a0), also where the two splits come out with
    // quaternions of opposite sign.
    struct Case {
        double axis[3];
        double a0, a1; // degrees
    };
    const Case cases[] = {
        {{0, 0, 1}, 144, 116},
        {{0, 0, -1}, 144, 116},
        {{0, 0, -1}, 116, 144},
        {{0, 0, -1}, 200, 100},
        {{-1, 2, -3}, 144, 116},
        {{-1, 2, -3}, 200, 100},
        {{1, 1, 0}, 90, 250},
        {{0, 0, 1}, 20, 80},
        {{1, 0, 0}, 170, 200},
        {{1, 2, 3}, 300, 350},
        {{0, 1, 1}, 179, 181},
    };
    const double s[3] = {1, 1, 1}, t[3] = {0, 0, 0};
    const double kDeg = std::acos(-1.0) / 180.0;
    int oppositeSigns = 0;
    for (const Case& c : cases) {
        const TransformParts a
            = removeScale(rotationScaleTranslation(c.axis[0], c.axis[1], c.axis[2], c.a0 * kDeg, s, t));
        const TransformParts b
            = removeScale(rotationScaleTranslation(c.axis[0], c.axis[1], c.axis[2], c.a1 * kDeg, s, t));
        double d = 0.0;
        for (int i = 0; i < 4; ++i) d += a.rotation[i] * b.rotation[i];
        if (d < 0.0) ++oppositeSigns;
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const double angle = (c.a0 + f * (c.a1 - c.a0)) * kDeg;
            const Mat4d expect = rotationScaleTranslation(c.axis[0], c.axis[1], c.axis[2], angle, s, t);
            EXPECT_LT(maxDiff(composeTransform(interpolateTransform(a, b, f)), expect), 1e-9)
                << "axis (" << c.axis[0] << ", " << c.axis[1] << ", " << c.axis[2] << "), " << c.a0 << " to "
                << c.a1 << " degrees, f " << f;
        }
    }
    // The table holds pairs of both kinds.
    EXPECT_GT(oppositeSigns, 0);
    EXPECT_LT(oppositeSigns, int(std::size(cases)));
}
