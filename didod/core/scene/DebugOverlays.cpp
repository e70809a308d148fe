// Developer overlays: markers (instances of the debug cylinder at intersector position 1)
// along the vertex normals or the shading frames of the first mesh of the scene.
#include <cmath>

#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/scene/LambertMaterials.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/Mesh.h"

namespace hv::didod {

namespace {

float3 unit(float3 v)
{
    const float len = length(v);
    return len > 0.0f ? v * (1.0f / len) : v;
}

// The marker's placement: the cylinder (axis z, from -0.5 to 0.5) scaled by L with its axis on
// the direction, its lower end on the anchor; then the mesh instance's transform.
void markerTransform(double out[4][4], const double instance[4][4], float3 anchor, float3 x, float3 y,
    float3 direction, float scale)
{
    const float3 columns[3] = {x * scale, y * scale, direction * scale};
    const float3 centre = anchor + direction * (0.5f * scale);
    double local[4][4] = {};
    for (int r = 0; r < 3; ++r) {
        const float c[3] = {r == 0 ? columns[0].x
                : r == 1           ? columns[0].y
                                   : columns[0].z,
            r == 0       ? columns[1].x
                : r == 1 ? columns[1].y
                         : columns[1].z,
            r == 0       ? columns[2].x
                : r == 1 ? columns[2].y
                         : columns[2].z};
        for (int k = 0; k < 3; ++k) local[r][k] = c[k];
        local[r][3] = r == 0 ? centre.x : r == 1 ? centre.y : centre.z;
    }
    local[3][3] = 1.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += instance[r][k] * local[k][c];
            out[r][c] = sum;
        }
}

// Side axes of a normal marker: x = normalised cross(reference, d), y = d x x; the reference
// is (0, 1, 0) unless d is that axis (within 1e-12), then (1, 0, 0).
void sideAxes(float3 d, float3& x, float3& y)
{
    const bool alongY = std::fabs(std::fabs(d.x)) <= 1e-12f && std::fabs(std::fabs(d.y) - 1.0f) <= 1e-12f
        && std::fabs(d.z) <= 1e-12f;
    const float3 reference = alongY ? float3 {1.0f, 0.0f, 0.0f} : float3 {0.0f, 1.0f, 0.0f};
    x = unit(cross(reference, d));
    y = cross(d, x);
}

const struct {
    const char* name;
    double rgb[3];
} kMarkerMaterials[4] = {{"__r__mat__", {0.6, 0.0, 0.0}}, {"__g__mat__", {0.0, 0.6, 0.0}},
    {"__b__mat__", {0.0, 0.0, 0.6}}, {"__y__mat__", {0.6, 0.6, 0.0}}};

} // namespace

