// Oriented boxes: minimum volume on sets whose optimum is known, degenerate sets, the
// Gaussian fit, the choice between them and bad input.
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "tests/didod_sdk/AttrTestSupport.h"
#include "didod_sdk/obb/Obb.h"

namespace {

using hv::didod_sdk::computeObb;
using hv::math::Obbd;
using hv::math::Vec3f;
namespace obb = hv::didod_sdk::obb;

hv::BufRef view(std::vector<Vec3f>& pts, hv::DataType type = hv::DataType::Vec3f)
{
    hv::BufRef b;
    b.ptr = pts.data();
    b.type = type;
    b.count = pts.size();
    return b;
}

double volume(const Obbd& b) { return 8.0 * b.c[16] * b.c[17] * b.c[18]; }

// A rotation from three angles, as rows.
struct Rot {
    double m[3][3];
    explicit Rot(double a, double b, double c)
    {
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                     sc = std::sin(c);
        const double rz[3][3] = {{ca, -sa, 0}, {sa, ca, 0}, {0, 0, 1}};
        const double ry[3][3] = {{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}};
        const double rx[3][3] = {{1, 0, 0}, {0, cc, -sc}, {0, sc, cc}};
        double t[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) t[i][j] += rz[i][k] * ry[k][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                m[i][j] = 0;
                for (int k = 0; k < 3; ++k) m[i][j] += t[i][k] * rx[k][j];
            }
    }
    Vec3f apply(double x, double y, double z, const double* shift) const
    {
        return Vec3f {{float(m[0][0] * x + m[0][1] * y + m[0][2] * z + shift[0]),
            float(m[1][0] * x + m[1][1] * y + m[1][2] * z + shift[1]),
            float(m[2][0] * x + m[2][1] * y + m[2][2] * z + shift[2])}};
    }
};

// Unit, perpendicular axes, the layout's fixed numbers, and every point inside.
void expectValidBox(const Obbd& b, const std::vector<Vec3f>& pts)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(b.c[4 * k + 3], 0.0);
        EXPECT_GE(b.c[16 + k], 0.0);
        EXPECT_TRUE(std::isfinite(b.c[16 + k]));
        for (int j = 0; j < 3; ++j) {
            double d = 0;
            for (int i = 0; i < 3; ++i) d += b.c[4 * k + i] * b.c[4 * j + i];
            EXPECT_NEAR(d, k == j ? 1.0 : 0.0, 1e-9);
        }
    }
    EXPECT_EQ(b.c[15], 1.0);
    for (const Vec3f& p : pts)
        for (int k = 0; k < 3; ++k) {
            double t = 0;
            for (int i = 0; i < 3; ++i) t += (p[i] - b.c[12 + i]) * b.c[4 * k + i];
            EXPECT_LE(std::fabs(t), b.c[16 + k] + 1e-4);
        }
}

TEST(Obb, CubeCornersGiveTheCube)
{
    std::vector<Vec3f> pts;
    for (int i = 0; i < 8; ++i)
        pts.push_back(Vec3f {{float(i & 1 ? 6 : 4), float(i & 2 ? 6 : 4), float(i & 4 ? 6 : 4)}});
    const Obbd b = computeObb(view(pts), 8);
    expectValidBox(b, pts);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.c[12 + k], 5.0, 1e-5);
        EXPECT_NEAR(b.c[16 + k], 1.0, 1e-5);
    }
}

TEST(Obb, RotatedBoxesAreFoundWithinOnePercent)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double shift[3] = {3.0, -2.0, 10.0};
    for (int trial = 0; trial < 6; ++trial) {
        const Rot r(u(rng) * 3, u(rng) * 3, u(rng) * 3);
        const double h[3] = {3.0, 2.0, 0.5 + trial * 0.2};
        std::vector<Vec3f> pts;
        for (int i = 0; i < 8; ++i)
            pts.push_back(r.apply(i & 1 ? h[0] : -h[0], i & 2 ? h[1] : -h[1], i & 4 ? h[2] : -h[2], shift));
        for (int i = 0; i < 60; ++i)
            pts.push_back(r.apply(u(rng) * h[0], u(rng) * h[1], u(rng) * h[2], shift));
        const Obbd b = computeObb(view(pts), 128);
        expectValidBox(b, pts);
        const double best = 8.0 * h[0] * h[1] * h[2];
        EXPECT_LE(volume(b), best * 1.01) << "trial " << trial;
        EXPECT_GE(volume(b), best * 0.999);
    }
}

TEST(Obb, CylinderPointsGiveTheTightestSquarePrism)
{
    const int n = 32;
    const double pi = std::acos(-1.0);
    const double shift[3] = {0.0, 1.0, 2.0};
    const Rot r(0.3, 1.1, -0.7);
    std::vector<Vec3f> pts;
    for (int cap = 0; cap < 2; ++cap)
        for (int i = 0; i < n; ++i)
            pts.push_back(
                r.apply(std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), cap ? 2.0 : -2.0, shift));
    const Obbd b = computeObb(view(pts), 128);
    expectValidBox(b, pts);
    // The least rectangle around a regular 32-gon of radius 1 is a square of side 2 cos(pi / 32).
    const double best = 4.0 * 4.0 * std::pow(std::cos(pi / n), 2);
    EXPECT_LE(volume(b), best * 1.01);
    EXPECT_GE(volume(b), best * 0.999);
}

