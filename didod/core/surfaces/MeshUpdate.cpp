// Building and updating a mesh from its node: validation, settings, render-as shapes, then only
// the steps whose inputs changed (subdivision, displacement, smooth normals, bounds).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/GridSurface.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/MeshFaces.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "didod/core/surfaces/UserGeometry.h"
#include "didod_sdk/graph/MeshCheck.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

template <class T>
void borrow(Vector<T>& array, const hv::BufRef& view)
{
    array.release();
    if (view.ptr && view.count)
        array.setView(reinterpret_cast<T*>(static_cast<char*>(view.ptr) + view.offset), view.count);
}

// Triangles of the mesh for the fits: the triangle list, or each face's one or two triangles.
bool fitTriangles(const Mesh& m, Vector<uint3>& out)
{
    if (m.triangles.size != 0) {
        out.setView(m.triangles.data, m.triangles.size);
        return true;
    }
    uint64_t n = 0;
    for (const uint4& f : m.polygons) n += f.z == f.w ? 1 : 2;
    if (!out.allocate(n)) return false;
    uint64_t k = 0;
    for (const uint4& f : m.polygons) {
        out[k++] = {f.x, f.y, f.z};
        if (f.z != f.w) out[k++] = {f.x, f.z, f.w};
    }
    return true;
}

