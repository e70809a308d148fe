// Intersectors of geometry and light nodes: the class each node kind gets, and the update of a
// node's shape from its inputs (meshes with their grass, procedural shapes, light shapes).
#include <algorithm>

#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/surfaces/ClipPlane.h"
#include "didod/core/surfaces/CurveSet.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/FractalSurface.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/PointSurface.h"
#include "didod/core/surfaces/PolygonalSurface.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "didod/core/update/LightShapes.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

using hv::didod_sdk::Node;

bool isMeshNode(const Node& node) { return node.isTypeOf("mesh") || node.isTypeOf("gridSurface"); }

template <class T>
bool listed(const Vector<T*>& list, const Intersector* p)
{
    for (T* entry : list)
        if (static_cast<const Intersector*>(entry) == p) return true;
    return false;
}

float realInput(const Node& node, const char* name)
{
    return static_cast<float>(node[hv::String(name)].asReal(true, nullptr));
}

// The area light's shape class as "disk", "polygon" or the quad of any other text.
enum class AreaShape { Quad, Disk, Polygon };
AreaShape areaShapeOf(const Node& light)
{
    const hv::String shape = light[hv::String("shape")].asString(true, nullptr);
    if (shape.compareNoCase(hv::String("disk")) == 0) return AreaShape::Disk;
    if (shape.compareNoCase(hv::String("polygon")) == 0) return AreaShape::Polygon;
    return AreaShape::Quad;
}

// Grows (or regrows) the grass of a mesh from its "grass" node (a grid surface has none).
void growGrass(Scene& scene, Mesh& mesh, const hv::didod_sdk::Path& path, const Node& leaf, bool& ok)
{
    if (!leaf.isTypeOf("mesh")) return;
    const Node grassNode = hv::didod_sdk::acceptedNode(leaf, "grass");
    if (grassNode.isNullHandle()) return;
    const hv::didod_sdk::NodeVector deps = leaf.dependencies(false, false);
    for (unsigned long i = 0; i < deps.size(); ++i) {
        Node dep = deps[i];
        if (dep.isTypeOf("random")) dep.nodePrep();
    }
    Vector<float3, true> points;
    Vector<Frame> frames;
    Vector<float2, true> uvs;
    mesh.scatterElements(
        points, frames, uvs, grassNode[hv::String("density")], grassNode[hv::String("maxBlades")]);
    Grass* grass = nullptr;
    if (Grass* const* known = scene.grassTable.find(leaf)) grass = *known;
    if (!grass) {
        grass = scene.createGrass();
        if (!grass) {
            ok = false;
            return;
        }
        scene.grassTable.set(leaf, grass);
    }
    grass->node = grassNode; // not the mesh node: removing the grass must not drop the mesh's entry
    grass->createOrUpdate(path, grassNode, points, frames, uvs);
}

void updateMesh(Scene& scene, Mesh& mesh, const hv::didod_sdk::Path& path, const Node& leaf,
    hv::didod_sdk::NodeVector& emptyMeshes, hv::didod_sdk::NodeVector& builtMeshes, bool& ok)
{
    if (!builtMeshes.contains(leaf)) {
        builtMeshes.push_back(leaf);
        meshFromNode(mesh, path, scene.interactive);
    }
    if (mesh.elementCount() == 0) {
        emptyMeshes.push_back(leaf);
        return;
    }
    if (mesh.settings.rendersAsMesh()) {
        growGrass(scene, mesh, path, leaf, ok);
        return;
    }
    if (Grass* const* known = scene.grassTable.find(leaf)) {
        Intersector* grass = *known;
        if (grass) scene.removeIntersectors(&grass, 1);
        scene.grassTable.erase(leaf);
    }
}

int32_t topFaceMode(const Node& node)
{
    const hv::String top = node[hv::String("topFace")].asString(true, nullptr);
    if (top.compareNoCase(hv::String("roundingOnly")) == 0) return 1;
    if (top.compareNoCase(hv::String("off")) == 0) return 2;
    return 0;
}

} // namespace

