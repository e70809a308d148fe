#include "didod/core/solvers/legacy/Connect.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "didod/core/lights/Emitter.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/Interior.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/legacy/TikiThread.h"

namespace hv::didod {

namespace {

ShadowRecord* connectionShadow()
{
    thread_local std::unique_ptr<ShadowRecord> record;
    if (!record) {
        auto r = std::make_unique<ShadowRecord>();
        if (!r->init()) return nullptr;
        record = std::move(r);
    }
    return record.get();
}

// The medium a connection from camera vertex c travels in (extinction and scattering): the one c's
// ray arrived in, unless the connection leaves through the back of c's surface (cosFrom < 0), the
// surface is an interface (not a thin transmitter) and the medium behind it as the lobe's record
// names it (none included) is another. Then the one beyond the surface as the camera tree's crossing
// there takes it: the interior list's answer, and where the list takes the crossing over (a volume
// entered, or one left through its exit entry) the medium the record names.
void connectionMedium(const float*& ext, const float*& sca, SampleScope& s, const PathVertex& c,
    const ConnectionLobe& lobe, double cosFrom)
{
    ext = c.ray.mediumExtinction;
    sca = c.ray.mediumScattering;
    if (!(cosFrom < 0.0) || !c.material || c.material->sides.thinTransmitter) return;
    const ShadingRecord* f = lobe.record;
    const bool behind = f && f->mediumSigmaT;
    const void* entered = behind
        ? (f->medium.material ? static_cast<const void*>(f->medium.material) : f->material)
        : nullptr;
    if (entered == c.ray.enclosing) return;
    const SubPath& tree = s.thread.cameraPath;
    if (!tree.lists.empty()
        && tree.lists[0].mediumAcross(
            ext, sca, *s.mediumOf(c), s.outer, int32_t(c.exitEntry), int32_t(c.instanceIndex), entered))
        return;
    ext = behind ? f->mediumSigmaT : nullptr;
    sca = behind ? f->mediumSigmaS : nullptr;
}

// Transmittance over a connection between two surfaces of length D in a medium of extinction ext
// (none: 1); a scattering medium's very short connections take a longer effective length.
void connectionTransmittance(float T[8], const float* ext, const float* sca, double D)
{
    std::fill(T, T + 8, 1.0f);
    if (!ext || std::fabs(D) < 1e-12) return;
    const bool tiny = sca && D < 0.0015;
    const double len = tiny ? 0.0146036 * std::pow(D, 0.35) : D;
    for (int i = 0; i < 8; ++i) T[i] = float(std::exp(-len * double(ext[i])));
}

} // namespace

void connectLightSubtree(
    float result[8], SampleScope& s, const PathVertex& c, const PathVertex& l, bool gathered)
{
    const SubPath& tree = s.thread.lightPath;
    const PathVertex* stack[SubPath::kVertices];
    uint32_t top = 0;
    stack[top++] = &l;
    while (top > 0) {
        const PathVertex& v = *stack[--top];
        float out[8];
        if (connect(out, s, c, v, gathered))
            for (int i = 0; i < 8; ++i) result[i] += out[i];
        // Children in order: pushed last to first.
        for (uint32_t k = std::min(v.childCount, 4u); k-- > 0;) {
            const uint32_t i = v.children[k];
            if (i < tree.vertexCount && top < SubPath::kVertices) stack[top++] = &tree.vertices[i];
        }
    }
}

bool connect(float out[8], SampleScope& s, const PathVertex& c, const PathVertex& l, bool gathered)
{
    std::fill(out, out + 8, 0.0f);
    const Tiki& solver = s.solver;
    if (c.depth + l.depth > solver.maxPathDepth) return false;
    if (solver.uniqueUnion
        && (c.depth != solver.depthImportanceContribution || l.depth != solver.depthRadianceContribution))
        return false;
    if (c.kind == PathVertex::kMedium || l.kind == PathVertex::kMedium) return false;
    Connection conn;
    if (!setupVertexConnection(conn, c, l)) return false;
    evaluateVertexConnectionLobes(conn);
    const ConnectionLobeList& cl = conn.fromLobes;
    const ConnectionLobeList& ll = conn.toLobes;
    const double b = std::fabs(dot(widened(l.shadingNormal), l.ray.direction));
    const SubPath& ltree = s.thread.lightPath;
    const Material* rm = ltree.vertexCount ? ltree.vertices[0].material : nullptr;
    const Emitter* root = rm && rm->isEmitter() ? static_cast<const Emitter*>(rm) : nullptr;
    const bool k = root && root->lobeFactors && l.depth == 2;
    const double D = conn.distance;
    float sum[8] = {};
    bool counted = false;
    double largestWeight = 0.0;
    for (uint32_t j = 0; j < cl.count; ++j) {
        const ConnectionLobe& a = cl.entries[j];
        if (!(a.pdf >= 1e-6)) continue;
        const float h = a.roughness;
        float rough = c.ray.roughBounces, glossy = c.ray.glossyBounces;
        advanceBounces(rough, glossy, h);
        const bool e = h <= 0.55f && gathered;
        const float* ext = nullptr;
        const float* sca = nullptr;
        connectionMedium(ext, sca, s, c, a, conn.cosFrom);
        float T[8];
        connectionTransmittance(T, ext, sca, D);
        for (uint32_t i = 0; i < ll.count; ++i) {
            const ConnectionLobe& bl = ll.entries[i];
            if (!(bl.pdf >= 1e-6)) continue;
            const float o = bl.roughness;
            // No light path the gather takes, at c or at a vertex of the light side.
            if (e && isPhotonCoveredConnection(c, l, o, solver.maxPathDepth)) continue;
            if (s.photons && isPhotonCoveredLightPath(l, h, o, c.depth + 1, solver.maxPathDepth)) continue;
            float H = bounceBudgetWeight(l, s.caustics, rough, glossy, o);
            if (s.causticWeights) H *= causticWeightForConnection(conn, c, l, h, o, D, s.caustics);
            if (k) H *= root->lobeFactor(o);
            const double t = weightConnection(s.weights, c, l, conn, j, i, ext, nullptr);
            if (!(t >= 1e-9)) continue;
            largestWeight = std::max(largestWeight, t);
            const double3 n = bl.record ? widened(bl.record->frame.normal) : widened(l.shadingNormal);
            const double an = std::fabs(dot(n, conn.unitDirection)) * b;
            double corr = 64.0;
            if (!(an < 1e-6))
                corr = std::clamp(
                    std::fabs(dot(n, l.ray.direction)) * std::fabs(conn.cosTo) / an, 1.0 / 64.0, 64.0);
            const double u = t * H * corr;
            const double x = a.pdf * bl.pdf * u;
            for (int q = 0; q < 8; ++q) sum[q] += float(x * a.weight[q] * bl.weight[q] * T[q]);
            counted = true;
        }
    }
    if (!counted) return false;
    const double G = conn.inverseDistanceSquared;
    for (int q = 0; q < 8; ++q) out[q] = float(double(l.throughput[q]) * c.throughput[q] * G * sum[q]);
    if ((c.ray.flags & RayRecord::kOneWavelength) && (l.ray.flags & RayRecord::kOneWavelength))
        for (int q = 0; q < 8; ++q) out[q] *= 0.125f;
    if (root && root->normalisedEmission)
        for (int q = 0; q < 8; ++q) out[q] *= s.thread.inverseCameraWeight[q];
    ShadowRecord* shadow = connectionShadow();
    if (!shadow || !s.paths.scene) return false;
    if (!shadowTransmittance(conn, *shadow, *s.paths.scene, s.thread.cameraPath, s.wavelengths, false)) {
        std::fill(out, out + 8, 0.0f);
        return false;
    }
    for (int q = 0; q < 8; ++q) out[q] *= shadow->weights[q];
    s.thread.noteRadianceDepth(c.depth);
    if (s.thread.guideEmitter != -1) s.thread.guideMax = std::max(s.thread.guideMax, float(largestWeight));
    return true;
}

} // namespace hv::didod
