// Light choice for direct lighting of the legacy solver.
#include <algorithm>

#include "didod/core/lights/Emitter.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/LightChoice.h"
#include "didod/core/solvers/SolverOld.h"

namespace hv::didod {

namespace {

constexpr float kBelowOne = 0.99999994f;
constexpr uint32_t kMaskLights = 64;

float clampUnit(double u) { return std::min(float(u), kBelowOne); }

float3 narrow(const double3& p) { return {float(p.x), float(p.y), float(p.z)}; }

// Index of a uniform choice among n (at most n - 1, so u = 1 stays inside) and the number
// stretched back to [0, 1).
uint32_t choose(uint32_t n, double u, double& rest)
{
    const double x = double(n) * u;
    const uint32_t j = std::min(uint32_t(std::max(x, 0.0)), n - 1);
    rest = x - double(j);
    return j;
}

const Emitter* emitterOf(const EmitterRecord& r)
{
    return r.material && r.material->isEmitter() ? static_cast<const Emitter*>(r.material) : nullptr;
}

struct Candidate {
    LightCandidate datum;
    const EmitterRecord* record = nullptr;
};

} // namespace

const EmitterRecord* SolverOld::sampleLightUniform(LightVertex& vertex, double u0, double u1, double u2) const
{
    if (!renderScene) return nullptr;
    const Vector<EmitterRecord>& lights = renderScene->lights.sampled;
    const uint32_t n = uint32_t(lights.size);
    if (n == 0) return nullptr;
    double rest = 0.0;
    const uint32_t j = choose(n, u0, rest);
    const EmitterRecord& record = lights[j];
    if (!record.instance || !record.instance->intersector) return nullptr;
    EmitterSample sample = vertex.sample;
    if (!record.instance->intersector->samplePoint(
            sample, *record.instance, clampUnit(rest), float2 {clampUnit(u1), clampUnit(u2)}))
        return nullptr;
    vertex.sample = sample;
    vertex.light = &record;
    vertex.weight *= 1.0 / double(n);
    return &record;
}

bool SolverOld::sampleLight(LightVertex& vertex, const LightPathState& state, uint64_t lightMask, double u0,
    double u1, double u2, double sceneValue) const
{
    if (!renderScene) return false;
    const Vector<EmitterRecord>& lights = renderScene->lights.sampled;
    const uint32_t n = uint32_t(lights.size);
    if (n == 0) return false;
    bool reflects = true, transmits = true;
    if (state.kind != LightPathState::kBothSides) {
        const uint8_t f = state.scatterFlags;
        reflects = f & 1u;
        transmits = f & 2u;
        if (!reflects) {
            if ((f & 4u) || !(state.surfaceFlags & 4u)) return false;
            reflects = true;
        }
    }
    const float3 point = narrow(vertex.position);

    if (n > kMaskLights) {
        double rest = 0.0;
        const uint32_t j = choose(n, u0, rest);
        const EmitterRecord& record = lights[j];
        if (!record.instance || !record.instance->intersector) return false;
        EmitterSample sample = vertex.sample;
        sample.position = vertex.position; // the reference point the shapes sample from
        if (!record.instance->intersector->samplePointFrom(sample, *record.instance, nullptr, reflects,
                transmits, float(rest), float2 {float(u1), float(u2)}, sceneValue))
            return false;
        vertex.sample = sample;
        vertex.light = &record;
        vertex.weight /= double(n);
        return true;
    }

    Candidate candidates[kMaskLights];
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!(lightMask >> i & 1u)) continue;
        const EmitterRecord& record = lights[i];
        const Instance* instance = record.instance;
        if (!instance || !instance->intersector) continue;
        if (!lightSideTest(*instance->intersector, *instance, record.directional != 0, reflects, transmits,
                point, vertex.testData))
            continue;
        Candidate& c = candidates[k];
        c.datum = LightCandidate();
        c.record = &record;
        if (const Emitter* emitter = emitterOf(record)) {
            if (emitter->prepareLightSample(c.datum, instance, point) == Emitter::LightSampleAnswer::rejected)
                continue;
        }
        ++k;
    }
    if (k == 0) return false;
    double rest = 0.0;
    const Candidate& chosen = candidates[choose(k, u0, rest)];
    Footprint footprint;
    const bool withDatum = chosen.datum.valid && unpackFootprint(chosen.datum, footprint);
    EmitterSample sample = vertex.sample;
    sample.position = vertex.position;
    if (!chosen.record->instance->intersector->samplePointFrom(sample, *chosen.record->instance,
            withDatum ? &footprint : nullptr, reflects, transmits, clampUnit(rest),
            float2 {clampUnit(u1), clampUnit(u2)}, sceneValue))
        return false;
    vertex.sample = sample;
    vertex.light = chosen.record;
    vertex.weight /= double(k);
    return true;
}

} // namespace hv::didod
