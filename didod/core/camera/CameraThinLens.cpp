#include "didod/core/camera/CameraThinLens.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "didod/core/camera/ConcentricDisk.h"

namespace hv::didod {

using namespace cameramath;

void CameraThinLens::setup(const hv::didod_sdk::Path& path, bool interactive, bool approximateParallel)
{
    using hv::String;
    Placement p = readPlacement(path);
    const hv::didod_sdk::Input vig = p.lens[String("vignetting")];
    const float natural
        = std::clamp(static_cast<float>(vig[String("natural")].asReal(true, nullptr) * 0.01), 0.0f, 1.0f);
    const float optical
        = std::clamp(static_cast<float>(vig[String("optical")].asReal(true, nullptr) * 0.01), 0.0f, 4.0f);
    const bool pinholeInput = p.cameraNode[String("pinhole")].asBool(true, nullptr);
    const bool exactParallel = p.parallel && !approximateParallel;
    const bool vertical = p.projection.compareNoCase(String("vertical")) == 0;
    const Projection projection = exactParallel ? Projection::ExactParallel
        : p.parallel                            ? Projection::ApproximateParallel
                                                : Projection::Perspective;
    place(p, projection, interactive, exactParallel);
    const float radius = static_cast<float>(p.focalLen / p.fStop * 0.5);
    Diaphragm* d = makeDiaphragm(p.shape, p.blades, p.rotation, radius);
    if (!d) d = new CircularDiaphragm(radius);
    replaceDiaphragm(d);
    lensNode = p.lens;
    pinhole = pinholeInput;
    configureFromEye(p.eye, p.toTarget, p.upHint, static_cast<float>(p.focalLen), static_cast<float>(p.fStop),
        static_cast<float>(p.shutter), natural, optical, static_cast<float>(p.ev), d, exactParallel, vertical,
        p.exposureMode);
}

void CameraThinLens::configure(float3 eyeIn, float3 target, float3 upHint, float focalLen, float fStop,
    float shutter, float natural, float optical, float ev, Diaphragm* diaphragm, bool exactParallel,
    bool vertical, const hv::String& mode)
{
    configureFromEye(eyeIn, target - eyeIn, upHint, focalLen, fStop, shutter, natural, optical, ev, diaphragm,
        exactParallel, vertical, mode);
}

void CameraThinLens::configureFromEye(float3 eyeIn, float3 toTarget, float3 upHint, float focalLen,
    float fStop, float shutter, float natural, float optical, float ev, Diaphragm* diaphragm,
    bool exactParallel, bool vertical, const hv::String& mode)
{
    exposureValue = ev;
    exposureModeName = mode;
    parallel = exactParallel;
    if (diaphragm) replaceDiaphragm(diaphragm);
    eye = eyeIn;
    toFocus = toTarget;
    focusPoint = eye + toFocus;
    const float3 d = toFocus;
    focusDistance = length(d);
    buildFrame(normalised(d), upHint, vertical);
    fNumber = fStop;
    shutterTime = 1.0f / shutter;
    naturalVignetting = natural;
    imageDistance = focalLen;
    lensFocalLength = static_cast<float>(1.0 / (1.0 / focusDistance + 1.0 / focalLen));
    apertureRadius = lensFocalLength / fStop * 0.5f;
    sensorToFocus = 1.0f - (focalLen + focusDistance) / focalLen;
    focusToSensor = 1.0f - (focalLen + focusDistance) / focusDistance;

    const float s = sensorToFocus, w = sensor.filmSize.x, h = sensor.filmSize.y;
    const float W = static_cast<float>(sensor.resolution.x), H = static_cast<float>(sensor.resolution.y);
    focusArea = s * s * w * h * sensor.regionFraction;
    focusCorner = {0.5f * s * w, -0.5f * s * h};
    focusOrigin = {s * (0.5f * w - sensor.shift.x), s * (-0.5f * h - sensor.shift.y)};
    focusStep = {-s * w / W, s * h / H};

    const float o = std::clamp(optical, 0.0f, 4.0f);
    opticalVignetting = exactParallel ? 0.0f : o;
    const float r = apertureRadius * 1.001f;
    stopRadiusSquared = opticalVignetting > 0.0f ? r * r / std::min(opticalVignetting, 1.0f)
                                                 : std::numeric_limits<float>::infinity();
    const float3 c = normalised(toFocus + frame[1] * focusCorner.x + frame[2] * focusCorner.y);
    const float fc = dot(frame[0], c), rc = dot(frame[1], c), uc = dot(frame[2], c);
    const float m = exactParallel ? 1.0f : std::max(o, 1.0f);
    stopDistance = std::sqrt((r * fc) * (r * fc) / (rc * rc + uc * uc)) * m;
}

double3 CameraThinLens::pixelToWorld(float2 pixel) const
{
    const float2 s = pixelToSensor(pixel);
    return widen(eye + frame[1] * s.x + frame[2] * s.y - frame[0] * imageDistance);
}

double CameraThinLens::generateRay(float3& origin, float3& direction, float weights[8], const float*,
    unsigned, float2 pixel, float2 uv) const
{
    // Worked in locals and the frame copied once: the outputs may alias any float the camera
    // holds, so writing them early would make every later read of the camera wait on memory.
    const float3 F = frame[0], R = frame[1], U = frame[2];
    float3 rel {0.0f, 0.0f, 0.0f}, d; // the origin from the eye
    float2 l {0.0f, 0.0f};
    float ic; // 1 / the cosine of the ray to the optical axis
    const float W = static_cast<float>(sensor.resolution.x), H = static_cast<float>(sensor.resolution.y);
    if (parallel) {
        rel = R * ((pixel.x / W - 0.5f) * sensor.filmSize.x) + U * ((0.5f - pixel.y / H) * sensor.filmSize.y);
        d = F;
        ic = 1.0f / dot(F, d);
    } else {
        // The run to the focus plane from the eye is known before the aperture point, and its
        // length along the axis is the same for every aperture point (the aperture lies in the
        // plane of right and up): only the aperture offset, the length and 1 / length wait on
        // the sample.
        const float3 fromEye = focusPlaneOffset(pixel);
        const float inverseAlong = 1.0f / dot(F, fromEye);
        if (!pinhole) {
            // The circle without a virtual call (its mapping inlines); other shapes through theirs.
            if (apertureDiaphragm && apertureDiaphragm->kind == Diaphragm::Circular)
                l = concentricDiskPoint(uv, apertureDiaphragm->radius);
            else
                l = apertureDiaphragm ? apertureDiaphragm->sample(uv) : float2 {0.0f, 0.0f};
            rel = R * l.x + U * l.y;
        }
        const float3 toFocus = fromEye - rel;
        const float len = _mm_cvtss_f32(_mm_sqrt_ps(_mm_set1_ps(dot(toFocus, toFocus)))); // no errno test
        d = len > 0.0f ? toFocus * (1.0f / len) : toFocus;
        ic = len * inverseAlong;
    }
    const float3 o = eye + rel;
    origin = o;
    direction = d;
    if (opticalVignetting > 0.0f) {
        const bool shifted = sensor.shift.x != 0.0f || sensor.shift.y != 0.0f;
        const float3 v = shifted ? unshiftedFocusPlaneOffset(pixel) - rel : d;
        const float k = stopDistance / dot(F, v);
        const float x = l.x + k * dot(R, v), y = l.y + k * dot(U, v);
        if (x * x + y * y >= stopRadiusSquared) return 0.0;
    }
    const float ic2 = ic * ic;
    const float weight = naturalVignetting + (1.0f - naturalVignetting) * (ic2 * ic2);
    std::fill(weights, weights + 8, weight);
    return (focusDistance * focusDistance / focusArea) * (ic2 * ic);
}

namespace {

__m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
__m128 splat(float x) { return _mm_set1_ps(x); }

struct Lanes3 {
    __m128 x, y, z;
};
Lanes3 splat(float3 v) { return {splat(v.x), splat(v.y), splat(v.z)}; }
__m128 dot(const Lanes3& a, const Lanes3& b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}
// b s + c t, and a + b s + c t, summed in that order.
Lanes3 span(const Lanes3& b, __m128 s, const Lanes3& c, __m128 t)
{
    return {_mm_add_ps(_mm_mul_ps(b.x, s), _mm_mul_ps(c.x, t)),
        _mm_add_ps(_mm_mul_ps(b.y, s), _mm_mul_ps(c.y, t)),
        _mm_add_ps(_mm_mul_ps(b.z, s), _mm_mul_ps(c.z, t))};
}
Lanes3 plane(const Lanes3& a, const Lanes3& b, __m128 s, const Lanes3& c, __m128 t)
{
    return {_mm_add_ps(_mm_add_ps(a.x, _mm_mul_ps(b.x, s)), _mm_mul_ps(c.x, t)),
        _mm_add_ps(_mm_add_ps(a.y, _mm_mul_ps(b.y, s)), _mm_mul_ps(c.y, t)),
        _mm_add_ps(_mm_add_ps(a.z, _mm_mul_ps(b.z, s)), _mm_mul_ps(c.z, t))};
}
Lanes3 operator+(const Lanes3& a, const Lanes3& b)
{
    return {_mm_add_ps(a.x, b.x), _mm_add_ps(a.y, b.y), _mm_add_ps(a.z, b.z)};
}
Lanes3 operator-(const Lanes3& a, const Lanes3& b)
{
    return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}

// The camera's values a batch reads, each in every lane, taken once per batch.
struct ThinLensLanes {
    Lanes3 F, R, U, eye, toFocus;
    __m128 focusOrigin[2], focusCorner[2], focusStep[2], resolution[2], film[2];
    __m128 parallelIc, pdfScale, natural, unvignetted, stopDistance, stopRadiusSquared;

