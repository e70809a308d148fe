// The prim walk: which prims are read, the transform node with its local matrix and bound
// material, instances linked to their prototype's node, progress, and the reader of each
// prim kind, whose node hangs under the prim's transform node.
#include "didod_sdk/import/usd/ImporterUsd.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod_sdk {

namespace {

hv::math::Mat4d toMat4d(const hvusd::GfMatrix4d& m)
{
    hv::math::Mat4d out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[4 * r + c] = m[r][c];
    return out;
}

void appendChild(const Node& parent, const Node& child)
{
    if (parent.isNullHandle() || child.isNullHandle()) return;
    Input element = parent["children"].appendElement();
    element = child;
}

// Every prim when there are at most 100, every tenth up to 1000, every hundredth above.
bool progressDue(double done, double total)
{
    const unsigned long n = static_cast<unsigned long>(done);
    if (total <= 100) return true;
    if (total <= 1000) return n % 10 == 0;
    return n % 100 == 0;
}

using Reader = Node (ImporterUsd::*)(bool*, ImporterUsd::InheritedMaterial, Node, const hvusd::UsdPrim&,
    const hv::String&, const hv::String&, const hv::String&);

struct ReaderRow {
    const char* schema;
    Reader reader;
};

// The readers in the order of their tests.
const ReaderRow kReaders[] = {
    {hvusd::UsdGeomCamera::schemaName, &ImporterUsd::readCamera},
    {hvusd::UsdGeomPlane::schemaName, &ImporterUsd::readPlane},
    {hvusd::UsdGeomSphere::schemaName, &ImporterUsd::readSphere},
    {hvusd::UsdGeomCylinder::schemaName, &ImporterUsd::readCylinder},
    {hvusd::UsdGeomCapsule::schemaName, &ImporterUsd::readCapsule},
    {hvusd::UsdGeomCone::schemaName, &ImporterUsd::readCone},
    {hvusd::UsdGeomCube::schemaName, &ImporterUsd::readCube},
    {hvusd::UsdLuxDomeLight::schemaName, &ImporterUsd::readDomeLight},
    {hvusd::UsdLuxSphereLight::schemaName, &ImporterUsd::readSphereLight},
    {hvusd::UsdLuxCylinderLight::schemaName, &ImporterUsd::readCylinderLight},
    {hvusd::UsdLuxDiskLight::schemaName, &ImporterUsd::readDiskLight},
    {hvusd::UsdLuxRectLight::schemaName, &ImporterUsd::readRectLight},
    {hvusd::UsdLuxDistantLight::schemaName, &ImporterUsd::readDistantLight},
    {hvusd::UsdGeomMesh::schemaName, &ImporterUsd::readMesh},
};

} // namespace

ImporterUsd::PrimNodes ImporterUsd::readPrim(
    InheritedMaterial inherited, Node parent, const hvusd::UsdPrim& prim)
{
    PrimNodes out;
    out.xformNode = parent;
    // A stop leaves the rest of the tree unread (the import then fails).
    if (hv::os::stopAsked() || !usdPrimPassesDefaultPredicate(prim)) return out;
    if (prim.IsA<hvusd::UsdShadeMaterial>()) {
        readMaterialBinding(nullptr, prim);
        return out;
    }
    if (prim.IsA<hvusd::UsdShadeShader>() || prim.IsA<hvusd::UsdGeomSubset>()) return out;

    const hv::String shortName = usdShortName(prim);
    const hv::String pathName = usdObjectNodeName(namePrefix, prim);
    const hv::String nodeName = pathName.toSimpleCID("unnamed");
    const hvusd::UsdPrim prototype = prim.GetPrototype();
    const bool xformable = prim.IsA<hvusd::UsdGeomXformable>();
    hvusd::GfMatrix4d local;
    if (xformable && xformCache) local = xformCache->GetLocalTransformation(prim);

    if (prim.IsA<hvusd::UsdGeomPointInstancer>()) {
        bool found = false;
        out.primNode = readPointInstancer(&found, inherited, parent, prim, nodeName, shortName, pathName);
        if (!found) appendChild(parent, out.primNode);
        return out;
    }
    if (shortName == "didod_preprocess_data" || shortName == "didod_postprocess_data") return out;

    if (xformable && !prim.IsPseudoRoot()) {
        bool found = false;
        out.xformNode = findOrCreateNode(&found, "xform", nodeName + "_xf", shortName);
        out.xformNode["steps"][0ul]["xform"] = toMat4d(local);
        if (!found) appendChild(parent, out.xformNode);

        const hvusd::UsdShadeMaterialBindingAPI binding(prim);
        hvusd::UsdShadeMaterial material;
        for (const hv::String& purpose : materialBindingPurposes) {
            material = binding.ComputeBoundMaterial(hvusd::TfToken(purpose.buf()), nullptr, true);
            if (material.GetPrim().IsValid() && material.GetPrim().IsA<hvusd::UsdShadeMaterial>()) break;
        }
        const hv::String key
            = material.GetPrim().IsValid() ? usdPathToNodeName(namePrefix, material.GetPath()) : hv::String();
        if (!key.isEmpty()) {
            if (!materialNodes.contains(key)) readMaterialBinding(nullptr, material.GetPrim());
            const Node* bound = materialNodes.find(key);
            if (bound && !bound->isNullHandle() && bound->impl() != inherited.materialNode.impl()) {
                out.xformNode["material"] = *bound;
                inherited.materialNode = *bound;
            }
        }
    }

    if (prototype.IsValid()) {
        // The prototype node this import made for that path; by name only as a fallback.
        const Node* made = prototypeNodes.find(hv::String(prototype.GetPath().GetText()));
        const hv::String name = usdNodeName(prototype);
        const Node node = made ? *made : targetScene.findNode(name);
        if (node.isNullHandle())
            hv::logWarning("USD: Failed to find proto node %s", name.buf());
        else
            appendChild(out.xformNode, node);
        return out;
    }

    primsDone += 1;
    if (progressDue(primsDone, primCount))
        reportProgress(hv::String("USD: ") + shortName, primsDone / primCount);

    bool found = false;
    if (prim.IsPseudoRoot()) {
        if (usdDebugEnabled()) hv::logCustomTs("pseudo root: %s", shortName.buf());
    } else if (prim.IsA<hvusd::UsdGeomXform>()) {
        if (!out.xformNode.isNullHandle()) {
            const EmbeddedNodes embedded
                = readEmbeddedNodes(prim, hv::StringVector {"renderFlags", "subdivision"});
            if (!embedded.renderFlags.isNullHandle()) out.xformNode["renderFlags"] = embedded.renderFlags;
            if (!embedded.subdivision.isNullHandle()) out.xformNode["subdivision"] = embedded.subdivision;
        }
    } else {
        for (const ReaderRow& row : kReaders) {
            if (!prim.isA(row.schema)) continue;
            out.primNode
                = (this->*row.reader)(&found, inherited, out.xformNode, prim, nodeName, shortName, pathName);
            break;
        }
    }
    if (!found) appendChild(out.xformNode, out.primNode);

    const Node childParent = out.xformNode.isNullHandle() ? parent : out.xformNode;
    for (const hvusd::UsdPrim& child : prim.GetChildren()) readPrim(inherited, childParent, child);
    return out;
}

} // namespace hv::didod_sdk
