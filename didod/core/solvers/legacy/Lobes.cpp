#include "didod/core/solvers/legacy/Lobes.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/solvers/legacy/Connection.h"

namespace hv::didod {

namespace {

double3 wide(float3 n) { return {double(n.x), double(n.y), double(n.z)}; }

bool weightsCarry(const LobeEntry& e)
{
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < 8; ++i) {
        a += e.weight[i];
        b += e.weightReverse[i];
    }
    return a >= 1e-6f && b >= 1e-6f;
}

// Step 1 and 2 of both samplings: false when the opacity passed the path through.
bool sampleMaterial(const PathVertex& v, LobeList& list)
{
    list.count = 0;
    const ShadingRecord* r = static_cast<const ShadingRecord*>(v.hit);
    if (!r || !v.material) return false;
    const float a = r->opacity;
    if (a < 1.0f) {
        const double u = list.random ? list.random->nextDouble() : list.u.x;
        if (u >= double(a)) {
            LobeEntry& e = list.entries[list.count++];
            e = LobeEntry();
            e.pdf = e.pdfReverse = double(1.0f - a);
            std::fill(e.weight, e.weight + 8, 1.0f);
            std::fill(e.weightReverse, e.weightReverse + 8, 1.0f);
            e.direction = v.ray.direction;
            e.smoothness = -1.0f;
            e.wavelengthIndex = kAllWavelengths;
            e.frame = r;
            return false;
        }
    }
    LobeEntry& e = list.entries[0];
    e = LobeEntry();
    e.frame = r;
    if (v.material->sample(e, r->data(), r->toLocal(-v.ray.direction), list.u)) list.count = 1;
    return true;
}

void keep(LobeEntry& e, double3 d, float a)
{
    e.direction = d;
    e.pdf *= double(a);
    e.pdfReverse *= double(a);
}

bool finiteEntry(const LobeEntry& e)
{
    if (!std::isfinite(e.pdf) || !std::isfinite(e.pdfReverse)) return false;
    for (int i = 0; i < 8; ++i)
        if (!std::isfinite(e.weight[i]) || !std::isfinite(e.weightReverse[i])) return false;
    return true;
}

// The common first steps of both filters: true when the entry is a sampled lobe still to be
// checked against the surface (entries below the density cut stay as they are, non-finite ones
// are dropped, pass-throughs kept along the ray).
bool needsSideTest(LobeEntry& e, const PathVertex& v, float a)
{
    if (!(e.pdf >= kTiny)) return false;
    if (!finiteEntry(e)) {
        // A material answering a value that is not finite is broken: the thread's floating-point
        // check counts it (arithmetic on infinities raises no flag of its own).
        std::feraiseexcept(FE_OVERFLOW);
        e.pdf = 0.0;
        return false;
    }
    if (e.smoothness == -1.0f) {
        keep(e, v.ray.direction, a);
        return false;
    }
    return true;
}

} // namespace

float roughShare(float r)
{
    if (r <= 0.55f) return 1.0f;
    if (r >= 0.75f) return 0.0f;
    return 1.0f - 5.0000005f * (r - 0.55f);
}

float glossyShare(float r)
{
    if (r <= 0.55f) return 0.0f;
    if (r >= 0.75f) return 1.0f;
    return 5.0000005f * (r - 0.55f);
}

double glossyContinuation(float r)
{
    if (r <= 0.55f) return 0.0;
    if (r >= 0.75f) return 1.0;
    const double t = (double(r) - 0.55) * 5.0000005;
    return t * t;
}

void sampleSurfaceLobes(const PathVertex& v, LobeList& list)
{
    if (!sampleMaterial(v, list)) return;
    const ShadingRecord& r = *static_cast<const ShadingRecord*>(v.hit);
    const double3 n = wide(v.geometricNormal);
    const double3 s = wide(r.frame.normal);
    const float a = r.opacity;
    for (uint32_t k = 0; k < list.count; ++k) {
        LobeEntry& e = list.entries[k];
        if (!needsSideTest(e, v, a)) continue;
        double3 d = e.frame->toWorld(e.direction);
        double o = dot(n, d);
        if (e.enteredIor) o = -o;
        if (e.enteredIor && (e.frame->mediumKind == 1 || e.frame->mediumKind == 2)) e.mediumChange = 1;
        if (o < kTiny) {
            const float rr = e.smoothness;
            if (std::fabs(o) < kTiny || rr < 0.55f) {
                e.pdf = 0.0;
                continue;
            }
            d = d - n * (2.0 * dot(n, d));
            if (dot(s, d) < kTiny || dot(n, s) < kTiny) {
                e.pdf = 0.0;
                continue;
            }
            e.mediumChange = 1;
            const float t = rr < 0.85f ? 1.0f + (rr - 0.85f) * 3.3333335f : 1.0f;
            for (float& w : e.weight) w *= t;
        }
        if (!weightsCarry(e)) {
            e.pdf = 0.0;
            continue;
        }
        keep(e, d, a);
    }
}