    explicit ThinLensLanes(const CameraThinLens& c)
        : F(splat(c.frame[0])),
          R(splat(c.frame[1])),
          U(splat(c.frame[2])),
          eye(splat(c.eye)),
          toFocus(splat(c.toFocus)),
          focusOrigin {splat(c.focusOrigin.x), splat(c.focusOrigin.y)},
          focusCorner {splat(c.focusCorner.x), splat(c.focusCorner.y)},
          focusStep {splat(c.focusStep.x), splat(c.focusStep.y)},
          resolution {splat(static_cast<float>(c.sensor.resolution.x)),
              splat(static_cast<float>(c.sensor.resolution.y))},
          film {splat(c.sensor.filmSize.x), splat(c.sensor.filmSize.y)},
          parallelIc(splat(1.0f / ::hv::didod::dot(c.frame[0], c.frame[0]))),
          pdfScale(splat(c.focusDistance * c.focusDistance / c.focusArea)),
          natural(splat(c.naturalVignetting)),
          unvignetted(splat(1.0f - c.naturalVignetting)),
          stopDistance(splat(c.stopDistance)),
          stopRadiusSquared(splat(c.stopRadiusSquared))
    { }
};

// Four rays, one per lane: generateRay's operations in its order.
struct RayLanes {
    __m128 px, py, u, v; // in
    Lanes3 o, d;         // out
    __m128 pdf, weight;
};

[[gnu::always_inline]] inline void thinLensRays(
    const CameraThinLens& cam, const ThinLensLanes& k, RayLanes& r)
{
    const __m128 one = splat(1.0f), zero = _mm_setzero_ps(), half = splat(0.5f);
    __m128 lx = zero, ly = zero, ic;
    Lanes3 rel {zero, zero, zero}; // the origin from the eye
    if (cam.parallel) {
        const __m128 a = _mm_mul_ps(_mm_sub_ps(_mm_div_ps(r.px, k.resolution[0]), half), k.film[0]);
        const __m128 b = _mm_mul_ps(_mm_sub_ps(half, _mm_div_ps(r.py, k.resolution[1])), k.film[1]);
        rel = span(k.R, a, k.U, b);
        r.o = k.eye + rel;
        r.d = k.F;
        ic = k.parallelIc;
    } else {
        const __m128 a = _mm_add_ps(k.focusOrigin[0], _mm_mul_ps(r.px, k.focusStep[0]));
        const __m128 b = _mm_add_ps(k.focusOrigin[1], _mm_mul_ps(r.py, k.focusStep[1]));
        Lanes3 toFocus = plane(k.toFocus, k.R, a, k.U, b);
        const __m128 inverseAlong = _mm_div_ps(one, dot(k.F, toFocus));
        r.o = k.eye;
        if (!cam.pinhole) {
            const Diaphragm* d = cam.apertureDiaphragm.get();
            if (d && d->kind == Diaphragm::Circular)
                concentricDiskPoints(r.u, r.v, d->radius, lx, ly);
            else if (d)
                d->sampleLanes(r.u, r.v, lx, ly);
            rel = plane({zero, zero, zero}, k.R, lx, k.U, ly);
            r.o = k.eye + rel;
            toFocus = toFocus - rel;
        }
        const __m128 len = _mm_sqrt_ps(dot(toFocus, toFocus));
        const __m128 positive = _mm_cmpgt_ps(len, zero);
        const __m128 inverse = _mm_div_ps(one, len);
        r.d = {select(positive, _mm_mul_ps(toFocus.x, inverse), toFocus.x),
            select(positive, _mm_mul_ps(toFocus.y, inverse), toFocus.y),
            select(positive, _mm_mul_ps(toFocus.z, inverse), toFocus.z)};
        ic = _mm_mul_ps(len, inverseAlong);
    }
    __m128 kept = _mm_castsi128_ps(_mm_set1_epi32(-1));
    if (cam.opticalVignetting > 0.0f) {
        Lanes3 toStop = r.d;
        if (cam.sensor.shift.x != 0.0f || cam.sensor.shift.y != 0.0f) {
            const __m128 a = _mm_add_ps(k.focusCorner[0], _mm_mul_ps(r.px, k.focusStep[0]));
            const __m128 b = _mm_add_ps(k.focusCorner[1], _mm_mul_ps(r.py, k.focusStep[1]));
            toStop = plane(k.toFocus, k.R, a, k.U, b) - rel;
        }
        const __m128 s = _mm_div_ps(k.stopDistance, dot(k.F, toStop));
        const __m128 x = _mm_add_ps(lx, _mm_mul_ps(s, dot(k.R, toStop)));
        const __m128 y = _mm_add_ps(ly, _mm_mul_ps(s, dot(k.U, toStop)));
        kept = _mm_cmplt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), k.stopRadiusSquared);
    }
    const __m128 ic2 = _mm_mul_ps(ic, ic);
    const __m128 weight = _mm_add_ps(k.natural, _mm_mul_ps(k.unvignetted, _mm_mul_ps(ic2, ic2)));
    const __m128 pdf = _mm_mul_ps(k.pdfScale, _mm_mul_ps(ic2, ic));
    kept = _mm_and_ps(kept, _mm_cmpgt_ps(pdf, zero));
    r.pdf = _mm_and_ps(kept, pdf);
    r.weight = _mm_and_ps(kept, weight);
}

} // namespace

