#include "didod/core/solvers/legacy/DirectLight.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "didod/core/lights/Emitter.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/RenderFlags.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/LightChoice.h"
#include "didod/core/surfaces/LightShapeMath.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/Interior.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/legacy/TikiGuiding.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

// The thread's shadow record: made once per render thread, reused by every test.
ShadowRecord* threadShadowRecord()
{
    thread_local std::unique_ptr<ShadowRecord> record;
    if (!record) {
        auto r = std::make_unique<ShadowRecord>();
        if (!r->init()) return nullptr;
        record = std::move(r);
    }
    return record.get();
}

} // namespace

bool distantIrradiance(float out[8], const Emitter& em, const WavelengthSet* wl)
{
    const auto* d = dynamic_cast<const EmitterDirectional*>(&em);
    if (!d) return false;
    em.emittedRadiance(out, double3 {0.0, 0.0, 1.0}, wl);
    const double omega = hv::math::kPi * (1.0 - d->cosHalf * d->cosHalf);
    for (int k = 0; k < 8; ++k) out[k] = float(double(out[k]) * omega);
    return true;
}

bool sampleDirectLight(LightVertex& sample, const Tiki& solver, const PathVertex& v)
{
    if (v.kind == PathVertex::kMedium) return false; // connections at medium vertices are refused
    if (!v.material) return false;
    sample.position = v.position;
    sample.testData = v.geometricNormal;
    LightPathState state;
    const Material::Sides& sides = v.material->sides;
    if (sides.reflects && sides.transmits) {
        state.kind = LightPathState::kBothSides;
    } else {
        state.scatterFlags = uint8_t((sides.reflects ? 1u : 0u) | (sides.transmits ? 2u : 0u));
        state.surfaceFlags = sides.thinTransmitter ? 4u : 0u;
    }
    const PathVertex* parent = v.ray.parent;
    const bool direct = parent && parent->kind == PathVertex::kCameraRoot;
    const uint64_t mask = TikiGuiding::activeMask(v.tile, direct);
    if (!solver.sampleLight(
            sample, state, mask, v.lightRandoms[0], v.lightRandoms[1], v.lightRandoms[2], 0.0))
        return false;
    if (sample.light->directional && sample.light->instance) {
        // A delta in direction: the emitter's axis alone, the light beyond the scene on it.
        const float3 axis = planeNormalDouble(*sample.light->instance);
        sample.sample.position = solver.distantLightPoint(v.position, axis);
        sample.sample.normal = axis;
        sample.sample.element = 0;
        sample.sample.pdf = 1.0;
    }
    return true;
}

bool directLight(float out[8], SampleScope& s, const PathVertex& v)
{
    std::fill(out, out + 8, 0.0f);
    LightVertex sample;
    if (!sampleDirectLight(sample, s.solver, v)) return false;
    return evaluateLightSample(out, s, v, sample);
}

bool evaluateLightSample(float out[8], SampleScope& s, const PathVertex& v, const LightVertex& sample)
{
    std::fill(out, out + 8, 0.0f);
    const Tiki& solver = s.solver;
    if (solver.uniqueUnion
        && (v.depth != solver.depthImportanceContribution || solver.depthRadianceContribution != 1))
        return false;
    if (!sample.light || !sample.light->instance || !sample.light->material
        || !sample.light->material->isEmitter())
        return false;
    const Emitter& em = static_cast<const Emitter&>(*sample.light->material);
    const Instance& inst = *sample.light->instance;
    EmitterPoint point;
    point.position = sample.sample.position;
    point.normal = sample.sample.normal;
    point.emitter = &inst;
    // A distant emitter's point lies beyond every shape of the scene: the segment to it is the whole
    // shadow test (one to 1e24 would meet the far disk that stands for the light).
    const bool distant = sample.light->directional != 0;
    point.distant = false;
    Connection c;
    if (!setupLightConnection(c, v, point)) return false;
    evaluateLightConnectionLobes(c);
    const ConnectionLobeList& lobes = c.fromLobes;
    bool any = false;
    for (uint32_t i = 0; i < lobes.count; ++i) any = any || lobes.entries[i].pdf >= 1e-6;
    if (!any) return false;
    const bool skipShadow = v.instance && !(v.instance->renderFlags & RenderCastsShadows);
    const bool exclude = skipShadow;
    // Emission toward v; a distant emitter gives its irradiance at normal incidence.
    float le[8];
    if (distant) {
        if (!distantIrradiance(le, em, s.wavelengths)) return false;
    } else {
        Frame f;
        f.setFromNormal(point.normal);
        em.emittedRadiance(le, inFrame(f, -c.unitDirection), s.wavelengths);
    }
    DirectLightSample d;
    d.emitter = sample.light;
    d.primitive = sample.sample.element;
    d.position = point.position;
    d.normal = point.normal;
    d.pdf = sample.sample.pdf * sample.weight;
    d.inverseDistanceSquared = c.inverseDistanceSquared;
    d.cosVertex = c.cosFrom;
    d.cosEmitter = c.cosTo;
    d.vertex = &v;
    d.lobes = &lobes;
    float sum[8] = {};
    bool counted = false;
    for (uint32_t i = 0; i < lobes.count; ++i) {
        const ConnectionLobe& l = lobes.entries[i];
        if (!(l.pdf >= 1e-6)) continue;
        float rough = v.ray.roughBounces, glossy = v.ray.glossyBounces;
        advanceBounces(rough, glossy, l.roughness);
        const float p = s.budgetExcess(rough, glossy);
        if (p >= 1.0f) continue;
        float budget = p > 0.0f ? 1.0f - p : 1.0f;
        if (em.lobeFactors) budget *= em.lobeFactor(l.roughness);
        const float m
            = s.causticWeights ? causticWeightForLightSample(v, c, l.roughness, 1.0f, s.caustics) : 1.0f;
        const float q = weightDirectLight(s.weights, d, i, exclude);
        if (!(q >= 1e-9f)) continue;
        const float r = budget * m * q;
        const float wr = float(l.pdf) * r;
        for (int k = 0; k < 8; ++k) sum[k] += wr * l.weight[k];
        counted = true;
    }
    if (!counted) return false;
    if (em.normalisedEmission)
        for (int k = 0; k < 8; ++k) sum[k] *= s.thread.inverseCameraWeight[k];
    if (!(d.pdf > 0.0)) return false;
    // A delta in direction has no distance falloff and no cosine at the light.
    const double g = (distant ? 1.0 : std::fabs(c.cosTo) * c.inverseDistanceSquared) / d.pdf;
    for (int k = 0; k < 8; ++k) out[k] = float(le[k] * v.throughput[k] * g * sum[k]);
    if (!skipShadow && s.paths.scene) {
        ShadowRecord* shadow = threadShadowRecord();
        if (!shadow) return false;
        if (!shadowTransmittance(c, *shadow, *s.paths.scene, s.thread.cameraPath, s.wavelengths)) {
            std::fill(out, out + 8, 0.0f);
            return false;
        }
        for (int k = 0; k < 8; ++k) out[k] *= shadow->weights[k];
    }
    if (v.tile) {
        const int32_t e = int32_t(sample.light - solver.renderScene->lights.sampled.data);
        const PathVertex* parent = v.ray.parent;
        if (e >= 0) v.tile->markSeen(parent && parent->kind == PathVertex::kCameraRoot, e);
    }
    s.thread.noteRadianceDepth(v.depth);
    return true;
}

} // namespace hv::didod