void sampleLightSurfaceLobes(const PathVertex& v, LobeList& list)
{
    if (!sampleMaterial(v, list)) return;
    const ShadingRecord& r = *static_cast<const ShadingRecord*>(v.hit);
    const double3 n = wide(v.geometricNormal);
    const double3 s = wide(r.frame.normal);
    const double3 g = wide(v.shadingNormal);
    const double3 i = v.ray.direction;
    const float a = r.opacity;
    for (uint32_t k = 0; k < list.count; ++k) {
        LobeEntry& e = list.entries[k];
        if (!needsSideTest(e, v, a)) continue;
        const double3 d = e.frame->toWorld(e.direction);
        double j = dot(n, d);
        if (e.enteredIor) j = -j;
        if (j < kTiny) {
            e.pdf = 0.0;
            continue;
        }
        const double u = std::fabs(dot(s, d)) * std::fabs(dot(g, i));
        const double w = std::fabs(dot(s, i));
        const float f = u < kTiny ? 64.0f : std::clamp(float(w * j / u), 1.0f / 64.0f, 64.0f);
        for (float& x : e.weight) x *= f;
        if (!weightsCarry(e)) {
            e.pdf = 0.0;
            continue;
        }
        keep(e, d, a);
    }
}

void makeRayRecord(RayRecord& out, PathVertex& v, double x, const MediumSlot* m, const LobeEntry& l,
    RandomManager* rng, double cos, float c)
{
    const RayRecord incoming = v.ray; // out may be v's own record
    out = RayRecord();
    out.direction = l.direction;
    out.originCosine = cos;
    out.parent = &v;
    out.mediumRef = m;
    out.lobeRoughness = l.smoothness;
    out.copied = x;
    // The reverse weights stand for the lobe seen from the other direction, whose roulette reads
    // them as they are: this direction's survival divides the forward weights only.
    const float inv = 1.0f / c;
    for (int i = 0; i < 8; ++i) {
        out.weight[i] = l.weight[i] * inv;
        out.reverseWeight[i] = l.weightReverse[i];
    }
    if (m) {
        out.setMedium(*m);
    } else {
        const ShadingRecord* f = l.frame;
        MediumSlot s;
        s.material = v.material;
        if (f && f->mediumSigmaT) {
            s.medium = f->medium.material ? static_cast<const void*>(f->medium.material) : f->material;
            s.extinction = f->mediumSigmaT;
            s.scattering = f->mediumSigmaS;
            s.anisotropy = f->mediumAnisotropy;
            s.chromatic = isChromatic(f->mediumSigmaT);
        }
        out.setMedium(s);
    }
    if (std::fabs(l.smoothness) <= 0.995f) {
        out.pdfForward = double(c) * l.pdf;
        out.reversePdf = l.pdfReverse;
    } else {
        out.pdfForward = double(c);
        out.reversePdf = 1.0;
    }
    uint16_t flags = 0;
    if (!l.enteredIor) flags |= RayRecord::kSameMedium;
    if (l.mediumChange) flags |= RayRecord::kAdjusted;
    if (incoming.flags & RayRecord::kOneWavelength) flags |= RayRecord::kOneWavelength;
    if (l.wavelengthIndex != kAllWavelengths && l.wavelengthIndex < 8) {
        flags |= RayRecord::kOneWavelength;
        for (int i = 0; i < 8; ++i) out.weight[i] = i == l.wavelengthIndex ? out.weight[i] * 8.0f : 0.0f;
    }
    if ((incoming.flags & RayRecord::kScatteredInMedium) || out.mediumScattering)
        flags |= RayRecord::kScatteredInMedium;
    uint16_t kind = incoming.flags & RayRecord::kKindMask;
    if (l.smoothness == -1.0f) {
        out.chainStart = incoming.chainStart ? incoming.chainStart : &v.ray;
    } else if (rng && kind != 1) {
        const double u = rng->nextDouble();
        if (u >= glossyContinuation(l.smoothness))
            kind = 1;
        else if (kind == 0)
            kind = l.enteredIor ? 3 : 2;
    }
    out.flags = uint16_t(flags | kind);
}

