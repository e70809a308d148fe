#include "didod/core/camera/CameraThickLens.h"

#include <algorithm>
#include <cmath>

namespace hv::didod {

using namespace cameramath;

namespace {

constexpr double kEps = 1e-9;

} // namespace

void CameraThickLens::setup(const hv::didod_sdk::Path& path, bool interactive, bool)
{
    using hv::String;
    Placement p = readPlacement(path);
    const float radius = static_cast<float>(p.lens[String("radius")].asReal(true, nullptr) * 0.01);
    const float thickness = static_cast<float>(p.lens[String("thickness")].asReal(true, nullptr) * 0.01);
    const float abbe = static_cast<float>(p.lens[String("abbe")].asReal(true, nullptr));
    dispersion = p.lens[String("dispersion")].asBool(true, nullptr);
    const float vig = std::clamp(
        static_cast<float>(p.lens[String("vignetting")].asReal(true, nullptr) * 0.01), 0.0f, 1.0f);
    place(p, p.parallel ? Projection::ApproximateParallel : Projection::Perspective, interactive, false);
    configureFromEye(p.eye, p.toTarget, p.upHint, static_cast<float>(p.focalLen), static_cast<float>(p.fStop),
        static_cast<float>(p.shutter), vig, static_cast<float>(p.ev), radius, thickness, abbe, nullptr,
        p.exposureMode);
    Diaphragm* d = makeDiaphragm(p.shape, p.blades, p.rotation, apertureRadius);
    if (!d) d = new CircularDiaphragm(apertureRadius);
    replaceDiaphragm(d);
    lensNode = p.lens;
    pinhole = false;
}

float CameraThickLens::solveIndex(float a, float b, float f)
{
    const float P = 2.0f * (b - a) * f - a * a;
    const float S = std::sqrt(a * a * (4.0f * f * f + 4.0f * (a - b) * f + a * a));
    const float Q = 2.0f * (b - 2.0f * a) * f;
    if (std::isnan(S)) return 1.01f;
    const float n = std::max((P + S) / Q, (P - S) / Q);
    return std::isnan(n) ? 1.01f : std::max(n, 1.01f);
}

void CameraThickLens::configure(float3 eyeIn, float3 target, float3 upHint, float focalLen, float fStop,
    float shutter, float vignetting, float ev, float a, float b, float abbe, Diaphragm* diaphragm,
    const hv::String& mode)
{
    configureFromEye(
        eyeIn, target - eyeIn, upHint, focalLen, fStop, shutter, vignetting, ev, a, b, abbe, diaphragm, mode);
}

void CameraThickLens::configureFromEye(float3 eyeIn, float3 toTarget, float3 upHint, float focalLen,
    float fStop, float shutter, float vignetting, float ev, float a, float b, float abbe,
    Diaphragm* diaphragm, const hv::String& mode)
{
    exposureValue = ev;
    exposureModeName = mode;
    fNumber = fStop;
    vignettingAmount = vignetting;
    abbeNumber = abbe;
    eye = eyeIn;
    toFocus = toTarget;
    focusPoint = eye + toFocus;
    focusDistance = length(toFocus);
    buildFrame(normalised(toFocus), upHint, false);
    const float f = static_cast<float>(1.0 / (1.0 / focusDistance + 1.0 / focalLen));
    const float n = solveIndex(a, b, f);
    refractiveIndex = n;
    lensFocalLength = 1.0f / ((n - 1.0f) * (2.0f / a + b * (n - 1.0f) / (-a * a * n)));
    barrelRadius = 2.0f / 3.0f * lensFocalLength;
    const float h = b * (1.0f - n) * lensFocalLength / (-a * n);
    imageDistance = lensFocalLength * (h + focusDistance) / ((h + focusDistance) - lensFocalLength);
    const float3 F = frame[0];
    backCentre = F * (a - b);
    frontCentre = F * -a;
    backRadius = frontRadius = a;
    pastDiameter = b > 2.0f * a;
    sensorCentre = F * -(b + imageDistance);
    apertureCentre = F * -(b + 0.01f * imageDistance);
    apertureRadius = std::min(lensFocalLength / fNumber * 0.5f, 2.0f / 3.0f * lensFocalLength);
    shutterTime = 1.0f / shutter;
    regionFilmArea = sensor.filmSize.x * sensor.filmSize.y * sensor.regionFraction;
    sensorToFocus = 1.0f - (focusDistance + imageDistance) / imageDistance;
    if (diaphragm) replaceDiaphragm(diaphragm);
}

double3 CameraThickLens::sensorPoint(float2 pixel) const
{
    const float2 s = pixelToSensor(pixel);
    return widen(sensorCentre + frame[1] * s.x + frame[2] * s.y);
}

double3 CameraThickLens::pixelToWorld(float2 pixel) const { return widen(eye) + sensorPoint(pixel); }

double3 CameraThickLens::sampleAperturePoint(double u, double v) const
{
    double2 s {0.0, 0.0};
    if (apertureDiaphragm) apertureDiaphragm->sample(u, v, s);
    return widen(apertureCentre) + widen(frame[1]) * s.x + widen(frame[2]) * s.y;
}

double CameraThickLens::intersectLensSphere(double3& hit, float3& normal, const double3& o, const double3& d,
    float3 centre, float radius, bool secondHit)
{
    const double3 oc = o - widen(centre);
    const double qa = dot(d, d), qb = 2.0 * dot(oc, d),
                 qc = dot(oc, oc) - static_cast<double>(radius) * radius;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (!(disc > 0.0)) return -1.0;
    const double q = -0.5 * (qb + std::copysign(std::sqrt(disc), qb));
    double t0 = q / qa, t1 = qc / q;
    if (t0 > t1) std::swap(t0, t1);
    if (t1 < 0.0) return -1.0;
    const double t = t0 >= 0.0 ? t0 : t1;
    if (!(t > 1e-12 && t < 1e12)) return -1.0;
    hit = o + d * t;
    normal = normalised(narrow(hit - widen(centre)));
    if (!secondHit) return t;
    const double3 from = hit - widen(normal) * kEps;
    const double t2 = intersectLensSphere(hit, normal, from, d, centre, radius, false);
    return t2 < 0.0 ? -1.0 : t + kEps + t2;
}

double CameraThickLens::intersectBarrel(
    double3& hit, float3& normal, const double3& o, const double3& d) const
{
    const double3 axis = widen(frame[0]);
    const double3 rel = o - widen(sensorCentre);
    const double3 dp = d - axis * dot(d, axis);
    const double3 op = rel - axis * dot(rel, axis);
    const double qa = dot(dp, dp), qb = 2.0 * dot(dp, op);
    const double qc = dot(op, op) - static_cast<double>(barrelRadius) * barrelRadius;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (disc < 0.0 || !(qa > 0.0)) return -1.0;
    const double s = std::sqrt(disc);
    double t0 = (-qb - s) / (2.0 * qa), t1 = (-qb + s) / (2.0 * qa);
    if (t0 > t1) std::swap(t0, t1);
    if (t1 < 0.0) return -1.0;
    const double t = t0 < 0.0 ? t1 : t0;
    hit = o + d * t;
    const double3 h = hit - widen(sensorCentre);
    normal = normalised(narrow(h - axis * dot(h, axis)));
    return t;
}

bool CameraThickLens::traceLens(double3& outOrigin, double3& outDirection, const double3& start,
    const double3& dir, const float* wavelengths, unsigned hero) const
{
    double n = refractiveIndex;
    if (hero < 8 && wavelengths) {
        const double lambda = wavelengths[hero];
        const double B = (n - 1.0) / abbeNumber * 523453.78;
        n = n + B / (lambda * lambda) - B * 2.8795666e-6;
    }
    double3 hit;
    float3 nf;
    if (intersectLensSphere(hit, nf, start, dir, backCentre, backRadius, false) < 0.0) return false;
    // The outward normal of the back sphere faces the incoming ray from the sensor.
    double3 N = widen(nf);
    double3 d = dir;
    {
        const double cosI = -dot(d, N);
        const double k = (1.0 / n) * (1.0 / n) * (1.0 - cosI * cosI);
        if (k > 1.0) return false;
        d = d / n + N * (cosI / n - std::sqrt(1.0 - k));
    }
    double3 origin = hit - N * kEps;
    const double limit = length(widen(sensorCentre));
    for (int bounce = 0; bounce < 32; ++bounce) {
        double3 barrelHit, frontHit;
        float3 barrelNormal, frontNormal;
        const double tb = intersectBarrel(barrelHit, barrelNormal, origin, d);
        const double tf
            = intersectLensSphere(frontHit, frontNormal, origin, d, frontCentre, frontRadius, pastDiameter);
        if (tb < 0.0 && tf < 0.0) return false;
        if ((tf >= 0.0 || tb <= 0.0) && !(tf > 0.0 && tb > 0.0 && tf > tb)) {
            const double3 Nf = widen(frontNormal);
            const double c = dot(d, Nf);
            const double k = n * n * (1.0 - c * c);
            if (k > 1.0) return false;
            outOrigin = frontHit - Nf * kEps;
            outDirection = d * n + Nf * (std::sqrt(1.0 - k) - n * c);
            return true;
        }
        const double3 Nb = widen(barrelNormal);
        d = d - Nb * (2.0 * dot(d, Nb));
        origin = barrelHit - Nb * kEps;
        const double along = dot(widen(frame[0]), d);
        if (length(origin - widen(sensorCentre)) >= limit / along) return false;
    }
    return false;
}

double CameraThickLens::generateRayDouble(double3& origin, double3& direction, float weights[8],
    const float* wavelengths, unsigned hero, float2 pixel, double u, double v) const
{
    const double3 S = sensorPoint(pixel);
    const double3 A = sampleAperturePoint(u, v);
    const double3 d = normalised(A - S);
    double3 rel;
    if (!traceLens(rel, direction, S, d, wavelengths, dispersion ? hero : 8u)) return 0.0;
    origin = widen(eye) + rel;
    rayWeights(weights, direction, hero);
    const double c = dot(widen(frame[0]), direction);
    return (imageDistance / c) * (imageDistance / c) / (regionFilmArea * c);
}

double CameraThickLens::generateRay(float3& origin, float3& direction, float weights[8],
    const float* wavelengths, unsigned hero, float2 pixel, float2 uv) const
{
    double3 o, d;
    const double pdf = generateRayDouble(o, d, weights, wavelengths, hero, pixel, uv.x, uv.y);
    if (pdf == 0.0) return 0.0;
    origin = narrow(o);
    direction = narrow(d);
    return pdf;
}

void CameraThickLens::rayWeights(float weights[8], const double3&, unsigned hero) const
{
    if (!dispersion) {
        std::fill(weights, weights + 8, 1.0f);
        return;
    }
    std::fill(weights, weights + 8, 0.0f);
    weights[hero & 7u] = 8.0f;
}

double CameraThickLens::lensPdf() const
{
    return static_cast<double>(0.31830987f / (apertureRadius * apertureRadius));
}

double CameraThickLens::directionPdf(const double3&, const double3& direction) const
{
    const double c = dot(widen(frame[0]), direction);
    return (imageDistance / c) * (imageDistance / c) / (regionFilmArea * c);
}

} // namespace hv::didod
