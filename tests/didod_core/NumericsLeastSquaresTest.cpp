#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <vector>

#include "didod/core/numerics/LeastSquares.h"
#include "didod/core/simd/Simd.h"

using namespace hv::didod;

namespace {

std::vector<double> randomMatrix(int rows, int cols, unsigned seed)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> m(size_t(rows) * cols);
    for (double& v : m) v = u(g);
    return m;
}

} // namespace

TEST(NumericsLeastSquares, MatchesEigenPivotedQrOnFullRankSystems)
{
    struct Case {
        int rows, cols;
    } cases[] = {{1, 1}, {3, 3}, {10, 4}, {40, 40}, {57, 23}, {120, 119}};
    unsigned seed = 1;
    for (auto c : cases) {
        auto a = randomMatrix(c.rows, c.cols, seed++);
        auto y = randomMatrix(c.rows, 1, seed++);
        bool failed = true;
        const std::unique_ptr<double[]> x = solveLeastSquares(failed, c.rows, c.cols, a.data(), y.data());
        EXPECT_FALSE(failed);
        Eigen::Map<Eigen::MatrixXd> A(a.data(), c.rows, c.cols);
        Eigen::Map<Eigen::VectorXd> Y(y.data(), c.rows);
        Eigen::VectorXd ref = A.colPivHouseholderQr().solve(Y);
        for (int j = 0; j < c.cols; ++j)
            EXPECT_NEAR(x[j], ref[j], 1e-9 * (1 + std::fabs(ref[j]))) << c.rows << "x" << c.cols;
    }
}

TEST(NumericsLeastSquares, OneByOneSystemDivides)
{
    double a = 4, y = 2;
    bool failed = true;
    const std::unique_ptr<double[]> x = solveLeastSquares(failed, 1, 1, &a, &y);
    EXPECT_FALSE(failed);
    EXPECT_DOUBLE_EQ(x[0], 0.5);
}

TEST(NumericsLeastSquares, SingularSystemZeroesTheDependentColumn)
{
    // Two equal columns: the basic solution puts the weight on one and zero on the other.
    double a[6] = {1, 2, 3, 1, 2, 3};
    double y[3] = {2, 4, 6};
    bool failed = true;
    const std::unique_ptr<double[]> x = solveLeastSquares(failed, 3, 2, a, y);
    EXPECT_FALSE(failed);
    EXPECT_NEAR(x[0] + x[1], 2.0, 1e-12);
    EXPECT_TRUE(x[0] == 0.0 || x[1] == 0.0);
}

TEST(NumericsLeastSquares, NoColumnsFails)
{
    double y[2] = {1, 2};
    bool failed = false;
    const std::unique_ptr<double[]> x = solveLeastSquares(failed, 2, 0, nullptr, y);
    EXPECT_TRUE(failed);
}

TEST(NumericsLeastSquares, DriverChecksArgumentsInOrder)
{
    double x[4] = {1, 0, 0, 1}, y[2] = {1, 1}, b[2], work[2], qraux[2];
    int jpvt[2] = {0, 0};
    int rank = 0;
    EXPECT_EQ(qrLeastSquares(x, 1, 2, 2, rank, y, 1e-12, b, work, jpvt, qraux, 1), -1);
    EXPECT_EQ(qrLeastSquares(x, 2, 2, 0, rank, y, 1e-12, b, work, jpvt, qraux, 0), -2);
    EXPECT_EQ(qrLeastSquares(x, 2, 2, 2, rank, y, 1e-12, b, work, jpvt, qraux, 0), -3);
    EXPECT_EQ(qrLeastSquares(x, 2, 2, 2, rank, y, 1e-12, b, work, jpvt, qraux, 1), 0);
    EXPECT_EQ(rank, 2);
    EXPECT_DOUBLE_EQ(b[0], 1);
    EXPECT_DOUBLE_EQ(b[1], 1);
}