float3 fittedNormal(const Mesh& m, const Vector<uint3>& tris)
{
    float3 sum {0.0f, 0.0f, 0.0f};
    for (const uint3& t : tris) {
        const float3 c = cross(m.points[t.y] - m.points[t.x], m.points[t.z] - m.points[t.x]);
        sum += length(c) > 0.0f ? c / length(c) : float3 {0.0f, 0.0f, 1.0f};
    }
    const float len2 = dot(sum, sum);
    if (len2 < 1.17549435e-38f) {
        // The axis of the largest component (x on ties with y or z, y on ties with z).
        const float ax = std::fabs(sum.x), ay = std::fabs(sum.y), az = std::fabs(sum.z);
        if (ax >= ay && ax >= az) return {sum.x >= 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
        if (ay >= az) return {0.0f, sum.y >= 0.0f ? 1.0f : -1.0f, 0.0f};
        return {0.0f, 0.0f, sum.z >= 0.0f ? 1.0f : -1.0f};
    }
    return sum * rsqrtRefined(len2);
}

float3 unitOrAxis(float3 v)
{
    if (dot(v, v) < 1.17549435e-38f) {
        const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
        if (ax >= ay && ax >= az) return {v.x >= 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
        if (ay >= az) return {0.0f, v.y >= 0.0f ? 1.0f : -1.0f, 0.0f};
        return {0.0f, 0.0f, v.z >= 0.0f ? 1.0f : -1.0f};
    }
    return v * rsqrtRefined(dot(v, v));
}

void setFrameRows(MeshSettings& s, const Frame& f, float3 centre)
{
    const float3 rows[4] = {f.tangent, f.bitangent, f.normal, centre};
    for (int r = 0; r < 4; ++r) {
        s.boxFrame[r][0] = rows[r].x;
        s.boxFrame[r][1] = rows[r].y;
        s.boxFrame[r][2] = rows[r].z;
        s.boxFrame[r][3] = r == 3 ? 1.0 : 0.0;
    }
}

// True when every coordinate of the points is a finite number.
bool finitePoints(const hv::BufRef& view)
{
    if (!view.ptr) return true;
    for (unsigned long i = 0; i < view.count; ++i) {
        float p[3];
        std::memcpy(p, view.at(i), sizeof p);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    }
    return true;
}

} // namespace

void Mesh::resetToNode()
{
    borrow(polygons, settings.polygonsView);
    borrow(points, settings.pointsView);
    borrow(normals, settings.normalsView);
    borrow(uvs, settings.uvsView);
    borrow(tangents, settings.tangentsView);
    settings.uvChannelCount
        = settings.pointsView.count ? settings.uvsView.count / settings.pointsView.count : 0;
    settings.refinedLevels = 0;
}

void Mesh::fitShape()
{
    if (points.size == 0) {
        settings.uvChannelCount = 0;
        return;
    }
    settings.uvChannelCount = uvs.size / points.size;
    if (!settings.rendersAsDisk() && !settings.rendersAsPlane()) {
        hv::BufRef view {
            points.data, hv::DataType::Pos3f, static_cast<unsigned long>(points.size), 12, 0, false};
        double frame[16], size[3];
        fitBox(frame, size, view);
        for (int i = 0; i < 16; ++i) settings.boxFrame[i / 4][i % 4] = frame[i];
        for (int i = 0; i < 3; ++i) settings.boxSize[i] = size[i];
        return;
    }
    Vector<uint3> tris;
    if (!fitTriangles(*this, tris)) return;
    const float3 n = fittedNormal(*this, tris);
    float3 c {0.0f, 0.0f, 0.0f};
    for (const float3& p : points) c += p;
    c = c / float(points.size);
    Frame f;
    if (settings.rendersAsDisk()) {
        float r = 0.0f;
        for (const float3& p : points) r = std::max(r, length(p - c));
        f.setFromNormal(n);
        setFrameRows(settings, f, c);
        settings.boxSize[0] = settings.boxSize[1] = r * 0.70710677f;
        settings.boxSize[2] = 0.0;
        return;
    }
    // The plane: axes from the most nearly right-angled corner of the first triangle.
    // Without faces the extents are measured along the disk fit's axes.
    Frame axes;
    axes.setFromNormal(n);
    float3 origin = c, u = axes.tangent, v = axes.bitangent;
    if (tris.size != 0) {
        const float3 v0 = points[tris[0].x], v1 = points[tris[0].y], v2 = points[tris[0].z];
        const float3 e01 = unitOrAxis(v1 - v0), e02 = unitOrAxis(v2 - v0), e12 = unitOrAxis(v2 - v1);
        const float k0 = std::fabs(dot(e01, e02)), k1 = std::fabs(dot(e12, e01)),
                    k2 = std::fabs(dot(e12, e02));
        if (k0 <= k1 && k0 <= k2) {
            origin = v0, u = e01, v = e02;
        } else if (k1 <= k2) {
            origin = v1, u = e12, v = -e01;
        } else {
            origin = v2, u = -e02, v = -e12;
        }
    }
    float smin = 3.40282347e38f, smax = -3.40282347e38f, rmin = 3.40282347e38f, rmax = -3.40282347e38f;
    for (const float3& p : points) {
        const float s = dot(p - origin, u), r = dot(p - origin, v);
        smin = std::min(smin, s), smax = std::max(smax, s);
        rmin = std::min(rmin, r), rmax = std::max(rmax, r);
    }
    f = Frame::fromNormalTangent(n, u);
    setFrameRows(settings, f, c);
    settings.boxSize[0] = (smax - smin) * 0.5f;
    settings.boxSize[1] = (rmax - rmin) * 0.5f;
    settings.boxSize[2] = 0.0;
}

void Mesh::updateShapeSurface()
{
    boxShape = coneTest = false;
    const bool changed = settings.renderAs != previousSettings.renderAs;
    const float bx = float(settings.boxSize[0]), by = float(settings.boxSize[1]),
                bz = float(settings.boxSize[2]);
    auto replace = [&](Surface* s) { shapeSurface.reset(s); };
    auto copyBounds
        = [&] { std::copy(shapeSurface->localBounds, shapeSurface->localBounds + 6, localBounds); };
    if (settings.rendersAsBox()) {
        if (changed || !dynamic_cast<BevelBoxSurface*>(shapeSurface.get())) replace(new BevelBoxSurface);
        auto* box = static_cast<BevelBoxSurface*>(shapeSurface.get());
        const bool relative = settings.rounding.compareNoCase(hv::String("relative")) == 0;
        const int32_t mode = settings.renderAs.compareNoCase(hv::String("infinityCove")) == 0 ? 1 : 0;
        box->setShape(relative, mode, 2.0f * bx, 2.0f * by, 2.0f * bz, float(settings.radius));
        copyBounds();
        boxShape = true;
    } else if (settings.rendersAsSphere()) {
        if (changed || !dynamic_cast<SphereSurface*>(shapeSurface.get())) replace(new SphereSurface);
        static_cast<SphereSurface*>(shapeSurface.get())->setRadius((bx + by) * 0.5f);
        copyBounds();
    } else if (settings.rendersAsCylinder()) {
        if (changed || !dynamic_cast<CylinderSurface*>(shapeSurface.get())) replace(new CylinderSurface);
        static_cast<CylinderSurface*>(shapeSurface.get())->setShape((bx + by) * 0.5f, 2.0f * bz);
        copyBounds();
    } else if (settings.rendersAsPlane()) {
        if (changed || !dynamic_cast<QuadSurface*>(shapeSurface.get())) replace(new QuadSurface);
        auto* q = static_cast<QuadSurface*>(shapeSurface.get());
        // The fit's extents as they are (setSize would raise them to the node minimum).
        if (q->width != 2.0f * bx || q->height != 2.0f * by) {
            q->width = 2.0f * bx;
            q->height = 2.0f * by;
            setLocalBounds(*q, {-bx, -by, -0.0f}, {bx, by, 0.0f});
            q->needsBuild = true;
        }
        copyBounds();
        coneTest = true;
    } else if (settings.rendersAsDisk()) {
        if (changed || !dynamic_cast<DiskSurface*>(shapeSurface.get())) replace(new DiskSurface);
        static_cast<DiskSurface*>(shapeSurface.get())->setRadius((bx + by) * 0.5f);
        copyBounds();
        coneTest = true;
    } else if (changed) {
        replace(nullptr);
    }
}

void Mesh::preparePolygons(Vector<Material*>& values)
{
    if (shapeSurface) return shapeSurface->preparePolygons(values);
    const uint64_t levels = settings.refinedLevels;
    if (levels == 0 || levels > 15) return;
    const hv::BufRef view = settings.polygonsView;
    const uint4* faces
        = view.ptr ? reinterpret_cast<const uint4*>(static_cast<char*>(view.ptr) + view.offset) : nullptr;
    Vector<Material*> expanded;
    if (!expanded.allocate(polygons.size)) return;
    const uint64_t quadCount = uint64_t(1) << (2 * levels),
                   triangleCount = 3 * (uint64_t(1) << (2 * (levels - 1)));
    uint64_t n = 0;
    for (uint64_t f = 0; f < view.count && f < values.size; ++f) {
        const uint64_t repeat = faces[f].z == faces[f].w ? triangleCount : quadCount;
        // Never past the temporary: the node's faces may no longer match the refined arrays.
        for (uint64_t r = 0; r < repeat && n < expanded.size; ++r) expanded[n++] = values[f];
    }
    if (!values.allocate(n)) return;
    std::copy(expanded.data, expanded.data + n, values.data);
}

bool meshFromNode(Mesh& mesh, const hv::didod_sdk::Path& path, bool ipr)
{
    hv::didod_sdk::Node node = path.leaf();
    const bool isGrid = node.isTypeOf("gridSurface");
    if (!node.isTypeOf("mesh") && !isGrid) {
        mesh.valid = false;
        return false;
    }
    mesh.node = node;
    mesh.valid = false;
    mesh.ipr = ipr;
    mesh.needsBuild = true;
    mesh.previousSettings = mesh.settings;
    // A grid node has none of a mesh's inputs (steps, polygons, subdivision, normals and the
    // like): its builder reads the height map and its own settings, the rest keeps its defaults.
    if (isGrid) {
        mesh.stepsInput = hv::didod_sdk::Input();
        mesh.settings = MeshSettings();
        return meshFromGridNode(mesh, node);
    }
    mesh.stepsInput = node["steps"];

    hv::didod_sdk::impl::MeshCheckReport report;
    if (!hv::didod_sdk::impl::validateMesh(node.impl(), report)) {
        // A malformed mesh gets no geometry at all.
        hv::logError("Mesh '%s': %s", node.name().buf(), report.message.buf());
        mesh.releaseArrays();
        mesh.shapeSurface.reset();
        mesh.settings = MeshSettings();
        return false;
    }

    mesh.settings.readFromNode(node, ipr);
    if (!finitePoints(mesh.settings.pointsView)) {
        hv::logWarning(
            "Leaving out mesh '%s': its points hold a value that is not a finite number.", node.name().buf());
        mesh.releaseArrays();
        mesh.shapeSurface.reset();
        mesh.settings = MeshSettings();
        return false;
    }
    mesh.settings.updateChangeFlags(mesh.previousSettings);
    const bool subdivNow = mesh.settings.needsSubdivision(),
               subdivBefore = mesh.previousSettings.needsSubdivision();
    const bool dispNow = mesh.settings.needsDisplacement(),
               dispBefore = mesh.previousSettings.needsDisplacement();

    if (!mesh.settings.rendersAsMesh()) {
        mesh.resetToNode();
        mesh.fitShape();
    }
    mesh.updateShapeSurface();
    if (mesh.shapeSurface) {
        mesh.valid = true;
        return true;
    }
    const MeshSettings& s = mesh.settings;
    const char* name = node.name().buf();
    if (!s.subdivisionEnabled && !s.displacementEnabled) {
        logInfoDev("      no subd or displacement");
        mesh.resetToNode();
        if ((s.recomputeNormals || mesh.normals.size == 0) && !mesh.updateSmoothNormals(s.smoothAngle))
            hv::os::logOutOfMemory(LogType::Warning, "the normals of mesh '%s' cannot be smoothed", name);
    } else {
        logInfoDev("      redoing subd or displacement");
        if (s.geometryChanged || s.subdivisionChanged || s.displacementChanged || s.renderAsChanged)
            mesh.resetToNode();
        bool normalsUpdated = false;
        auto displace = [&] {
            if (!mesh.displace(path, &normalsUpdated)) {
                mesh.resetToNode();
                normalsUpdated = false;
                hv::os::logOutOfMemory(LogType::Warning, "mesh '%s' cannot be displaced", name);
            }
        };
        if (s.subdivisionEnabled) {
            if (s.geometryChanged || s.subdivisionChanged || s.displacementChanged) {
                if (!mesh.subdivide(!s.displacementEnabled, &normalsUpdated)) {
                    mesh.resetToNode();
                    hv::os::logOutOfMemory(LogType::Warning, "mesh '%s' cannot be subdivided", name);
                } else if (s.displacementEnabled) {
                    displace();
                }
            }
        } else if (s.geometryChanged || s.displacementChanged) {
            displace();
        }
        const bool unchanged = !subdivNow && !subdivBefore && !dispNow && !dispBefore
            && s.smoothAngle == mesh.previousSettings.smoothAngle
            && s.flatNormals == mesh.previousSettings.flatNormals;
        if (!normalsUpdated && s.flatNormals != 1 && !unchanged && !mesh.updateSmoothNormals(s.smoothAngle))
            hv::os::logOutOfMemory(LogType::Warning, "the normals of mesh '%s' cannot be smoothed", name);
    }
    mesh.computeBounds();
    mesh.valid = true;
    return true;
}

} // namespace hv::didod
