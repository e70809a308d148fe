#include "didod/core/numerics/LeastSquares.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "didod/core/simd/Simd.h"

namespace hv::didod {

namespace detail {

double dotProductScalar(int n, double const* x, double const* y)
{
    double s = 0;
    int m = n % 5;
    for (int i = 0; i < m; ++i) s += x[i] * y[i];
    for (int i = m; i < n; i += 5)
        s = s + x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3]
            + x[i + 4] * y[i + 4];
    return s;
}

void addScaledScalar(int n, double const* x, double* y, double a)
{
    int m = n % 4;
    for (int i = 0; i < m; ++i) y[i] += a * x[i];
    for (int i = m; i < n; i += 4) {
        y[i] += a * x[i];
        y[i + 1] += a * x[i + 1];
        y[i + 2] += a * x[i + 2];
        y[i + 3] += a * x[i + 3];
    }
}

} // namespace detail

namespace {
struct Kernels {
    double (*dot)(int, double const*, double const*);
    void (*axpy)(int, double const*, double*, double);
};
Kernels const& kernels()
{
    static Kernels const k = simd::avx2Fma() ? Kernels {detail::dotProductAvx2, detail::addScaledAvx2}
                                             : Kernels {detail::dotProductScalar, detail::addScaledScalar};
    return k;
}

// First element of a strided walk of n elements (the reference BLAS rule for negative increments).
inline long start(int n, int inc) { return inc < 0 ? long(1 - n) * inc : 0; }
} // namespace

double dotProductContiguous(int n, double const* x, double const* y)
{
    if (n <= 0) return 0;
    return kernels().dot(n, x, y);
}

double dotProduct(int n, double const* x, int incx, double const* y, int incy)
{
    if (n <= 0) return 0;
    if (incx == 1 && incy == 1) return dotProductContiguous(n, x, y);
    double s = 0;
    long ix = start(n, incx), iy = start(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) s += x[ix] * y[iy];
    return s;
}

void addScaledContiguous(int n, double const* x, double* y, double a)
{
    if (n <= 0) return;
    kernels().axpy(n, x, y, a);
}

void addScaled(int n, double const* x, int incx, double* y, int incy, double a)
{
    if (n <= 0 || a == 0) return;
    if (incx == 1 && incy == 1) return addScaledContiguous(n, x, y, a);
    long ix = start(n, incx), iy = start(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) y[iy] += a * x[ix];
}

void swapVectorsContiguous(int n, double* x, double* y)
{
    if (n <= 0) return;
    int m = n % 3;
    for (int i = 0; i < m; ++i) std::swap(x[i], y[i]);
    for (int i = m; i < n; i += 3) {
        std::swap(x[i], y[i]);
        std::swap(x[i + 1], y[i + 1]);
        std::swap(x[i + 2], y[i + 2]);
    }
}

void swapVectors(int n, double* x, int incx, double* y, int incy)
{
    if (n <= 0) return;
    if (incx == 1 && incy == 1) return swapVectorsContiguous(n, x, y);
    long ix = start(n, incx), iy = start(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) std::swap(x[ix], y[iy]);
}

void scaleVectorContiguous(int n, double* x, double a)
{
    if (n <= 0) return;
    int m = n % 5;
    for (int i = 0; i < m; ++i) x[i] *= a;
    for (int i = m; i < n; i += 5) {
        x[i] *= a;
        x[i + 1] *= a;
        x[i + 2] *= a;
        x[i + 3] *= a;
        x[i + 4] *= a;
    }
}

void scaleVector(int n, double* x, int incx, double a)
{
    if (n <= 0) return;
    if (incx == 1) return scaleVectorContiguous(n, x, a);
    long ix = start(n, incx);
    for (int i = 0; i < n; ++i, ix += incx) x[ix] *= a;
}

double euclideanNorm(int n, double const* x, int incx)
{
    if (n <= 0 || incx < 1) return 0;
    double scale = std::fabs(x[0]);
    double ssq = 1;
    if (n == 1) return scale;
    for (int i = 1; i < n; ++i) {
        double v = x[long(i) * incx];
        if (v == 0) continue;
        double a = std::fabs(v);
        if (scale < a) {
            double r = scale / a;
            ssq = 1 + ssq * r * r;
            scale = a;
        } else {
            double r = a / scale;
            ssq += r * r;
        }
    }
    return scale * std::sqrt(ssq);
}

int minInt(int a, int b) { return a < b ? a : b; }
double maxDouble(double a, double b) { return b > a ? b : a; }
double machineEpsilon() { return 2.220446049250313e-16; }
double signOf(double v) { return v < 0 ? -1.0 : 1.0; }

double maxAbsElement(int rows, int cols, double const* m)
{
    long count = long(rows) * cols;
    if (count <= 0) return 0;
    double r[4] = {std::fabs(m[0]), std::fabs(m[0]), std::fabs(m[0]), std::fabs(m[0])};
    long i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k) r[k] = maxDouble(r[k], std::fabs(m[i + k]));
    for (; i < count; ++i) r[0] = maxDouble(r[0], std::fabs(m[i]));
    return maxDouble(maxDouble(r[0], r[1]), maxDouble(r[2], r[3]));
}

