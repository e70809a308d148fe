#include "didod/core/solvers/legacy/RadiusPreprocess.h"

#include <algorithm>
#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/legacy/CameraSample.h"
#include "didod/core/solvers/legacy/Caustics.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/legacy/TikiGuiding.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "hv_core/random/PcgRng.h"

namespace hv::didod {

namespace {

uint32_t draw(TikiThread& t) { return hv::PcgRng::step(t.random.state, t.random.increment); }
float unitOf(uint32_t u) { return float(u) * 2.3283064365386963e-10f; }

// The bounce counters after a lobe of roughness a (a negative roughness keeps them).
void countBounce(float& rough, float& glossy, float a)
{
    if (a < 0.0f) return;
    if (a <= 0.55f) {
        rough += 1.0f;
    } else if (a >= 0.75f) {
        glossy += 1.0f;
    } else {
        const float g = 5.0000005f * (a - 0.55f);
        rough += 1.0f - g;
        glossy += g;
    }
}

// The path roughness at a vertex of roughness o continued by a lobe of roughness r.
float combinedRoughness(float o, float r)
{
    if (o == -1.0f) return r;
    if (r == -1.0f) return o;
    return std::min(o, r) * std::max(1.0f - (1.0f - std::max(o, r)) * (1.0f - std::max(o, r)), 0.5f);
}

// The only child of v, or null.
PathVertex* onlyChild(SubPath& tree, const PathVertex& v)
{
    if (v.childCount != 1 || v.children[0] >= tree.vertexCount) return nullptr;
    return &tree.vertices[v.children[0]];
}

} // namespace

float radiusPerDistance(const Camera& camera, uint2 resolution)
{
    const float2 s = camera.filmSize();
    const float w = float(std::max(resolution.x, 1u)), h = float(std::max(resolution.y, 1u));
    const float a = 0.5f * std::max(s.x / w, s.y / h);
    const float f = camera.effectiveFocalLength();
    return std::atan(std::atan(a / f)) * 7.5f;
}

bool traceRadiusTree(const RadiusPreprocess& p, TikiThread& t, PathVertex& u, RayRecord& ray)
{
    SubPath& tree = t.cameraPath;
    PathVertex* vp = traceCameraSegment(p.paths, tree, u, t.random, ray);
    if (!vp || (vp->flags & PathVertex::kTerminal)) return true;
    PathVertex& v = *vp;
    v.lightRandoms[0] = double(unitOf(draw(t)));
    v.lightRandoms[2] = double(unitOf(draw(t)));
    v.lightRandoms[1] = double(unitOf(draw(t)));
    if ((v.material && v.material->isEmitter()) || v.kind == PathVertex::kMedium) return true;

    v.tile = nullptr;
    const bool firstHit = v.ray.parent == &tree.vertices[0];
    const uint32_t flags = p.guiding ? p.guiding->flags : 0;
    if (p.guiding && p.camera
        && (((flags & TikiGuiding::kTilesAdaptive) && firstHit) || (flags & TikiGuiding::kTilesDirect))) {
        double distance = 0.0;
        float2 film {0.0f, 0.0f};
        if (p.camera->projectToPixel(distance, film, v.position) && film.x >= 0.0f && film.y >= 0.0f) {
            if (LightTile* tile
                = p.guiding->tileAt(uint32_t(std::floor(film.x)), uint32_t(std::floor(film.y)))) {
                if (flags & TikiGuiding::kTilesDirect) v.tile = tile;
                if ((flags & TikiGuiding::kTilesAdaptive) && firstHit) tile->raiseMaxValue(float(distance));
            }
        }
    }

    LobeList lobes;
    lobes.u = {v.lightRandoms[1], v.lightRandoms[2]};
    lobes.random = &t.random;
    lobes.lightPath = false;
    lobes.transportBit = uint8_t((v.flags >> 1) & 1u);
    lobes.roughFlag = std::fabs(v.lobeRoughness) >= 0.93f ? 1 : 0;
    sampleSurfaceLobes(v, lobes);
    const uint32_t n = lobes.count;
    if (n == 0) return true;
    if (n > 1 && !tree.pushList()) return true;
    const Instance* ground = p.paths.scene ? p.paths.scene->groundInstance() : nullptr;
    bool go = true;
    for (uint32_t i = 0; i < n && go; ++i) {
        const LobeEntry& l = lobes.entries[i];
        if (!(l.pdf >= 9.999999974752427e-7)) continue;
        const float r = l.smoothness;
        float rough = v.ray.roughBounces, glossy = v.ray.glossyBounces;
        if (r != -1.0f) {
            if (v.depth >= p.maxPathDepth) continue;
            countBounce(rough, glossy, r);
        }
        float x = unitOf(draw(t));
        const float excess
            = std::max(rough - p.bouncesDiffuse, 0.0f) + std::max(glossy - p.bouncesSpecular, 0.0f);
        const float budget = excess * excess;
        if (budget > 0.0f) {
            if (x < budget) {
                go = false; // the whole trace of the pixel ends
                break;
            }
            x = (x - budget) / (1.0f - budget);
        }
        float largest = l.weight[0];
        for (int c = 1; c < 8; ++c) largest = std::max(largest, l.weight[c]);
        const float survival = Tiki::cameraSurvival(v.depth, combinedRoughness(v.lobeRoughness, r), largest);
        if (x >= survival) continue;
        // A lobe into another medium takes the one behind the surface from its frame record.
        const MediumSlot medium = v.ray.effectiveMedium();
        const double3 d = l.direction;
        const double cosine = std::fabs(double(v.shadingNormal.x) * d.x + double(v.shadingNormal.y) * d.y
            + double(v.shadingNormal.z) * d.z);
        makeRayRecord(ray, v, 0.0, l.mediumChange ? nullptr : &medium, l, &t.random, cosine, survival);
        ray.roughBounces = rough;
        ray.glossyBounces = glossy;
        if ((ground && v.instance == ground) || (v.hit && (v.hit->flags & 8u)))
            ray.flags |= RayRecord::kAdjusted;
        go = traceRadiusTree(p, t, v, ray);
        if (n > 1) tree.restoreList();
    }
    if (n > 1) tree.popList();
    return go;
}

void preprocessRadiiRows(const RadiusPreprocess& p, TikiThread& t, uint32_t firstRow, uint32_t lastRow)
{
    if (firstRow > lastRow || p.region.z == 0 || !p.camera || !p.paths.wavelengths || !t.buffersReady) return;
    const float factor = radiusPerDistance(*p.camera, p.resolution);
    const float3 eye = p.camera->position();
    const double3 k {double(eye.x), double(eye.y), double(eye.z)};
    for (uint32_t y = firstRow; y <= lastRow; ++y) {
        for (uint32_t x = p.region.x; x < p.region.x + p.region.z; ++x) {
            resetCameraSample(t);
            const uint32_t u0 = draw(t), u1 = draw(t), u2 = draw(t), u3 = draw(t), u4 = draw(t);
            t.wavelengthSlot = u2 & 7u;
            const float2 film {float(x) + unitOf(u1), float(y) + unitOf(u0)};
            RayRecord ray;
            if (!setupCameraSampleRoot(t, ray, *p.camera, *p.paths.wavelengths, t.wavelengthSlot, film,
                    {double(unitOf(u4)), double(unitOf(u3))}))
                continue;
            PathVertex& root = t.cameraPath.vertices[0];
            traceRadiusTree(p, t, root, ray);
            // The reference point: the first rough vertex of the chain of single children.
            double3 point = k;
            SubPath& tree = t.cameraPath;
            PathVertex* v = onlyChild(tree, root);
            for (uint32_t j = 1; v;) {
                PathVertex* next = onlyChild(tree, *v);
                if (!next) break;
                if (next->ray.lobeRoughness == -1.0f) {
                    v = next;
                    continue;
                }
                if (j == 1) point = v->position;
                if (isRoughMaterial(v->material)) {
                    point = v->position;
                    break;
                }
                if (v->material && v->material->sides.transmits && (next->ray.flags & RayRecord::kSameMedium))
                    break;
                ++j;
                v = next;
            }
            const double3 d = point - k;
            const double distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (p.radii && !p.radii->isEmpty() && y - p.region.y < p.radii->height
                && x - p.region.x < p.radii->width)
                p.radii->at(x - p.region.x, y - p.region.y) = factor * float(distance);
        }
    }
}

} // namespace hv::didod
