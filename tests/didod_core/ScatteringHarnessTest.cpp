// The table-driven scattering harness. Every row is a model (a lobe, a phase function or a raw
// microfacet term) with its parameters, a set of given directions (grazing included) and a precision.
// For every row and given direction, from a fixed seed:
//   1. energy: the mean sampled weight is at most 1 within 3 sigma; lossless rows equal 1, rows with
//      a reference albedo equal it (within 3 sigma plus the row's tolerance);
//   2. sampling: a chi-square test of the sampled directions against the density the model states,
//      on a (cos theta, phi) grid over the sphere (of the row's chart: a frame about an axis, stretched
//      for the visible-normal rows); expected counts integrate the stated density over each cell,
//      cells below 5 expected are merged and failed samples count against 1 minus the integral;
//   3. consistency: evaluating each sampled pair gives the sample's density and weight;
//   4. reciprocity where it holds, and the reverse fields of double records.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/didod_core/SamplingStats.h"
#include "didod/core/numerics/Gaussian2d.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/BsdfOrenNayar.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scattering/Microfacet.h"
#include "didod/core/scattering/PhaseFunctions.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

// ---- Random numbers: the random-manager interface over PCG32 ---------------------------------------

class PcgRandom final : public RandomManager {
public:
    explicit PcgRandom(uint64_t seed)
    {
        m_rng = {seed * 6364136223846793005ull + 1442695040888963407ull, (seed << 1) | 1};
    }

    uint32_t nextUInt32() override { return m_rng.next(); }
    uint32_t nextUIntBelow(uint32_t n) override
    {
        uint32_t threshold = (0u - n) % n;
        for (;;) {
            uint32_t v = m_rng.next();
            if (v >= threshold) return v % n;
        }
    }
    double nextDouble() override { return toDouble(m_rng.next()); }
    double2 nextDouble2() override
    {
        double first = nextDouble();
        return {nextDouble(), first};
    }
    float nextFloat() override { return toFloat(m_rng.next()); }
    float2 nextFloat2() override
    {
        float first = nextFloat();
        return {nextFloat(), first};
    }
    float nextFloatPcg() override { return nextFloat(); }
    float2 nextFloat2Pcg() override { return nextFloat2(); }
    double nextDoublePcg() override { return nextDouble(); }
    double2 nextDouble2Pcg() override { return nextDouble2(); }

    static double toDouble(uint32_t u) { return double(u) * std::bit_cast<double>(0x3DF00000000FFFFFull); }
    static float toFloat(uint32_t u) { return float(u) * std::bit_cast<float>(0x2F7FFFFFu); }

private:
    Rng m_rng;
};

// ---- Directions ------------------------------------------------------------------------------------

double3 unit(double3 v) { return v / length(v); }
double3 fromAngles(double cosTheta, double phi)
{
    double s = std::sqrt(std::max(1 - cosTheta * cosTheta, 0.0));
    return {s * std::cos(phi), s * std::sin(phi), cosTheta};
}
float3 toF(double3 v) { return {float(v.x), float(v.y), float(v.z)}; }
double3 toD(float3 v) { return {v.x, v.y, v.z}; }

struct Basis {
    double3 t, b, n;
    explicit Basis(double3 axis)
    {
        n = unit(axis);
        // The x axis made perpendicular to n (so the z axis keeps x and y), else the y axis.
        double3 h = std::fabs(n.x) < 0.9 ? double3 {1, 0, 0} : double3 {0, 1, 0};
        t = unit(h - n * dot(n, h));
        b = cross(n, t);
    }
};

// A chart of the sphere: a frame about an axis and a stretch of its x and y (for distributions whose
// width is alpha); chi-square cells are a (cos theta, phi) grid over the chart's sphere.
struct Chart {
    Basis basis {{0, 0, 1}};
    double ax = 1, ay = 1;

    double3 toChart(double3 d) const
    {
        double3 l {dot(d, basis.t), dot(d, basis.b), dot(d, basis.n)};
        return unit(double3 {l.x / ax, l.y / ay, l.z});
    }
    // The direction of a chart point and dOmega(direction) / dOmega(chart).
    double3 fromChart(double3 y, double& jacobian) const
    {
        double3 s {ax * y.x, ay * y.y, y.z};
        double len = length(s);
        jacobian = ax * ay / (len * len * len);
        double3 l = s / len;
        return basis.t * l.x + basis.b * l.y + basis.n * l.z;
    }
};

// ---- Models ----------------------------------------------------------------------------------------

struct Eval {
    bool valid = false;
    double pdf = 0, pdfReverse = 0, weight = 0, weightReverse = 0;
    bool hasReverse = false;
};
struct Draw {
    bool valid = false;
    double3 dir {};
    double pdf = 0, weight = 0;
};

double mean8(float const w[8])
{
    double s = 0;
    for (int i = 0; i < 8; ++i) s += w[i];
    return s / 8;
}

enum class Energy { AtMostOne, Lossless, Reference };
enum class Reciprocity { None, Reflection, Interface, Phase };

struct Model {
    virtual ~Model() = default;
    std::string name;
    bool single = false;
    Energy energy = Energy::AtMostOne;
    double tolerance = 0;   // added to 3 sigma (lossless and reference rows; an allowance above 1 otherwise)
    double consistency = 0; // relative tolerance of re-evaluated samples; 0: by precision
    Reciprocity reciprocity = Reciprocity::None;
    // False where the stated density is an approximation by design (so only energy and consistency
    // are checked).
    bool chiSquare = true;
    double etaGiven = 1, etaNew = 1; // for interface rows
    std::vector<double3> givens;

