// stageShade: the hit material's per-hit set-up, the light the surface emits itself, and the route on
// to light sampling.

#include "didod/core/base/Atomics.h"
#include "didod/core/base/Contracts.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/solvers/ziziro/Contribution.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/Stages.h"

namespace hv::didod::ziziro::cpu {

namespace {

// The first surface a camera sample sees, handed to every pixel pass.
void recordFirstHit(Solver& solver, Thread const& thread, PathSlot const& p)
{
    float frame[6] = {p.frame.normal.x, p.frame.normal.y, p.frame.normal.z, p.frame.tangent.x,
        p.frame.tangent.y, p.frame.tangent.z};
    PassSample s;
    s.frame = frame;
    s.depth = p.ray.ray.tfar;
    HV_DCHECK(p.material);
    Material const& m = *p.material;
    s.materialColor = {m.idColor[0], m.idColor[1], m.idColor[2]};
    if (p.instance)
        s.objectColor = {p.instance->objectColor[0], p.instance->objectColor[1], p.instance->objectColor[2]};
    s.albedo = firstHitAlbedo(p);
    s.uv = p.uvs.uv[0];
    s.pixel = {uint32_t(p.pixelX2 / 2u), uint32_t(p.pixelY2 / 2u)};
    PixelSource const& src = solver.pixelSource;
    uint64_t const cell = uint64_t(s.pixel.y) * src.numSamplesStride + s.pixel.x;
    s.pixelSamples = src.numSamples && cell < src.numSamplesLength ? relaxedLoad(src.numSamples[cell]) : 0;
    s.threadIndex = thread.index;
    for (Passes::Pass* pass : solver.passes.pixelPasses)
        if (pass) pass->accumulate(s);
}

} // namespace

bool stageShade(Solver& solver, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    return b.runBatch(kShadeQueue, drain, [&](uint32_t k) {
        PathSlot& p = b.slots[k];
        Material const* m = p.material;
        MaterialHit& hit = p.materialHit;
        hit = MaterialHit();
        hit.context = &p.shading;
        hit.random = &p.random;
        hit.wavelengthSet = p.wavelengths;
        HV_DCHECK(isWavelengthIndex(p.hero));
        hit.wavelengthIndex = p.hero;
        // Regularised paths roughen what they meet by their caustic bound (0 otherwise).
        hit.roughnessFloor = p.causticBound;
        if (p.hitFlags & kHitEntersBody) hit.flags |= MaterialHit::kFromOutside;
        if (!m || !m->setupHit(p.scratch, hit)) {
            // A declined set-up: the ray goes on only for materials that ask for it.
            if (m && m->continueAfterDeclinedSetup) {
                b.push(kLightQueue, k);
            } else {
                finishPath(solver, thread, k);
            }
            return;
        }
        m->prepareLobes(p.scratch, hit);
        p.hitFlags |= kHitSetUp;
        if (p.vertices == 2 && solver.pixelSource.phase != 0 && solver.passes.pixelPasses.size != 0
            && m->opacity > 0.0f)
            recordFirstHit(solver, thread, p);
        for (int c = 0; c < 8; ++c) {
            p.weights[c] *= p.throughput[c];
            p.throughput[c] = 1.0f;
        }
        if (m->isEmitter() && (p.hitFlags & kHitFrontSide)) {
            float const o = m->opacity;
            bool skip = false;
            if (o < 1.0f) skip = o < 1e-9f || p.random.nextFloat() >= o;
            if (!skip) {
                float3 const local = p.toLocal(p.direction() * -1.0f);
                float emission[8] = {};
                m->evalEmission(emission, p.scratch, double3 {local.x, local.y, local.z});
                EmissionWeightInput in;
                in.vertices = p.vertices;
                in.spread = p.lastSpread;
                in.spreadWindow = m->spreadWindowMis;
                in.misWeight = emitterMisWeight(solver, p);
                in.spreadBlend = m->spreadBlend;
                in.blendA = m->spreadBlendValues[0];
                in.blendB = m->spreadBlendValues[1];
                in.distance = p.mediumDistance;
                float const w = emissionWeight(in);
                float v[8];
                for (int j = 0; j < 8; ++j) v[j] = w * emission[j] * p.weights[j];
                Emitter const* e = m->isEmitter() ? static_cast<Emitter const*>(m) : nullptr;
                if (e && e->normalisedEmission)
                    for (int j = 0; j < 8; ++j) v[j] *= p.normalization[j];
                EmitterRecord const* light = p.instance ? p.instance->lightRecord : nullptr;
                addContribution(solver, p,
                    p.vertices > 3 ? clampedContributionXyz(solver, p, v, p.causticBound)
                                   : contributionXyz(solver, p, v),
                    light ? light->liveLightGroup : -1);
            }
        }
        b.push(kLightQueue, k);
    });
}

} // namespace hv::didod::ziziro::cpu
