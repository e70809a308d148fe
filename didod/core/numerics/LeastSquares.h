#pragma once
// Dense linear least squares: Householder QR with column pivoting and a numerical rank
// (the LINPACK DQRDC / DQRSL scheme), on arrays of doubles stored by columns, and the level-1
// vector kernels beneath it with the argument conventions of the reference BLAS.
// Column numbers in pivot vectors are 1-based. Arrays returned are owned by
// the caller through a std::unique_ptr.

#include <memory>

namespace hv::didod {

// Solves A x ~ y (A: rows x cols, leading dimension rows). Returns a new array of cols doubles;
// failed is set only for a system without columns (the result is then an empty array).
std::unique_ptr<double[]> solveLeastSquares(
    bool& failed, int rows, int cols, double const* A, double const* y);

// Factors (job 1) and solves, or solves with a factorisation and rank passed in (other positive
// jobs). -1 when ldx < n, -2 when p <= 0, -3 when job <= 0; 0 on success.
int qrLeastSquares(double* x, int ldx, int n, int p, int& rank, double const* y, double tol, double* b,
    double* work, int* jpvt, double* qraux, int job);
// Clears jpvt, factors with pivoting and counts the leading |R(j, j)| > tol |R(1, 1)|.
void qrFactorRank(double* x, int ldx, int n, int p, int& rank, int* jpvt, double tol, double* qraux);
// Basic solution for one right-hand side, in the caller's column order; jpvt is restored.
void qrSolveRank(double* x, int ldx, int n, int p, int rank, double const* y, double* b, double* work,
    int* jpvt, double const* qraux);
// Householder factorisation in place; job 0 without pivoting. jpvt > 0 marks initial, < 0 final columns.
void qrDecompose(double* x, int ldx, int n, int p, double* qraux, int* jpvt, double* work, int job);
// Applies a factorisation: job digits abcde select Q y, Q^T y, b, the residual and the fitted vector.
// Returns 0, or the index j of a zero R(j, j) met while computing b.
int qrApply(double* x, int ldx, int n, int k, double const* qraux, double const* y, double* qy, double* qty,
    double* b, double* rsd, double* xb, int job);

double dotProduct(int n, double const* x, int incx, double const* y, int incy);
double dotProductContiguous(int n, double const* x, double const* y);
void addScaled(int n, double const* x, int incx, double* y, int incy, double a);
void addScaledContiguous(int n, double const* x, double* y, double a);
void swapVectors(int n, double* x, int incx, double* y, int incy);
void swapVectorsContiguous(int n, double* x, double* y);
void scaleVector(int n, double* x, int incx, double a);
void scaleVectorContiguous(int n, double* x, double a);
double euclideanNorm(int n, double const* x, int incx);

int minInt(int a, int b);
double maxDouble(double a, double b);
double machineEpsilon();
double signOf(double v);
double maxAbsElement(int rows, int cols, double const* matrix);
std::unique_ptr<double[]> copyMatrix(int rows, int cols, double const* matrix);

namespace detail {
double dotProductScalar(int n, double const* x, double const* y);
double dotProductAvx2(int n, double const* x, double const* y);
void addScaledScalar(int n, double const* x, double* y, double a);
void addScaledAvx2(int n, double const* x, double* y, double a);
} // namespace detail

} // namespace hv::didod