TEST(Obb, DegenerateSetsGiveValidFlatBoxes)
{
    const Rot r(0.4, -0.2, 0.9);
    const double shift[3] = {1.0, 2.0, 3.0};
    std::vector<Vec3f> one(5, Vec3f {{1.5f, -2.0f, 0.25f}});
    std::vector<Vec3f> line, plane;
    for (int i = 0; i < 10; ++i) line.push_back(r.apply(i * 0.5, 0, 0, shift));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) plane.push_back(r.apply(i * 1.0, j * 0.5, 0, shift));

    const Obbd p = computeObb(view(one), 128);
    expectValidBox(p, one);
    EXPECT_EQ(volume(p), 0.0);
    EXPECT_NEAR(p.c[12], 1.5, 1e-6);

    const Obbd l = computeObb(view(line), 128);
    expectValidBox(l, line);
    EXPECT_NEAR(l.c[16] + l.c[17] + l.c[18], 2.25, 1e-4) << "half the line's length, flat across";

    const Obbd q = computeObb(view(plane), 128);
    expectValidBox(q, plane);
    double halves[3] = {q.c[16], q.c[17], q.c[18]};
    std::sort(halves, halves + 3);
    EXPECT_NEAR(halves[0], 0.0, 1e-4);
    EXPECT_NEAR(halves[1] * halves[2] * 4.0, 4.0 * 1.5, 1e-3) << "the rectangle of the grid";

    std::vector<Vec3f> two = {Vec3f {{0, 0, 0}}, Vec3f {{0, 0, 0}}, Vec3f {{1, 1, 1}}};
    expectValidBox(computeObb(view(two), 128), two);
    expectValidBox(computeObb(view(plane), -1), plane);
}

TEST(Obb, ThresholdChoosesTheFit)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Vec3f> pts;
    for (int i = 0; i < 129; ++i)
        pts.push_back(Vec3f {{float(u(rng) * 4), float(u(rng)), float(u(rng) * u(rng))}});
    std::vector<obb::Point> asDouble;
    for (const Vec3f& p : pts) asDouble.push_back(obb::Point {{p[0], p[1], p[2]}});
    const obb::Box gauss = obb::gaussianBox(asDouble);
    const Obbd g = computeObb(view(pts), 128);
    expectValidBox(g, pts);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.c[16 + k], gauss.half[k], 1e-12);
    const Obbd negative = computeObb(view(pts), -5);
    EXPECT_EQ(volume(negative), volume(g));

    pts.pop_back();
    asDouble.pop_back();
    const obb::Box exact = obb::minimumVolumeBox(asDouble);
    const Obbd m = computeObb(view(pts), 128);
    expectValidBox(m, pts);
    EXPECT_NEAR(volume(m), exact.volume(), 1e-9);
    EXPECT_LE(volume(m), obb::gaussianBox(asDouble).volume() * (1 + 1e-9));
}

TEST(Obb, GaussianFitHoldsEveryPoint)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    const Rot r(1.0, 0.5, 0.25);
    const double shift[3] = {-4.0, 0.0, 4.0};
    std::vector<Vec3f> pts;
    for (int i = 0; i < 2000; ++i) pts.push_back(r.apply(g(rng) * 5, g(rng) * 2, g(rng) * 0.5, shift));
    const Obbd b = computeObb(view(pts, hv::DataType::Pos3f), 128);
    expectValidBox(b, pts);
    // The first axis follows the widest spread.
    double widest = 0;
    for (int k = 0; k < 3; ++k) widest = std::max(widest, b.c[16 + k]);
    EXPECT_GT(widest, 10.0);
}

TEST(Obb, BadInputGivesTheDefaultBoxAndAnError)
{
    didod_test::LogRecorder log;
    std::vector<Vec3f> none;
    Obbd b = computeObb(view(none), 128);
    EXPECT_TRUE(log.contains("Empty buffer passed to computeObb."));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b.c[i], i % 5 == 0 ? 1.0 : 0.0);
    EXPECT_EQ(b.c[16] + b.c[17] + b.c[18], 0.0);

    std::vector<Vec3f> pts(4, Vec3f {{1, 2, 3}});
    b = computeObb(view(pts, hv::DataType::Vec3d), 128);
    EXPECT_TRUE(log.contains("Incompatible buffer type (Vec3d) passed to computeObb."));
    EXPECT_EQ(b.c[16], 0.0);
    computeObb(view(pts, static_cast<hv::DataType>(60)), 128);
    EXPECT_TRUE(log.contains("Incompatible buffer type (<unknown>) passed to computeObb."));
}

} // namespace
