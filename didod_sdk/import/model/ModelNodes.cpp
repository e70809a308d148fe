// The model's node tree as transforms with their instances, and the names of every node the
// model importer makes: "ai" + prefix + "_" + kind word + an 8-digit tag of the object's seed.
#include <assimp/scene.h>

#include "didod_sdk/import/model/AssimpValues.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod_sdk {

hv::String makeUniqueName(const hv::String& prefix, const hv::String& tag, const hv::String& kind)
{
    return hv::String::format(
        "ai%s_%s", prefix.buf(), hv::String::format("%s%s", kind.buf(), tag.buf()).buf());
}

hv::String nameOrDefault(const char* text, const hv::String& fallback)
{
    return text && *text ? hv::String(text) : fallback;
}

uint64_t combineSeed(uint64_t seed, uint64_t value)
{
    return seed ^ (value + 0x9e3779b9ull + (seed << 6) + (seed >> 2));
}

hv::String nameTag(uint64_t seed)
{
    return hv::String::format(static_cast<unsigned long>(seed)).substring(0, 8);
}

namespace {

uint64_t countHash(unsigned count) { return hv::String::format(count).hash(); }

// The node's name, its transform as text, its child count and its mesh count.
uint64_t nodeSeed(const aiNode* node)
{
    const hv::math::Mat4d m = toSdkMatrix(node->mTransformation);
    hv::String text;
    for (unsigned i = 0; i < 16; ++i)
        text = i == 0 ? hv::String::format(m.m[i]) : text + " " + hv::String::format(m.m[i]);
    uint64_t seed = combineSeed(0, hv::String(node->mName.C_Str()).hash());
    seed = combineSeed(seed, text.hash());
    seed = combineSeed(seed, countHash(node->mNumChildren));
    return combineSeed(seed, countHash(node->mNumMeshes));
}

} // namespace

Node ImporterAssimp::findOrCreateNode(
    const hv::String& type, const hv::String& name, const hv::String& displayName, bool* created)
{
    Node found = scene.findNode(name);
    const bool make = found.isNullHandle() || found.type() != type;
    if (created) *created = make;
    return make ? scene.createNode(type, name, displayName) : found;
}

namespace {

// Puts the child below the parent. A node this import has just made cannot be below it yet, so
// it is appended without the search of parentTo, which is linear in the parent's children and
// would make a model of many objects below one node quadratic.
void attach(Node child, Node parent, bool fresh)
{
    if (!fresh) {
        child.parentTo(parent);
        return;
    }
    Input element = parent["children"].appendElement();
    element = child;
}

} // namespace

void ImporterAssimp::importNode(const aiNode* node, Node parent, int& counter)
{
    if (!node || (node->mNumMeshes == 0 && node->mNumChildren == 0) || hv::os::stopAsked()) return;
    const hv::String displayName = nameOrDefault(node->mName.C_Str(), "aiNode");
    const hv::String uniqueName = makeUniqueName(prefix, nameTag(nodeSeed(node)), "aiNode");
    Node xform = model;
    const bool freshXform = node != aiScene->mRootNode;
    if (freshXform) {
        xform = scene.createNode("xform", uniqueName, displayName);
        attach(xform, parent.isNullHandle() ? model : parent, true);
    }
    const int old = counter++;
    if (old % 10 == 0)
        reportProgress(
            hv::String::format("Instance: %s of %d", xform.displayName().buf(), static_cast<int>(nodeCount)),
            static_cast<double>(old + 1) / static_cast<double>(nodeCount));
    if (xform != model) xform["steps"][0ul]["xform"] = toSdkMatrix(node->mTransformation);

    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const unsigned index = node->mMeshes[i];
        const aiMesh* mesh = index < aiScene->mNumMeshes ? aiScene->mMeshes[index] : nullptr;
        if (!isEligibleMesh(mesh) || skippedMeshes.contains(mesh)) continue;
        const auto meshNode = meshNodes.find(mesh);
        if (meshNode == meshNodes.end()) continue;
        const Node material = importMaterial(mesh);
        Node holder = xform;
        bool freshHolder = freshXform;
        if (node->mNumMeshes != 1) {
            holder = findOrCreateNode("xform", hv::String::format("%s%u", uniqueName.buf(), i),
                hv::String::format("%s%u", displayName.buf(), i), &freshHolder);
            attach(holder, xform, freshHolder);
        }
        if (!material.isNullHandle()) holder["material"] = material;
        attach(meshNode->second, holder, freshHolder);
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) importNode(node->mChildren[i], xform, counter);
}

} // namespace hv::didod_sdk
