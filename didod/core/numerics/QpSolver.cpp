#include "didod/core/numerics/QpSolver.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/numerics/LeastSquares.h"
#include "hv_core/base/Check.h"

namespace hv::didod {

namespace {

using Vec = std::vector<double>;

// Matrix stored by columns, rows x cols.
struct Mat {
    uint32_t rows = 0, cols = 0;
    double const* d = nullptr;
    double operator()(uint32_t i, uint32_t j) const { return d[i + uint64_t(j) * rows]; }
};

Mat view(Vector2d<double, true> const& m) { return {m.width, m.height, m.data}; }

double norm(Vec const& v)
{
    double s = 0;
    for (double e : v) s += e * e;
    return std::sqrt(s);
}

// out = M v (rows of M).
void mul(Mat const& m, double const* v, Vec& out)
{
    out.assign(m.rows, 0.0);
    for (uint32_t j = 0; j < m.cols; ++j) {
        double vj = v[j];
        if (vj == 0) continue;
        double const* col = m.d + uint64_t(j) * m.rows;
        for (uint32_t i = 0; i < m.rows; ++i) out[i] += col[i] * vj;
    }
}

// out = M^T v (columns of M).
void mulT(Mat const& m, double const* v, Vec& out)
{
    out.assign(m.cols, 0.0);
    for (uint32_t j = 0; j < m.cols; ++j) {
        double const* col = m.d + uint64_t(j) * m.rows;
        double s = 0;
        for (uint32_t i = 0; i < m.rows; ++i) s += col[i] * v[i];
        out[j] = s;
    }
}

// Largest step in (0, 1] that keeps s + a ds and z + a dz non-negative.
double stepLength(Vec const& s, Vec const& ds, Vec const& z, Vec const& dz)
{
    double az = DBL_MAX, as = DBL_MAX;
    for (size_t i = 0; i < z.size(); ++i)
        if (dz[i] < 0) az = std::min(az, -z[i] / dz[i]);
    for (size_t i = 0; i < s.size(); ++i)
        if (ds[i] < 0) as = std::min(as, -s[i] / ds[i]);
    return std::min(1.0, std::min(az, as));
}

// Mehrotra's corrector: r += ds dz - sigma mu, sigma = (gap after the affine step / gap now)^3.
void correctComplementarity(Vec const& s, Vec const& ds, Vec const& z, Vec const& dz, double mu, Vec& r)
{
    size_t p = s.size();
    double aff = stepLength(s, ds, z, dz);
    double S = 0;
    for (size_t i = 0; i < p; ++i) S += (s[i] + aff * ds[i]) * (z[i] + aff * dz[i]);
    double t = S / (double(p) * mu);
    double sigmaMu = t * t * (t * mu);
    for (size_t i = 0; i < p; ++i) r[i] = r[i] + ds[i] * dz[i] - sigmaMu;
}

struct Residuals {
    Vec rd, rp, rs, r;
};

// rd = Qx + c - A^T y - G^T z, rp = b - Ax, rs = s + h - Gx, r = s z.
void residuals(Mat const& Q, Vector<double, true> const& c, Mat const& A, Vector<double, true> const& b,
    Mat const& G, Vector<double, true> const& h, Vec const& x, Vec const& y, Vec const& z, Vec const& s,
    Residuals& res)
{
    uint32_t n = Q.rows, m = A.rows, p = G.rows;
    Vec qx, aty, gtz, ax, gx;
    mul(Q, x.data(), qx);
    mulT(A, y.data(), aty);
    mulT(G, z.data(), gtz);
    mul(A, x.data(), ax);
    mul(G, x.data(), gx);
    res.rd.assign(n, 0.0);
    for (uint32_t i = 0; i < n; ++i)
        res.rd[i] = qx[i] + c[i] - (i < aty.size() ? aty[i] : 0.0) - (i < gtz.size() ? gtz[i] : 0.0);
    res.rp.assign(m, 0.0);
    for (uint32_t i = 0; i < m; ++i) res.rp[i] = b[i] - ax[i];
    res.rs.assign(p, 0.0);
    res.r.assign(p, 0.0);
    for (uint32_t i = 0; i < p; ++i) {
        res.rs[i] = s[i] + h[i] - gx[i];
        res.r[i] = s[i] * z[i];
    }
}

} // namespace

bool solveQp(Vector<double, true>& xOut, Vector2d<double, true> const& Qm, Vector<double, true> const& c,
    Vector2d<double, true> const& Am, Vector<double, true> const& b, Vector2d<double, true> const& Gm,
    float tolerance, Vector<double, true> const& h, uint32_t maxIterations)
{
    HV_DCHECK(Qm.width == Qm.height && c.size >= Qm.width);
    HV_DCHECK((Am.width == 0 || Am.height == Qm.width) && b.size >= Am.width);
    HV_DCHECK((Gm.width == 0 || Gm.height == Qm.width) && h.size >= Gm.width);
    for (double& v : xOut) v = 0;
    Mat Q = view(Qm), A = view(Am), G = view(Gm);
    uint32_t n = Q.rows, m = A.rows, p = G.rows;
    uint64_t N = uint64_t(n) + m + p;
    Vec x(n, 0.0), y(m, 1.0), z(p, 1.0), s(p, 1.0);
    Residuals res;
    residuals(Q, c, A, b, G, h, x, y, z, s, res);
    double invP = 1.0 / double(p);
    double tol = double(tolerance);

    // The constant part of K: Q, -A^T, -G^T, -A, -G; the last diagonal block changes per iteration.
    Vec base(N * N, 0.0);
    auto K = [&](Vec& k, uint64_t i, uint64_t j) -> double& { return k[i + j * N]; };
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) K(base, i, j) = Q(i, j);
    for (uint32_t a = 0; a < m; ++a)
        for (uint32_t i = 0; i < n; ++i) K(base, i, n + a) = K(base, n + a, i) = -A(a, i);
    for (uint32_t r = 0; r < p; ++r)
        for (uint32_t i = 0; i < n; ++i) K(base, i, n + m + r) = K(base, n + m + r, i) = -G(r, i);
    Vec k(N * N), rhs(N), dx(n), dy(m), dz(p), ds(p);

