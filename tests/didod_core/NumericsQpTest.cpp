#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "didod/core/numerics/QpSolver.h"

using namespace hv::didod;

namespace {

using Mat = Vector2d<double, true>;
using Vec = Vector<double, true>;

Mat matrix(uint32_t rows, uint32_t cols, std::vector<double> const& byRows)
{
    Mat m(uint2 {rows, cols});
    m.fill(0.0);
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j)
            if (!byRows.empty()) m(i, j) = byRows[i * cols + j];
    return m;
}

Vec vec(std::vector<double> const& v)
{
    Vec r(v.size());
    for (size_t i = 0; i < v.size(); ++i) r[i] = v[i];
    return r;
}

Mat identity(uint32_t n)
{
    Mat m = matrix(n, n, {});
    for (uint32_t i = 0; i < n; ++i) m(i, i) = 1;
    return m;
}

} // namespace

TEST(NumericsQp, LeastNormUnderEqualitiesWithInactiveBounds)
{
    // min 1/2 |x|^2 subject to x0 + x1 + x2 = 1 and x >= -10: x = (1/3, 1/3, 1/3).
    Mat Q = identity(3), A = matrix(1, 3, {1, 1, 1}), G = identity(3);
    Vec c = vec({0, 0, 0}), b = vec({1}), h = vec({-10, -10, -10}), x = vec({5, 5, 5});
    EXPECT_TRUE(solveQp(x, Q, c, A, b, G, 1e-10f, h, 100));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], 1.0 / 3, 1e-6);
}

TEST(NumericsQp, BoxProjectionUnderAnEquality)
{
    // min 1/2 |x - a|^2 with 0 <= x <= 1 and x0 + x3 = 1.25: a = (2, 1.5, -1, 0.25).
    Mat Q = identity(4), A = matrix(1, 4, {1, 0, 0, 1});
    Vec c = vec({-2, -1.5, 1, -0.25}), b = vec({1.25}), x = vec({0, 0, 0, 0});
    EXPECT_TRUE(solveQpBounded(x, Q, c, A, b, 4, 0.0, 1.0, 1e-9f, 200));
    double expect[4] = {1, 1, 0, 0.25};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], expect[i], 1e-5) << i;
}

TEST(NumericsQp, InequalityOnlyVariantProjectsOntoTheBox)
{
    Mat Q = identity(3);
    Mat G = matrix(6, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0, 0, -1, 0, 0, 0, -1});
    Vec c = vec({-2, 0.5, -0.5}), h = vec({0, 0, 0, -1, -1, -1}), x = vec({0, 0, 0});
    EXPECT_TRUE(solveQpInequalities(x, Q, c, G, h, 100, 1e-12f));
    double expect[3] = {1, 0, 0.5};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], expect[i], 1e-5) << i;
}

TEST(NumericsQp, StopsAtOnceWhenTheEqualityResidualStartsBelowTolerance)
{
    Mat Q = identity(2), A = matrix(1, 2, {1, 1}), G = identity(2);
    Vec c = vec({-1, -1}), b = vec({0}), h = vec({-1, -1}), x = vec({3, 3});
    testing::internal::CaptureStdout();
    solveQp(x, Q, c, A, b, G, 1e-6f, h, 50);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nIT: 0 / 50 | rl = " + out.substr(out.find("rl = ") + 5));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[1], 0);
}

TEST(NumericsQp, ZeroIterationsRunsOne)
{
    Mat Q = identity(2), A = matrix(1, 2, {1, 1}), G = identity(2);
    Vec c = vec({0, 0}), b = vec({1}), h = vec({0, 0}), x = vec({0, 0});
    testing::internal::CaptureStdout();
    solveQp(x, Q, c, A, b, G, 1e-12f, h, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("IT: 0 / 0 |"), std::string::npos);
    EXPECT_EQ(out.find("IT: 1"), std::string::npos);
    EXPECT_NE(x[0], 0);
}

TEST(NumericsQp, ShortOutputReceivesTheLeadingElements)
{
    Mat Q = identity(3), A = matrix(1, 3, {1, 1, 1}), G = identity(3);
    Vec c = vec({0, 0, 0}), b = vec({3}), h = vec({-10, -10, -10}), x = vec({0});
    testing::internal::CaptureStdout();
    solveQp(x, Q, c, A, b, G, 1e-10f, h, 100);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(x[0], 1.0, 1e-6);
}
