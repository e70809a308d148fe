#pragma once
// The metaball unit's closed-form root finders (double precision). Each writes the real roots into
// the caller's array and returns their number; coefficients are given from the constant term up.
// The general-purpose solvers of numerics/Roots.h are separate: these keep their own tolerances.

namespace hv::didod {

// c0 + c1 x + c2 x^2 through its normal form: |D| < 1e-12 (D = p^2 - c0/c2, p = c1/(2 c2)) gives
// the one root -p. A zero c2 leaves the linear root (none when c1 is 0 too).
int rootsQuadratic(double c0, double c1, double c2, double roots[2]);
// c0 + ... + c3 x^3 through its reduced form y^3 + 3 p y + 2 q: three real roots (trigonometric),
// a double root (two roots; one when q is 0 too) or one root (Cardano). A zero c3 leaves the
// quadratic.
int rootsCubic(double c0, double c1, double c2, double c3, double roots[3]);
// c0 + ... + c4 x^4 through its reduced form and the first root of the resolvent cubic; a reduced
// form without constant term gives the cubic's roots and 0. A zero c4 leaves the cubic.
int rootsQuartic(double c0, double c1, double c2, double c3, double c4, double roots[4]);
// One real root y of the reduced form of x^3 + a2 x^2 + a1 x + a0 (x = y - a2 / 3: the shift back
// is the caller's). Always 1.
int realRootCubic(double a0, double a1, double a2, double roots[1]);
// c0 + c1 x + c2 x^2 in its plain form: the linear root when |c2| < 1e-75, none when |c1| is too.
int rootsQuadraticStrict(double c0, double c1, double c2, double roots[2]);
// One real root of c0 + ... + c3 x^3 by Cardano's formula; |c3| < 1e-75 leaves the strict
// quadratic. Where the cubic has three real roots (the formula's square root would be of a
// negative number) the largest one, by the trigonometric form.
int realRootCubicCardano(double c0, double c1, double c2, double c3, double roots[3]);
// realRootCubicCardano when |c4| < 1e-75; a genuine quartic gives no roots.
int realRootCubicOrNone(double c0, double c1, double c2, double c3, double c4, double roots[3]);

} // namespace hv::didod