    // Solves K d = [-rd; -rp; r / z - rs] and derives ds; false when the solver fails.
    auto direction = [&]() -> bool {
        for (uint32_t i = 0; i < n; ++i) rhs[i] = -res.rd[i];
        for (uint32_t i = 0; i < m; ++i) rhs[n + i] = -res.rp[i];
        for (uint32_t i = 0; i < p; ++i) rhs[n + m + i] = res.r[i] / z[i] - res.rs[i];
        bool failed = false;
        const std::unique_ptr<double[]> d = solveLeastSquares(failed, int(N), int(N), k.data(), rhs.data());
        if (!failed) {
            for (uint32_t i = 0; i < n; ++i) dx[i] = d[i];
            for (uint32_t i = 0; i < m; ++i) dy[i] = d[n + i];
            for (uint32_t i = 0; i < p; ++i) dz[i] = d[n + m + i];
            for (uint32_t i = 0; i < p; ++i) ds[i] = -(s[i] * dz[i] + res.r[i]) / z[i];
        }
        return !failed;
    };

    std::printf("\n");
    uint32_t it = 0;
    do {
        double mu = 0;
        for (uint32_t i = 0; i < p; ++i) mu += s[i] * z[i];
        mu *= invP;
        double nd = norm(res.rd), np = norm(res.rp), ns = norm(res.rs);
        std::printf("IT: %d / %d | rl = %.16f, ra = %.16f, rc = %.16f, mu = %.16f\n", int(it),
            int(maxIterations), nd, np, ns, mu);
        if (nd < tol || np < tol || ns < tol) break;
        if (mu < 1e-16) {
            std::printf(" mu: %lf", mu);
            break;
        }
        k = base;
        for (uint32_t i = 0; i < p; ++i) K(k, n + m + i, n + m + i) = -s[i] / z[i];
        if (!direction()) return true;
        correctComplementarity(s, ds, z, dz, mu, res.r);
        if (!direction()) return true;
        double alpha = 0.55 * stepLength(s, ds, z, dz);
        for (uint32_t i = 0; i < n; ++i) x[i] += alpha * dx[i];
        for (uint32_t i = 0; i < m; ++i) y[i] += alpha * dy[i];
        for (uint32_t i = 0; i < p; ++i) {
            z[i] += alpha * dz[i];
            s[i] += alpha * ds[i];
        }
        residuals(Q, c, A, b, G, h, x, y, z, s, res);
        ++it;
    } while (it < maxIterations);
    for (uint64_t i = 0; i < xOut.size && i < n; ++i) xOut[i] = x[i];
    logInfoDev(" rl: %lf  ra: %lf  rc: %lf", norm(res.rd), norm(res.rp), norm(res.rs));
    return true;
}