std::unique_ptr<double[]> copyMatrix(int rows, int cols, double const* m)
{
    long count = long(rows) * cols;
    std::unique_ptr<double[]> c(new double[size_t(count < 0 ? -1 : count)]);
    if (count > 0) std::memcpy(c.get(), m, size_t(count) * sizeof(double));
    return c;
}

// Element (i, j), 1-based, of a matrix with leading dimension ld.
#define AT(a, ld, i, j) (a)[((i)-1) + long((j)-1) * (ld)]

void qrDecompose(double* x, int ldx, int n, int p, double* qraux, int* jpvt, double* work, int job)
{
    int pl = 1, pu = 0;
    if (job != 0) {
        for (int j = 1; j <= p; ++j) {
            bool initial = jpvt[j - 1] > 0;
            bool final = jpvt[j - 1] < 0;
            jpvt[j - 1] = final ? -j : j;
            if (initial) {
                if (j != pl) swapVectorsContiguous(n, &AT(x, ldx, 1, pl), &AT(x, ldx, 1, j));
                jpvt[j - 1] = jpvt[pl - 1];
                jpvt[pl - 1] = j;
                ++pl;
            }
        }
        pu = p;
        for (int j = p; j >= 1; --j) {
            if (jpvt[j - 1] < 0) {
                jpvt[j - 1] = -jpvt[j - 1];
                if (j != pu) {
                    swapVectorsContiguous(n, &AT(x, ldx, 1, pu), &AT(x, ldx, 1, j));
                    std::swap(jpvt[pu - 1], jpvt[j - 1]);
                }
                --pu;
            }
        }
    }
    for (int j = pl; j <= pu; ++j) {
        qraux[j - 1] = euclideanNorm(n, &AT(x, ldx, 1, j), 1);
        work[j - 1] = qraux[j - 1];
    }
    int lup = minInt(n, p);
    for (int l = 1; l <= lup; ++l) {
        if (pl <= l && l < pu) {
            double maxnrm = 0;
            int maxj = l;
            for (int j = l; j <= pu; ++j) {
                if (qraux[j - 1] > maxnrm) {
                    maxnrm = qraux[j - 1];
                    maxj = j;
                }
            }
            if (maxj != l) {
                swapVectorsContiguous(n, &AT(x, ldx, 1, l), &AT(x, ldx, 1, maxj));
                qraux[maxj - 1] = qraux[l - 1];
                work[maxj - 1] = work[l - 1];
                std::swap(jpvt[maxj - 1], jpvt[l - 1]);
            }
        }
        qraux[l - 1] = 0;
        if (l == n) continue;
        int len = n - l + 1;
        double* col = &AT(x, ldx, l, l);
        double nrm = euclideanNorm(len, col, 1);
        if (nrm == 0) continue;
        if (col[0] != 0) nrm = std::copysign(std::fabs(nrm), col[0]);
        scaleVectorContiguous(len, col, 1.0 / nrm);
        col[0] = 1.0 + col[0];
        for (int j = l + 1; j <= p; ++j) {
            double* cj = &AT(x, ldx, l, j);
            double t = -dotProductContiguous(len, col, cj) / col[0];
            if (t != 0) addScaledContiguous(len, col, cj, t);
            if (pl <= j && j <= pu && qraux[j - 1] != 0) {
                double r = std::fabs(cj[0]) / qraux[j - 1];
                double tt = maxDouble(0.0, 1.0 - r * r);
                double q = qraux[j - 1] / work[j - 1];
                double test = 0.05 * tt * q * q;
                if (test == 0 || std::isnan(test)) {
                    qraux[j - 1] = euclideanNorm(n - l, cj + 1, 1);
                    work[j - 1] = qraux[j - 1];
                } else {
                    qraux[j - 1] = qraux[j - 1] * std::sqrt(tt);
                }
            }
        }
        qraux[l - 1] = col[0];
        col[0] = -nrm;
    }
}

