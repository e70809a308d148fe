// The strand intersectors: subdivision against the cylinders of nearly straight pieces, and the
// contact polynomial solved by the Jenkins-Traub root finder.
#include "didod/core/geometry/StrandIntersect.h"

#include <algorithm>
#include <cmath>

#include "didod/core/numerics/PolynomialRoots.h"
#include "didod/core/numerics/Roots.h"
#include "didod/core/raytrace/Frame.h"

namespace hv::didod {

namespace {

float3 unitOr(float3 v, float3 fallback)
{
    const float l = std::sqrt(dot(v, v));
    return l > 0.0f ? v / l : fallback;
}

// The ray against the cylinder of radius r around the chord S0 -> S1 of a piece. With
// D = S1 - S0, a ray point X = (0, 0, t) lies on it when its distance from the chord's line is r;
// its chord parameter w (the normal plane through X) is (X - S0) . D / |D|^2, so the depth is
// t = z0 + w Dz + (a(w) . (Dx, Dy)) / Dz. Solved in t, through the parts of the ray axis and of
// S0 across the chord, which keeps chords nearly across the ray well conditioned.
bool intersectChord(const StrandPiece& piece, StrandHit& hit, float tnear, float r)
{
    const float3 s0 = piece.p[0];
    const float3 D = piece.p[2] - s0;
    const float len2 = dot(D, D);
    if (!(len2 > 0.0f)) return false;
    const float3 n = D / std::sqrt(len2);
    const float3 o = float3 {0.0f, 0.0f, 0.0f} - s0; // the ray origin from S0
    const float3 oAcross = o - n * dot(o, n);
    const float A = n.x * n.x + n.y * n.y; // |e_z across the chord|^2
    if (!(A > 1e-12f)) return false;       // along the chord: no side to meet
    float roots[2];
    const int count = solveQuadratic(dot(oAcross, oAcross) - r * r, 2.0f * oAcross.z, A, roots);
    // Neighbouring chords turn by about the angle phi between the piece's end tangents, so the
    // end planes of their cylinders leave wedges open on the outer side of a bend, r phi wide at
    // the tube's surface (wider than the piece where the bend is tighter than r). Inside the
    // strand a chord's cylinder therefore reaches on past either end by the larger of its length
    // and 2 r phi; only the strand's own ends are cut at the end planes.
    const float c = std::clamp(dot(piece.startTangent, piece.endTangent), -1.0f, 1.0f);
    const float phi = std::sqrt(2.0f * (1.0f - c));
    const float reach = std::max(1.0f, 2.0f * r * phi / std::sqrt(len2));
    const float lo = piece.s0 > 0.0f ? -reach : 0.0f, hi = piece.s1 < 1.0f ? 1.0f + reach : 1.0f;
    int best = -1;
    float bestW = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float w = (dot(o, D) + roots[i] * D.z) / len2;
        if (!(w >= lo && w <= hi) || !(roots[i] > tnear)) continue;
        if (best < 0 || roots[i] < roots[best]) {
            best = i;
            bestW = w;
        }
    }
    if (best < 0 || !(roots[best] < hit.t)) return false;
    hit.t = roots[best];
    hit.u = std::clamp((1.0f - bestW) * piece.s0 + bestW * piece.s1, 0.0f, 1.0f);
    hit.v = 0.0f;
    hit.primID = 0;
    return true;
}

bool subdivide(const StrandPiece& piece, StrandHit& hit, float tnear, float r, int depth)
{
    const float3* p = piece.p;
    // Boxes: the piece lies wholly beside the ray's tube of radius r, or before or after the range.
    if ((p[0].x >= r && p[1].x >= r && p[2].x >= r) || (p[0].y >= r && p[1].y >= r && p[2].y >= r)
        || (p[0].x <= -r && p[1].x <= -r && p[2].x <= -r) || (p[0].y <= -r && p[1].y <= -r && p[2].y <= -r))
        return false;
    const float zmin = std::min({p[0].z, p[1].z, p[2].z}), zmax = std::max({p[0].z, p[1].z, p[2].z});
    if (zmin - r >= hit.t || zmax + r <= tnear) return false;

    if (dot(piece.startTangent, piece.endTangent) > 0.99999f || depth >= 24)
        return intersectChord(piece, hit, tnear, r);

    const float3 m = p[0] * 0.25f + p[1] * 0.5f + p[2] * 0.25f;
    const float mid = 0.5f * (piece.s0 + piece.s1);
    const float3 split = unitOr(p[2] - p[0], piece.startTangent);
    // Both halves: a hit in the first lowers hit.t, so the second records only a nearer one (a
    // strand that bends back can meet the ray twice).
    StrandPiece first {{p[0], (p[0] + p[1]) * 0.5f, m}, piece.s0, mid, piece.startTangent, split};
    const bool inFirst = subdivide(first, hit, tnear, r, depth + 1);
    StrandPiece second {{m, (p[1] + p[2]) * 0.5f, p[2]}, mid, piece.s1, split, piece.endTangent};
    return subdivide(second, hit, tnear, r, depth + 1) || inFirst;
}

// Ascending coefficients of a quadratic in s from the Bezier values q0, q1, q2.
void bezierQuadratic(double q0, double q1, double q2, double out[3])
{
    out[0] = q0;
    out[1] = 2.0 * (q1 - q0);
    out[2] = q0 - 2.0 * q1 + q2;
}

// Ascending polynomial product: out has na + nb - 1 entries.
void multiply(const double* x, int na, const double* y, int nb, double* out)
{
    for (int i = 0; i < na + nb - 1; ++i) out[i] = 0.0;
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j) out[i + j] += x[i] * y[j];
}

