// Writes the analytic sky's table embedded in didod_core (see ../data/README.md):
//   generate_sky_table OUTFILE
// Fits the nine-coefficient sky form, per linear sRGB band, to the spectral clear-sky simulation at
// 2 ground albedos (0, 1) x 10 turbidities (1 ... 10) x 11 sun elevations, then each coefficient and
// the band's radiance to a quintic Bezier over x = (elevation / (pi / 2))^(1/3). The file is
// HosekSky::kDatasetSize little-endian doubles in the order HosekSky::setDataset reads.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <Eigen/Dense>

#include "didod/core/lights/ClearSkySimulation.h"
#include "didod/core/lights/HosekSky.h"
#include "hv_core/math/Constants.h"

namespace {

using hv::didod::ClearSkySimulation;
using hv::didod::double3;
using Params = std::array<double, 9>; // A B C D E F G I H, as HosekSky evaluates them

constexpr int kElevations = 11, kBands = 3;

struct Sample {
    double cosTheta, gamma, cosGamma;
    double value[kBands]; // radiance over the band's mean radiance
};

double form(Params const& c, Sample const& s)
{
    double ray = s.cosGamma * s.cosGamma;
    double mie = (1 + ray) / std::pow(std::max(1 + c[8] * c[8] - 2 * c[8] * s.cosGamma, 1e-12), 1.5);
    return (1 + c[0] * std::exp(c[1] / (s.cosTheta + 0.01)))
        * (c[2] + c[3] * std::exp(c[4] * s.gamma) + c[5] * ray + c[6] * mie + c[7] * std::sqrt(s.cosTheta));
}

// The form and its derivatives by the nine coefficients (g).
double formGradient(Params const& c, Sample const& s, double g[9])
{
    const double ray = s.cosGamma * s.cosGamma;
    const double den = 1 + c[8] * c[8] - 2 * c[8] * s.cosGamma, kept = std::max(den, 1e-12);
    const double mie = (1 + ray) / std::pow(kept, 1.5);
    const double dMie = den > 1e-12 ? -1.5 * mie / kept * (2 * c[8] - 2 * s.cosGamma) : 0.0;
    const double t = 1 / (s.cosTheta + 0.01), e1 = std::exp(c[1] * t), e2 = std::exp(c[4] * s.gamma);
    const double root = std::sqrt(s.cosTheta);
    const double a = 1 + c[0] * e1, b = c[2] + c[3] * e2 + c[5] * ray + c[6] * mie + c[7] * root;
    g[0] = e1 * b;
    g[1] = c[0] * e1 * t * b;
    g[2] = a;
    g[3] = a * e2;
    g[4] = a * c[3] * s.gamma * e2;
    g[5] = a * ray;
    g[6] = a * mie;
    g[7] = a * root;
    g[8] = a * c[6] * dMie;
    return a * b;
}

// Weights of the Bernstein polynomials of degree n at t (w holds n + 1).
void bernstein(int n, double t, double* w)
{
    for (int i = 0; i <= n; ++i) {
        double v = std::pow(1 - t, n - i) * std::pow(t, i);
        for (int j = 0; j < i; ++j) v = v * (n - j) / (j + 1);
        w[i] = v;
    }
}

// Levenberg-Marquardt over any parameter vector; residuals(p, r) fills r and answers the sum of
// squares, jacobian(p, J) fills the residuals' derivatives. clampFn keeps parameters in their domain.
// With SKY_DEBUG set, the first Jacobian is checked against central differences.
template <class Residuals, class Jacobian, class Clamp>
std::vector<double> levenbergMarquardt(std::vector<double> p, Eigen::Index n, Residuals const& residuals,
    Jacobian const& jacobian, Clamp const& clampFn, int iterations)
{
    const Eigen::Index m = Eigen::Index(p.size());
    Eigen::VectorXd r(n);
    Eigen::MatrixXd J(n, m);
    double lambda = 1e-3, cost = residuals(p, r);
    for (int it = 0; it < iterations; ++it) {
        jacobian(p, J);
        if (it == 0 && std::getenv("SKY_DEBUG")) {
            Eigen::VectorXd rp(n), rm(n);
            double worst = 0;
            for (Eigen::Index k = 0; k < m; ++k) {
                const double h = 1e-6 * std::max(1.0, std::fabs(p[size_t(k)]));
                std::vector<double> a = p, b = p;
                a[size_t(k)] += h;
                b[size_t(k)] -= h;
                residuals(a, rp);
                residuals(b, rm);
                const Eigen::VectorXd d = (rp - rm) / (2 * h);
                worst = std::max(
                    worst, (d - J.col(k)).lpNorm<Eigen::Infinity>() / (1 + d.lpNorm<Eigen::Infinity>()));
            }
            std::fprintf(stderr, "jacobian check (%ld parameters): %.2e\n", long(m), worst);
        }
        const Eigen::MatrixXd JtJ = J.transpose() * J;
        const Eigen::VectorXd g = J.transpose() * r;
        bool improved = false;
        for (int tries = 0; tries < 12 && !improved; ++tries) {
            Eigen::MatrixXd A = JtJ;
            for (Eigen::Index k = 0; k < m; ++k) A(k, k) += lambda * (JtJ(k, k) + 1e-12);
            const Eigen::VectorXd step = A.ldlt().solve(-g);
            std::vector<double> q = p;
            for (Eigen::Index k = 0; k < m; ++k) q[size_t(k)] += step[k];
            clampFn(q);
            Eigen::VectorXd rq(n);
            const double c = residuals(q, rq);
            if (c < cost) {
                improved = true;
                const double gain = cost - c;
                p = q;
                r = rq;
                cost = c;
                lambda = std::max(lambda * 0.3, 1e-12);
                if (gain < 1e-12 * (1 + cost)) return p;
            } else {
                lambda *= 10;
            }
        }
        if (!improved) break;
    }
    return p;
}

// The form's domain: B and E not positive (no growth towards the horizon or away from the sun),
// |H| below 1.
void keepInDomain(double* c)
{
    c[1] = std::clamp(c[1], -5.0, 0.0);
    c[4] = std::clamp(c[4], -30.0, 0.0);
    c[8] = std::clamp(c[8], -0.999, 0.999);
}

// Relative residual of the form against a sample value.
double relative(double model, double y)
{
    double r = (model - y) / (y + 1e-3);
    return std::isfinite(r) ? std::clamp(r, -1e3, 1e3) : 1e3;
}

// Derivative of relative(model, y) by the model: 0 where the residual is clamped.
double relativeSlope(double model, double y)
{
    const double r = (model - y) / (y + 1e-3);
    return std::isfinite(r) && std::fabs(r) < 1e3 ? 1 / (y + 1e-3) : 0.0;
}

Params toParams(double const* v)
{
    Params c;
    std::copy(v, v + 9, c.begin());
    return c;
}

// The form's nine coefficients fitted to one band of one elevation's samples.
Params fit(Params const& start, std::vector<Sample> const& samples, int band)
{
    auto res = [&](std::vector<double> const& p, Eigen::VectorXd& r) {
        Params c = toParams(p.data());
        double sum = 0;
        for (size_t j = 0; j < samples.size(); ++j) {
            r[Eigen::Index(j)] = relative(form(c, samples[j]), samples[j].value[band]);
            sum += r[Eigen::Index(j)] * r[Eigen::Index(j)];
        }
        return sum;
    };
    auto jac = [&](std::vector<double> const& p, Eigen::MatrixXd& J) {
        Params c = toParams(p.data());
        double g[9];
        for (size_t j = 0; j < samples.size(); ++j) {
            const double slope = relativeSlope(formGradient(c, samples[j], g), samples[j].value[band]);
            for (int k = 0; k < 9; ++k) J(Eigen::Index(j), k) = slope * g[k];
        }
    };
    auto clampH = [](std::vector<double>& p) { keepInDomain(p.data()); };
    std::vector<double> p = levenbergMarquardt(
        std::vector<double>(start.begin(), start.end()), Eigen::Index(samples.size()), res, jac, clampH, 300);
    return toParams(p.data());
}

double misfit(Params const& c, std::vector<Sample> const& samples, int band)
{
    double sum = 0;
    for (Sample const& s : samples) sum += std::pow(relative(form(c, s), s.value[band]), 2);
    return sum;
}

// Samples of one sky, each value over the band's mean radiance across the samples (weighted by solid
// angle): a scale that varies smoothly with the elevation, unlike the mean's, which holds the sun's
// aureole when the sun is high.
std::vector<Sample> simulate(double turbidity, double albedo, double elevation, double scale[kBands])
{
    ClearSkySimulation sky(turbidity, albedo, elevation);
    std::vector<Sample> out;
    std::vector<double> weight;
    const double3 sun = sky.sun();
    double sum[kBands] = {0, 0, 0}, total = 0;
    for (int i = 0; i < 16; ++i) {
        double theta = (i + 0.5) / 16 * (hv::math::kPi / 2) * 0.995;
        for (int j = 0; j <= 18; ++j) {
            double phi = j * hv::math::kPi / 18;
            double3 v {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            hv::didod::float3 c = sky.radianceRgb(v);
            Sample s;
            s.cosTheta = v.z;
            s.cosGamma = std::clamp(v.x * sun.x + v.y * sun.y + v.z * sun.z, -1.0, 1.0);
            s.gamma = std::acos(s.cosGamma);
            s.value[0] = std::max(double(c.x), 0.0);
            s.value[1] = std::max(double(c.y), 0.0);
            s.value[2] = std::max(double(c.z), 0.0);
            const double w = std::sin(theta) * ((j == 0 || j == 18) ? 0.5 : 1.0);
            for (int b = 0; b < kBands; ++b) sum[b] += w * s.value[b];
            total += w;
            out.push_back(s);
        }
    }
    for (int b = 0; b < kBands; ++b) scale[b] = std::max(sum[b] / total, 1e-12);
    for (Sample& s : out)
        for (int b = 0; b < kBands; ++b) s.value[b] /= scale[b];
    return out;
}

// Control points of the quintic Bezier that fits the values at x_k = k / (kElevations - 1), each
// value weighted by w_k (relative fits weigh by 1 / value).
std::array<double, 6> bezierFit(
    std::array<double, kElevations> const& v, std::array<double, kElevations> const& w)
{
    Eigen::MatrixXd B(kElevations, 6);
    Eigen::VectorXd y(kElevations);
    const double binom[6] = {1, 5, 10, 10, 5, 1};
    for (int k = 0; k < kElevations; ++k) {
        double t = double(k) / (kElevations - 1), s = 1 - t;
        for (int i = 0; i < 6; ++i) B(k, i) = w[size_t(k)] * binom[i] * std::pow(s, 5 - i) * std::pow(t, i);
        y[k] = w[size_t(k)] * v[size_t(k)];
    }
    Eigen::VectorXd c = B.colPivHouseholderQr().solve(y);
    return {c[0], c[1], c[2], c[3], c[4], c[5]};
}

double bezier(double const* p, size_t stride, double t)
{
    const double u = 1 - t;
    return u * u * u * u * u * p[0] + 5 * u * u * u * u * t * p[stride]
        + 10 * u * u * u * t * t * p[2 * stride] + 10 * u * u * t * t * t * p[3 * stride]
        + 5 * u * t * t * t * t * p[4 * stride] + t * t * t * t * t * p[5 * stride];
}

double nodeX(int e) { return double(e) / (kElevations - 1); }

struct Cell {
    // Per band: six control points of nine coefficients (control-major), and six of the radiance.
    std::array<std::array<double, 54>, kBands> control;
    std::array<std::array<double, 6>, kBands> radiance;
    double worst = 0;
    std::array<double, kElevations> misfitAt {};
    // What the joint fit is made against: the samples (over the band's mean) and the means.
    std::array<std::vector<Sample>, kElevations> samples;
    std::array<std::array<double, kElevations>, kBands> mean;
};

// Coefficients at a node from control points of any degree (control-major, nine per point).
Params coefficientsAt(double const* p, size_t count, int e)
{
    const int n = int(count / 9) - 1;
    const double t = nodeX(e);
    Params c {};
    for (int i = 0; i <= n; ++i) {
        double w = std::pow(1 - t, n - i) * std::pow(t, i);
        for (int j = 0; j < i; ++j) w = w * (n - j) / (j + 1);
        for (int k = 0; k < 9; ++k) c[size_t(k)] += w * p[size_t(i * 9 + k)];
    }
    return c;
}

// Residuals of one band's whole curve set v (54 coefficient control points, then 6 of the radiance)
// against the samples' own values; residuals(v, r) answers the sum of squares.
struct JointResiduals {
    Cell const& cell;
    int band;
    double operator()(std::vector<double> const& v, Eigen::VectorXd& r) const
    {
        double sum = 0;
        Eigen::Index j = 0;
        for (int e = 0; e < kElevations; ++e) {
            const Params c = coefficientsAt(v.data(), 54, e);
            const double scale = bezier(v.data() + 54, 1, nodeX(e)) / cell.mean[size_t(band)][size_t(e)];
            for (Sample const& s : cell.samples[size_t(e)]) {
                r[j] = relative(form(c, s) * scale, s.value[band]);
                sum += r[j] * r[j];
                ++j;
            }
        }
        return sum;
    }
    void jacobian(std::vector<double> const& v, Eigen::MatrixXd& J) const
    {
        Eigen::Index j = 0;
        double g[9], w[6];
        for (int e = 0; e < kElevations; ++e) {
            const Params c = coefficientsAt(v.data(), 54, e);
            bernstein(5, nodeX(e), w);
            const double mean = cell.mean[size_t(band)][size_t(e)];
            const double scale = bezier(v.data() + 54, 1, nodeX(e)) / mean;
            for (Sample const& s : cell.samples[size_t(e)]) {
                const double f = formGradient(c, s, g);
                const double slope = relativeSlope(f * scale, s.value[band]);
                for (int i = 0; i < 6; ++i) {
                    for (int k = 0; k < 9; ++k) J(j, 9 * i + k) = slope * w[i] * g[k] * scale;
                    J(j, 54 + i) = slope * f * w[i] / mean;
                }
                ++j;
            }
        }
    }
    auto jacobianFn() const
    {
        return [this](std::vector<double> const& v, Eigen::MatrixXd& J) { jacobian(v, J); };
    }
    Eigen::Index count() const
    {
        Eigen::Index n = 0;
        for (auto const& s : cell.samples) n += Eigen::Index(s.size());
        return n;
    }
};

void keepJointInDomain(std::vector<double>& v)
{
    for (size_t i = 0; i < 54; i += 9) keepInDomain(v.data() + i);
}

std::vector<double> jointOf(Cell const& cell, int b)
{
    std::vector<double> v(cell.control[size_t(b)].begin(), cell.control[size_t(b)].end());
    v.insert(v.end(), cell.radiance[size_t(b)].begin(), cell.radiance[size_t(b)].end());
    return v;
}

// Per-node misfits of every band's curves; the cell's worst.
void measure(Cell& cell)
{
    cell.worst = 0;
    cell.misfitAt.fill(0);
    for (int b = 0; b < kBands; ++b) {
        const std::vector<double> v = jointOf(cell, b);
        for (int e = 0; e < kElevations; ++e) {
            const Params c = coefficientsAt(v.data(), 54, e);
            const double scale = bezier(v.data() + 54, 1, nodeX(e)) / cell.mean[size_t(b)][size_t(e)];
            double sum = 0;
            for (Sample const& s : cell.samples[size_t(e)])
                sum += std::pow(relative(form(c, s) * scale, s.value[b]), 2);
            const double rms = std::sqrt(sum / double(cell.samples[size_t(e)].size()));
            cell.worst = std::max(cell.worst, rms);
            cell.misfitAt[size_t(e)] = std::max(cell.misfitAt[size_t(e)], rms);
        }
    }
}

// Refits each band of a cell from its neighbours' curves (a neighbour's coefficients with the cell's
// own radiance curve, and the neighbour's whole set); keeps whatever fits the cell's samples best.
// Cells fitted apart can end in different minima of the form: a neighbour's minimum is often lower.
bool restartFromNeighbours(Cell& cell, std::vector<Cell const*> const& neighbours)
{
    bool improved = false;
    for (int b = 0; b < kBands; ++b) {
        JointResiduals res {cell, b};
        Eigen::VectorXd scratch(res.count());
        std::vector<double> best = jointOf(cell, b);
        double bestCost = res(best, scratch);
        for (Cell const* n : neighbours) {
            const std::vector<double> theirs = jointOf(*n, b);
            std::vector<double> mixed(n->control[size_t(b)].begin(), n->control[size_t(b)].end());
            mixed.insert(mixed.end(), cell.radiance[size_t(b)].begin(), cell.radiance[size_t(b)].end());
            for (std::vector<double> start : {mixed, theirs}) {
                keepJointInDomain(start);
                std::vector<double> q
                    = levenbergMarquardt(start, res.count(), res, res.jacobianFn(), keepJointInDomain, 1000);
                const double c = res(q, scratch);
                if (std::isfinite(c) && c < bestCost * (1 - 1e-6)) bestCost = c, best = q, improved = true;
            }
        }
        std::copy(best.begin(), best.begin() + 54, cell.control[size_t(b)].begin());
        std::copy(best.begin() + 54, best.end(), cell.radiance[size_t(b)].begin());
    }
    measure(cell);
    return improved;
}

Cell fitCell(double turbidity, double albedo)
{
    Cell cell;
    const Params generic {-1.0, -0.3, 0.3, 0.7, -3.0, 0.3, 0.05, 0.3, 0.8};
    std::array<Params, kBands> warm {generic, generic, generic};
    auto& samples = cell.samples;
    auto& mean = cell.mean;
    std::array<std::array<Params, kElevations>, kBands> params;
    for (int e = kElevations - 1; e >= 0; --e) {
        const double x = nodeX(e), elevation = std::max(x * x * x * (hv::math::kPi / 2), 0.002);
        double z[kBands];
        samples[size_t(e)] = simulate(turbidity, albedo, elevation, z);
        for (int b = 0; b < kBands; ++b) {
            // Continuation from the elevation above keeps the coefficients on one smooth branch; a
            // fresh start wins only when it is much better.
            Params a = fit(warm[size_t(b)], samples[size_t(e)], b), g = fit(generic, samples[size_t(e)], b);
            Params best = misfit(g, samples[size_t(e)], b) < 0.25 * misfit(a, samples[size_t(e)], b) ? g : a;
            warm[size_t(b)] = best;
            params[size_t(b)][size_t(e)] = best;
            mean[size_t(b)][size_t(e)] = z[b];
        }
    }
    for (int b = 0; b < kBands; ++b) {
        std::array<double, kElevations> w;
        for (int e = 0; e < kElevations; ++e) w[size_t(e)] = 1 / mean[size_t(b)][size_t(e)];
        cell.radiance[size_t(b)] = bezierFit(mean[size_t(b)], w);
        // Values against the radiance curve the sky will use, all elevations at once.
        std::vector<Sample> all;
        std::vector<int> nodeOf;
        for (int e = 0; e < kElevations; ++e) {
            const double scale
                = mean[size_t(b)][size_t(e)] / bezier(cell.radiance[size_t(b)].data(), 1, nodeX(e));
            for (Sample s : samples[size_t(e)]) {
                s.value[b] *= scale;
                all.push_back(s);
                nodeOf.push_back(e);
            }
        }
        auto res = [&](std::vector<double> const& p, Eigen::VectorXd& r) {
            std::array<Params, kElevations> c;
            for (int e = 0; e < kElevations; ++e) c[size_t(e)] = coefficientsAt(p.data(), p.size(), e);
            double sum = 0;
            for (size_t j = 0; j < all.size(); ++j) {
                r[Eigen::Index(j)] = relative(form(c[size_t(nodeOf[j])], all[j]), all[j].value[b]);
                sum += r[Eigen::Index(j)] * r[Eigen::Index(j)];
            }
            return sum;
        };
        auto jac = [&](std::vector<double> const& p, Eigen::MatrixXd& J) {
            const int n = int(p.size() / 9) - 1;
            std::array<Params, kElevations> c;
            std::array<std::array<double, 6>, kElevations> w;
            for (int e = 0; e < kElevations; ++e) {
                c[size_t(e)] = coefficientsAt(p.data(), p.size(), e);
                bernstein(n, nodeX(e), w[size_t(e)].data());
            }
            double g[9];
            for (size_t j = 0; j < all.size(); ++j) {
                const size_t e = size_t(nodeOf[j]);
                const double slope = relativeSlope(formGradient(c[e], all[j], g), all[j].value[b]);
                for (int i = 0; i <= n; ++i)
                    for (int k = 0; k < 9; ++k)
                        J(Eigen::Index(j), 9 * i + k) = slope * w[e][size_t(i)] * g[k];
            }
        };
        auto keep = [](std::vector<double>& p) {
            for (size_t i = 0; i < p.size(); i += 9) keepInDomain(p.data() + i);
        };
        // Constant curves first, from the best single-elevation fit; then the degree is raised one
        // step at a time. A raised curve is the same curve, so no stage can end worse than the last.
        Eigen::VectorXd scratch(Eigen::Index(all.size()));
        std::vector<double> p;
        double best = INFINITY;
        for (int e = 0; e < kElevations; ++e) {
            std::vector<double> q(params[size_t(b)][size_t(e)].begin(), params[size_t(b)][size_t(e)].end());
            const double c = res(q, scratch);
            if (c < best) best = c, p = q;
        }
        for (int degree = 0;; ++degree) {
            p = levenbergMarquardt(p, Eigen::Index(all.size()), res, jac, keep, degree == 5 ? 1000 : 300);
            if (std::getenv("SKY_DEBUG"))
                std::fprintf(stderr, "T %g a %g band %d degree %d: rms %.4f\n", turbidity, albedo, b, degree,
                    std::sqrt(res(p, scratch) / double(all.size())));
            if (degree == 5) break;
            std::vector<double> raised(size_t(degree + 2) * 9);
            for (int i = 0; i <= degree + 1; ++i)
                for (int k = 0; k < 9; ++k) {
                    const double u = double(i) / (degree + 1);
                    const double lo = i > 0 ? p[size_t((i - 1) * 9 + k)] : 0;
                    const double hi = i <= degree ? p[size_t(i * 9 + k)] : 0;
                    raised[size_t(i * 9 + k)] = u * lo + (1 - u) * hi;
                }
            p = raised;
        }
        // The bands' skies are alike: the previous band's curves are a second start.
        if (b > 0) {
            std::vector<double> q(cell.control[size_t(b - 1)].begin(), cell.control[size_t(b - 1)].end());
            q = levenbergMarquardt(q, Eigen::Index(all.size()), res, jac, keep, 1000);
            if (res(q, scratch) < res(p, scratch)) p = q;
        }
        // Last, the radiance curve joins the coefficients: both against the samples' own values.
        {
            std::vector<double> q = p;
            q.insert(q.end(), cell.radiance[size_t(b)].begin(), cell.radiance[size_t(b)].end());
            JointResiduals resAll {cell, b};
            q = levenbergMarquardt(q, resAll.count(), resAll, resAll.jacobianFn(), keepJointInDomain, 1000);
            p.assign(q.begin(), q.begin() + 54);
            std::copy(q.begin() + 54, q.end(), cell.radiance[size_t(b)].begin());
            for (size_t j = 0; j < all.size(); ++j) {
                const int e = nodeOf[j];
                all[j].value[b] = samples[size_t(e)][j % samples[size_t(e)].size()].value[b]
                    * mean[size_t(b)][size_t(e)] / bezier(cell.radiance[size_t(b)].data(), 1, nodeX(e));
            }
            if (std::getenv("SKY_DEBUG"))
                std::fprintf(stderr, "T %g a %g band %d with radiance: rms %.4f\n", turbidity, albedo, b,
                    std::sqrt(resAll(q, scratch) / double(all.size())));
        }
        if (std::getenv("SKY_DEBUG")) {
            for (int e = 0; e < kElevations; ++e) {
                std::vector<Sample> one;
                for (size_t j = 0; j < all.size(); ++j)
                    if (nodeOf[j] == e) one.push_back(all[j]);
                std::fprintf(stderr, "T %g a %g band %d e %d: own %.4f scaled %.4f\n", turbidity, albedo, b,
                    e,
                    std::sqrt(misfit(params[size_t(b)][size_t(e)], samples[size_t(e)], b)
                        / double(samples[size_t(e)].size())),
                    std::sqrt(misfit(params[size_t(b)][size_t(e)], one, b) / double(one.size())));
            }
        }
        std::copy(p.begin(), p.end(), cell.control[size_t(b)].begin());
    }
    measure(cell);
    return cell;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate_sky_table OUTFILE\n");
        return 2;
    }
    if (std::getenv("SKY_CELL")) {
        int i = std::atoi(std::getenv("SKY_CELL"));
        Cell c = fitCell(1.0 + i % 10, double(i / 10));
        for (int e = 0; e < kElevations; ++e)
            std::fprintf(stderr, "joint e %d: %.4f\n", e, c.misfitAt[size_t(e)]);
        return 0;
    }
    std::vector<Cell> cells(20);
    std::vector<std::thread> workers;
    for (int i = 0; i < 20; ++i)
        workers.emplace_back([&cells, i] { cells[size_t(i)] = fitCell(1.0 + i % 10, double(i / 10)); });
    for (std::thread& t : workers) t.join();
    // Restarts from the neighbouring cells (turbidity +-1, the other albedo) until no cell improves.
    for (int pass = 0; pass < 4; ++pass) {
        const std::vector<Cell> before = cells;
        std::vector<char> improved(20, 0);
        workers.clear();
        for (int i = 0; i < 20; ++i)
            workers.emplace_back([&cells, &before, &improved, i] {
                std::vector<Cell const*> n;
                if (i % 10 > 0) n.push_back(&before[size_t(i - 1)]);
                if (i % 10 < 9) n.push_back(&before[size_t(i + 1)]);
                n.push_back(&before[size_t((i + 10) % 20)]);
                improved[size_t(i)] = restartFromNeighbours(cells[size_t(i)], n);
            });
        for (std::thread& t : workers) t.join();
        double worst = 0;
        for (Cell const& c : cells) worst = std::max(worst, c.worst);
        std::fprintf(stderr, "neighbour pass %d: worst %.4f\n", pass + 1, worst);
        if (std::find(improved.begin(), improved.end(), 1) == improved.end()) break;
    }
    std::vector<double> data;
    for (int b = 0; b < kBands; ++b) {
        for (Cell const& c : cells)
            data.insert(data.end(), c.control[size_t(b)].begin(), c.control[size_t(b)].end());
        for (Cell const& c : cells)
            data.insert(data.end(), c.radiance[size_t(b)].begin(), c.radiance[size_t(b)].end());
    }
    double worst = 0;
    for (Cell const& c : cells) worst = std::max(worst, c.worst);
    for (int i = 0; i < 20; ++i) {
        std::fprintf(stderr, "turbidity %2d albedo %d:", 1 + i % 10, i / 10);
        for (double m : cells[size_t(i)].misfitAt) std::fprintf(stderr, " %.3f", m);
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "worst root-mean-square relative misfit of a fit: %.4f\n", worst);
    for (int e = 0; e < kElevations; ++e) {
        double m = 0;
        for (Cell const& c : cells) m = std::max(m, c.misfitAt[size_t(e)]);
        double x = nodeX(e);
        std::fprintf(stderr, "  elevation %5.2f deg: %.4f\n", x * x * x * 90, m);
    }
    if (data.size() != hv::didod::HosekSky::kDatasetSize) {
        std::fprintf(stderr, "internal error: %zu numbers\n", data.size());
        return 1;
    }
    for (double v : data)
        if (!std::isfinite(v)) {
            std::fprintf(stderr, "a fit did not converge to finite numbers\n");
            return 1;
        }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(data.data(), sizeof(double), data.size(), f) != data.size()
        || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