void CameraThinLens::generateRays(CameraRayBatch& rays, uint32_t count) const
{
    count = std::min(count, CameraRayBatch::kCapacity);
    const ThinLensLanes k(*this);
    RayLanes r;
    float* const to[7] = {rays.originX, rays.originY, rays.originZ, rays.directionX, rays.directionY,
        rays.directionZ, rays.pdf};
    for (uint32_t i = 0; i + 4 <= count; i += 4) {
        r.px = _mm_load_ps(rays.filmX + i);
        r.py = _mm_load_ps(rays.filmY + i);
        r.u = _mm_load_ps(rays.lensU + i);
        r.v = _mm_load_ps(rays.lensV + i);
        thinLensRays(*this, k, r);
        const __m128 out[7] = {r.o.x, r.o.y, r.o.z, r.d.x, r.d.y, r.d.z, r.pdf};
        for (int c = 0; c < 7; ++c) _mm_store_ps(to[c] + i, out[c]);
        for (float* w : rays.weights) _mm_store_ps(w + i, r.weight);
    }
    const uint32_t i = count & ~3u, n = count - i;
    if (n == 0) return;
    // The tail's missing lanes take the film's corner and the aperture's centre.
    alignas(16) float in[4][4] = {{}, {}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    for (uint32_t j = 0; j < n; ++j) {
        in[0][j] = rays.filmX[i + j];
        in[1][j] = rays.filmY[i + j];
        in[2][j] = rays.lensU[i + j];
        in[3][j] = rays.lensV[i + j];
    }
    r.px = _mm_load_ps(in[0]);
    r.py = _mm_load_ps(in[1]);
    r.u = _mm_load_ps(in[2]);
    r.v = _mm_load_ps(in[3]);
    thinLensRays(*this, k, r);
    const __m128 out[8] = {r.o.x, r.o.y, r.o.z, r.d.x, r.d.y, r.d.z, r.pdf, r.weight};
    alignas(16) float lanes[8][4];
    for (int c = 0; c < 8; ++c) _mm_store_ps(lanes[c], out[c]);
    for (uint32_t j = 0; j < n; ++j) {
        for (int c = 0; c < 7; ++c) to[c][i + j] = lanes[c][j];
        for (float* w : rays.weights) w[i + j] = lanes[7][j];
    }
}

double CameraThinLens::generateRayDouble(double3& origin, double3& direction, float weights[8], const float*,
    unsigned, float2 pixel, double u, double v) const
{
    double3 rel {0.0, 0.0, 0.0}; // the origin from the eye
    double2 l {0.0, 0.0};
    const double3 F = widen(frame[0]), R = widen(frame[1]), U = widen(frame[2]);
    const double W = sensor.resolution.x, H = sensor.resolution.y;
    if (parallel) {
        rel = R * ((pixel.x / W - 0.5) * sensor.filmSize.x) + U * ((0.5 - pixel.y / H) * sensor.filmSize.y);
        direction = F;
    } else {
        if (!pinhole && apertureDiaphragm) {
            apertureDiaphragm->sample(u, v, l);
            rel = R * l.x + U * l.y;
        }
        const double a = focusOrigin.x + static_cast<double>(pixel.x) * focusStep.x;
        const double b = focusOrigin.y + static_cast<double>(pixel.y) * focusStep.y;
        direction = normalised(widen(toFocus) + R * a + U * b - rel);
    }
    origin = widen(eye) + rel;
    if (opticalVignetting > 0.0f) {
        const bool shifted = sensor.shift.x != 0.0f || sensor.shift.y != 0.0f;
        double3 vv = direction;
        if (shifted) {
            const double a = focusCorner.x + static_cast<double>(pixel.x) * focusStep.x;
            const double b = focusCorner.y + static_cast<double>(pixel.y) * focusStep.y;
            vv = widen(toFocus) + R * a + U * b - rel;
        }
        const double k = stopDistance / dot(F, vv);
        const double x = l.x + k * dot(R, vv), y = l.y + k * dot(U, vv);
        if (x * x + y * y >= stopRadiusSquared) return 0.0;
    }
    rayWeights(weights, direction, 0);
    const double c = dot(F, direction);
    return (focusDistance / c) * (focusDistance / c) / (focusArea * c);
}

void CameraThinLens::rayWeights(float weights[8], const double3& direction, unsigned) const
{
    const double c = dot(widen(frame[0]), direction);
    const float weight = static_cast<float>(naturalVignetting + (1.0 - naturalVignetting) / (c * c * c * c));
    std::fill(weights, weights + 8, weight);
}

double CameraThinLens::lensPdf() const { return apertureDiaphragm ? apertureDiaphragm->pdf() : 0.0; }

double CameraThinLens::lensArea() const { return apertureDiaphragm ? apertureDiaphragm->area() : 0.0; }

double CameraThinLens::directionPdf(const double3&, const double3& direction) const
{
    const double c = dot(widen(frame[0]), direction);
    return (focusDistance / c) * (focusDistance / c) / (focusArea * c);
}

bool CameraThinLens::projectThroughLens(
    double& distance, float2& sensorPoint, const double3& lensPoint, const double3& p) const
{
    const double3 v = lensPoint - p;
    const double v2 = dot(v, v);
    distance = std::sqrt(v2);
    if (!(v2 > 0.0)) return false;
    const double3 w = v * (1.0 / distance);
    const double3 F = widen(frame[0]);
    const double c = dot(F, w);
    if (c > -1e-12) return false;
    const double3 fromEye = p - widen(eye);
    const double t = dot(F, widen(toFocus) - fromEye) / c;
    const double3 q = fromEye + w * t;
    sensorPoint = {static_cast<float>(focusToSensor * dot(widen(frame[1]), q)),
        static_cast<float>(focusToSensor * dot(widen(frame[2]), q))};
    return true;
}

} // namespace hv::didod