// The squared-distance derivative cubic of the projection, ascending: x x' + y y' (halved).
void extremaCubic(const double3 p[3], double offset, double cubic[4])
{
    double x[3], y[3];
    bezierQuadratic(p[0].x - offset, p[1].x - offset, p[2].x - offset, x);
    bezierQuadratic(p[0].y, p[1].y, p[2].y, y);
    const double dx[2] = {x[1], 2.0 * x[2]}, dy[2] = {y[1], 2.0 * y[2]};
    double xx[4], yy[4];
    multiply(x, 3, dx, 2, xx);
    multiply(y, 3, dy, 2, yy);
    for (int i = 0; i < 4; ++i) cubic[i] = xx[i] + yy[i];
}

double3 bezier(const double3 p[3], double s)
{
    const double a = (1.0 - s) * (1.0 - s), b = 2.0 * s * (1.0 - s), c = s * s;
    return {a * p[0].x + b * p[1].x + c * p[2].x, a * p[0].y + b * p[1].y + c * p[2].y,
        a * p[0].z + b * p[1].z + c * p[2].z};
}

double3 bezierDerivative(const double3 p[3], double s)
{
    const double a = 2.0 * (1.0 - s), b = 2.0 * s;
    return {a * (p[1].x - p[0].x) + b * (p[2].x - p[1].x), a * (p[1].y - p[0].y) + b * (p[2].y - p[1].y),
        a * (p[1].z - p[0].z) + b * (p[2].z - p[1].z)};
}

} // namespace

StrandPiece StrandPiece::whole(float3 p0, float3 p1, float3 p2)
{
    StrandPiece piece;
    piece.p[0] = p0;
    piece.p[1] = p1;
    piece.p[2] = p2;
    const float3 chord = unitOr(p2 - p0, float3 {0.0f, 0.0f, 1.0f});
    piece.startTangent = unitOr(p1 - p0, chord);
    piece.endTangent = unitOr(p2 - p1, chord);
    return piece;
}

bool intersectStrandSubdivided(const StrandPiece& piece, StrandHit& hit, float tnear, float r)
{
    if (!(r > 0.0f)) return false;
    return subdivide(piece, hit, tnear, r, 0);
}

void strandContactPolynomial(const double3 p[3], double a, double b, double coefficients[7])
{
    double x[3], y[3], z[3];
    bezierQuadratic(p[0].x, p[1].x, p[2].x, x);
    bezierQuadratic(p[0].y, p[1].y, p[2].y, y);
    bezierQuadratic(p[0].z, p[1].z, p[2].z, z);
    const double dx[2] = {x[1], 2.0 * x[2]}, dy[2] = {y[1], 2.0 * y[2]}, dz[2] = {z[1], 2.0 * z[2]};
    const double R[2] = {a, b - a}, dR[1] = {b - a};
    double x2[5], y2[5], r2[3], dz2[3], xdx[4], ydy[4], rdr[2];
    multiply(x, 3, x, 3, x2);
    multiply(y, 3, y, 3, y2);
    multiply(R, 2, R, 2, r2);
    multiply(dz, 2, dz, 2, dz2);
    multiply(x, 3, dx, 2, xdx);
    multiply(y, 3, dy, 2, ydy);
    multiply(R, 2, dR, 1, rdr);
    double first[5], second[4];
    for (int i = 0; i < 5; ++i) first[i] = x2[i] + y2[i] - (i < 3 ? r2[i] : 0.0);
    for (int i = 0; i < 4; ++i) second[i] = xdx[i] + ydy[i] - (i < 2 ? rdr[i] : 0.0);
    double q1[7], q2[7];
    multiply(first, 5, dz2, 3, q1);
    multiply(second, 4, second, 4, q2);
    for (int i = 0; i < 7; ++i) coefficients[6 - i] = q1[i] + q2[i];
}

