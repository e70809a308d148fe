#include "didod/core/solvers/legacy/Gather.h"

#include <algorithm>

#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Connect.h"
#include "didod/core/solvers/legacy/DirectLight.h"
#include "didod/core/solvers/legacy/Interior.h"
#include "didod/core/solvers/legacy/PhotonEstimate.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/legacy/TikiThread.h"

namespace hv::didod {

namespace {

// The medium a lobe of v enters, as the tree's growth named it.
const void* enteredMedium(const PathVertex& v)
{
    const ShadingRecord* rec = static_cast<const ShadingRecord*>(v.hit);
    return rec && rec->mediumSigmaT ? static_cast<const void*>(v.material) : nullptr;
}

bool countsEmission(const Tiki& t, uint32_t d)
{
    return !t.uniqueUnion || (d == t.depthImportanceContribution && t.depthRadianceContribution == 0);
}

} // namespace

void gatherCameraTree(float out[8], SampleScope& s)
{
    std::fill(out, out + 8, 0.0f);
    SubPath& tree = s.thread.cameraPath;
    if (tree.vertexCount < 2 || tree.vertices[0].childCount != 1) return;
    tree.lists[0].reset();
    const uint32_t first = tree.vertices[0].children[0];
    if (first >= tree.vertexCount) return;
    gatherVertex(out, s, tree.vertices[first]);
}

void gatherVertex(float result[8], SampleScope& s, PathVertex& v)
{
    SubPath& tree = s.thread.cameraPath;
    const MediumSlot* medium = s.mediumOf(v);
    float own[8];
    bool gathered = false;
    if (vertexContribution(own, gathered, s, v))
        for (int i = 0; i < 8; ++i) result[i] += own[i];
    InteriorList& list = tree.lists[0];
    if (v.kind != PathVertex::kEmitter) {
        if (v.interiorRef) list.updateFromReference(v.interiorRef);
        if (v.kind != PathVertex::kMedium && v.instance && tree.vertexCount > 1) {
            const RayRecord& first = tree.vertices[1].ray;
            CrossingQuery q;
            q.mediumA = first.enclosing;
            q.mediumB = first.mediumExtinction;
            q.material = partMaterial(*v.instance, v.primitiveIndex);
            q.priority = mediumPriority(medium->material);
            list.addCrossing(q, v);
        }
        const SubPath& light = s.thread.lightPath;
        if (s.solver.mode == Tiki::kBpt && light.vertexCount > 1 && light.vertices[0].childCount == 1) {
            const uint32_t k = light.vertices[0].children[0];
            if (k < light.vertexCount) connectLightSubtree(result, s, v, light.vertices[k], gathered);
        }
    }
    const uint32_t c = v.childCount;
    if (c == 0) return;
    if (c > 1 && !tree.pushList()) return;
    for (uint32_t i = 0; i < c && i < 4; ++i) {
        const uint32_t k = v.children[i];
        if (k >= tree.vertexCount) continue;
        PathVertex& child = tree.vertices[k];
        if (!(child.ray.flags & RayRecord::kSameMedium))
            list.cross(*medium, s.outer, int32_t(v.exitEntry), int32_t(v.instanceIndex), enteredMedium(v));
        gatherVertex(result, s, child);
        if (c > 1) tree.restoreList();
    }
    if (c > 1) tree.popList();
}

bool vertexContribution(float out[8], bool& gathered, SampleScope& s, const PathVertex& v)
{
    gathered = false;
    std::fill(out, out + 8, 0.0f);
    const Tiki& t = s.solver;
    const uint32_t d = v.depth;
    if (v.kind == PathVertex::kPassThrough) return false;
    if (v.flags & PathVertex::kSeesEnvironment) {
        if (!countsEmission(t, d)) return false;
        s.environment(out, v.ray.kind(), v.ray.direction);
        for (int i = 0; i < 8; ++i) out[i] *= v.throughput[i];
        s.thread.noteRadianceDepth(d);
        return true;
    }
    if (v.kind == PathVertex::kEmitter) {
        if (!countsEmission(t, d)) return false;
        if (!evalEmitterHit(out, s, v, v.ray.kind())) return false;
        for (int i = 0; i < 8; ++i) out[i] *= v.throughput[i];
        s.thread.noteRadianceDepth(d);
        return true;
    }
    if (d >= t.maxPathDepth) return false;
    if (t.uniqueUnion && (d != t.depthImportanceContribution || t.depthRadianceContribution != 1))
        return false;
    directLight(out, s, v);
    if (gathersPhotons(v)) {
        // Without photons nothing is gathered and no path is left to the gather.
        if (s.photons) {
            gathered = true;
            float photons[8];
            const PhotonGatherContext c = const_cast<Tiki&>(t).gatherContext();
            if (gatherPhotons(c, s.thread.gatherScratch, s.thread.filmPosition, v, photons))
                for (int i = 0; i < 8; ++i) out[i] += v.throughput[i] * photons[i];
        }
    }
    return true;
}

} // namespace hv::didod
