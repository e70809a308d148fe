#pragma once
// Carlson's symmetric elliptic integrals RC, RF, RJ (duplication with a closing series) and
// Legendre's incomplete integral of the third kind. The guarded forms set the error flag for
// invalid arguments (false when they pass) and then return 0.

namespace hv::didod {

double ellipticRCCore(float x, float y);
double ellipticRC(bool& error, float x, float y);
double ellipticRFCore(double x, double y, double z);
double ellipticRF(bool& error, double x, double y, double z);
double ellipticRJ(bool& error, float x, float y, float z, float p);
// Integral of 1 / ((1 - n sin^2 t) sqrt(1 - m sin^2 t)) from 0 to phi.
double ellipticPi(bool& error, double n, double m, double phi);

} // namespace hv::didod
