#pragma once
// Small dense convex quadratic programs: minimise 1/2 x^T Q x + c^T x subject to A x = b and
// G x >= h, by a primal-dual interior-point method with Mehrotra's predictor-corrector step.
// Matrices are stored by columns: a Vector2d's width is the matrix's row count, its height the
// column count, element (i, j) at i + j * width.

#include <cstdint>

#include "didod/core/base/Vector.h"

namespace hv::didod {

// Solves on the full KKT system (two dense least-squares solves per iteration) and prints one
// progress line per iteration on standard output. x should hold n elements on entry (a shorter x
// receives the leading elements); it receives the solution (all zeros when a linear solve fails).
// Q is n x n, c holds n elements, A and G have n columns, b and h one element per row. Always true.
bool solveQp(Vector<double, true>& x, Vector2d<double, true> const& Q, Vector<double, true> const& c,
    Vector2d<double, true> const& A, Vector<double, true> const& b, Vector2d<double, true> const& G,
    float tolerance, Vector<double, true> const& h, uint32_t maxIterations);

// The same without equality rows, on the reduced Newton system (Cholesky); silent. Always true.
bool solveQpInequalities(Vector<double, true>& x, Vector2d<double, true> const& Q,
    Vector<double, true> const& c, Vector2d<double, true> const& G, Vector<double, true> const& h,
    int maxIterations, float tolerance);

// solveQp with the bounds lo <= x_i <= hi for i < n.
bool solveQpBounded(Vector<double, true>& x, Vector2d<double, true> const& Q, Vector<double, true> const& c,
    Vector2d<double, true> const& A, Vector<double, true> const& b, uint32_t n, double lo, double hi,
    float tolerance, int maxIterations);

} // namespace hv::didod
