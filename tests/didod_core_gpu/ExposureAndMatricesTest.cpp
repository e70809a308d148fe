// Exposure and depth-of-field formulas; viewport and matrix makers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "didod/core/camera/ExposureFormulas.h"
#include "didod/core/gpu/ViewportMatrix.h"

using namespace hv::didod;

TEST(ExposureFormulas, IsoAndExposureValueAreInverses)
{
    EXPECT_DOUBLE_EQ(isoFromExposure(250, 8, 14), 97.65625);
    for (double ev : {-2.0, 0.0, 7.5, 14.0})
        EXPECT_NEAR(evFromExposure(5.6, 125, isoFromExposure(125, 5.6, ev)), ev, 1e-12);
    EXPECT_NEAR(circleOfConfusion(36, 24), std::sqrt(36.0 * 36 + 24 * 24) / 1730, 1e-15);
    EXPECT_NEAR(circleOfConfusion(36, 24), 0.025, 1e-4);
}

TEST(ExposureFormulas, FocusLimitsAndTheHyperfocalDistance)
{
    // 50 mm at f/8 on a 36 x 24 mm sensor: H = f^2 / (N c).
    const double h = hyperfocalDistance(36, 24, 50, 8);
    EXPECT_NEAR(h, 50.0 * 50.0 / (8 * circleOfConfusion(36, 24)) * 0.001, 1e-12);
    const double s = 3.0;
    const double nearRef = (h - 0.05) * s / (h + s - 0.1), farRef = (h - 0.05) * s / (h - s);
    EXPECT_NEAR(nearFocusLimit(36, 24, 50, 8, s), nearRef, 1e-12);
    EXPECT_NEAR(farFocusLimit(36, 24, 50, 8, s), farRef, 1e-12);
    EXPECT_NEAR(depthOfField(36, 24, 50, 8, s), farRef - nearRef, 1e-12);
    EXPECT_LT(nearFocusLimit(36, 24, 50, 8, s), s);
    EXPECT_GT(farFocusLimit(36, 24, 50, 8, s), s);
    // At and beyond the hyperfocal distance the far limit is infinite, never a division by zero
    // or a negative distance.
    const double inf = std::numeric_limits<double>::infinity();
    for (double at : {h, h * 1.0000001, 2 * h, 1e6}) {
        EXPECT_EQ(farFocusLimit(36, 24, 50, 8, at), inf) << at;
        EXPECT_EQ(depthOfField(36, 24, 50, 8, at), inf) << at;
        EXPECT_GT(nearFocusLimit(36, 24, 50, 8, at), 0.0) << at;
    }
    EXPECT_NEAR(nearFocusLimit(36, 24, 50, 8, h), (h - 0.05) * h / (2 * h - 0.1), 1e-12);
}

namespace {
// M(r, c) of a maker's result.
float at(const Matrix4f& m, int r, int c) { return m.m[4 * c + r]; }
} // namespace

TEST(ViewportMatrix, RecordsAndProjection)
{
    const VkViewport viewport = makeViewport(1, 2, 640, 480, 0, 1);
    EXPECT_EQ(viewport.x, 1.0f);
    EXPECT_EQ(viewport.height, 480.0f);
    EXPECT_EQ(viewport.maxDepth, 1.0f);
    const VkRect2D rect = makeRect2D(640, 480, 3, 4);
    EXPECT_EQ(rect.offset.x, 3);
    EXPECT_EQ(rect.extent.width, 640u);

    const float pi = 3.14159265358979f;
    const Matrix4f p = perspectiveMatrix(pi / 2, 1, 0.1f, 100);
    EXPECT_NEAR(at(p, 0, 0), 1.0f, 1e-6);
    EXPECT_NEAR(at(p, 1, 1), 1.0f, 1e-6);
    EXPECT_EQ(at(p, 3, 2), 1.0f);
    // Near maps to depth -1, far to +1 after the division by w = z.
    for (float z : {0.1f, 100.0f}) {
        const float depth = (at(p, 2, 2) * z + at(p, 2, 3)) / z;
        EXPECT_NEAR(depth, z < 1 ? -1.0f : 1.0f, 1e-5);
    }
    const Matrix4f flat = perspectiveMatrix(1, 1, 5, 5);
    EXPECT_FALSE(std::isfinite(at(flat, 2, 2)));
}

TEST(ViewportMatrix, TranslationRotationAndView)
{
    Matrix4f identity;
    identity.identity();
    const Matrix4f t = translateMatrix(identity, 1, 2, 3);
    EXPECT_EQ(at(t, 0, 3), 1.0f);
    EXPECT_EQ(at(t, 2, 3), 3.0f);
    EXPECT_EQ(at(t, 1, 1), 1.0f);
    // A quarter turn about z takes x to y.
    const Matrix4f r = rotateMatrix(identity, 3.14159265f / 2, 0, 0, 2);
    EXPECT_NEAR(at(r, 1, 0), 1.0f, 1e-6);
    EXPECT_NEAR(at(r, 0, 1), -1.0f, 1e-6);
    EXPECT_NEAR(at(r, 0, 0), 0.0f, 1e-6);
    const Matrix4f bad = rotateMatrix(identity, 1, 0, 0, 0);
    EXPECT_FALSE(std::isfinite(at(bad, 0, 0)));
    // The view matrix takes the eye to the origin and the target onto the viewing axis.
    const float eye[3] = {1, 2, 3}, target[3] = {1, 2, -7}, up[3] = {0, 1, 0};
    const Matrix4f v = lookAtMatrix(eye, target, up);
    for (int row = 0; row < 3; ++row) {
        const float e = at(v, row, 0) * 1 + at(v, row, 1) * 2 + at(v, row, 2) * 3 + at(v, row, 3);
        EXPECT_NEAR(e, 0.0f, 1e-5);
    }
    const float tz = at(v, 2, 0) * 1 + at(v, 2, 1) * 2 + at(v, 2, 2) * -7 + at(v, 2, 3);
    EXPECT_NEAR(tz, -10.0f, 1e-5);
}