int strandRoots(const double3 p[3], double a, double b, double roots[6])
{
    double c[7];
    strandContactPolynomial(p, a, b, c);
    // Leading zeros lower the degree.
    int lead = 0;
    while (lead < 6 && c[lead] == 0.0) ++lead;
    const int degree = 6 - lead;
    if (degree < 1) return 0;
    double re[6], im[6];
    const int found = findPolynomialRoots(c + lead, degree, re, im);
    int count = 0;
    for (int i = 0; i < found; ++i)
        if (std::fabs(im[i]) < 1e-6) roots[count++] = re[i];
    return count;
}

bool intersectStrandPolynomial(const float points[9], float radius, RayHit& hit, const Ray& ray, double tnear)
{
    const double len = std::sqrt(dot(ray.direction, ray.direction));
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    const double3 zAxis = ray.direction / len;
    Frame frame;
    frame.setFromNormal(float3 {float(zAxis.x), float(zAxis.y), float(zAxis.z)});
    const double3 xAxis {frame.tangent.x, frame.tangent.y, frame.tangent.z};
    const double3 yAxis {frame.bitangent.x, frame.bitangent.y, frame.bitangent.z};
    double3 p[3];
    for (int i = 0; i < 3; ++i) {
        const double3 q = double3 {points[3 * i], points[3 * i + 1], points[3 * i + 2]} - ray.origin;
        p[i] = {dot(q, xAxis), dot(q, yAxis), dot(q, zAxis)};
    }
    double roots[6];
    const int count = strandRoots(p, radius, radius * 0.25, roots);
    bool recorded = false;
    for (int i = 0; i < count; ++i) {
        const double s = roots[i];
        if (!(s >= 0.0 && s <= 1.0)) continue;
        // The ray point in contact with the sphere of radius R(s) about B(s): (X - B) . B' = -R R',
        // so it lies -R R' / z' beyond the normal plane at s (the radius changes along the strand).
        const double3 b = bezier(p, s);
        const double3 db = bezierDerivative(p, s);
        if (db.z == 0.0) continue;
        const double R = radius * (1.0 - 0.75 * s), dR = -0.75 * radius;
        const double t = (b.z + (b.x * db.x + b.y * db.y - R * dR) / db.z) / len;
        if (t > tnear && t < hit.t) {
            hit.t = t;
            hit.u = float(s);
            hit.v = 0.0f;
            hit.element = 0;
            recorded = true;
        }
    }
    return recorded;
}

int strandExtremaXY(const double3 p[3], double roots[3]) { return strandExtremaXYWithOffset(p, 0.0, roots); }

int strandExtremaXYWithOffset(const double3 p[3], double offset, double roots[3])
{
    double cubic[4];
    extremaCubic(p, offset, cubic);
    return solveCubic(cubic[0], cubic[1], cubic[2], cubic[3], roots);
}

double strandTubeDistance(const double3 p[3], double s)
{
    const double3 b = bezier(p, s);
    const double3 db = bezierDerivative(p, s);
    if (db.z == 0.0) return INFINITY;
    const double t = dot(b, db) / db.z;
    const double3 d {b.x, b.y, b.z - t};
    return dot(d, d);
}

float strandParameterAtDistance(const double3 p[3], float a, float b, double c, double d, double e)
{
    float s = a;
    for (int it = 0; it < 200; ++it) {
        if (d == c) break;
        const double w = (e - c) / (d - c);
        s = float((1.0 - w) * a + w * b);
        const double q = strandTubeDistance(p, s);
        if (!(std::fabs(q - e) >= 1e-9)) break; // reached (or no value to compare)
        if (q < e) {
            if (s == a) break;
            a = s;
            c = q;
        } else {
            if (s == b) break;
            b = s;
            d = q;
        }
    }
    return s;
}

} // namespace hv::didod