    virtual Draw sample(double3 given, RandomManager& rng) const = 0;
    virtual Eval eval(double3 given, double3 dir) const = 0;
    // The density the model states for a direction (the chi-square reference).
    virtual double density(double3 given, double3 dir) const { return eval(given, dir).pdf; }
    // The reverse transport: the swapped pair, seen from the side the light then arrives on.
    virtual Eval evalReverse(double3 given, double3 dir) const { return eval(dir, given); }
    virtual Chart chart(double3) const { return Chart(); }
    virtual double reference(double3) const { return 1; }
};

std::vector<double3> surfaceGivens(std::vector<double> cosines)
{
    std::vector<double3> g;
    for (double c : cosines) g.push_back(fromAngles(c, 0.7));
    return g;
}

// Ten-point Gauss-Legendre nodes and weights on [-1, 1].
double const gaussX10[] = {-0.9739065285171717, -0.8650633666889845, -0.6794095682990244, -0.4333953941292472,
    -0.1488743389816312, 0.1488743389816312, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845,
    0.9739065285171717};
double const gaussW10[]
    = {0.0666713443086881, 0.1494513491505806, 0.2190863625159820, 0.2692667193099963, 0.2955242247147529,
        0.2955242247147529, 0.2692667193099963, 0.2190863625159820, 0.1494513491505806, 0.0666713443086881};

// Oren-Nayar with reflectance 1.
struct OrenNayarModel : Model {
    BsdfOrenNayar::HitData data {};
    OrenNayarModel(double s, bool single_)
    {
        name = "orenNayar s=" + std::to_string(s) + (single_ ? " F" : "");
        single = single_;
        data.s = float(s);
        std::fill(data.reflectance, data.reflectance + 8, 1.0f);
        energy = s == 0 ? Energy::Lossless : Energy::Reference;
        tolerance = single ? 2e-4 : 1e-5;
        reciprocity = Reciprocity::Reflection;
        givens = surfaceGivens({1, 0.5, 0.2, 0.05});
    }
    Draw sample(double3 given, RandomManager& rng) const override
    {
        Draw d;
        if (single) {
            LobeSampleF s;
            d.valid = BsdfOrenNayar::sampleF(s, data, float(given.z), rng.nextFloat2()) && s.pdf >= 1e-6f;
            d.dir = toD(s.direction), d.pdf = s.pdf, d.weight = mean8(s.weight);
        } else {
            LobeSample s;
            d.valid = BsdfOrenNayar::sample(s, data, given, rng.nextDouble2());
            d.dir = s.direction, d.pdf = s.pdf, d.weight = mean8(s.weight);
        }
        return d;
    }
    Eval eval(double3 given, double3 dir) const override
    {
        Eval e;
        if (dir.z <= 0) return e;
        if (single) {
            LobeSampleF s;
            BsdfOrenNayar::evalF(s, data, float(dir.z), float(given.z));
            e.valid = s.pdf > 0, e.pdf = s.pdf, e.weight = mean8(s.weight);
        } else {
            LobeSample s;
            BsdfOrenNayar::eval(s, dir, given, data);
            e.valid = s.pdf > 0, e.pdf = s.pdf, e.pdfReverse = s.pdfReverse;
            e.weight = mean8(s.weight), e.weightReverse = mean8(s.weightReverse), e.hasReverse = true;
        }
        return e;
    }
    // The directional albedo by quadrature of the qualitative model with its azimuth term, written here
    // from its definition: (1 / pi) int int f(t1, dphi) cos t1 sin t1 dt1 dphi, the azimuth mean of
    // max(0, cos dphi) taken by Gauss-Legendre over (-pi/2, pi/2) and the polar integral split at the
    // given direction's polar angle.
    double reference(double3 given) const override
    {
        double s = data.s, t2 = std::acos(std::min(given.z, 1.0));
        double A = 1 - 0.5 * s / (s + 0.33), B = 0.45 * s / (s + 0.09);
        double cosMean = 0;
        for (int i = 0; i < 10; ++i)
            cosMean += 0.5 * hv::math::kPi * gaussW10[i] * std::cos(0.5 * hv::math::kPi * gaussX10[i]);
        cosMean /= 2 * hv::math::kPi;
        auto f = [&](double t1) {
            double hi = std::max(t1, t2), lo = std::min(t1, t2);
            return A + B * cosMean * std::sin(hi) * std::tan(lo);
        };
        // In theta: 2 int f(t) cos t sin t dt over [0, pi/2], Gauss-Legendre on both sides of t2.
        double const* x = gaussX10;
        double const* w = gaussW10;
        double sum = 0;
        double edges[] = {0, t2, hv::math::kPi / 2};
        for (int part = 0; part < 2; ++part) {
            int pieces = 200;
            double a0 = edges[part], a1 = edges[part + 1], h = (a1 - a0) / pieces;
            for (int p = 0; p < pieces; ++p) {
                double m = a0 + (p + 0.5) * h;
                for (int i = 0; i < 10; ++i) {
                    double t = m + 0.5 * h * x[i];
                    sum += 0.5 * h * w[i] * 2 * f(t) * std::cos(t) * std::sin(t);
                }
            }
        }
        return sum;
    }
};

