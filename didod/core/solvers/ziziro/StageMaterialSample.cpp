// stageMaterialSample: the next direction from the hit material (or the phase function of the medium
// the path scatters in), the denoiser guides, Russian roulette, the bounce limits and the continuation
// ray; or the end of the path.

#include <cmath>

#include <xmmintrin.h>

#include "didod/core/base/Contracts.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/materials/Material.h"
#include "didod/core/scattering/Bsdf.h"
#include "didod/core/scattering/PhaseFunctions.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "didod/core/solvers/ziziro/RussianRoulette.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/Stages.h"

namespace hv::didod::ziziro::cpu {

namespace {

constexpr float kMinLobeWeight = 1e-6f;

// The lobe chosen at a surface.
struct SampledLobe {
    float3 direction {};
    float throughput[8] = {};
    float pdf = 0.0f;
    float sharpness = -1.0f; // -1: the null lobe (straight on, no vertex)
    bool transmission = false;
};

// Samples the next direction at the slot's surface hit; false when the path ends.
bool sampleMaterial(PathSlot& p, SampledLobe& out)
{
    HV_DCHECK(p.material);
    Material const& m = *p.material;
    float3 const dir = p.direction();
    float const o = m.opacity;
    bool const setUp = (p.hitFlags & kHitSetUp) != 0;
    bool passThrough = !setUp;
    if (!passThrough && o < 1.0f) passThrough = o < 1e-9f || o <= p.random.nextFloat();
    // An emitter absorbs what reaches it (front and back) where it is opaque.
    if (!passThrough && m.isEmitter()) return false;
    if (passThrough) {
        out.direction = dir;
        out.sharpness = -1.0f;
        for (float& t : out.throughput) t = 1.0f;
        return true;
    }
    LobeSampleF s;
    float3 const given = p.toLocal(float3 {-dir.x, -dir.y, -dir.z});
    float2 const u = p.random.nextFloat2();
    HV_DCHECK(isUnitDirection(given) && isSampleNumbers(u));
    if (!m.sampleF(s, p.scratch, given, u)) return false;
    HV_DCHECK(isDensity(s.pdf));
    HV_DCHECK(s.wavelengthIndex == kAllWavelengths || isWavelengthIndex(s.wavelengthIndex));
    // Whether the largest weight reaches the least (NaNs take no part): whether any weight does.
    __m128 const least = _mm_set1_ps(kMinLobeWeight);
    __m128 const reach = _mm_or_ps(
        _mm_cmpge_ps(_mm_loadu_ps(s.weight), least), _mm_cmpge_ps(_mm_loadu_ps(s.weight + 4), least));
    if (_mm_movemask_ps(reach) == 0) return false;
    std::copy(s.weight, s.weight + 8, out.throughput);
    out.pdf = s.pdf;
    out.sharpness = s.smoothness;
    if (s.smoothness == -1.0f) {
        // An undeflected pass-through of the material: the path crosses into what lies behind it.
        out.direction = dir;
        out.transmission = true;
        return true;
    }
    out.transmission = s.direction.z < 0.0f;
    if (out.transmission && s.wavelengthIndex != kAllWavelengths && !(p.flags & kSingleWavelength)) {
        p.flags |= kSingleWavelength;
        keepHeroWavelength(out.throughput, p.hero);
    }
    float3 w = p.toWorld(s.direction);
    float3 const ng = p.surface.geometricNormal;
    float const c = out.transmission ? -dot(w, ng) : dot(w, ng);
    if (c < 1e-6f) {
        float3 const mirrored = w - ng * (2.0f * dot(w, ng));
        float3 const ns = p.surface.shadingNormal;
        if (c > -1e-6f || out.sharpness < 0.55f || dot(mirrored, ns) < 1e-6f || dot(ng, ns) < 1e-6f)
            return false;
        w = mirrored;
        float const f = mirroredLobeFactor(out.sharpness);
        for (float& t : out.throughput) t *= f;
    }
    float sum = 0.0f;
    for (float t : out.throughput) sum += t;
    if (sum < 1e-6f) return false;
    out.direction = w;
    return true;
}

// The denoiser guides of a vertex: albedo (linear sRGB) and shading normal with the weight taken off Q.
// A glossy or specular vertex keeps part or all of Q for the vertices behind it, whose albedo is seen
// in the chroma of its lobe weight (the lobe's throughput; null at the end of the path).
void addGuides(PathSlot& p, float sharpness, float const* lobeWeight)
{
    if (!(p.guideLeft > 0.0f) || !p.material || !(p.hitFlags & kHitSetUp)) return;
    float const w = sharpness > kSharpThreshold
        ? std::min(p.guideLeft * 1.6666666f * (1.0f - sharpness), p.guideLeft)
        : p.guideLeft;
    if (w > 0.0f) {
        float3 const rgb = firstHitAlbedo(p);
        float3 const n = p.surface.shadingNormal;
        p.guideAlbedo[0] += w * rgb.x * p.guideTint[0];
        p.guideAlbedo[1] += w * rgb.y * p.guideTint[1];
        p.guideAlbedo[2] += w * rgb.z * p.guideTint[2];
        p.guideNormal[0] += w * n.x;
        p.guideNormal[1] += w * n.y;
        p.guideNormal[2] += w * n.z;
        p.guideLeft -= w;
    }
    if (!(p.guideLeft > 0.0f) || !lobeWeight) return;
    float3 const n = p.surface.shadingNormal;
    p.guidePassNormal[0] = n.x;
    p.guidePassNormal[1] = n.y;
    p.guidePassNormal[2] = n.z;
    // A single-wavelength path's weight has no chroma of the lobe's.
    if (p.flags & kSingleWavelength) return;
    float3 const c = spectrumToLinearSrgb(p, lobeWeight);
    float const peak = std::max(c.x, std::max(c.y, c.z));
    if (!(peak > 0.0f) || !std::isfinite(peak)) return;
    float const rgb[3] = {c.x, c.y, c.z};
    for (int k = 0; k < 3; ++k) p.guideTint[k] *= std::max(rgb[k], 0.0f) / peak;
}

// The continuation ray from the shading position, offset along the geometric normal to the side w leaves.
void continuePath(PathSlot& p, float3 w, bool offset)
{
    RTCRay& r = p.ray.ray;
    float3 o = p.position;
    if (offset) {
        float3 const ng = p.surface.geometricNormal;
        float const eps = surfaceOffset(o.x, o.y, o.z, r.tfar);
        o = o + ng * (dot(w, ng) >= 0.0f ? eps : -eps);
    }
    startPathRay(p.ray, o, w, 1.0e24f);
    p.mediumDistance = 0.0f;
    p.freeFlight = kNoFreeFlight;
    MediumEntry const& m = p.media.entries[p.media.top];
    if (m.flags & kMediumScattering) sampleFreeFlight(p, m);
}

// The medium a transmission enters or leaves at the slot's hit.
void crossSurface(PathSlot& p)
{
    MediaHit mh;
    mh.object = p.instance;
    mh.objectFlags = p.instance ? p.instance->renderFlags : 0;
    mh.material = p.material;
    MediumDescription lobe;
    MaterialHit const& h = p.materialHit;
    if (h.mediumSigmaT) {
        lobe.absorbing = true;
        std::copy(h.mediumSigmaT, h.mediumSigmaT + 8, lobe.sigmaT);
    }
    if (h.mediumSigmaS) {
        lobe.scattering = true;
        std::copy(h.mediumSigmaS, h.mediumSigmaS + 8, lobe.sigmaS);
    }
    lobe.anisotropy = h.mediumAnisotropy;
    lobe.kind = h.mediumKind;
    // A volume describes the medium it bounds itself.
    if (!h.mediumSigmaT && p.material) volumeMedium(p, *p.material, lobe);
    p.media.updateMediaOnTransmission(mh, lobe);
}

// Roulette; false when the path ends. The survival probability is kept for MIS.
bool survives(PathSlot& p, uint32_t phase, float probability)
{
    p.lastSurvival = 1.0f;
    if (!(probability < 1.0f)) return true;
    if (!(p.random.nextFloat() < probability)) return false;
    for (float& t : p.throughput) t /= probability;
    p.lastSurvival = probability;
    (void)phase;
    return true;
}

// Counts a bounce of the kind against its limit; false when the limit is passed.
bool countBounce(Solver const& solver, PathSlot& p, uint32_t kind)
{
    bool const room = belowBounceLimit(p, solver.engineSettings, kind);
    if (kind == kBounceScattering)
        ++p.scatteringEvents;
    else
        ++p.bounces[kind];
    return room;
}

} // namespace

void finishGuides(PathSlot& p)
{
    float const q = p.guideLeft;
    float const* n = p.guidePassNormal;
    if (!(q > 0.0f) || (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f)) return;
    for (int k = 0; k < 3; ++k) {
        p.guideAlbedo[k] += q * p.guideTint[k];
        p.guideNormal[k] += q * n[k];
    }
    p.guideLeft = 0.0f;
}

float3 spectrumToLinearSrgb(PathSlot const& p, float const values[8])
{
    return SpectralConversion::VectorizedData::reflectanceToLinearSrgb(*p.wavelengths, values);
}

float3 firstHitAlbedo(PathSlot const& p)
{
    float albedo[8];
    float3 const dir = p.direction();
    float3 const given = p.toLocal(float3 {-dir.x, -dir.y, -dir.z});
    HV_DCHECK(p.material);
    if (!p.material->albedo(albedo, p.scratch, double3 {given.x, given.y, given.z}))
        return {1.0f, 1.0f, 1.0f};
    return spectrumToLinearSrgb(p, albedo);
}

void sampleFreeFlight(PathSlot& p, MediumEntry const& m)
{
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) sum += m.sigmaT[k] * p.weights[k];
    for (int k = 0; k < 8; ++k) p.mediumChoice[k] = sum > 1e-16f ? m.sigmaT[k] * p.weights[k] / sum : 0.125f;
    float const pick = p.random.nextFloat();
    float acc = 0.0f;
    int chosen = 7;
    for (int k = 0; k < 8; ++k) {
        acc += p.mediumChoice[k];
        if (pick < acc) {
            chosen = k;
            break;
        }
    }
    float const sigma = m.sigmaT[chosen];
    float const u = p.random.nextFloat();
    if (!(sigma > kSmallestNormal)) return;
    float const d = -std::log1p(-u) / sigma;
    p.freeFlight = d;
    p.ray.ray.tfar = d;
}

