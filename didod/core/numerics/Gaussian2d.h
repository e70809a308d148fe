#pragma once
// Normal random numbers on PCG32, the anisotropic two-dimensional normal distribution (covariance
// [[a, b], [b, c]] and centre), and a valid-range correlation of float vectors.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

// PCG32 state; one per thread or job.
struct Rng {
    uint64_t state = 0;
    uint64_t inc = 0;

    // Standard PCG32 seeding: state 0, increment 2 sequence + 1, one step, add initialState, one step.
    static Rng seeded(uint64_t sequence, uint64_t initialState);
    uint32_t next();
    // next() x 2.3283063e-10 in single precision: [0, 1).
    float uniform() { return float(next()) * 2.3283063e-10f; }
    // Marsaglia's polar method; two PCG32 steps per attempt, the second deviate unused.
    float gaussian(float mean, float sigma);
};

struct Gaussian2d {
    float a = 0, b = 0, c = 0;
    float cx = 0, cy = 0;

    // Stores the values; true when the determinant is positive.
    bool set(float2 centre, float a, float b, float c);
    double eval(float2 p, float amplitude) const;
    double pdf(float2 p) const;
    // pdf with exp(e) approximated by (1 + e / 1024)^1024; 0 below e = -35.
    double pdfFast(float2 p) const;
    double sample(float2& out, Rng& rng) const;
    bool isValid() const;
    float det() const;
    float sqrtDet() const;
    float logDet() const;
    float traceTimesCorrelation() const;
};

// Covariance as a row-major 2 x 2 matrix; its off-diagonal enters as m01 + m10.
struct Matrix2f {
    float m00, m01, m10, m11;
};

double gaussian2dEval(float2 p, float2 centre, Matrix2f const& m, float amplitude);
double gaussian2dPdf(float2 p, float2 centre, Matrix2f const& m);
double gaussian2dEval(float2 p, float2 centre, float a, float b, float c, float amplitude);
double gaussian2dPdf(float2 p, float2 centre, float a, float b, float c);
float gaussian2dDet(float a, float b, float c);
float gaussian2dLogDet(float a, float b, float c);
float gaussian2dNorm(float a, float b, float c);
float gaussian2dTraceTimesCorrelation(float a, float b, float c);
bool gaussian2dIsValid(float a, float b, float c);
bool gaussian2dIsValid(double a, double b, double c);
double minEigenvalue(float varX, float varY, float rho);
double maxEigenvalue(float varX, float varY, float rho);

// Partial derivatives of w N(q; centre, sigmaX, sigmaY, rho) with respect to the centre x, centre y,
// sigma x, sigma y and rho, in this order.
struct Gaussian2dGradient {
    double dCx, dCy, dSigmaX, dSigmaY, dRho;
};
void gaussian2dGradient(
    Gaussian2dGradient& out, float2 centre, float sigmaX, float sigmaY, float rho, float weight, float2 p);

// out[i] = sum_j kernel[j] signal[i + j] for the n - 2h positions (h = kernel size / 2);
// nothing is written when 2h >= n. out must hold room for the results.
void correlateValid(
    Vector<float, true>& out, Vector<float, true> const& kernel, Vector<float, true> const& signal);

} // namespace hv::didod