// Diffuse transmission.
struct DiffuseTransmissionModel : Model {
    explicit DiffuseTransmissionModel(bool single_)
    {
        name = std::string("diffuseTransmission") + (single_ ? " F" : "");
        single = single_;
        energy = Energy::Lossless;
        tolerance = 1e-6;
        reciprocity = Reciprocity::Reflection;
        givens = surfaceGivens({1, 0.6, 0.2, 0.02});
    }
    Draw sample(double3, RandomManager& rng) const override
    {
        Draw d;
        LobeHitHeader h;
        if (single) {
            LobeSampleF s;
            sampleDiffuseTransmissionF(s, h, rng.nextFloat2());
            d.valid = s.pdf >= 1e-6f, d.dir = toD(s.direction), d.pdf = s.pdf, d.weight = mean8(s.weight);
        } else {
            LobeSample s;
            d.valid = sampleDiffuseTransmission(s, h, rng.nextDouble2(), false);
            d.dir = s.direction, d.pdf = s.pdf, d.weight = mean8(s.weight);
        }
        return d;
    }
    Eval eval(double3 given, double3 dir) const override
    {
        Eval e;
        if (single) {
            LobeValueF v;
            evalDiffuseTransmissionF(v, float(dir.z));
            e.valid = v.pdf > 0, e.pdf = v.pdf, e.weight = mean8(v.weight);
        } else {
            LobeValue v;
            e.valid = diffuseTransmissionEval(v, dir, given);
            e.pdf = v.pdf, e.pdfReverse = v.pdfReverse, e.weight = mean8(v.weight);
            e.weightReverse = mean8(v.weightReverse), e.hasReverse = e.valid;
        }
        return e;
    }
    // Light arriving from below: the pair swapped and turned over.
    Eval evalReverse(double3 given, double3 dir) const override { return eval(-dir, -given); }
};

// Schlick phase function about the given direction: full (double or single), truncated above the
// surface, or split into both parts (the part chosen with the probability of its random range).
struct SchlickModel : Model {
    enum Kind { Full, Upper, Split } kind;
    float g;
    SchlickModel(Kind kind_, float g_, bool single_) : kind(kind_), g(g_)
    {
        static char const* names[] = {"schlick full", "schlick upper", "schlick split"};
        name = std::string(names[kind]) + " g=" + std::to_string(g) + (single_ ? " F" : " double");
        // Every Schlick sampler builds its frame in single precision, the double ones too.
        single = true;
        (void)single_;
        energy = kind == Upper ? Energy::AtMostOne : Energy::Lossless;
        tolerance = 1e-5;
        // Where nearly all of the lobe lies below the surface the truncated density, 1 / (1 - cut), is
        // ill-conditioned in the sample's azimuth, which the sampler takes in single precision.
        if (kind == Upper) consistency = 1e-2;
        reciprocity = kind == Full ? Reciprocity::Phase : Reciprocity::None;
        givens = surfaceGivens({1, 0.6, 0.2, 0.02});
        if (kind == Full) givens.push_back(fromAngles(-0.5, 2.0));
    }
    double k() const { return schlickK(g); }
    double full(double3 given, double3 dir) const { return schlickPhaseFunction(given, dir, g); }
    // The truncated lobe's density: the full value over the part of the random range above the cut
    // at the direction's azimuth about the sampler's frame.
    double upperDensity(double3 given, double3 dir) const
    {
        if (dir.z < 1e-6) return 0;
        double3 n = unit(given), perp = dir - n * dot(dir, n);
        double len = length(perp);
        if (!(len > 0)) return full(given, dir);
        // q: the z of the unit tangential direction of the sample's azimuth.
        double q = perp.z / len, A = std::sqrt(q * q + n.z * n.z);
        double kk = k();
        double cut = std::clamp(0.5 * (1 - kk) * (A - q) / (A + kk * q), 1e-16, 0.9999999999999999);
        return full(given, dir) / (1 - cut);
    }
    Draw sample(double3 given, RandomManager& rng) const override
    {
        Draw d;
        if (kind == Full && single) {
            float3 o;
            d.pdf = sampleSchlickPhase(o, toF(given), g, rng.nextFloat2());
            d.dir = toD(o), d.valid = true, d.weight = 1;
        } else if (kind == Full) {
            double2 u = rng.nextDouble2();
            d.pdf = sampleSchlickPhaseDouble(d.dir, given, g, u.x, u.y);
            d.valid = true, d.weight = 1;
        } else if (kind == Upper) {
            double2 u = rng.nextDouble2();
            double fullPdf;
            d.pdf = sampleSchlickPhaseUpper(fullPdf, d.dir, given, g, u.x, u.y);
            d.valid = d.pdf > 0, d.weight = d.valid ? fullPdf / d.pdf : 0;
        } else {
            float3 u = rng.nextFloat3Pcg();
            SchlickSplitSample r;
            sampleSchlickPhaseTruncated(r, toF(given), g, u.x, u.y);
            bool upper = u.z >= r.cut;
            d.dir = toD(upper ? r.upper : r.lower);
            d.pdf = upper ? r.upperValue : r.lowerValue;
            d.valid = d.pdf > 0, d.weight = 1;
        }
        return d;
    }
    Eval eval(double3 given, double3 dir) const override
    {
        Eval e;
        double p = kind == Upper ? upperDensity(given, dir) : full(given, dir);
        if (kind == Split && std::fabs(dir.z) < 1e-6) p = 0;
        e.valid = p > 0, e.pdf = p, e.weight = kind == Upper ? full(given, dir) / p : 1;
        return e;
    }
    // About the axis, stretched to the width of the lobe's peak; the truncated lobe about the surface
    // normal, so that its cut at the surface follows cell edges.
    Chart chart(double3 given) const override
    {
        Chart c;
        if (kind == Upper) return c;
        c.basis = Basis(given);
        c.ax = c.ay = std::min(std::sqrt(2 * (1 - std::fabs(k()))), 1.0);
        return c;
    }
};

// Henyey-Greenstein about the z axis.
struct HgModel : Model {
    double g;
    explicit HgModel(double g_) : g(g_)
    {
        name = "hg g=" + std::to_string(g);
        energy = Energy::Lossless;
        tolerance = 1e-9;
        reciprocity = Reciprocity::Phase;
        givens = {{0, 0, 1}};
    }
    Draw sample(double3, RandomManager& rng) const override
    {
        Draw d;
        d.pdf = sampleHgPhase(d.weight, d.dir, rng.nextDouble2(), g);
        d.valid = true;
        return d;
    }
    Eval eval(double3 given, double3 dir) const override
    {
        Eval e;
        e.pdf = hgPhase(given, dir, g), e.valid = true, e.weight = 1;
        return e;
    }
    Chart chart(double3) const override
    {
        Chart c;
        c.ax = c.ay = std::max(1 - std::fabs(g), 0.01);
        return c;
    }
};