TEST(NumericsLeastSquares, SolveRestoresThePivotVector)
{
    auto a = randomMatrix(6, 5, 7);
    auto y = randomMatrix(6, 1, 8);
    std::vector<double> qraux(5), b(5), work(6);
    std::vector<int> jpvt(5);
    int rank = 0;
    qrFactorRank(a.data(), 6, 6, 5, rank, jpvt.data(), 1e-12, qraux.data());
    auto before = jpvt;
    qrSolveRank(a.data(), 6, 6, 5, rank, y.data(), b.data(), work.data(), jpvt.data(), qraux.data());
    EXPECT_EQ(jpvt, before);
}

TEST(NumericsLeastSquares, VectorKernelsWalkNegativeIncrementsLikeTheReference)
{
    std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<double> y = {-3, 5, 2, 7, -1, 4, 0.5, 6, 9, -2, 1, 3};
    struct Inc {
        int n, ix, iy;
    } incs[] = {{4, 2, -3}, {3, -4, 1}, {6, -2, -2}, {12, 1, 1}, {5, 1, -2}};
    for (auto c : incs) {
        auto at = [&](int i, int inc) { return inc < 0 ? (c.n - 1 - i) * -inc : i * inc; };
        double ref = 0;
        for (int i = 0; i < c.n; ++i) ref += x[at(i, c.ix)] * y[at(i, c.iy)];
        EXPECT_DOUBLE_EQ(dotProduct(c.n, x.data(), c.ix, y.data(), c.iy), ref);

        auto y2 = y, yr = y;
        for (int i = 0; i < c.n; ++i) yr[at(i, c.iy)] += 0.5 * x[at(i, c.ix)];
        addScaled(c.n, x.data(), c.ix, y2.data(), c.iy, 0.5);
        EXPECT_EQ(y2, yr);

        auto xs = x, ys = y, xr = x, yr2 = y;
        for (int i = 0; i < c.n; ++i) std::swap(xr[at(i, c.ix)], yr2[at(i, c.iy)]);
        swapVectors(c.n, xs.data(), c.ix, ys.data(), c.iy);
        EXPECT_EQ(xs, xr);
        EXPECT_EQ(ys, yr2);

        auto xv = x, xvr = x;
        for (int i = 0; i < c.n; ++i) xvr[at(i, c.ix)] *= 3;
        scaleVector(c.n, xv.data(), c.ix, 3);
        EXPECT_EQ(xv, xvr);
    }
    EXPECT_EQ(dotProduct(0, x.data(), 1, y.data(), 1), 0.0);
}

TEST(NumericsLeastSquares, EuclideanNormScalesToAvoidOverflow)
{
    double v[2] = {3, 4};
    EXPECT_DOUBLE_EQ(euclideanNorm(2, v, 1), 5);
    double big[3] = {1e308, 1e308, 0};
    EXPECT_NEAR(euclideanNorm(3, big, 1) / 1e308, std::sqrt(2.0), 1e-15);
    EXPECT_EQ(euclideanNorm(2, v, 0), 0);
}

TEST(NumericsLeastSquares, ContiguousKernelsAgreeScalarAndAvx2)
{
    auto x = randomMatrix(103, 1, 3), y = randomMatrix(103, 1, 4);
    if (!hv::didod::simd::avx2Fma()) GTEST_SKIP() << "no AVX2 here";
    double s = detail::dotProductScalar(103, x.data(), y.data());
    EXPECT_NEAR(detail::dotProductAvx2(103, x.data(), y.data()), s, 1e-12);
    auto y1 = y, y2 = y;
    detail::addScaledScalar(103, x.data(), y1.data(), 0.3);
    detail::addScaledAvx2(103, x.data(), y2.data(), 0.3);
    EXPECT_EQ(y1, y2);
}

TEST(NumericsLeastSquares, SmallRoutines)
{
    EXPECT_EQ(signOf(-0.0), 1.0);
    EXPECT_EQ(signOf(NAN), 1.0);
    EXPECT_EQ(signOf(-2), -1.0);
    EXPECT_EQ(machineEpsilon(), std::ldexp(1.0, -52));
    double m[4] = {1, -7, 3, 2};
    EXPECT_EQ(maxAbsElement(2, 2, m), 7);
    EXPECT_EQ(minInt(3, -1), -1);
}
