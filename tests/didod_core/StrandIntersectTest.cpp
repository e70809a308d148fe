// The strand intersectors and their root finder, against references made here: roots of
// polynomials built from chosen roots, brute-force ray marching through the tube (the union of the
// spheres about the curve), closed-form cylinder crossings, and densely sampled derivatives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "didod/core/geometry/StrandIntersect.h"
#include "didod/core/numerics/PolynomialRoots.h"
#include "hv_core/random/PcgRng.h"

namespace {

using namespace hv::didod;
using cplx = std::complex<double>;

// Coefficients (highest first) of lead x prod (x - r).
std::vector<double> fromRoots(const std::vector<cplx>& roots, double lead)
{
    std::vector<cplx> c {lead};
    for (const cplx& r : roots) {
        std::vector<cplx> next(c.size() + 1, 0.0);
        for (size_t i = 0; i < c.size(); ++i) {
            next[i] += c[i];
            next[i + 1] -= c[i] * r;
        }
        c = next;
    }
    std::vector<double> out;
    for (const cplx& x : c) out.push_back(x.real());
    return out;
}

TEST(PolynomialRoots, FindsTheRootsAPolynomialWasBuiltFrom)
{
    const cplx i {0.0, 1.0};
    struct Case {
        const char* name;
        std::vector<cplx> roots;
        double lead;
        double tolerance; // relative to max(1, |root|)
    };
    const std::vector<Case> cases = {
        {"linear", {2.5}, -3.0, 1e-12},
        {"quadratic pair", {1.0 + 2.0 * i, 1.0 - 2.0 * i}, 1.0, 1e-12},
        {"cubic", {-1.0, 0.5, 4.0}, 2.0, 1e-10},
        {"quartic two pairs", {0.3 + 0.4 * i, 0.3 - 0.4 * i, -2.0 + 1.0 * i, -2.0 - 1.0 * i}, 1.0, 1e-9},
        {"sextic mixed", {-0.9, 0.1, 0.7, 1.5 + 0.5 * i, 1.5 - 0.5 * i, 3.0}, 0.25, 1e-8},
        {"sextic, zeros at the origin", {0.0, 0.0, -1.0, 2.0, 0.5 + 3.0 * i, 0.5 - 3.0 * i}, 1.0, 1e-9},
        {"wide scale", {1e-3, 1.0, 1e3, -1e2, 5e-2, 7.0}, 1e-4, 1e-8},
        {"double root", {1.0, 1.0, -2.0}, 1.0, 1e-6},
        {"tiny coefficients", {0.2, -0.4, 0.8, 1.6}, 1e-200, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> coeff = fromRoots(c.roots, c.lead);
        const int n = int(c.roots.size());
        double re[6], im[6];
        ASSERT_EQ(findPolynomialRoots(coeff.data(), n, re, im), n);
        std::vector<bool> used(n, false);
        for (int k = 0; k < n; ++k) {
            // Match each found root with the nearest unused expected one.
            int best = -1;
            double bestDistance = 0.0;
            for (int j = 0; j < n; ++j) {
                const double dist = std::abs(cplx(re[k], im[k]) - c.roots[j]);
                if (!used[j] && (best < 0 || dist < bestDistance)) {
                    best = j;
                    bestDistance = dist;
                }
            }
            used[best] = true;
            EXPECT_LT(bestDistance, c.tolerance * std::max(1.0, std::abs(c.roots[best])))
                << "root " << re[k] << " + " << im[k] << "i";
        }
    }
}

TEST(PolynomialRoots, RandomSexticsLeaveSmallResiduals)
{
    hv::PcgRng rng(29, 141);
    for (int trial = 0; trial < 200; ++trial) {
        double c[7];
        for (double& x : c) x = rng.uniformFloat() * 2.0 - 1.0;
        if (c[0] == 0.0) c[0] = 0.5;
        double re[6], im[6];
        ASSERT_EQ(findPolynomialRoots(c, 6, re, im), 6) << "trial " << trial;
        double scale = 0.0;
        for (double x : c) scale = std::max(scale, std::fabs(x));
        for (int k = 0; k < 6; ++k) {
            const cplx z {re[k], im[k]};
            cplx v = 0.0, magnitude = 0.0;
            for (double x : c) {
                v = v * z + x;
                magnitude = magnitude * std::abs(z) + std::fabs(x);
            }
            EXPECT_LT(std::abs(v), 1e-9 * std::abs(magnitude) + 1e-12 * scale) << "trial " << trial;
        }
    }
}

TEST(PolynomialRoots, RefusesBadInput)
{
    const double c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double re[8], im[8];
    EXPECT_EQ(findPolynomialRoots(c, 0, re, im), -1);
    EXPECT_EQ(findPolynomialRoots(c, 7, re, im), -1);
    const double zeroLead[3] = {0, 1, 2};
    EXPECT_EQ(findPolynomialRoots(zeroLead, 2, re, im), -1);
    const double nan[3] = {1, NAN, 2};
    EXPECT_EQ(findPolynomialRoots(nan, 2, re, im), -1);
    const double inf[3] = {1, 2, INFINITY};
    EXPECT_EQ(findPolynomialRoots(inf, 2, re, im), -1);
}

// ---- Rays against strands ----

double3 bezierAt(const double3 p[3], double s)
{
    return p[0] * ((1 - s) * (1 - s)) + p[1] * (2 * s * (1 - s)) + p[2] * (s * s);
}

// The ray frame points as seen from a ray along +z: x, y across the ray, z along it.
struct Strand {
    double3 p[3];
};

// min over s of |X - B(s)| - R(s), and the s where it is reached: dense samples, then golden
// section around the best.
double tubeField(const Strand& st, double3 X, double R0, double R1, double* where = nullptr)
{
    auto f = [&](double s) { return length(X - bezierAt(st.p, s)) - (R0 + (R1 - R0) * s); };
    const int n = 400;
    int best = 0;
    for (int k = 1; k <= n; ++k)
        if (f(double(k) / n) < f(double(best) / n)) best = k;
    double lo = std::max(0.0, (best - 1.0) / n), hi = std::min(1.0, (best + 1.0) / n);
    for (int it = 0; it < 60; ++it) {
        const double m1 = lo + (hi - lo) * 0.381966, m2 = lo + (hi - lo) * 0.618034;
        if (f(m1) < f(m2))
            hi = m2;
        else
            lo = m1;
    }
    const double s = 0.5 * (lo + hi);
    if (where) *where = s;
    return f(s);
}

// The first t in (t0, t1) at which the +z ray enters the tube, by marching and bisection; -1 when
// it does not.
double marchTube(const Strand& st, double R0, double R1, double t0, double t1, double* s = nullptr)
{
    const double step = std::min(R0, R1) * 0.05;
    double prev = t0;
    for (double t = t0 + step; t < t1; t += step) {
        if (tubeField(st, {0, 0, t}, R0, R1) <= 0.0) {
            double a = prev, b = t;
            for (int it = 0; it < 60; ++it) {
                const double m = 0.5 * (a + b);
                (tubeField(st, {0, 0, m}, R0, R1) <= 0.0 ? b : a) = m;
            }
            tubeField(st, {0, 0, b}, R0, R1, s);
            return b;
        }
        prev = t;
    }
    return -1.0;
}

float3 toF(double3 v) { return {float(v.x), float(v.y), float(v.z)}; }

// A bent strand in front of the ray, shifted across it so that the ray meets it at curve
// parameter near `aim`, off the axis by `miss` in units of the radius.
Strand bentStrand(hv::PcgRng& rng, double aim, double miss, double r)
{
    Strand st;
    auto u = [&] { return rng.uniformFloat() * 2.0 - 1.0; };
    st.p[0] = {u(), u(), 4.0 + u()};
    st.p[1] = {u() * 1.5, u() * 1.5, 4.0 + u()};
    st.p[2] = {u(), u(), 4.0 + u()};
    const double3 c = bezierAt(st.p, aim);
    const double3 shift {c.x - miss * r, c.y, 0.0};
    for (double3& q : st.p) q = q - shift;
    return st;
}

// Calls check(strand, t, s, trial) for random bent strands (radius R0 at s = 0 to R1 at s = 1)
// that the +z ray enters on the side of the tube (0.1 < s < 0.9), t and s found by marching;
// returns how many.
template <class Check>
int sideHits(uint64_t stream, double R0, double R1, Check&& check)
{
    hv::PcgRng rng(141, stream);
    int hits = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const double aim = 0.2 + 0.6 * rng.uniformFloat();
        const double miss = (rng.uniformFloat() * 1.6 - 0.8) * (R0 + (R1 - R0) * aim) / R0;
        const Strand st = bentStrand(rng, aim, miss, R0);
        double sRef = 0.0;
        const double ref = marchTube(st, R0, R1, 1.0, 8.0, &sRef);
        if (ref < 0.0 || sRef < 0.1 || sRef > 0.9) continue; // the caps differ: keep to the side
        ++hits;
        check(st, ref, sRef, trial);
    }
    return hits;
}

TEST(StrandIntersect, SubdivisionMatchesMarchingThroughTheTube)
{
    const float r = 0.05f;
    const int hits = sideHits(3, r, r, [&](const Strand& st, double ref, double sRef, int trial) {
        const StrandPiece piece = StrandPiece::whole(toF(st.p[0]), toF(st.p[1]), toF(st.p[2]));
        StrandHit hit;
        hit.t = 100.0f;
        ASSERT_TRUE(intersectStrandSubdivided(piece, hit, 0.0f, r)) << "trial " << trial;
        EXPECT_NEAR(hit.t, ref, 2e-3) << "trial " << trial;
        EXPECT_NEAR(hit.u, sRef, 0.02) << "trial " << trial;
        EXPECT_EQ(hit.v, 0.0f);
        EXPECT_EQ(hit.primID, 0u);
        // A nearer hit already recorded stays; a near distance beyond the tube finds nothing.
        StrandHit nearer;
        nearer.t = float(ref) - 0.01f;
        EXPECT_FALSE(intersectStrandSubdivided(piece, nearer, 0.0f, r));
        EXPECT_EQ(nearer.t, float(ref) - 0.01f);
        StrandHit beyond;
        beyond.t = 100.0f;
        EXPECT_FALSE(intersectStrandSubdivided(piece, beyond, 9.0f, r));
    });
    EXPECT_GT(hits, 20);
}

TEST(StrandIntersect, CollinearStrandIsItsCylinder)
{
    // The segment (-1, 0.02, 4) -> (1, 0.02, 6) with its middle point as P1: the ray meets the
    // cylinder about it where |(X - S0) x D|^2 = r^2 |D|^2 (solved here in closed form).
    const float r = 0.1f;
    const double3 s0 {-1, 0.02, 4}, s1 {1, 0.02, 6};
    const double3 D = s1 - s0;
    // X = (0, 0, t): (X - S0) x D = (-S0 + t e_z) x D = A + t B.
    auto cross = [](double3 a, double3 b) {
        return double3 {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const double3 A = cross(double3 {0, 0, 0} - s0, D), B = cross({0, 0, 1}, D);
    const double qa = dot(B, B), qb = 2 * dot(A, B), qc = dot(A, A) - double(r) * r * dot(D, D);
    const double t = (-qb - std::sqrt(qb * qb - 4 * qa * qc)) / (2 * qa);
    StrandHit hit;
    hit.t = 50.0f;
    const StrandPiece piece = StrandPiece::whole(toF(s0), toF((s0 + s1) * 0.5), toF(s1));
    ASSERT_TRUE(intersectStrandSubdivided(piece, hit, 0.0f, r));
    EXPECT_NEAR(hit.t, t, 1e-5);
    // The parameter is the chord's w at the contact: the foot of the ray point on the segment.
    const double3 X {0, 0, t};
    EXPECT_NEAR(hit.u, dot(X - s0, D) / dot(D, D), 1e-4);
    // The same segment beside the ray by more than r: no hit.
    StrandHit miss;
    miss.t = 50.0f;
    const double3 off {0, 0.2, 0};
    EXPECT_FALSE(intersectStrandSubdivided(
        StrandPiece::whole(toF(s0 + off), toF((s0 + s1) * 0.5 + off), toF(s1 + off)), miss, 0.0f, r));
    EXPECT_EQ(miss.t, 50.0f);
    // Degenerate strands end without a hit or a hang: all points equal, zero radius.
    StrandHit none;
    none.t = 50.0f;
    EXPECT_FALSE(
        intersectStrandSubdivided(StrandPiece::whole({0, 0, 5}, {0, 0, 5}, {0, 0, 5}), none, 0.0f, r));
    EXPECT_FALSE(intersectStrandSubdivided(piece, none, 0.0f, 0.0f));
}

TEST(StrandIntersect, PolynomialMatchesMarchingThroughTheTaperedTube)
{
    const double R = 0.08;
    const int hits = sideHits(4, R, R / 4, [&](const Strand& st, double ref, double sRef, int trial) {
        // Placed in the world by a frame of our own: origin o, direction along w (not unit).
        const double3 o {0.3, -0.2, 1.0};
        const double3 w {0.48, 0.0, 0.64}; // |w| = 0.8
        const double3 ex {0.8, 0.0, -0.6}, ey {0, 1, 0}, ez {0.6, 0.0, 0.8};
        float points[9];
        for (int i = 0; i < 3; ++i) {
            const double3 q = o + ex * st.p[i].x + ey * st.p[i].y + ez * st.p[i].z;
            points[3 * i] = float(q.x);
            points[3 * i + 1] = float(q.y);
            points[3 * i + 2] = float(q.z);
        }
        RayHit hit;
        hit.t = 100.0;
        ASSERT_TRUE(intersectStrandPolynomial(points, float(R), hit, Ray {o, w}, 0.0)) << "trial " << trial;
        EXPECT_NEAR(hit.t * 0.8, ref, 1e-4) << "trial " << trial;
        EXPECT_NEAR(hit.u, sRef, 2e-3) << "trial " << trial;
        EXPECT_EQ(hit.element, 0u);
        EXPECT_EQ(hit.v, 0.0f);
    });
    EXPECT_GT(hits, 20);
}

TEST(StrandIntersect, PolynomialMissLeavesTheHitUntouched)
{
    // A strand far beside the ray: the contact polynomial has no real root in [0, 1].
    const float points[9] = {5, 0, 2, 5, 1, 3, 5, 2, 2};
    RayHit hit;
    hit.t = 7.0;
    hit.u = 0.25f;
    hit.element = 3;
    EXPECT_FALSE(intersectStrandPolynomial(points, 0.1f, hit, Ray {{0, 0, 0}, {0, 0, 1}}, 0.0));
    EXPECT_EQ(hit.t, 7.0);
    EXPECT_EQ(hit.u, 0.25f);
    EXPECT_EQ(hit.element, 3u);
    // A strand behind the origin and one past the current hit: nothing either.
    const float behind[9] = {0, -1, -3, 0, 0, -3.5f, 0, 1, -3};
    EXPECT_FALSE(intersectStrandPolynomial(behind, 0.1f, hit, Ray {{0, 0, 0}, {0, 0, 1}}, 0.0));
    const float past[9] = {0, -1, 9, 0, 0, 8.5f, 0, 1, 9};
    EXPECT_FALSE(intersectStrandPolynomial(past, 0.1f, hit, Ray {{0, 0, 0}, {0, 0, 1}}, 0.0));
    EXPECT_FALSE(intersectStrandPolynomial(past, 0.1f, hit, Ray {{0, 0, 0}, {0, 0, 0}}, 0.0));
    EXPECT_EQ(hit.t, 7.0);
}

TEST(StrandIntersect, RootsAreTheContactPolynomialsRealRoots)
{
    hv::PcgRng rng(141, 5);
    for (int trial = 0; trial < 30; ++trial) {
        const Strand st = bentStrand(rng, 0.5, rng.uniformFloat() * 2 - 1, 0.1);
        double c[7];
        strandContactPolynomial(st.p, 0.1, 0.05, c);
        // The polynomial is the contact condition, evaluated directly.
        for (double s : {0.0, 0.3, 0.77, 1.0}) {
            const double3 b = bezierAt(st.p, s);
            const double3 db = (st.p[1] - st.p[0]) * (2 * (1 - s)) + (st.p[2] - st.p[1]) * (2 * s);
            const double R = 0.1 - 0.05 * s, dR = -0.05;
            const double direct = (b.x * b.x + b.y * b.y - R * R) * db.z * db.z
                + std::pow(b.x * db.x + b.y * db.y - R * dR, 2);
            double v = 0.0;
            for (double x : c) v = v * s + x;
            EXPECT_NEAR(v, direct, 1e-9 * (1 + std::fabs(direct)));
        }
        double roots[6];
        const int n = strandRoots(st.p, 0.1, 0.05, roots);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 6);
        double scale = 0.0;
        for (double x : c) scale = std::max(scale, std::fabs(x));
        for (int k = 0; k < n; ++k) {
            double v = 0.0;
            for (double x : c) v = v * roots[k] + x;
            EXPECT_LT(std::fabs(v), 1e-8 * scale * std::pow(std::max(1.0, std::fabs(roots[k])), 6));
        }
        // Every sign change over [0, 1] is a root found.
        int changes = 0;
        double prev = c[6];
        for (int k = 1; k <= 4000; ++k) {
            const double s = k / 4000.0;
            double v = 0.0;
            for (double x : c) v = v * s + x;
            if ((v < 0) != (prev < 0)) ++changes;
            prev = v;
        }
        int inside = 0;
        for (int k = 0; k < n; ++k) inside += roots[k] >= 0.0 && roots[k] <= 1.0;
        EXPECT_GE(inside, changes);
    }
}

TEST(StrandIntersect, ExtremaAreTheStationaryPointsOfTheProjectedDistance)
{
    hv::PcgRng rng(141, 6);
    for (int trial = 0; trial < 30; ++trial) {
        const Strand st = bentStrand(rng, 0.5, 0.0, 0.1);
        for (double offset : {0.0, 0.35}) {
            double roots[3];
            const int n = offset == 0.0 ? strandExtremaXY(st.p, roots)
                                        : strandExtremaXYWithOffset(st.p, offset, roots);
            // d/ds |(x - offset, y)|^2 sampled: its sign changes over [-1, 2] are roots.
            auto slope = [&](double s) {
                const double3 b = bezierAt(st.p, s);
                const double3 db = (st.p[1] - st.p[0]) * (2 * (1 - s)) + (st.p[2] - st.p[1]) * (2 * s);
                return (b.x - offset) * db.x + b.y * db.y;
            };
            std::vector<double> expected;
            for (int k = 0; k < 6000; ++k) {
                const double a = -1 + 3.0 * k / 6000, b = -1 + 3.0 * (k + 1) / 6000;
                if ((slope(a) < 0) != (slope(b) < 0)) expected.push_back(0.5 * (a + b));
            }
            ASSERT_EQ(n, int(expected.size())) << "trial " << trial;
            std::vector<double> found(roots, roots + n);
            std::sort(found.begin(), found.end());
            for (int k = 0; k < n; ++k) EXPECT_NEAR(found[k], expected[k], 1e-3);
        }
    }
}

TEST(StrandIntersect, ParameterAtDistanceReachesTheTarget)
{
    // A gentle arc crossing the ray: the tube distance grows from its contact towards the end.
    const double3 p[3] = {{-1, 0.05, 4}, {0, 0.3, 4.5}, {1, 0.05, 5}};
    double sMin = 0.0, best = 1e30;
    for (int k = 0; k <= 1000; ++k) {
        const double v = strandTubeDistance(p, k / 1000.0);
        if (v < best) {
            best = v;
            sMin = k / 1000.0;
        }
    }
    const float a = float(sMin), b = 1.0f;
    const double c = strandTubeDistance(p, a), d = strandTubeDistance(p, b);
    const double e = c + 0.4 * (d - c);
    const float s = strandParameterAtDistance(p, a, b, c, d, e);
    EXPECT_GT(s, a);
    EXPECT_LT(s, b);
    EXPECT_NEAR(strandTubeDistance(p, s), e, 1e-5 * std::max(1.0, e));
    // A flat bracket returns its start instead of dividing by zero.
    EXPECT_EQ(strandParameterAtDistance(p, 0.25f, 0.5f, 1.0, 1.0, 2.0), 0.25f);
}

} // namespace