// The GGX visible-normal density from a direction, from the distribution's D and G.
double visibleNormalDensity(MicrofacetGGX const& ggx, double3 v, double3 m, float const r[2])
{
    double vm = dot(v, m);
    if (vm <= 0) return 0;
    return ggx.evalG(v, {0, 0, 1}, m, r) * vm * ggx.evalD(m, r) / v.z;
}

// Visible normals drawn from the given direction (the sampled "direction" is the normal itself).
struct VisibleNormalModel : Model {
    MicrofacetGGX ggx;
    float r[2];
    VisibleNormalModel(float rx, float ry, bool single_)
    {
        r[0] = rx, r[1] = ry;
        name = "ggx visible normals " + std::to_string(rx) + "," + std::to_string(ry) + (single_ ? " F" : "");
        single = single_;
        energy = Energy::Lossless;
        tolerance = 1e-9;
        givens = surfaceGivens({1, 0.7, 0.3, 0.02});
    }
    Draw sample(double3 given, RandomManager& rng) const override
    {
        Draw d;
        if (single) {
            d.dir = toD(MicrofacetGGX::sampleVisibleNormalF(toF(given), r, rng.nextFloat2()));
        } else {
            double2 u = rng.nextDouble2();
            ggx.sampleVisibleNormal(d.dir, given, r, u.x, u.y);
        }
        d.pdf = visibleNormalDensity(ggx, given, d.dir, r);
        d.valid = d.pdf > 0 && std::isfinite(d.pdf), d.weight = 1;
        return d;
    }
    Eval eval(double3 given, double3 dir) const override
    {
        Eval e;
        e.pdf = visibleNormalDensity(ggx, given, dir, r), e.valid = e.pdf > 0, e.weight = 1;
        return e;
    }
    Chart chart(double3) const override
    {
        Chart c;
        c.ax = double(r[0] * r[0]), c.ay = double(r[1] * r[1]);
        return c;
    }
};

// The raw reflection and refraction terms: a visible normal drawn from the given direction, the
// given direction reflected or refracted about it, and the term's weight and density.
struct GgxTermModel : Model {
    MicrofacetGGX ggx;
    float r[2];
    bool refract;
    float fresnel[8];
    GgxTermModel(bool refract_, float rx, float ry, float F, double etaG, double etaN, bool single_)
        : refract(refract_)
    {
        r[0] = rx, r[1] = ry;
        std::fill(fresnel, fresnel + 8, F);
        etaGiven = etaG, etaNew = etaN;
        single = single_;
        name = std::string(refract ? "ggx refraction " : "ggx reflection ") + std::to_string(rx) + ","
            + std::to_string(ry) + " F=" + std::to_string(F) + " eta " + std::to_string(etaG) + "->"
            + std::to_string(etaN) + (single ? " F" : "");
        double q = etaG > etaN ? etaG / etaN : etaN / etaG;
        reciprocity
            = refract ? (q > 1.01 ? Reciprocity::Interface : Reciprocity::None) : Reciprocity::Reflection;
        tolerance = 0;
        givens = surfaceGivens({1, 0.7, 0.3, 0.05});
    }
    // The microfacet normal of a pair (on the side of the surface normal), or false.
    bool normalOf(double3 given, double3 dir, double eg, double en, double3& m) const
    {
        m = refract ? -(given * eg + dir * en) : given + dir;
        double len = length(m);
        if (!(len > 0)) return false;
        m = m / len;
        if (m.z < 0) m = -m;
        return true;
    }
    Eval evalWith(double3 given, double3 dir, double eg, double en) const
    {
        Eval e;
        double3 m;
        if (!normalOf(given, dir, eg, en, m)) return e;
        float wA[8] = {}, wB[8] = {};
        if (single) {
            float3 gm = toF(m);
            e.pdf = refract
                ? evalGgxTransmissionF(wA, transmittance(), toF(dir), toF(given), gm, r, float(eg), float(en))
                : evalGgxReflectionF(wA, fresnel, toF(dir), toF(given), gm, r);
        } else {
            auto p = refract ? evalGgxTransmission(wA, wB, fresnel, dir, given, r, float(eg), float(en), m)
                             : evalGgxReflection(wA, wB, fresnel, dir, given, r, m);
            e.pdf = p.first, e.pdfReverse = p.second, e.hasReverse = true;
            e.weightReverse = mean8(wB);
        }
        e.weight = mean8(wA);
        e.valid = e.pdf >= 1e-6;
        return e;
    }
    float const* transmittance() const
    {
        static float t[8];
        for (int i = 0; i < 8; ++i) t[i] = 1 - fresnel[i];
        return t;
    }
    Draw sample(double3 given, RandomManager& rng) const override
    {
        Draw d;
        double3 m;
        if (single) {
            m = toD(MicrofacetGGX::sampleVisibleNormalF(toF(given), r, rng.nextFloat2()));
        } else {
            double2 u = rng.nextDouble2();
            ggx.sampleVisibleNormal(m, given, r, u.x, u.y);
        }
        double c = dot(given, m);
        if (refract) {
            double eta = etaGiven / etaNew, sin2 = eta * eta * (1 - c * c);
            if (sin2 >= 1) return d;
            d.dir = unit(m * (eta * c - std::sqrt(1 - sin2)) - given * eta);
        } else {
            d.dir = unit(m * (2 * c) - given);
        }
        Eval e = eval(given, d.dir);
        d.valid = e.valid, d.pdf = e.pdf, d.weight = e.weight;
        return d;
    }
    Eval eval(double3 given, double3 dir) const override { return evalWith(given, dir, etaGiven, etaNew); }
    // Refracted lobes gather about the macroscopic refraction direction, narrower as the indices
    // approach each other.
    Chart chart(double3 given) const override
    {
        Chart c;
        if (!refract) return c;
        double eta = etaGiven / etaNew, sin2 = eta * eta * (1 - given.z * given.z);
        if (sin2 >= 1) return c;
        double3 centre = double3 {0, 0, eta * given.z - std::sqrt(1 - sin2)} - given * eta;
        c.basis = Basis(centre);
        double spread = 2 * double(r[0] * r[0] + r[1] * r[1]) * std::fabs(1 - eta) / given.z;
        if (spread < 0.5)
            c.ax = c.ay = std::max(spread, 1e-3);
        else
            c.basis = Basis({0, 0, 1});
        return c;
    }
    Eval evalReverse(double3 given, double3 dir) const override
    {
        return refract ? evalWith(-dir, -given, etaNew, etaGiven) : evalWith(dir, given, etaGiven, etaNew);
    }
};