Intersector* Scene::findOrCreateIntersector(
    const Node& node, hv::didod_sdk::NodeVector& builtMeshes, bool& ok)
{
    if (isMeshNode(node) && builtMeshes.contains(node)) return nullptr;
    if (Intersector* const* known = meshTable.find(node); known && *known) {
        if (!node.isTypeOf("areaLight")) return *known;
        Intersector* existing = *known;
        const AreaShape shape = areaShapeOf(node);
        const bool matches = shape == AreaShape::Disk ? listed(diskSurfaces, existing)
            : shape == AreaShape::Polygon             ? listed(polygonalSurfaces, existing)
                                                      : listed(quadSurfaces, existing);
        if (matches) return existing;
        // The old shape goes with the instances that show it; the path gets a new instance in
        // this update.
        removeIntersectors(&existing, 1);
        meshTable.erase(node);
    }
    Intersector* created = nullptr;
    bool supported = true;
    if (isMeshNode(node))
        created = createMesh();
    else if (node.isTypeOf("spheres"))
        created = createSpheres();
    else if (node.isTypeOf("disk"))
        created = createDiskSurface();
    else if (node.isTypeOf("polygon"))
        created = createPolygonalSurface();
    else if (node.isTypeOf("cylinder"))
        created = createCylinderSurface();
    else if (node.isTypeOf("sphere"))
        created = createSphereSurface();
    else if (node.isTypeOf("box"))
        created = createBevelBoxSurface();
    else if (node.isTypeOf("plane"))
        created = createQuadSurface();
    else if (node.isTypeOf("fractal"))
        created = createFractalSurface();
    else if (node.isTypeOf("clipPlane"))
        created = createClipPlane();
    else if (node.isTypeOf("areaLight")) {
        const AreaShape shape = areaShapeOf(node);
        created = shape == AreaShape::Disk ? static_cast<Intersector*>(createDiskSurface())
            : shape == AreaShape::Polygon  ? static_cast<Intersector*>(createPolygonalSurface())
                                           : static_cast<Intersector*>(createQuadSurface());
    } else if (node.isTypeOf("pointLight") || node.isTypeOf("iesLight"))
        created = createPointSurface();
    else if (node.isTypeOf("spotLight"))
        created = createDiskSurface();
    else if (node.isTypeOf("sun") || node.isTypeOf("blobSystem"))
        created = nullptr;
    else if (node.isTypeOf("directionalLight"))
        created = createDiskSurface();
    else
        supported = false;
    if (!supported) {
        hv::logWarning("Unsupported %s (geometry) node: %s", node.type().buf(), node.name().buf());
        ok = false;
    }
    if (created) {
        created->node = node;
        meshTable.set(node, created);
    }
    Intersector* const* entry = meshTable.find(node);
    return entry ? *entry : nullptr;
}

bool Scene::updateSdkProcedural(const hv::didod_sdk::Path& path, hv::didod_sdk::NodeVector& emptyMeshes,
    hv::didod_sdk::NodeVector& builtMeshes, Material*& material, bool& ok)
{
    const Node leaf = path.leaf();
    Intersector* const* entry = meshTable.find(leaf);
    Intersector* shape = entry ? *entry : nullptr;
    if (!shape) {
        hv::logError("Intersector for node %s not found.", leaf.name().buf());
        return false;
    }
    if (isMeshNode(leaf)) {
        if (auto* mesh = dynamic_cast<Mesh*>(shape))
            updateMesh(*this, *mesh, path, leaf, emptyMeshes, builtMeshes, ok);
    } else if (leaf.isTypeOf("spheres")) {
        if (auto* s = dynamic_cast<Spheres*>(shape)) s->generateStrands(leaf);
    } else if (leaf.isTypeOf("disk")) {
        if (auto* s = dynamic_cast<DiskSurface*>(shape)) s->setRadius(realInput(leaf, "radius"));
    } else if (leaf.isTypeOf("polygon")) {
        if (auto* s = dynamic_cast<PolygonalSurface*>(shape))
            s->setShape(static_cast<uint32_t>(leaf[hv::String("sides")].asUInt(true, nullptr)),
                realInput(leaf, "radius"));
    } else if (leaf.isTypeOf("cylinder")) {
        if (auto* s = dynamic_cast<CylinderSurface*>(shape))
            s->setShape(realInput(leaf, "radius"), realInput(leaf, "height"));
    } else if (leaf.isTypeOf("sphere")) {
        if (auto* s = dynamic_cast<SphereSurface*>(shape)) s->setRadius(realInput(leaf, "radius"));
    } else if (leaf.isTypeOf("box")) {
        if (auto* s = dynamic_cast<BevelBoxSurface*>(shape)) {
            const bool relative
                = leaf[hv::String("rounding")].asString(true, nullptr).compareNoCase(hv::String("relative"))
                == 0;
            s->setShape(relative, topFaceMode(leaf), realInput(leaf, "sizeX"), realInput(leaf, "sizeY"),
                realInput(leaf, "sizeZ"), realInput(leaf, "radius"));
        }
    } else if (leaf.isTypeOf("plane")) {
        if (auto* s = dynamic_cast<QuadSurface*>(shape))
            s->setSize(realInput(leaf, "sizeX"), realInput(leaf, "sizeY"));
    } else if (leaf.isTypeOf("fractal")) {
        if (auto* s = dynamic_cast<FractalSurface*>(shape)) s->update(leaf);
    } else if (leaf.isTypeOf("clipPlane")) {
        if (auto* s = dynamic_cast<ClipPlane*>(shape)) s->update(leaf);
    } else if (leaf.isTypeOf("light")) {
        updateLightShape(*this, *shape, leaf, material);
    } else if (!leaf.isTypeOf("blobSystem")) {
        hv::logError("Unknown procedural type: %s", leaf.type().buf());
        ok = false;
    }
    shape->node = leaf;
    return true;
}

} // namespace hv::didod