bool solveQpInequalities(Vector<double, true>& xOut, Vector2d<double, true> const& Qm,
    Vector<double, true> const& c, Vector2d<double, true> const& Gm, Vector<double, true> const& h,
    int maxIterations, float tolerance)
{
    HV_DCHECK(Qm.width == Qm.height && c.size >= Qm.width);
    HV_DCHECK((Gm.width == 0 || Gm.height == Qm.width) && h.size >= Gm.width);
    for (double& v : xOut) v = 0;
    Mat Q = view(Qm), G = view(Gm);
    Mat A {0, Q.rows, nullptr};
    Vector<double, true> noB;
    uint32_t n = Q.rows, p = G.rows;
    Vec x(n, 0.0), y, z(p, 1.0), s(p, 1.0);
    Residuals res;
    residuals(Q, c, A, noB, G, h, x, y, z, s, res);
    double invP = 1.0 / double(float(p));
    double tol = double(tolerance);
    Vec M(uint64_t(n) * n), L(uint64_t(n) * n), rhs(n), dx(n), dz(p), ds(p), v(p), gtv, gdx;

    // Cholesky factor of M by columns; a non-positive pivot stops the factorisation there.
    auto factor = [&]() {
        L = M;
        for (uint32_t j = 0; j < n; ++j) {
            double d = L[j + uint64_t(j) * n];
            for (uint32_t k = 0; k < j; ++k) d -= L[j + uint64_t(k) * n] * L[j + uint64_t(k) * n];
            if (!(d > 0)) return;
            d = std::sqrt(d);
            L[j + uint64_t(j) * n] = d;
            for (uint32_t i = j + 1; i < n; ++i) {
                double e = M[j + uint64_t(i) * n];
                for (uint32_t k = 0; k < j; ++k) e -= L[i + uint64_t(k) * n] * L[j + uint64_t(k) * n];
                L[i + uint64_t(j) * n] = e / d;
            }
        }
    };
    auto direction = [&]() {
        for (uint32_t i = 0; i < p; ++i) v[i] = (res.r[i] - z[i] * res.rs[i]) / s[i];
        mulT(G, v.data(), gtv);
        for (uint32_t i = 0; i < n; ++i) rhs[i] = -(res.rd[i] + gtv[i]);
        for (uint32_t i = 0; i < n; ++i) { // L w = rhs
            double e = rhs[i];
            for (uint32_t k = 0; k < i; ++k) e -= L[i + uint64_t(k) * n] * dx[k];
            dx[i] = e / L[i + uint64_t(i) * n];
        }
        for (uint32_t i = n; i-- > 0;) { // L^T dx = w
            double e = dx[i];
            for (uint32_t k = i + 1; k < n; ++k) e -= L[k + uint64_t(i) * n] * dx[k];
            dx[i] = e / L[i + uint64_t(i) * n];
        }
        mul(G, dx.data(), gdx);
        for (uint32_t i = 0; i < p; ++i) {
            ds[i] = gdx[i] - res.rs[i];
            dz[i] = -(z[i] * ds[i] + res.r[i]) / s[i];
        }
    };

    uint32_t it = 0;
    do {
        double mu = 0;
        for (uint32_t i = 0; i < p; ++i) mu += s[i] * z[i];
        mu *= invP;
        if (norm(res.rd) < tol || norm(res.rs) < tol || mu < tol) break;
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i) {
                double e = Q(i, j);
                for (uint32_t r = 0; r < p; ++r) e += G(r, i) * (z[r] / s[r]) * G(r, j);
                M[i + uint64_t(j) * n] = e;
            }
        factor();
        direction();
        correctComplementarity(s, ds, z, dz, mu, res.r);
        direction();
        double alpha = 0.9 * stepLength(s, ds, z, dz);
        for (uint32_t i = 0; i < n; ++i) x[i] += alpha * dx[i];
        for (uint32_t i = 0; i < p; ++i) {
            z[i] += alpha * dz[i];
            s[i] += alpha * ds[i];
        }
        residuals(Q, c, A, noB, G, h, x, y, z, s, res);
        ++it;
    } while (it < uint32_t(maxIterations));
    for (uint64_t i = 0; i < xOut.size && i < n; ++i) xOut[i] = x[i];
    return true;
}

bool solveQpBounded(Vector<double, true>& x, Vector2d<double, true> const& Q, Vector<double, true> const& c,
    Vector2d<double, true> const& A, Vector<double, true> const& b, uint32_t n, double lo, double hi,
    float tolerance, int maxIterations)
{
    Vector2d<double, true> G(uint2 {2 * n, n});
    Vector<double, true> h(2 * uint64_t(n));
    if (G.data) G.fill(0.0);
    for (uint32_t i = 0; i < n; ++i) {
        G(i, i) = 1.0; // element (row i, column i) of a matrix stored by columns: data[i + i * width]
        G(n + i, i) = -1.0;
        h[i] = lo;
        h[n + i] = -hi;
    }
    return solveQp(x, Q, c, A, b, G, tolerance, h, uint32_t(maxIterations));
}

} // namespace hv::didod
