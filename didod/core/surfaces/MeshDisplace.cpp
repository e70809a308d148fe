// Displacement of a render mesh's points by its node's "displacement" input.
#include <algorithm>
#include <cstdint>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/geometry/Geometry.h"
#include "didod/core/surfaces/ShapePoint.h"
#include "didod/core/shading/ShadingContext.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod_sdk/interfaces/IInput.h"

namespace hv::didod {

namespace {

constexpr uint32_t kEnd = 0xFFFFFFFFu;

// The context's input as a vector; zero without an input or a value.
float3 evalVector(EvalCtx& ctx)
{
    hv::math::Vec3d v {{0.0, 0.0, 0.0}};
    if (ctx.input) ctx.input->asVec3(v, true, &ctx);
    return {float(v[0]), float(v[1]), float(v[2])};
}

} // namespace

bool Mesh::displace(const hv::didod_sdk::Path& path, bool* normalsUpdated)
{
    logInfoDev("---> Mesh::displace");
    if (normalsUpdated) *normalsUpdated = false;
    if (!hasDisplacement()) return false;
    computeBounds();

    // Coincident points form one group: one evaluation, one displacement for all its copies.
    Vector<unsigned int, true> groupOf;
    Vector<float3, true> unique;
    if (!Geometry::SearchRepeatedPoints(groupOf, unique, points)) {
        logErrorDev("SearchRepeatedPoints failed");
        return false;
    }
    const uint64_t n = points.size, m = unique.size;
    // Entries 0 .. m-1: (first node, last node) of each group; m + i: (point i, next node).
    Vector<uint2, true> lists;
    if (!lists.allocate(m + n)) {
        logErrorDev("listRepeatedVertices.create(%llu, %llu)", static_cast<unsigned long long>(m),
            static_cast<unsigned long long>(n));
        return false;
    }
    for (uint64_t g = 0; g < m; ++g) lists[g] = {kEnd, kEnd};
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t node = uint32_t(m + i);
        uint2& head = lists[groupOf[i]];
        lists[node] = {uint32_t(i), kEnd};
        if (head.x == kEnd)
            head.x = node;
        else
            lists[head.y].y = node;
        head.y = node;
    }
    Vector<float3, true> moved;
    if (!moved.allocate(n)) {
        logErrorDev("vBuildVertices.create(%llu)", static_cast<unsigned long long>(n));
        return false;
    }
    const hv::didod_sdk::Input input = settings.displacementInput;

    // With fewer normals than points every point takes the normal of the last face using it; a
    // point no face uses keeps its own normal, else (0, 0, 1).
    Vector<float3, true> built;
    bool haveBuilt = false;
    if (normals.size < n) {
        Vector<float3> faceNormals;
        if (!computePerFaceNormals(faceNormals)) {
            logErrorDev("computePerFaceNormals failed.");
        } else if (built.allocate(n)) {
            for (uint64_t i = 0; i < n; ++i)
                built[i] = i < normals.size ? normals[i] : float3 {0.0f, 0.0f, 1.0f};
            for (uint64_t f = 0; f < polygons.size; ++f) {
                const uint4 q = polygons[f];
                for (uint32_t v : {q.x, q.y, q.z})
                    if (v < n) built[v] = faceNormals[f];
                if (q.w != q.z && q.w < n) built[q.w] = faceNormals[f];
            }
            haveBuilt = true;
        }
    }

    const Frame zeroFrame {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    EvalCtx base;
    makeVectorEvalCtx(base, path, input, nullptr, zeroFrame, localBounds);
    const uint64_t channels = uvs.size == 0 ? 0 : std::min<uint64_t>(settings.uvChannelCount, 16);
    const bool flipU = settings.flipU, flipV = settings.flipV;
    float2 scratch[16] = {};
    EvalCtx ctx;
    for (uint64_t g = 0; g < m; ++g) {
        float3 sum {0.0f, 0.0f, 0.0f};
        uint32_t first = kEnd;
        for (uint32_t node = lists[g].x; node != kEnd; node = lists[node].y) {
            const uint32_t w = lists[node].x;
            if (first == kEnd) first = w;
            for (uint64_t c = 0; c < channels; ++c) {
                const float2 p = uvs[uint64_t(w) * settings.uvChannelCount + c];
                scratch[c] = {flipU ? 1.0f - p.x : p.x, flipV ? p.y : 1.0f - p.y};
            }
            sum += haveBuilt ? built[w] : w < normals.size ? normals[w] : float3 {0.0f, 0.0f, 1.0f};
        }
        if (first == kEnd) continue;
        if (settings.flipNormals) sum = -sum;
        Frame frame;
        frame.setFromNormal(unitOrLargestAxis(sum));
        const float3 P = points[first];
        copyEvalCtxWithFrame(ctx, base, scratch, frame, P);
        const float3 D = evalVector(ctx);
        const float3 target = P + D;
        for (uint32_t node = lists[g].x; node != kEnd; node = lists[node].y) moved[lists[node].x] = target;
    }
    points = std::move(moved);

    bool result = true;
    if (!flatNormals() && normals.size > 0) {
        result = updateSmoothNormals(settings.smoothAngle);
        if (normalsUpdated) *normalsUpdated = result;
    }
    return result;
}

} // namespace hv::didod