bool setupCameraRoot(PathVertex& v, RayRecord& out, const Material& aperture, MaterialHit* apertureHit,
    const Camera& camera, float2 pixel, const SpectralConversion::VectorizedData::Sample& wavelengths,
    unsigned hero, double2 u)
{
    v.material = &aperture;
    v.hit = apertureHit;
    v.kind = PathVertex::kCameraRoot;
    LobeEntry lobe;
    float values[8] = {};
    double3 d {0.0, 0.0, 1.0};
    const double p
        = camera.generateRayDouble(v.position, d, values, wavelengths.wavelengths, hero, pixel, u.x, u.y);
    lobe.pdf = p;
    if (!(p >= kTiny) || !std::isfinite(p)) return false;
    // One photometric calibration with the path-tracing engine: the luminous efficacy (683 lm/W) times
    // the aperture's area over the film area of the render region (the ray density p spreads the rays
    // over the region alone), so that a sample of radiance L records the sensor-plane illuminance the
    // picture's exposure expects, in a region as in the whole frame.
    const Diaphragm* const diaphragm = camera.diaphragm();
    const double film = camera.renderedFilmArea();
    const double scale = diaphragm && film > 0.0 ? kLumensPerWatt * diaphragm->apertureArea / film : 0.0;
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    v.depth = 1;
    v.lobeRoughness = -1.0f;
    v.geometricNormal = camera.forward();
    v.shadingNormal = camera.forward();
    v.pdfProduct = ExtendedReal();
    v.ray = RayRecord();
    v.flags = 0;
    // The diaphragm is sampled by the lens sample (the camera's vignetting value blends its cos^4
    // falloff in the ray weights and scales nothing here).
    std::fill(v.throughput, v.throughput + 8, float(scale));
    const double cos = std::fabs(dot(wide(v.geometricNormal), d));
    for (int i = 0; i < 8; ++i) {
        lobe.weight[i] = float(double(values[i]) * cos / p);
        lobe.weightReverse[i] = lobe.weight[i];
    }
    lobe.direction = d;
    lobe.smoothness = 0.0f; // a lobe of its own: the first hit is one deeper than the root
    lobe.pdfReverse = 1.0;
    makeRayRecord(out, v, 0.0, nullptr, lobe, nullptr, cos, 1.0f);
    return true;
}

namespace {

// The light root's vertex at emitter sample s (its density the sample's); null when the instance
// does not emit.
const Emitter* prepareLightRoot(PathVertex& v, const EmitterSample& s, const Instance& instance,
    ShadingRecord& record, const SpectralConversion::VectorizedData::Sample& wavelengths)
{
    const Material* m = instance.material;
    if (!m || !m->isEmitter()) return nullptr;
    v.kind = PathVertex::kEmitter;
    v.position = s.position;
    v.pdfProduct = ExtendedReal();
    v.pdfProduct.value = std::max(s.pdf, 1e-24);
    while (v.pdfProduct.value > 1e64) {
        v.pdfProduct.value *= 2.938735877055719e-39;
        v.pdfProduct.exp2 += 128;
    }
    v.depth = 1;
    v.lobeRoughness = -1.0f;
    v.instanceIndex = uint32_t(instance.id);
    v.primitiveIndex = s.element;
    v.shadingNormal = v.geometricNormal = s.normal;
    v.ray = RayRecord();
    v.flags = 0;
    v.material = m;
    v.instance = &instance;
    record.frame.setFromNormal(s.normal);
    record.material = m;
    record.instance = &instance;
    record.wavelengthSet = &wavelengths;
    v.hit = &record;
    return static_cast<const Emitter*>(m);
}

// The root's throughput (the emitted values over the point's density) and its ray along d: the
// ray carries the cosine over the direction's density (the values are not counted twice).
void emitFromLightRoot(PathVertex& v, RayRecord& out, const EmitterSample& s, const Emitter& emitter,
    const float values[8], double3 d, double cosOut, double pdf)
{
    const float ia = float(1.0 / std::max(s.pdf, 1e-24));
    for (int i = 0; i < 8; ++i) v.throughput[i] = values[i] * ia;
    LobeEntry lobe;
    for (int i = 0; i < 8; ++i) lobe.weight[i] = lobe.weightReverse[i] = float(cosOut / pdf);
    lobe.pdf = pdf;
    lobe.pdfReverse = 1.0;
    lobe.direction = d;
    lobe.smoothness = emitter.emissionRoughness();
    makeRayRecord(out, v, 0.0, nullptr, lobe, nullptr, cosOut, 1.0f);
}

} // namespace

bool setupLightRoot(PathVertex& v, RayRecord& out, const EmitterSample& s, const Instance& instance,
    ShadingRecord& record, const SpectralConversion::VectorizedData::Sample& wavelengths, double2 u, float e)
{
    const Emitter* emitter = prepareLightRoot(v, s, instance, record, wavelengths);
    if (!emitter) return false;
    EmissionSample es;
    if (!emitter->sampleEmission(es, u, &wavelengths)) return false;
    if (!(es.pdf >= kTiny) || !std::isfinite(es.pdf)) return false;
    const double3 d = record.toWorld(es.direction);
    float radiance[8];
    emitter->emittedRadiance(radiance, es.direction, &wavelengths);
    // A shape without area sends its intensity along every direction it emits to: no cosine.
    const bool delta = instance.intersector && instance.intersector->isPointShape();
    const double cosOut = delta ? 1.0 : std::fabs(dot(wide(s.normal), d));
    emitFromLightRoot(v, out, s, *emitter, radiance, d, cosOut, es.pdf * double(e));
    return true;
}

bool setupDistantLightRoot(PathVertex& v, RayRecord& out, const EmitterSample& s, const Instance& instance,
    ShadingRecord& record, const SpectralConversion::VectorizedData::Sample& wavelengths,
    const float irradiance[8], float e)
{
    const Emitter* emitter = prepareLightRoot(v, s, instance, record, wavelengths);
    if (!emitter || !(e > 0.0f)) return false;
    emitFromLightRoot(v, out, s, *emitter, irradiance, wide(s.normal), 1.0, double(e));
    return true;
}

} // namespace hv::didod
