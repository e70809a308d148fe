#pragma once
// All roots of a real polynomial by the Jenkins-Traub three-stage method for real coefficients:
// quadratic factors found by fixed and variable shifts keep the deflated polynomial real.

namespace hv::didod {

// The polynomial's largest degree.
constexpr int kMaxRootsDegree = 6;

// coefficients[0] x^n + ... + coefficients[n] with n = degree, 1 <= n <= kMaxRootsDegree and
// coefficients[0] != 0. Writes the real and imaginary parts of the roots found and returns their
// count: n when every stage converged, fewer when the shifts failed, -1 for a degree out of range
// or a leading coefficient of 0 (or not finite).
int findPolynomialRoots(const double* coefficients, int degree, double* realParts, double* imagParts);

} // namespace hv::didod
