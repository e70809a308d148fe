// The metaball unit's root finders against polynomials multiplied out here from chosen roots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "didod/core/surfaces/MetaballRoots.h"

namespace {

using namespace hv::didod;
using Poly = std::vector<double>; // coefficients from the constant term up

// lead * prod (x - root) times the extra factor (coefficients from the constant term up).
Poly fromRoots(const std::vector<double>& roots, double lead = 1.0, const Poly& extra = {1.0})
{
    Poly p = extra;
    for (double& c : p) c *= lead;
    for (double r : roots) {
        Poly q(p.size() + 1, 0.0);
        for (size_t i = 0; i < p.size(); ++i) {
            q[i + 1] += p[i];
            q[i] -= r * p[i];
        }
        p = q;
    }
    return p;
}

double value(const Poly& p, double x)
{
    double v = 0.0;
    for (size_t i = p.size(); i-- > 0;) v = v * x + p[i];
    return v;
}

// Every expected (distinct) root is among the count found, and nothing else is.
void expectRoots(
    const double* got, int count, const std::vector<double>& expected, double tol, const char* what)
{
    ASSERT_EQ(count, int(expected.size())) << what;
    std::vector<bool> used(count, false);
    for (double e : expected) {
        int match = -1;
        for (int i = 0; i < count; ++i)
            if (!used[i] && std::fabs(got[i] - e) <= tol * std::max(1.0, std::fabs(e))) match = i;
        ASSERT_GE(match, 0) << what << ": no root near " << e;
        used[match] = true;
    }
}

TEST(MetaballRoots, QuadraticCubicAndQuarticFindTheRootsOfEveryBranch)
{
    const double x2p1[] = {1.0, 0.0, 1.0}; // x^2 + 1, no real root
    const struct {
        const char* what;
        Poly p;
        std::vector<double> roots;
        double tol;
    } cases[] = {
        {"two roots", fromRoots({1.0, -3.0}, 2.0), {1.0, -3.0}, 1e-12},
        {"double root", fromRoots({2.0, 2.0}, -0.5), {2.0}, 1e-6},
        {"no real root", fromRoots({}, 3.0, {1.0, 0.0, 1.0}), {}, 0},
        {"linear (zero x^2)", {3.0, 2.0, 0.0}, {-1.5}, 1e-15},
        {"three real", fromRoots({1.0, 2.0, -4.0}, 3.0), {1.0, 2.0, -4.0}, 1e-10},
        {"one real", fromRoots({2.0}, 1.0, Poly(x2p1, x2p1 + 3)), {2.0}, 1e-10},
        {"double and single", fromRoots({1.0, 1.0, -2.0}), {1.0, -2.0}, 1e-6},
        {"triple", fromRoots({1.5, 1.5, 1.5}, 2.0), {1.5}, 1e-6},
        {"quadratic (zero x^3)", {-3.0, 2.0, 1.0, 0.0}, {1.0, -3.0}, 1e-12},
        {"four real", fromRoots({-2.0, -0.5, 1.0, 3.0}, 0.25), {-2.0, -0.5, 1.0, 3.0}, 1e-9},
        {"two real of four", fromRoots({1.0, -2.0}, 1.0, Poly(x2p1, x2p1 + 3)), {1.0, -2.0}, 1e-9},
        {"no real of four", {4.0, 0.0, 5.0, 0.0, 1.0}, {}, 0}, // (x^2 + 1)(x^2 + 4)
        {"a root at the mean", fromRoots({-3.0, 1.0, 2.0, 4.0}), {-3.0, 1.0, 2.0, 4.0}, 1e-9},
        {"biquadratic", fromRoots({-2.0, -1.0, 1.0, 2.0}, -1.0), {-2.0, -1.0, 1.0, 2.0}, 1e-9},
        {"cubic (zero x^4)", {-8.0, 0.0, 0.0, 1.0, 0.0}, {2.0}, 1e-12},
    };
    for (const auto& c : cases) {
        double r[4] = {NAN, NAN, NAN, NAN};
        int n = 0;
        if (c.p.size() == 3) n = rootsQuadratic(c.p[0], c.p[1], c.p[2], r);
        if (c.p.size() == 4) n = rootsCubic(c.p[0], c.p[1], c.p[2], c.p[3], r);
        if (c.p.size() == 5) n = rootsQuartic(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], r);
        expectRoots(r, n, c.roots, c.tol, c.what);
    }
}

// realRootCubic answers a root of the reduced form: shifted back by -a2 / 3 it is a root of the
// cubic: the largest where three are real, the simple one beside a double root.
TEST(MetaballRoots, RealRootCubicGivesTheReducedRootInEachBranch)
{
    const struct {
        const char* what;
        std::vector<double> roots;
        Poly extra;
        double root;
    } cases[] = {
        {"three real (trigonometric)", {-1.0, 0.5, 4.0}, {1.0}, 4.0},
        {"one real (Cardano)", {2.5}, {1.0, 0.0, 1.0}, 2.5},
        {"double root (between)", {1.0, 1.0, -2.0}, {1.0}, -2.0},
        {"triple root (zero)", {0.75, 0.75, 0.75}, {1.0}, 0.75},
    };
    for (const auto& c : cases) {
        const Poly p = fromRoots(c.roots, 1.0, c.extra);
        double y = NAN;
        ASSERT_EQ(realRootCubic(p[0], p[1], p[2], &y), 1) << c.what;
        const double x = y - p[2] / 3.0;
        EXPECT_NEAR(value(p, x), 0.0, 1e-9) << c.what;
        EXPECT_NEAR(x, c.root, 1e-6) << c.what;
    }
}

TEST(MetaballRoots, StrictQuadraticCardanoAndCubicOrNoneFallBackByDegree)
{
    double r[3];
    // Strict quadratic: two roots, a vanishing x^2 term (linear), nothing of degree 0.
    expectRoots(r, rootsQuadraticStrict(-3.0, 2.0, 1.0, r), {1.0, -3.0}, 1e-12, "strict two");
    expectRoots(r, rootsQuadraticStrict(3.0, 2.0, 1e-80, r), {-1.5}, 1e-15, "strict linear");
    EXPECT_EQ(rootsQuadraticStrict(3.0, 1e-80, 1e-80, r), 0);
    EXPECT_EQ(rootsQuadraticStrict(1.0, 0.0, 1.0, r), 0);
    // Cardano: one real root; where three are real the largest; below degree 3 the strict quadratic.
    const Poly one = fromRoots({-1.25}, 2.0, {1.0, 1.0, 1.0});
    expectRoots(r, realRootCubicCardano(one[0], one[1], one[2], one[3], r), {-1.25}, 1e-10, "Cardano one");
    const Poly three = fromRoots({-1.0, 0.5, 4.0}, -3.0);
    expectRoots(
        r, realRootCubicCardano(three[0], three[1], three[2], three[3], r), {4.0}, 1e-10, "Cardano three");
    expectRoots(r, realRootCubicCardano(-3.0, 2.0, 1.0, 1e-80, r), {1.0, -3.0}, 1e-12, "Cardano quadratic");
    expectRoots(r, realRootCubicCardano(3.0, 2.0, 0.0, 0.0, r), {-1.5}, 1e-15, "Cardano linear");
    // Cubic or none: a genuine quartic has none; a vanishing x^4 term leaves Cardano's root.
    EXPECT_EQ(realRootCubicOrNone(-8.0, 0.0, 0.0, 1.0, 1.0, r), 0);
    expectRoots(r, realRootCubicOrNone(-8.0, 0.0, 0.0, 1.0, 1e-80, r), {2.0}, 1e-12, "cubic or none");
}

} // namespace