int qrApply(double* x, int ldx, int n, int k, double const* qraux, double const* y, double* qy, double* qty,
    double* b, double* rsd, double* xb, int job)
{
    int info = 0;
    bool cqy = job / 10000 != 0;
    bool cqty = job % 10000 != 0;
    bool cb = (job % 1000) / 100 != 0;
    bool cr = (job % 100) / 10 != 0;
    bool cxb = job % 10 != 0;
    int ju = minInt(k, n - 1);
    if (ju == 0) {
        if (cqy) qy[0] = y[0];
        if (cqty) qty[0] = y[0];
        if (cxb) xb[0] = y[0];
        if (cb) {
            if (x[0] == 0)
                info = 1;
            else
                b[0] = y[0] / x[0];
        }
        if (cr) rsd[0] = 0;
        return info;
    }
    if (cqy && qy != y) std::memmove(qy, y, size_t(n) * sizeof(double));
    if (cqty && qty != y) std::memmove(qty, y, size_t(n) * sizeof(double));
    auto reflect = [&](int j, double* v) {
        double* d = &AT(x, ldx, j, j);
        double keep = *d;
        *d = qraux[j - 1];
        double t = -dotProductContiguous(n - j + 1, d, v + j - 1) / *d;
        addScaledContiguous(n - j + 1, d, v + j - 1, t);
        *d = keep;
    };
    if (cqy)
        for (int j = ju; j >= 1; --j)
            if (qraux[j - 1] != 0) reflect(j, qy);
    if (cqty)
        for (int j = 1; j <= ju; ++j)
            if (qraux[j - 1] != 0) reflect(j, qty);
    if (cb && b != qty) std::memmove(b, qty, size_t(k) * sizeof(double));
    if (cxb && xb != qty) std::memmove(xb, qty, size_t(k) * sizeof(double));
    if (cr && k < n && rsd != qty) std::memmove(rsd + k, qty + k, size_t(n - k) * sizeof(double));
    if (cxb)
        for (int i = k + 1; i <= n; ++i) xb[i - 1] = 0;
    if (cr)
        for (int i = 1; i <= k; ++i) rsd[i - 1] = 0;
    if (cb) {
        for (int j = k; j >= 1; --j) {
            double d = AT(x, ldx, j, j);
            if (d == 0) {
                info = j;
                break;
            }
            b[j - 1] /= d;
            if (j != 1) addScaledContiguous(j - 1, &AT(x, ldx, 1, j), b, -b[j - 1]);
        }
    }
    if (cr || cxb) {
        for (int j = ju; j >= 1; --j) {
            if (qraux[j - 1] == 0) continue;
            if (cr) reflect(j, rsd);
            if (cxb) reflect(j, xb);
        }
    }
    return info;
}

void qrFactorRank(double* x, int ldx, int n, int p, int& rank, int* jpvt, double tol, double* qraux)
{
    rank = 0;
    if (p <= 0) return;
    for (int j = 0; j < p; ++j) jpvt[j] = 0;
    std::vector<double> work(static_cast<size_t>(p));
    qrDecompose(x, ldx, n, p, qraux, jpvt, work.data(), 1);
    int m = minInt(n, p);
    double r11 = std::fabs(x[0]);
    for (int j = 1; j <= m; ++j) {
        if (!(std::fabs(AT(x, ldx, j, j)) > tol * r11)) break;
        rank = j;
    }
}

void qrSolveRank(double* x, int ldx, int n, int p, int rank, double const* y, double* b, double* work,
    int* jpvt, double const* qraux)
{
    if (rank > 0) qrApply(x, ldx, n, rank, qraux, y, work, work, b, work, work, 110);
    for (int j = rank; j < p; ++j) b[j] = 0;
    // Put b back into the caller's column order: b_new(jpvt(k)) = b_old(k), following the cycles.
    for (int j = 0; j < p; ++j) jpvt[j] = -jpvt[j];
    for (int j = 1; j <= p; ++j) {
        if (jpvt[j - 1] > 0) continue;
        int k = -jpvt[j - 1];
        jpvt[j - 1] = k;
        while (k != j) {
            std::swap(b[j - 1], b[k - 1]);
            jpvt[k - 1] = -jpvt[k - 1];
            k = jpvt[k - 1];
        }
    }
}

int qrLeastSquares(double* x, int ldx, int n, int p, int& rank, double const* y, double tol, double* b,
    double* work, int* jpvt, double* qraux, int job)
{
    if (ldx < n) return -1;
    if (p <= 0) return -2;
    if (job <= 0) return -3;
    if (job == 1) qrFactorRank(x, ldx, n, p, rank, jpvt, tol, qraux);
    qrSolveRank(x, ldx, n, p, rank, y, b, work, jpvt, qraux);
    return 0;
}

std::unique_ptr<double[]> solveLeastSquares(
    bool& failed, int rows, int cols, double const* A, double const* y)
{
    failed = false;
    const std::unique_ptr<double[]> a = copyMatrix(rows, cols, A);
    if (cols == 0) {
        failed = true;
        return std::unique_ptr<double[]>(new double[0]);
    }
    double amax = maxAbsElement(rows, cols, a.get());
    double tol = machineEpsilon() / amax;
    std::unique_ptr<double[]> x(new double[size_t(cols)]);
    const std::unique_ptr<int[]> jpvt(new int[size_t(cols)]);
    const std::unique_ptr<double[]> qraux(new double[size_t(cols)]);
    const std::unique_ptr<double[]> work(new double[size_t(rows)]);
    int rank = 0;
    qrFactorRank(a.get(), rows, rows, cols, rank, jpvt.get(), tol, qraux.get());
    qrSolveRank(a.get(), rows, rows, cols, rank, y, x.get(), work.get(), jpvt.get(), qraux.get());
    return x;
}

#undef AT

} // namespace hv::didod
