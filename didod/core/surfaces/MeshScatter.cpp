// Sample points spread over a mesh's faces: grass roots and scattered instances.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/geometry/GeometryStreams.h"
#include "didod/core/surfaces/ShapePoint.h"
#include "didod/core/sampling/Distribution1D.h"
#include "didod/core/surfaces/Mesh.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

enum class ScatterLimit { Elements, Instances };

constexpr float kUnitDraw = 2.3283063e-10f; // the largest float below 2^-32

// One algorithm for both members: faces picked by area from a fixed stream, three draws a sample.
uint32_t scatterOverFaces(const Mesh& mesh, ScatterLimit limit, Vector<float3, true>& points,
    Vector<Frame>& frames, Vector<float2, true>& uvs, const hv::didod_sdk::Input& densityInput,
    const hv::didod_sdk::Input& maxInput)
{
    logInfoDev(
        limit == ScatterLimit::Elements ? "---> Mesh::scatterElements" : "---> Mesh::scatterInstances");
    points.release();
    frames.release();
    uvs.release();
    const uint64_t density = densityInput.asUInt(false, nullptr);
    const uint64_t maxCount = maxInput.asUInt(false, nullptr);
    const hv::math::Vec3d scale = densityInput.node().scene(false).scale();
    const double s = (scale[0] + scale[1] + scale[2]) * 0.3333333333333333;
    const double s2 = s * s;
    if (density == 0 || maxCount == 0 || !(s2 >= 1e-12)) return 0;

    Vector<float> areas;
    const float total = mesh.faceAreas(areas);
    if (!(std::fabs(total) >= 1e-5f) || areas.size != mesh.polygons.size) return 0;
    const double wanted = std::trunc(double(float(density) * total) * s2);
    uint64_t n = wanted >= double(UINT32_MAX) ? UINT32_MAX : wanted > 0.0 ? uint64_t(wanted) : 0;
    if (n == 0) return 0;
    if (limit == ScatterLimit::Elements) {
        if (maxCount < n) {
            hv::logInfo("Restricting grass to max blades: %d", int(std::min<uint64_t>(maxCount, INT32_MAX)));
            n = maxCount;
        }
        if (n > 20000000) {
            hv::logWarning(
                "Restricting grass to 20 million blades, if you need more, you may duplicate your geometry.");
            n = 20000000;
        }
    } else {
        n = std::min(n, maxCount);
        if (n > 1000000) {
            hv::logWarning("Restricting scatter to 1000000 instances, if you need more, you may duplicate "
                           "your geometry.");
            n = 1000000;
        }
    }

    Distribution1D faces;
    faces.build(areas);
    logInfoDev("       nQuads: %d, nAreas: %d, nElements: %d, nNorms: %d", int(mesh.polygons.size),
        int(areas.size), int(n), int(mesh.normals.size));
    if (!points.allocate(n) || !frames.allocate(n) || !uvs.allocate(16 * n) || faces.cdf.size == 0) {
        logErrorDev("scatter samples.create(%llu) failed", static_cast<unsigned long long>(n));
        points.release();
        frames.release();
        uvs.release();
        return 0;
    }
    const bool vertexNormals = !mesh.flatNormals() && mesh.normals.size > 0;
    const bool flip = mesh.settings.flipNormals;
    Rng rng = defaultGeometryStream();
    UvSet sampleUvs;
    for (uint64_t k = 0; k < n; ++k) {
        uint32_t face = 0;
        faces.sample(face, double(float(rng.next()) * kUnitDraw));
        face = std::min<uint32_t>(face, uint32_t(mesh.polygons.size - 1));
        const float b = float(rng.next()) * kUnitDraw;
        const float a = float(rng.next()) * kUnitDraw;
        float3 position, normal;
        // The position's own face coordinates carry the normal and the UVs.
        const float2 at = mesh.facePositionAndNormal(position, normal, face, {a, b});
        if (vertexNormals) normal = mesh.interpolateVertexNormal(mesh.polygons[face], at);
        mesh.interpolateUvs(sampleUvs, mesh.polygons[face], at);
        std::copy(sampleUvs.uv, sampleUvs.uv + 16, uvs.data + 16 * k);
        if (flip) normal = -normal;
        points[k] = position;
        frames[k].setFromNormal(unitOrLargestAxis(normal));
    }
    return mesh.uvChannelCount();
}

} // namespace

uint32_t Mesh::scatterElements(Vector<float3, true>& points, Vector<Frame>& frames, Vector<float2, true>& uvs,
    const hv::didod_sdk::Input& density, const hv::didod_sdk::Input& maxCount) const
{
    return scatterOverFaces(*this, ScatterLimit::Elements, points, frames, uvs, density, maxCount);
}

uint32_t Mesh::scatterInstances(Vector<float3, true>& points, Vector<Frame>& frames,
    Vector<float2, true>& uvs, const hv::didod_sdk::Input& density,
    const hv::didod_sdk::Input& maxCount) const
{
    return scatterOverFaces(*this, ScatterLimit::Instances, points, frames, uvs, density, maxCount);
}

} // namespace hv::didod