bool volumeMedium(PathSlot const& p, Material const& m, MediumDescription& out)
{
    return (p.hitFlags & kHitSetUp) && describeVolumeMedium(m, p.scratch, out);
}

bool stageMaterialSample(Solver& solver, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    uint32_t const phase = solver.pixelSource.phase;
    return b.runBatch(kScatterQueue, drain, [&](uint32_t k) {
        PathSlot& p = b.slots[k];
        bool alive = true;
        if (p.material) {
            SampledLobe lobe;
            alive = sampleMaterial(p, lobe);
            if (alive && lobe.sharpness == -1.0f) {
                // Straight on through the surface: no vertex, no bounce.
                std::copy(lobe.throughput, lobe.throughput + 8, p.throughput);
                p.sharpness = -1.0f;
                if (lobe.transmission) crossSurface(p);
                continuePath(p, lobe.direction, true);
                b.push(kTraceQueue, k);
                return;
            }
            if (alive) {
                addGuides(p, lobe.sharpness, lobe.throughput);
                p.setRayKind(
                    continuationKind(p.rayKind(), lobe.sharpness, lobe.transmission, p.random.nextFloat()));
                std::copy(lobe.throughput, lobe.throughput + 8, p.throughput);
                float probability = 1.0f;
                if (phase != 0) {
                    probability = p.vertices < 4
                        ? 1.0f
                        : russianRouletteProbability(
                            p.throughput, uint8_t(std::min<int>(p.vertices, 255)), p.sharpnessMemory, 1.0f);
                } else {
                    probability = russianRouletteProbability(
                        p.throughput, uint8_t(std::min<int>(p.vertices + 1, 255)), p.sharpnessMemory, 1.0f);
                }
                alive = survives(p, phase, probability);
                if (alive) {
                    uint32_t const kind = lobe.transmission ? kBounceRefraction
                        : lobe.sharpness > 0.0f             ? kBounceGlossy
                                                            : kBounceDiffuse;
                    alive = countBounce(solver, p, kind);
                }
                if (alive) {
                    if (lobe.transmission) crossSurface(p);
                    p.sharpness = lobe.sharpness;
                    p.lastPdf = lobe.pdf;
                    p.lastSpread = lobe.sharpness;
                    continuePath(p, lobe.direction, true);
                    b.push(kTraceQueue, k);
                    return;
                }
            }
        } else {
            // A scattering event in a medium: the phase function of its anisotropy.
            MediumEntry const& m = p.media.entries[p.media.top];
            alive = countBounce(
                solver, p, (m.flags & kMediumVolumetric) ? kBounceVolumetric : kBounceScattering);
            float3 w {};
            float pdf = 0.0f;
            if (alive) {
                for (int c = 0; c < 8; ++c) {
                    p.weights[c] *= p.throughput[c];
                    p.throughput[c] = m.ratio[c];
                }
                pdf = sampleSchlickPhase(w, p.direction(), m.anisotropy, p.random.nextFloat2());
                alive = survives(p, phase, mediumSurvival(m, p.vertices));
            }
            if (alive) {
                p.sharpness = m.anisotropy < 0.0f ? 0.0f : std::min(std::pow(m.anisotropy, 4.0f), 0.995f);
                p.lastSpread = p.sharpness;
                p.lastPdf = pdf;
                continuePath(p, w, false);
                b.push(kTraceQueue, k);
                return;
            }
        }
        addGuides(p, 0.0f, nullptr);
        finishPath(solver, thread, k);
    });
}

} // namespace hv::didod::ziziro::cpu