// The multiple-scattering microfacet lobe, set up by hand (conductor, dielectric, coat, film, diffuse
// fallback), compensated, sampled and evaluated through its own functions with the transport flag
// clear. The stated density of a compensated row carries the share of paths that find a usable normal
// within the eight attempts, 1 - (1 - p0)^8, so failed samples are expected at that rate.
struct MsaModel : Model {
    enum Kind { Conductor, Dielectric, Coat, Film, Fallback };
    BsdfMSA lobe;
    WavelengthSet ws {};
    MaterialHit hit;
    LobeHitData data;
    float inside[8], outside[8];
    bool cosineWeighted = false;
    float roughness[2];

    MsaModel(Kind kind, float rx, float ry, bool single_, float shape = 0, float rotation = 0,
        bool entering = true, float eta = 1.4783f)
    {
        single = single_;
        roughness[0] = rx, roughness[1] = ry;
        for (int j = 0; j < 8; ++j) {
            ws.bins[j] = uint32_t(j * 36);
            ws.wavelengths[j] = 380.0f * (1 - ws.bins[j] / 255.0f) + 725.0f * (ws.bins[j] / 255.0f);
            ws.reflectanceR[j] = ws.reflectanceG[j] = ws.reflectanceB[j] = 1.0f / 3;
        }
        hit.wavelengthSet = &ws;
        hit.compensationShape = shape;
        cosineWeighted = shape >= 1;
        MicrofacetGGX& m = lobe.microfacet;
        m.roughness[0] = rx, m.roughness[1] = ry;
        m.roughnessConstant = 1;
        m.rotation = rotation;
        std::fill(outside, outside + 8, 1.0f);
        std::fill(inside, inside + 8, eta);
        float const *incident = nullptr, *other = nullptr;
        if (kind == Conductor || kind == Film || kind == Fallback) {
            m.reflectanceMode = 1;
            // White: n = 0, k = 1 reflects everything at every angle; a film row uses a gold-like metal.
            std::fill(m.ior, m.ior + 256, kind == Film ? 0.3f : 0.0f);
            std::fill(m.extinction, m.extinction + 256, kind == Film ? 2.5f : 1.0f);
            if (kind == Film) m.filmThickness = 350, m.filmIor = 1.4f;
            if (kind == Fallback) hit.roughnessFloor = 1, hit.compensationShape = 0;
        } else {
            m.transmitting = 1;
            lobe.multiScattering = 1;
            if (kind == Coat) eta = 1.5f, lobe.coatIor = 1.5f;
            std::fill(m.ior, m.ior + 256, eta);
            std::fill(inside, inside + 8, eta);
            hit.flags = entering ? MaterialHit::kFromOutside : 0;
            incident = entering ? outside : inside;
            other = entering ? inside : outside;
            etaGiven = entering ? 1 : eta, etaNew = entering ? eta : 1;
        }
        lobe.prepare();
        lobe.setupHit(&data, hit, incident, other, 0, false);
        if (kind == Fallback) std::fill(data.iorValues, data.iorValues + 8, 1.0f);
        char const* names[] = {"conductor", "dielectric", "coat", "film", "diffuse fallback"};
        name = std::string("msa ") + names[kind] + " " + std::to_string(rx) + "," + std::to_string(ry)
            + " shape " + std::to_string(shape) + (rotation != 0 ? " rotated" : "")
            + (kind == Dielectric ? (entering ? " in" : " out") : "") + (single ? " F" : "");
    }
    // The usable share of normals the sampler reaches within eight attempts.
    double reach(double3 given) const
    {
        if (data.diffuseFallback || roughness[0] < 1 / 256.0f || roughness[1] < 1 / 256.0f) return 1;
        float p0 = conductorCompensationEntry(
            compensationCellIndex(compensationRoughness(roughness), float(given.z)), true)
                       .x;
        return 1 - std::pow(1 - double(p0), 8);
    }
    Draw sample(double3 given, RandomManager& rng) const override
    {
        Draw d;
        float fres[8];
        if (single) {
            LobeSampleF s;
            lobe.sampleF(s, fres, rng, data, toF(given));
            d.valid = s.pdf >= 1e-6f;
            d.dir = toD(s.direction), d.pdf = s.pdf, d.weight = mean8(s.weight);
        } else {
            LobeSample s;
            float2 u = rng.nextFloat2();
            auto r = lobe.sample(s, fres, rng, data, given, u.x, u.y, false, cosineWeighted);
            d.valid = r.first && s.pdf >= 1e-6;
            d.dir = s.direction, d.pdf = s.pdf, d.weight = mean8(s.weight);
        }
        return d;
    }
    Eval eval(double3 given, double3 dir) const override
    {
        Eval e;
        if (single) {
            LobeValueF v;
            lobe.evalF(v, data, toF(dir), toF(given), -1);
            e.pdf = v.pdf, e.weight = mean8(v.weight);
        } else {
            LobeValue v;
            lobe.eval(v, dir, given, data, false, -1, cosineWeighted);
            e.pdf = v.pdf, e.weight = mean8(v.weight);
        }
        e.valid = e.pdf >= 1e-6;
        return e;
    }
    double density(double3 given, double3 dir) const override { return eval(given, dir).pdf * reach(given); }
    // Narrow reflection lobes gather about the mirror direction.
    Chart chart(double3 given) const override
    {
        Chart c;
        double a = 2 * double(std::max(roughness[0], roughness[1])) * std::max(roughness[0], roughness[1]);
        if (a < 0.4 && !data.diffuseFallback && !lobe.microfacet.transmitting) {
            c.basis = Basis({-given.x, -given.y, given.z});
            c.ax = c.ay = std::max(a, 1e-3);
        }
        return c;
    }
};

