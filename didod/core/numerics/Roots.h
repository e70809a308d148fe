#pragma once
// Closed-form real roots of polynomials of degree 2 to 4. Each solver writes the real roots into the
// caller's array and returns their number; entries beyond the count are left as they were. Roots are
// not sorted: each solver has its own order, on which callers rely.

namespace hv::didod {

// c0 + c1 t + c2 t^2; a double root is written twice.
int solveQuadratic(double c0, double c1, double c2, double roots[2]);
int solveQuadratic(float c0, float c1, float c2, float roots[2]);
// t^2 + p t + q: 0 or 2 roots.
int solveMonicQuadratic(double p, double q, double roots[2]);
// c0 + c1 t + c2 t^2 + c3 t^3 (trigonometric form for three real roots; a double root counts once).
int solveCubic(double c0, double c1, double c2, double c3, double roots[3]);
int solveCubicCardano(double c0, double c1, double c2, double c3, double roots[3]);
// c3 must not be 0; D = 0 gives three roots, two of them equal.
int solveCubicNonDegenerate(double c0, double c1, double c2, double c3, double roots[3]);
// t^3 + a t^2 + b t + c.
int solveMonicCubic(double a, double b, double c, double roots[3]);
// c0 + ... + c4 t^4 by Ferrari's method.
int solveQuartic(double c0, double c1, double c2, double c3, double c4, double roots[4]);
// t^4 + a t^3 + b t^2 + c t + d.
int solveMonicQuartic(double a, double b, double c, double d, double roots[4]);
// The general closed formula in complex arithmetic; never a non-finite root.
int solveQuarticClosedForm(double c0, double c1, double c2, double c3, double c4, double roots[4]);

} // namespace hv::didod
