// Point instancers: one "instancer" node whose first step holds the instance matrices (each
// multiplied by the instancer prim's own local transform), with the prototypes' transform
// nodes as children. With several prototypes each gets a child instancer of its own carrying
// the matrices of the instances that select it.
#include <vector>

#include "didod_sdk/import/usd/ImporterUsd.h"
#include "hv_core/base/Check.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

void setMatrices(const Node& instancer, const std::vector<hv::math::Mat4f>& matrices)
{
    hv::BufRef buffer;
    buffer.ptr = matrices.empty() ? nullptr : const_cast<hv::math::Mat4f*>(matrices.data());
    buffer.type = hv::DataType::Mat4f;
    buffer.count = matrices.size();
    buffer.stride = sizeof(hv::math::Mat4f);
    instancer["steps"][0ul]["instances"] = buffer;
}

hv::math::Mat4f toMat4f(const hvusd::GfMatrix4d& m)
{
    hv::math::Mat4f out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[4 * r + c] = static_cast<float>(m[r][c]);
    return out;
}

void appendChild(const Node& parent, const Node& child)
{
    Input element = parent["children"].appendElement();
    element = child;
}

} // namespace

Node ImporterUsd::readPointInstancer(bool* found, InheritedMaterial inherited, Node,
    const hvusd::UsdPrim& prim, const hv::String& nodeName, const hv::String& displayName,
    const hv::String& usdName)
{
    if (usdDebugEnabled())
        hv::logCustomTs(
            "read instancer %s (name: %s, usdpath: %s)", displayName.buf(), nodeName.buf(), usdName.buf());
    const hvusd::UsdGeomPointInstancer instancer(prim);
    hvusd::VtArray<hvusd::GfMatrix4d> transforms;
    instancer.ComputeInstanceTransformsAtTime(&transforms, timeCode, timeCode);

    const hvusd::UsdRelationship prototypesRel = instancer.GetPrototypesRel();
    hvusd::SdfPathVector targets;
    if (!prototypesRel.IsValid() || !prototypesRel.GetTargets(&targets)) return Node();

    Node node = findOrCreateNode(found, "instancer", nodeName, displayName);
    const hvusd::GfMatrix4d local
        = xformCache ? xformCache->GetLocalTransformation(prim) : hvusd::GfMatrix4d(1.0);
    std::vector<hv::math::Mat4f> matrices;
    matrices.reserve(transforms.size());
    for (const hvusd::GfMatrix4d& m : transforms) matrices.push_back(toMat4f(m * local));

    if (targets.size() < 2) {
        setMatrices(node, matrices);
        for (const hvusd::SdfPath& t : targets)
            appendChild(node, readPrim(inherited, Node(), stage->GetPrimAtPath(t)).xformNode);
        return node;
    }

    // The prototype index of each computed matrix: the mask drops the same instances.
    hvusd::VtArray<int> indices;
    instancer.GetProtoIndicesAttr().Get(&indices, timeCode);
    const std::vector<bool> mask = instancer.ComputeMaskAtTime(timeCode);
    std::vector<int> selected;
    for (size_t i = 0; i < indices.size(); ++i)
        if (mask.empty() || (i < mask.size() && mask[i])) selected.push_back(indices[i]);
    if (selected.size() != matrices.size()) {
        hv::logWarning("USD: %s has %d prototype indices for %d instances; no instance is placed.",
            usdName.buf(), int(selected.size()), int(matrices.size()));
        selected.assign(matrices.size(), -1);
    }

    setMatrices(node, {toMat4f(hvusd::GfMatrix4d(1.0))});
    size_t placed = 0;
    for (size_t p = 0; p < targets.size(); ++p) {
        std::vector<hv::math::Mat4f> own;
        for (size_t i = 0; i < matrices.size(); ++i)
            if (selected[i] == static_cast<int>(p)) own.push_back(matrices[i]);
        placed += own.size();
        HV_DCHECK_LE(placed, matrices.size()); // each instance goes to one prototype at most
        bool subFound = false;
        Node sub = findOrCreateNode(
            &subFound, "instancer", nodeName + hv::String::format("_proto%d", int(p)), hv::String());
        setMatrices(sub, own);
        if (!subFound) {
            appendChild(sub, readPrim(inherited, Node(), stage->GetPrimAtPath(targets[p])).xformNode);
            appendChild(node, sub);
        }
    }
    return node;
}

} // namespace hv::didod_sdk