void Scene::buildDebugOverlays()
{
    const bool normals = drawNormalsEnabled();
    Instance* meshInstance = nullptr;
    Mesh* mesh = nullptr;
    for (uint64_t i = kReservedInstances; i < instances.size && !mesh; ++i) {
        Instance* candidate = instances[i];
        if (!candidate || !candidate->intersector || !candidate->intersector->node.isTypeOf("mesh")) continue;
        auto* m = dynamic_cast<Mesh*>(candidate->intersector);
        if (!m || (normals && m->normals.size == 0)) continue;
        meshInstance = candidate;
        mesh = m;
    }
    if (!mesh || intersectors.size < kReservedIntersectors || !intersectors[1]) return;

    Material* colours[4];
    for (int c = 0; c < 4; ++c) {
        hv::didod_sdk::Node node = sdkScene.findNode(hv::String(kMarkerMaterials[c].name));
        if (node.isNullHandle()) {
            node = sdkScene.createNode(
                hv::String("lambert"), hv::String(kMarkerMaterials[c].name), hv::String());
            const double* rgb = kMarkerMaterials[c].rgb;
            node[hv::String("reflectance")] = hv::math::Rgbad {rgb[0], rgb[1], rgb[2], 1.0};
        }
        colours[c] = lambertMaterialFor(*this, node);
    }
    const bool flip = mesh->node[hv::String("flipNormals")].asBool(false, nullptr);

    const hv::didod_sdk::Path path = meshInstance->path;
    const uint64_t baseId = meshInstance->index;
    double instanceTransform[4][4];
    std::copy(&meshInstance->transform[0][0], &meshInstance->transform[0][0] + 16, &instanceTransform[0][0]);
    Intersector* cylinder = intersectors[1];
    auto place = [&](uint32_t face, uint32_t perFace, uint32_t j, float3 anchor, float3 x, float3 y, float3 d,
                     float scale, Material* colour) {
        double m[4][4];
        markerTransform(m, instanceTransform, anchor, x, y, d, scale);
        const uint64_t id = uint64_t(face * perFace) + baseId + j;
        createInstance(path, id, cylinder, m, colour, {}, true, true);
    };

    if (normals) {
        const float* b = mesh->localBounds;
        const float diagonal = length(float3 {b[3] - b[0], b[4] - b[1], b[5] - b[2]});
        const float scale = 0.1f * (0.5f * diagonal);
        auto normalMarker = [&](uint32_t face, uint32_t perFace, uint32_t j, uint32_t vertex) {
            if (vertex >= mesh->points.size || vertex >= mesh->normals.size) return;
            float3 d = unit(mesh->normals[vertex]);
            if (flip) d = d * -1.0f;
            float3 x, y;
            sideAxes(d, x, y);
            place(face, perFace, j, mesh->points[vertex], x, y, d, scale, colours[j - 1]);
        };
        if (mesh->triangles.size) {
            for (uint32_t t = 0; t < mesh->triangles.size; ++t) {
                const uint3 tri = mesh->triangles[t];
                normalMarker(t, 3, 1, tri.x);
                normalMarker(t, 3, 2, tri.y);
                normalMarker(t, 3, 3, tri.z);
            }
        } else {
            for (uint32_t q = 0; q < mesh->polygons.size; ++q) {
                const uint4 f = mesh->polygons[q];
                normalMarker(q, 4, 1, f.x);
                normalMarker(q, 4, 2, f.y);
                normalMarker(q, 4, 3, f.z);
                normalMarker(q, 4, 4, f.w);
            }
        }
        return;
    }

    // Shading frames: red along the tangent, green along the bitangent, blue along the normal.
    auto frameMarkers = [&](uint32_t face, float3 anchor, const Frame& frame, float scale) {
        const float3 axes[3] = {frame.tangent, frame.bitangent, frame.normal};
        for (uint32_t j = 1; j <= 3; ++j) {
            float3 x, y;
            sideAxes(axes[j - 1], x, y);
            place(face, 3, j, anchor, x, y, axes[j - 1], scale, colours[j - 1]);
        }
    };
    if (mesh->triangles.size) {
        for (uint32_t t = 0; t < mesh->triangles.size; ++t) {
            const uint3 tri = mesh->triangles[t];
            if (tri.x >= mesh->points.size || tri.y >= mesh->points.size || tri.z >= mesh->points.size)
                continue;
            const float3 p0 = mesh->points[tri.x], p1 = mesh->points[tri.y], p2 = mesh->points[tri.z];
            const float3 anchor
                = p0 * 0.2928932309150696f + p1 * 0.3535533845424652f + p2 * 0.3535533845424652f;
            const float3 geometric = unit(cross(p1 - p0, p2 - p0));
            const float3 shading
                = mesh->normals.size ? unit(mesh->interpolateTriangleNormal(tri, {0.25f, 0.25f})) : geometric;
            Frame frame;
            frame.setFromNormalTangent(geometric, shading, 1.0f);
            const float longest = std::max({length(p1 - p0), length(p2 - p1), length(p0 - p2)});
            frameMarkers(t, anchor, frame, 0.25f * longest);
        }
    } else {
        const uint64_t faces = mesh->shapeSurface
            ? std::min<uint64_t>(mesh->shapeSurface->elementCount(), mesh->polygons.size)
            : mesh->polygons.size;
        for (uint32_t f = 0; f < faces; ++f) {
            float3 anchor, normal, a, u, v;
            mesh->facePositionAndNormal(anchor, normal, f, {0.5f, 0.5f});
            mesh->facePosition(a, f, {0.0f, 0.0f});
            mesh->facePosition(u, f, {1.0f, 0.0f});
            mesh->facePosition(v, f, {0.0f, 1.0f});
            Frame frame;
            frame.setFromNormalTangent(unit(normal), u - a, 1.0f);
            const float largest = std::max({length(u - a), length(v - a), length(v - u)});
            frameMarkers(f, anchor, frame, 0.25f * largest);
        }
    }
}

} // namespace hv::didod