// ---- Cell integration ------------------------------------------------------------------------------

struct Grid {
    static constexpr int kCos = 24, kPhi = 24;
    static int cellOf(double3 y)
    {
        int i = std::clamp(int((y.z + 1) * 0.5 * kCos), 0, kCos - 1);
        double phi = std::atan2(y.y, y.x);
        if (phi < 0) phi += 2 * hv::math::kPi;
        int j = std::clamp(int(phi / (2 * hv::math::kPi) * kPhi), 0, kPhi - 1);
        return i * kPhi + j;
    }
};

// Integral of the chart density over [c0, c1] x [p0, p1] by 3 x 3 Gauss-Legendre, refined where the
// estimate of the four quarters differs.
double integrateCell(std::function<double(double3)> const& f, double c0, double c1, double p0, double p1,
    int depth, double whole = -1)
{
    static double const x[] = {-0.7745966692414834, 0.0, 0.7745966692414834};
    static double const w[] = {0.5555555555555556, 0.8888888888888888, 0.5555555555555556};
    auto gl = [&](double a0, double a1, double b0, double b1) {
        double s = 0;
        for (int i = 0; i < 3; ++i) {
            double c = 0.5 * (a0 + a1) + 0.5 * (a1 - a0) * x[i];
            double sn = std::sqrt(std::max(1 - c * c, 0.0));
            for (int j = 0; j < 3; ++j) {
                double p = 0.5 * (b0 + b1) + 0.5 * (b1 - b0) * x[j];
                s += w[i] * w[j] * f({sn * std::cos(p), sn * std::sin(p), c});
            }
        }
        return s * 0.25 * (a1 - a0) * (b1 - b0);
    };
    if (whole < 0) whole = gl(c0, c1, p0, p1);
    double cm = 0.5 * (c0 + c1), pm = 0.5 * (p0 + p1);
    double q[4] = {gl(c0, cm, p0, pm), gl(cm, c1, p0, pm), gl(c0, cm, pm, p1), gl(cm, c1, pm, p1)};
    double sum = q[0] + q[1] + q[2] + q[3];
    if (depth == 0 || std::fabs(sum - whole) < 1e-10 + 1e-7 * std::fabs(sum)) return sum;
    return integrateCell(f, c0, cm, p0, pm, depth - 1, q[0])
        + integrateCell(f, cm, c1, p0, pm, depth - 1, q[1])
        + integrateCell(f, c0, cm, pm, p1, depth - 1, q[2])
        + integrateCell(f, cm, c1, pm, p1, depth - 1, q[3]);
}

// Probabilities of the grid cells under the model's stated density in the given chart.
std::vector<double> cellProbabilities(Model const& model, double3 given, Chart const& chart)
{
    auto f = [&](double3 y) {
        double jac;
        double3 d = chart.fromChart(y, jac);
        double p = model.density(given, d);
        return std::isfinite(p) ? p * jac : 0.0;
    };
    std::vector<double> probs(Grid::kCos * Grid::kPhi);
    for (int i = 0; i < Grid::kCos; ++i) {
        double c0 = -1 + 2.0 * i / Grid::kCos, c1 = -1 + 2.0 * (i + 1) / Grid::kCos;
        for (int j = 0; j < Grid::kPhi; ++j) {
            double p0 = 2 * hv::math::kPi * j / Grid::kPhi, p1 = 2 * hv::math::kPi * (j + 1) / Grid::kPhi;
            probs[i * Grid::kPhi + j] = integrateCell(f, c0, c1, p0, p1, 5);
        }
    }
    return probs;
}

// ---- The table -------------------------------------------------------------------------------------

