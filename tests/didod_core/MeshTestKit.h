#pragma once
// Meshes made in code for the surface tests: working arrays owned by the mesh.
#include <initializer_list>
#include <vector>

#include "didod/core/surfaces/Mesh.h"

namespace meshkit {

using namespace hv::didod;

inline void setPoints(Mesh& m, std::initializer_list<float3> pts)
{
    m.points.allocate(pts.size());
    uint64_t i = 0;
    for (const float3& p : pts) m.points[i++] = p;
}

inline void setFaces(Mesh& m, std::initializer_list<uint4> faces)
{
    m.polygons.allocate(faces.size());
    uint64_t i = 0;
    for (const uint4& f : faces) m.polygons[i++] = f;
}

// The unit cube [0, 1]^3 as six outward quads; `own` gives every face its own four points.
inline void cube(Mesh& m, bool own)
{
    const float3 c[8]
        = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const uint4 f[6] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    if (!own) {
        m.points.allocate(8);
        for (int i = 0; i < 8; ++i) m.points[i] = c[i];
        m.polygons.allocate(6);
        for (int i = 0; i < 6; ++i) m.polygons[i] = f[i];
        return;
    }
    m.points.allocate(24);
    m.polygons.allocate(6);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t* idx = &f[i].x;
        for (uint32_t k = 0; k < 4; ++k) m.points[4 * i + k] = c[idx[k]];
        m.polygons[i] = {4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3};
    }
}

} // namespace meshkit
