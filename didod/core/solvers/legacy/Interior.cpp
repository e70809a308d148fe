#include "didod/core/solvers/legacy/Interior.h"

#include <cmath>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/scene/RenderFlags.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/simd/VecMath.h"

namespace hv::didod {

const Material* partMaterial(const Instance& instance, uint32_t primitive)
{
    if (primitive < instance.elementMaterials.size && instance.elementMaterials.data[primitive])
        return instance.elementMaterials.data[primitive];
    return instance.material;
}

const Instance* sceneInstance(const Scene& scene, uint32_t index)
{
    return index < scene.instances.size ? scene.instances.data[index] : nullptr;
}

void InteriorList::toggle(int32_t instance, const Material* material)
{
    for (uint64_t k = 0; k < entries.size; ++k) {
        if (entries.data[k].instance == instance && entries.data[k].material == material) {
            entries.data[k] = entries.data[entries.size - 1];
            --entries.size;
            return;
        }
    }
    if (entries.size >= entries.capacity) return;
    entries.data[entries.size++] = InteriorEntry {material, instance, interiorValue(material)};
}

void InteriorList::updateFromReference(const PathVertex* chain)
{
    for (const PathVertex* v = chain; v; v = v->interiorRef) toggle(int32_t(v->instanceIndex), v->material);
}

int32_t InteriorList::lowestEntry() const
{
    int32_t best = -1;
    int32_t value = Material::kNoPriority;
    for (uint64_t k = 0; k < entries.size; ++k) {
        if (entries.data[k].priority < value) {
            value = entries.data[k].priority;
            best = int32_t(k);
        }
    }
    return best;
}

bool InteriorList::addCrossing(CrossingQuery& q, const PathVertex& v)
{
    if (pendingExit == int32_t(v.instanceIndex)) {
        const int32_t k = lowestEntry();
        if (k >= 0) {
            q.entryIndex = k;
            q.material = entries.data[k].material;
            q.priority = entries.data[k].priority;
            return true;
        }
        if (q.resultA) *q.resultA = q.mediumA;
        if (q.resultB) *q.resultB = q.mediumB;
        return true;
    }
    if (q.priority < interiorValue(q.material)) {
        toggle(int32_t(v.instanceIndex), q.material);
        return false;
    }
    return true;
}

const MediumSlot* InteriorList::cross(
    const MediumSlot& m, const MediumSlot& o, int32_t e, int32_t i, const void* x)
{
    if (e != -1) {
        if (e < 0 || uint64_t(e) >= entries.size) return nullptr;
        pendingExit = entries.data[e].instance;
        entries.data[e] = entries.data[entries.size - 1];
        --entries.size;
        return nullptr;
    }
    if (i == pendingExit) {
        pendingExit = -1;
        return &o;
    }
    if (x == m.medium) return &m;
    // The entry remembers the instance the path stood on; before any crossing that is none (-1).
    // A light path's emitter, as the camera's aperture, names the medium outside every volume: no
    // exit restores it as the material beyond (a boundary left from inside keeps its own).
    const int32_t value
        = m.material && m.material->isEmitter() ? Material::kNoPriority : interiorValue(m.material);
    if (!(m.material && m.material->opensNoVolume) && entries.size < entries.capacity)
        entries.data[entries.size++] = InteriorEntry {m.material, pendingExit, value};
    pendingExit = i;
    return nullptr;
}

bool InteriorList::mediumAcross(const float*& outA, const float*& outB, const MediumSlot& m,
    const MediumSlot& o, int32_t e, int32_t i, const void* x) const
{
    if (e != -1) return false;
    if (i == pendingExit) {
        outA = o.extinction;
        outB = o.scattering;
        return true;
    }
    if (x != m.medium) return false;
    outA = m.extinction;
    outB = m.scattering;
    return true;
}

bool InteriorList::lowestPriority(int32_t instance, int32_t& value) const
{
    value = Material::kNoPriority;
    if (instance != pendingExit) return false;
    if (entries.size == 0) return true;
    const int32_t k = lowestEntry();
    return k < 0;
}

void InteriorList::appendPending(PathVertex* v)
{
    v->interiorRef = nullptr;
    if (pendingTail)
        pendingTail->interiorRef = v;
    else
        pendingHead = v;
    pendingTail = v;
}

PathVertex* InteriorList::takePending()
{
    PathVertex* h = pendingHead;
    pendingHead = pendingTail = nullptr;
    return h;
}

namespace {

// weights *= exp(-l sigma), per channel (1 for a stretch shorter than 1e-12).
void attenuate(float w[8], const float* sigma, double l)
{
    if (!sigma || !(std::fabs(l) >= 1e-12)) return;
    alignas(32) float x[8], t[8];
    for (int i = 0; i < 8; ++i) x[i] = float(-l * double(sigma[i]));
    simd::exp8()(x, t);
    for (int i = 0; i < 8; ++i) w[i] *= t[i];
}

// Whether a hit takes part in the shadow test of a connection of this kind.
bool blocksShadows(uint32_t flags, uint32_t kind)
{
    if (!(flags & RenderPathVisible) || (flags & RenderCapturesShadows)) return false;
    return (flags & (kind == Connection::CameraLens ? RenderVisibleToCamera : RenderVisibleToIndirect)) != 0;
}

} // namespace

bool shadowTransmittance(const Connection& c, ShadowRecord& s, const Scene& scene, const SubPath& path,
    const SpectralConversion::VectorizedData::Sample* wavelengths, bool applyStart)
{
    const MediumSlot* q
        = c.from ? (c.from->ray.mediumRef ? c.from->ray.mediumRef : nullptr) : &s.defaultMedium;
    MediumSlot own;
    if (c.from && !q) {
        own = c.from->ray.medium();
        q = &own;
    }
    const MediumSlot* current = q;
    const float* p = c.cosFrom < 0.0 ? nullptr : q->extinction;
    for (float& w : s.weights) w = 1.0f;
    double t = c.tMin, last = 0.0;
    bool copied = false, first = true;
    uint32_t used = 0;
    s.startStretch = c.tMax;
    auto closeStretch = [&](double end) {
        if (first) {
            s.startStretch = end;
            if (applyStart) attenuate(s.weights, p, end - last);
            first = false;
        } else {
            attenuate(s.weights, p, end - last);
        }
    };
    const Ray ray {c.origin, c.direction};
    for (;;) {
        RayHit hit;
        hit.t = c.tMax;
        hit.element = UINT32_MAX;
        hit.instance = UINT32_MAX;
        if (!isTraceable(scene.spacePartition, ray.origin, ray.direction, t)) return false;
        scene.spacePartition.intersectRay(hit, ray, false, float(t));
        if (hit.instance == UINT32_MAX || !(hit.t <= c.tMax)) {
            closeStretch(c.tMax);
            return true;
        }
        const double h = hit.t;
        const Instance* inst = sceneInstance(scene, hit.instance);
        if (!inst || !blocksShadows(inst->renderFlags, c.kind)) {
            if (!(h > t)) return false; // no progress: treat as blocked rather than loop
            t = h;
            continue;
        }
        const Material* hm = partMaterial(*inst, hit.element);
        if (!hm || !hm->shadowPassThrough) return false;
        if (!copied) {
            if (path.lists.empty() || !s.scratch.copyFrom(path.lists[0])) return false;
            copied = true;
        }
        if (used >= ShadowRecord::kSlots) return false;
        // Cross the surface.
        PathVertex probe;
        probe.instanceIndex = hit.instance;
        const void* ra = nullptr;
        const void* rb = nullptr;
        CrossingQuery query;
        query.mediumA = s.defaultMedium.medium;
        query.resultA = &ra;
        query.mediumB = s.defaultMedium.extinction;
        query.resultB = &rb;
        query.material = hm;
        query.priority = mediumPriority(current->material);
        if (!s.scratch.addCrossing(query, probe)) return false;
        // The hit material tints the segment; the medium beyond is that of the list entry the
        // crossing chose when it chose one (leaving a nested volume), else the hit material's.
        const Material* m = query.material ? query.material : hm;
        auto setUp = [&](const Material* x) {
            if (x->hitDataSize() < 0 || uint32_t(x->hitDataSize()) > ShadowRecord::kDataBytes) return false;
            s.hit = MaterialHit();
            s.hit.wavelengthSet = wavelengths;
            x->setupHit(s.data, s.hit);
            return true;
        };
        if (!setUp(hm)) return false;
        float colour[8];
        MediumRecord& beyond = s.beyond[used];
        beyond = MediumRecord();
        bool hasBeyond = hm->shadowTransmission(colour, &beyond, s.data, -c.direction);
        if (m != hm) {
            if (!setUp(m)) return false;
            beyond = MediumRecord();
            hasBeyond = m->setupMedium(beyond, s.data);
        }
        for (int i = 0; i < 8; ++i)
            s.weights[i] *= std::isfinite(colour[i]) ? std::max(colour[i], 0.0f) : 0.0f;
        MediumSlot& slot = s.slots[used++];
        if (hasBeyond && !m->opensNoVolume) {
            const MediumSlot* across = s.scratch.cross(*current, s.defaultMedium, query.entryIndex,
                int32_t(hit.instance), beyond.material ? static_cast<const void*>(beyond.material) : m);
            if (across)
                slot = *across;
            else
                slot = MediumSlot {m, beyond.material ? static_cast<const void*>(beyond.material) : m,
                    beyond.sigmaT, nullptr, 0.0f, 0};
        } else {
            // A surface that opens no volume leaves the medium as it is.
            slot = *current;
        }
        current = &slot;
        t = h;
        if (slot.extinction != p) {
            closeStretch(h);
            last = h;
            p = slot.extinction;
        }
    }
}

} // namespace hv::didod