std::vector<std::shared_ptr<Model>> harnessRows()
{
    std::vector<std::shared_ptr<Model>> rows;
    for (bool single : {false, true}) {
        for (double s : {0.0, 0.04, 0.5, 4.0}) rows.push_back(std::make_shared<OrenNayarModel>(s, single));
        rows.push_back(std::make_shared<DiffuseTransmissionModel>(single));
    }
    for (float g : {-0.9f, 0.0f, 0.5f, 0.99f}) {
        rows.push_back(std::make_shared<SchlickModel>(SchlickModel::Full, g, false));
        rows.push_back(std::make_shared<SchlickModel>(SchlickModel::Full, g, true));
        rows.push_back(std::make_shared<SchlickModel>(SchlickModel::Upper, g, false));
        rows.push_back(std::make_shared<SchlickModel>(SchlickModel::Split, g, true));
        rows.push_back(std::make_shared<HgModel>(g));
    }
    float const pairs[][2]
        = {{0.01f, 0.01f}, {0.1f, 0.1f}, {0.5f, 0.5f}, {1, 1}, {0.05f, 0.5f}, {0.3f, 1}, {1, 0.2f}};
    for (auto const& p : pairs) {
        rows.push_back(std::make_shared<VisibleNormalModel>(p[0], p[1], false));
        rows.push_back(std::make_shared<VisibleNormalModel>(p[0], p[1], true));
    }
    float const rough[][2] = {{0.3f, 0.3f}, {0.6f, 0.6f}, {1, 1}, {0.4f, 0.9f}};
    for (float F : {1.0f, 0.0f}) {
        for (auto const& p : rough)
            rows.push_back(std::make_shared<GgxTermModel>(false, p[0], p[1], F, 1, 1, false));
        for (auto const& p : rough) {
            rows.push_back(std::make_shared<GgxTermModel>(true, p[0], p[1], F, 1.0, 1.5, false));
            rows.push_back(std::make_shared<GgxTermModel>(true, p[0], p[1], F, 1.5, 1.0, false));
        }
        rows.push_back(std::make_shared<GgxTermModel>(true, 0.5f, 0.5f, F, 1.0, 1.005, false));
        rows.push_back(std::make_shared<GgxTermModel>(false, 0.5f, 0.5f, F, 1, 1, true));
        rows.push_back(std::make_shared<GgxTermModel>(true, 0.5f, 0.5f, F, 1.0, 1.5, true));
        rows.push_back(std::make_shared<GgxTermModel>(true, 0.5f, 0.5f, F, 1.5, 1.0, true));
    }
    // The microfacet lobe. Lossless: white isotropic conductors at cell-centre roughness and cosines,
    // every shape, both tables; multiple-scattering dielectrics entering, and leaving at moderate
    // roughness; the diffuse fallback at white.
    auto centre = [](int i) { return (i + 0.5f) / 256.0f; };
    std::vector<double3> const cellGivens = surfaceGivens({centre(25), centre(128), centre(200)});
    auto add = [&](std::shared_ptr<MsaModel> m, bool lossless) {
        m->givens = cellGivens;
        if (lossless) m->energy = Energy::Lossless, m->tolerance = 0.01;
        rows.push_back(m);
    };
    for (int ri : {12, 76, 179, 255}) {
        float r = centre(ri);
        for (float shape : {0.0f, 1.0f})
            add(std::make_shared<MsaModel>(MsaModel::Conductor, r, r, false, shape), true);
        for (float shape : {0.0f, 0.5f, 1.0f})
            add(std::make_shared<MsaModel>(MsaModel::Conductor, r, r, true, shape), true);
    }
    for (bool single : {false, true}) {
        // Anisotropic pairs take the table entry of an effective roughness, so their density's usable-
        // normal factor is approximate.
        // The effective roughness also fills in a little more than a white conductor loses at grazing
        // incidence (1.0045 at cosine 0.1).
        auto aniso = std::make_shared<MsaModel>(MsaModel::Conductor, 0.3f, 0.7f, single, 0.0f, 0.6f);
        aniso->chiSquare = false;
        add(aniso, false);
        aniso->tolerance = 0.01;
        add(std::make_shared<MsaModel>(MsaModel::Film, 0.4f, 0.4f, single), false);
        for (int ri : {76, 179}) {
            add(std::make_shared<MsaModel>(
                    MsaModel::Dielectric, centre(ri), centre(ri), single, 0.0f, 0.0f, true),
                true);
            // Leaving, a few refractions fail the lobe's tests, so the density does not integrate to 1;
            // its energy is checked by the furnace test.
            add(std::make_shared<MsaModel>(
                    MsaModel::Dielectric, centre(ri), centre(ri), single, 0.0f, 0.0f, false),
                false);
        }
        add(std::make_shared<MsaModel>(MsaModel::Coat, 0.4f, 0.4f, single), false);
    }
    add(std::make_shared<MsaModel>(MsaModel::Fallback, 1, 1, true), true);
    return rows;
}

bool closeRel(double a, double b, double tol)
{
    return std::fabs(a - b) <= tol * std::max({std::fabs(a), std::fabs(b), 1e-12});
}

} // namespace

