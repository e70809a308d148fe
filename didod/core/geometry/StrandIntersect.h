#pragma once
// Rays against a quadratic Bezier tube B(s) = (1 - s)^2 P0 + 2 s (1 - s) P1 + s^2 P2, s in [0, 1]:
// by recursive subdivision in single precision, or through the degree-six contact polynomial in
// double precision. Except strandIntersectPolynomial, the routines take the control points in a
// ray frame: origin at the ray origin, z along the unit ray direction (the ray is the +z axis).
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Ray.h"

namespace hv::didod {

// A piece of a strand for the subdivision test: its control points, the range [s0, s1] of the
// whole strand it covers and the unit tangents at its two ends.
struct StrandPiece {
    float3 p[3] {};
    float s0 = 0.0f, s1 = 1.0f;
    float3 startTangent {}, endTangent {};

    // The whole strand: range [0, 1], end tangents along P1 - P0 and P2 - P1.
    static StrandPiece whole(float3 p0, float3 p1, float3 p2);
};

// The hit of the subdivision test: distance along the ray, curve parameter, second coordinate
// and primitive (both 0 on a hit).
struct StrandHit {
    float t = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    uint32_t primID = 0;
};

// The tube of radius r: the halves of a split piece in order, each recording only a hit nearer
// than the current one; a piece whose end tangents agree beyond 0.99999 (or after 24
// splits) is tested as the cylinder around its chord. Records a hit with tnear < t < hit.t.
bool intersectStrandSubdivided(const StrandPiece& piece, StrandHit& hit, float tnear, float r);

// The strand of control points (object space, x y z each) with radius R at s = 0 falling linearly
// to R / 4 at s = 1 (the envelope of the spheres of radius R(s) about B(s)), against the ray in
// doubles: the real roots in [0, 1] of the contact polynomial, the nearest contact wins. Records t (in units of the ray's direction), u = s, v = 0 and
// element 0 when tnear < t < hit.t; false (the hit untouched) otherwise.
bool intersectStrandPolynomial(
    const float points[9], float radius, RayHit& hit, const Ray& ray, double tnear);

// The contact polynomial's real roots (imaginary part below 1e-6 in magnitude), in the order
// found, at most 6, for control points in the ray frame and radii a at s = 0 and b at s = 1.
int strandRoots(const double3 p[3], double a, double b, double roots[6]);
// Its coefficients, the highest power (s^6) first: (x^2 + y^2 - R^2) z'^2 + (x x' + y y' - R R')^2,
// zero where the ray touches the envelope of the spheres of radius R(s) about B(s).
void strandContactPolynomial(const double3 p[3], double a, double b, double coefficients[7]);

// The parameters at which the distance of the curve's xy projection from the ray axis is
// stationary (the real roots of the derivative of its square, a cubic); the second form measures
// from the point (offset, 0) of the xy plane. Both return the root count.
int strandExtremaXY(const double3 p[3], double roots[3]);
int strandExtremaXYWithOffset(const double3 p[3], double offset, double roots[3]);

// The squared distance between B(s) and the ray point in the curve's normal plane at s.
double strandTubeDistance(const double3 p[3], double s);
// The parameter in the bracket a < b (values c at a, d at b, on either side of e) at which the
// tube distance reaches e, by false position in single precision.
float strandParameterAtDistance(const double3 p[3], float a, float b, double c, double d, double e);

} // namespace hv::didod