TEST(ScatteringHarness, EveryRow)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    auto rows = harnessRows();
    size_t tests = 0;
    for (auto const& row : rows) tests += row->givens.size();
    double const alpha = 0.01 / double(tests);
    int const n = 60000;
    uint64_t seed = 1;
    for (auto const& rowPtr : rows) {
        Model const& row = *rowPtr;
        for (double3 given : row.givens) {
            SCOPED_TRACE(::testing::Message()
                << row.name << ", given (" << given.x << ", " << given.y << ", " << given.z << ")");
            PcgRandom rng(seed++);
            Chart chart = row.chart(given);
            std::vector<double> counts(Grid::kCos * Grid::kPhi, 0.0);
            double failed = 0, sum = 0, sum2 = 0;
            int inconsistent = 0, unreciprocal = 0, badReverse = 0;
            double const tol = row.consistency > 0 ? row.consistency : (row.single ? 1e-3 : 1e-5);
            for (int s = 0; s < n; ++s) {
                Draw d = row.sample(given, rng);
                if (!d.valid || !std::isfinite(d.pdf) || !(d.pdf > 0)) {
                    ++failed;
                    continue;
                }
                counts[Grid::cellOf(chart.toChart(d.dir))] += 1;
                sum += d.weight;
                sum2 += d.weight * d.weight;
                Eval e = row.eval(given, d.dir);
                if (!e.valid || !closeRel(e.pdf, d.pdf, tol) || !closeRel(e.weight, d.weight, tol)) {
                    if (inconsistent++ < 3) {
                        ADD_FAILURE() << "sample pdf " << d.pdf << " weight " << d.weight << ", evaluated "
                                      << e.pdf << " " << e.weight;
                    }
                    continue;
                }
                if (row.reciprocity == Reciprocity::None) continue;
                Eval r = row.evalReverse(given, d.dir);
                double fa = e.weight * e.pdf, fb = r.weight * r.pdf;
                if (row.reciprocity == Reciprocity::Reflection) {
                    fa /= std::fabs(d.dir.z), fb /= std::fabs(given.z);
                } else if (row.reciprocity == Reciprocity::Interface) {
                    fa /= std::fabs(d.dir.z) * row.etaNew * row.etaNew;
                    fb /= std::fabs(given.z) * row.etaGiven * row.etaGiven;
                }
                if (!closeRel(fa, fb, tol) && !(fa < 1e-300 && fb < 1e-300)) {
                    if (unreciprocal++ < 3) ADD_FAILURE() << "f " << fa << " reversed " << fb;
                }
                if (e.hasReverse && r.hasReverse
                    && (!closeRel(e.pdfReverse, r.pdf, 1e-9) || !closeRel(e.weightReverse, r.weight, 1e-6))) {
                    if (badReverse++ < 3) {
                        ADD_FAILURE() << "reverse fields " << e.pdfReverse << " " << e.weightReverse
                                      << " against " << r.pdf << " " << r.weight;
                    }
                }
            }

            // 1. Energy.
            double mean = sum / n, var = std::max(sum2 / n - mean * mean, 0.0), sigma = std::sqrt(var / n);
            if (row.energy == Energy::Lossless) {
                EXPECT_NEAR(mean, 1.0, 3 * sigma + row.tolerance) << "lossless";
            } else if (row.energy == Energy::Reference) {
                EXPECT_NEAR(mean, row.reference(given), 3 * sigma + row.tolerance) << "reference albedo";
            } else {
                EXPECT_LE(mean, 1.0 + 3 * sigma + 1e-6 + row.tolerance) << "energy";
            }

            // 2. Sampling.
            if (!row.chiSquare) continue;
            std::vector<double> probs = cellProbabilities(row, given, chart);
            double total = 0;
            for (double p : probs) total += p;
            if (row.energy == Energy::Lossless) {
                EXPECT_NEAR(total, 1.0, 2e-3) << "the stated density integrates to 1";
            }
            std::vector<double> c2, p2;
            double poolC = 0, poolP = 0;
            for (size_t i = 0; i < probs.size(); ++i) {
                if (probs[i] * n < 5) {
                    poolC += counts[i], poolP += probs[i];
                } else {
                    c2.push_back(counts[i]), p2.push_back(probs[i]);
                }
            }
            double failP = std::max(1 - total, 0.0);
            if (failP * n < 5) {
                poolC += failed, poolP += failP;
            } else {
                c2.push_back(failed), p2.push_back(failP);
            }
            // A pool still below 5 expected joins the smallest regular cell.
            if (poolP * n >= 5) {
                c2.push_back(poolC), p2.push_back(poolP);
            } else if (!p2.empty()) {
                size_t smallest = std::min_element(p2.begin(), p2.end()) - p2.begin();
                c2[smallest] += poolC, p2[smallest] += poolP;
            }
            double pValue = sampling_stats::chiSquareP(c2, p2);
            EXPECT_GT(pValue, alpha) << "chi-square of the sampled directions (" << failed << " failed)";
        }
    }
}

TEST(ScatteringHarness, TinyRoughnessGivesFiniteUnitNormals)
{
    MicrofacetGGX ggx;
    float const pairs[][2] = {{0.001f, 0.001f}, {0.001f, 0.3f}, {1.0f, 0.001f}};
    PcgRandom rng(99);
    for (auto const& r : pairs) {
        for (double c : {1.0, 0.5, 0.02, 1e-4}) {
            double3 v = fromAngles(c, 1.3);
            for (int i = 0; i < 2000; ++i) {
                double3 m;
                double2 u = rng.nextDouble2();
                ggx.sampleVisibleNormal(m, v, r, u.x, u.y);
                ASSERT_TRUE(std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z));
                EXPECT_NEAR(length(m), 1.0, 1e-12);
                EXPECT_GE(m.z, 0.0);
                float3 mf = MicrofacetGGX::sampleVisibleNormalF(toF(v), r, rng.nextFloat2());
                ASSERT_TRUE(std::isfinite(mf.x) && std::isfinite(mf.y) && std::isfinite(mf.z));
                EXPECT_NEAR(length(mf), 1.0f, 1e-5f);
                EXPECT_GE(mf.z, 0.0f);
            }
        }
    }
}

TEST(ScatteringHarness, RandomManagerDefaultsDrawTheLastComponentFirst)
{
    PcgRandom a(5), b(5);
    float3 f3 = a.nextFloat3Pcg();
    float z = b.nextFloatPcg(), y = b.nextFloatPcg(), x = b.nextFloatPcg();
    EXPECT_EQ(f3, (float3 {x, y, z}));
    float4 f4 = a.nextFloat4Pcg();
    float w4 = b.nextFloatPcg(), z4 = b.nextFloatPcg(), y4 = b.nextFloatPcg(), x4 = b.nextFloatPcg();
    EXPECT_EQ(f4, (float4 {x4, y4, z4, w4}));
    double3 d3 = a.nextDouble3Pcg();
    double dz = b.nextDoublePcg(), dy = b.nextDoublePcg(), dx = b.nextDoublePcg();
    EXPECT_EQ(d3, (double3 {dx, dy, dz}));
    double4 d4 = a.nextDouble4Pcg();
    double dw = b.nextDoublePcg(), dz4 = b.nextDoublePcg(), dy4 = b.nextDoublePcg(), dx4 = b.nextDoublePcg();
    EXPECT_EQ(d4, (double4 {dx4, dy4, dz4, dw}));
    // Reals stay below 1 at the largest output.
    EXPECT_LT(PcgRandom::toDouble(0xffffffffu), 1.0);
    EXPECT_LT(PcgRandom::toFloat(0xffffffffu), 1.0f);
    for (int i = 0; i < 1000; ++i) EXPECT_LT(a.nextUIntBelow(7), 7u);
}
