// The model's meshes as "mesh" nodes: faces as four indices each (a triangle repeats its
// third), points, normals and texture coordinates per vertex, and a box that holds the origin;
// and, before the read's normals are made, vertices of their own for the faces' corners.
#include <assimp/scene.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "didod_sdk/import/model/ImporterAssimp.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod_sdk {

namespace {

float component(const aiVector3D& v, int32_t axis)
{
    return static_cast<float>(axis == 1 ? v.y : axis == 2 ? v.z : v.x);
}

uint64_t meshSeed(const aiMesh* mesh)
{
    uint64_t seed = combineSeed(0, hv::String(mesh->mName.C_Str()).hash());
    seed = combineSeed(seed, hv::String::format(mesh->mPrimitiveTypes).hash());
    seed = combineSeed(seed, hv::String::format(mesh->mNumVertices).hash());
    return combineSeed(seed, hv::String::format(mesh->mNumFaces).hash());
}

template <class T>
hv::BufRef bufferOf(std::vector<T>& data, hv::DataType type)
{
    return hv::BufRef {data.empty() ? nullptr : data.data(), type, data.size(), 0, 0, false};
}

bool usableNormal(const hv::math::Vec3f& n)
{
    const float length2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    return std::isfinite(length2) && length2 > 1e-30f;
}

// Normals that are zero or not finite (a file that stores none as zeros) are replaced by the
// normal of the faces around the vertex from their winding, weighted by area; the others are
// kept as they are.
void repairNormals(const std::vector<hv::math::Vec4u>& polygons, const std::vector<hv::math::Pos3f>& points,
    std::vector<hv::math::Vec3f>& normals)
{
    std::vector<unsigned> bad;
    for (unsigned v = 0; v < normals.size(); ++v)
        if (!usableNormal(normals[v])) bad.push_back(v);
    if (bad.empty()) return;
    std::vector<double> sum(3 * normals.size(), 0.0);
    for (const hv::math::Vec4u& f : polygons) {
        // Twice the area vector of the triangle or quad: the cross product of its diagonals.
        const unsigned a = f[0], b = f[1], c = f[2], d = f[3];
        const hv::math::Pos3f& p0 = points[a];
        const hv::math::Pos3f& p1 = points[b];
        const hv::math::Pos3f& p2 = points[c];
        const hv::math::Pos3f& p3 = points[d];
        double e[3], g[3];
        for (unsigned k = 0; k < 3; ++k) {
            e[k] = static_cast<double>(p2[k]) - p0[k];
            g[k] = c == d ? static_cast<double>(p2[k]) - p1[k] : static_cast<double>(p3[k]) - p1[k];
        }
        // (p2 - p0) x (p3 - p1) for a quad; for a triangle (p2 - p0) x (p2 - p1) = (p1 - p0) x (p2 - p0).
        const double n[3] = {e[1] * g[2] - e[2] * g[1], e[2] * g[0] - e[0] * g[2], e[0] * g[1] - e[1] * g[0]};
        const unsigned corners[4] = {a, b, c, d};
        for (unsigned i = 0; i < (c == d ? 3u : 4u); ++i)
            for (unsigned k = 0; k < 3; ++k) sum[3 * corners[i] + k] += n[k];
    }
    for (unsigned v : bad) {
        const double* n = &sum[3 * v];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        normals[v] = length > 0 && std::isfinite(length)
            ? hv::math::Vec3f {{static_cast<float>(n[0] / length), static_cast<float>(n[1] / length),
                static_cast<float>(n[2] / length)}}
            : hv::math::Vec3f {{0.0f, 0.0f, 1.0f}};
    }
}

// The per-vertex array taken over to the corners: corner k gets the entry of vertex from[k].
template <class T>
void spread(T*& data, const std::vector<unsigned>& from)
{
    if (!data) return;
    T* out = new T[from.size()];
    for (size_t k = 0; k < from.size(); ++k) out[k] = data[from[k]];
    delete[] data;
    data = out;
}

// The vertex arrays of a mesh or of one of its animation shapes.
template <class Mesh>
void spreadVertexData(Mesh* mesh, const std::vector<unsigned>& from)
{
    spread(mesh->mVertices, from);
    spread(mesh->mNormals, from);
    spread(mesh->mTangents, from);
    spread(mesh->mBitangents, from);
    for (aiColor4D*& colours : mesh->mColors) spread(colours, from);
    for (aiVector3D*& uvs : mesh->mTextureCoords) spread(uvs, from);
    mesh->mNumVertices = static_cast<unsigned>(from.size());
}

// The corners' vertices of a mesh whose faces are whole, or nothing when no vertex is shared.
std::vector<unsigned> cornerVertices(const aiMesh* mesh)
{
    std::vector<unsigned> from;
    std::vector<bool> used(mesh->mNumVertices, false);
    bool shared = false;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            const unsigned v = face.mIndices[k];
            shared = shared || used[v];
            used[v] = true;
            from.push_back(v);
        }
    }
    return shared ? from : std::vector<unsigned> {};
}

// The meshes of the node tree renumbered after some were left out: a slot of a mesh left out goes,
// one past the record's meshes stays past them. An explicit stack, as the tree may be very deep, and
// each node once, should a node be met twice.
void renumberMeshes(aiNode* root, const std::vector<unsigned>& newIndex)
{
    std::vector<aiNode*> stack;
    std::unordered_set<const aiNode*> seen;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
        aiNode* node = stack.back();
        stack.pop_back();
        if (!seen.insert(node).second) continue;
        unsigned kept = 0;
        for (unsigned i = 0; node->mMeshes && i < node->mNumMeshes; ++i) {
            const unsigned m = node->mMeshes[i];
            if (m < newIndex.size() && newIndex[m] == UINT_MAX) continue;
            node->mMeshes[kept++] = m < newIndex.size() ? newIndex[m] : m;
        }
        node->mNumMeshes = kept;
        for (unsigned i = 0; node->mChildren && i < node->mNumChildren; ++i)
            if (node->mChildren[i]) stack.push_back(node->mChildren[i]);
    }
}

} // namespace

hv::String faceFault(const aiMesh& mesh)
{
    for (unsigned f = 0; mesh.mFaces && f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices == 0) return hv::String::format("face %u has no corners", f);
        if (!face.mIndices) return hv::String::format("face %u has no index array", f);
        for (unsigned k = 0; k < face.mNumIndices; ++k)
            if (face.mIndices[k] >= mesh.mNumVertices)
                return hv::String::format(
                    "face %u names vertex %u of %u", f, face.mIndices[k], mesh.mNumVertices);
    }
    return hv::String();
}

void leaveOutDamagedMeshes(aiScene* record, const hv::String& path, bool quiet)
{
    if (!record || !record->mMeshes) return;
    std::vector<unsigned> newIndex(record->mNumMeshes);
    unsigned kept = 0;
    for (unsigned m = 0; m < record->mNumMeshes; ++m) {
        aiMesh* mesh = record->mMeshes[m];
        const hv::String fault = mesh ? faceFault(*mesh) : hv::String();
        if (fault.isEmpty()) {
            record->mMeshes[kept] = mesh;
            newIndex[m] = kept++;
            continue;
        }
        if (!quiet)
            hv::logWarning("Model import: '%s': mesh '%s' is damaged (%s) and is left out.", path.buf(),
                nameOrDefault(mesh->mName.C_Str(), "aiMesh").buf(), fault.buf());
        delete mesh;
        newIndex[m] = UINT_MAX;
    }
    if (kept == record->mNumMeshes) return;
    for (unsigned m = kept; m < record->mNumMeshes; ++m) record->mMeshes[m] = nullptr;
    record->mNumMeshes = kept;
    renumberMeshes(record->mRootNode, newIndex);
}

void splitSharedCorners(aiScene* record, bool all)
{
    for (unsigned m = 0; record && record->mMeshes && m < record->mNumMeshes; ++m) {
        aiMesh* mesh = record->mMeshes[m];
        if (!isEligibleMesh(mesh) || (mesh->mNormals && !all) || !faceFault(*mesh).isEmpty()) continue;
        const std::vector<unsigned> from = cornerVertices(mesh);
        if (from.empty()) continue;
        const unsigned before = mesh->mNumVertices;
        spreadVertexData(mesh, from);
        for (unsigned a = 0; mesh->mAnimMeshes && a < mesh->mNumAnimMeshes; ++a)
            if (mesh->mAnimMeshes[a] && mesh->mAnimMeshes[a]->mNumVertices == before)
                spreadVertexData(mesh->mAnimMeshes[a], from);
        // A bone's weight on a vertex goes to every corner made from it.
        std::vector<std::vector<unsigned>> corners(mesh->mBones && mesh->mNumBones ? before : 0);
        if (!corners.empty())
            for (unsigned k = 0; k < from.size(); ++k) corners[from[k]].push_back(k);
        for (unsigned b = 0; mesh->mBones && b < mesh->mNumBones; ++b) {
            aiBone* bone = mesh->mBones[b];
            if (!bone || !bone->mWeights) continue;
            std::vector<aiVertexWeight> weights;
            for (unsigned w = 0; w < bone->mNumWeights; ++w)
                if (bone->mWeights[w].mVertexId < before)
                    for (unsigned k : corners[bone->mWeights[w].mVertexId])
                        weights.emplace_back(k, bone->mWeights[w].mWeight);
            delete[] bone->mWeights;
            bone->mNumWeights = static_cast<unsigned>(weights.size());
            bone->mWeights = new aiVertexWeight[weights.size()];
            std::copy(weights.begin(), weights.end(), bone->mWeights);
        }
        unsigned k = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            for (unsigned i = 0; i < mesh->mFaces[f].mNumIndices; ++i) mesh->mFaces[f].mIndices[i] = k++;
    }
}

void ImporterAssimp::importMeshes(const aiNode* node)
{
    if (!node) return;
    unsigned converted = 0;
    for (unsigned slot = 0; slot < node->mNumMeshes; ++slot) {
        const unsigned index = node->mMeshes[slot];
        const aiMesh* mesh = index < aiScene->mNumMeshes ? aiScene->mMeshes[index] : nullptr;
        if (!isEligibleMesh(mesh) || skippedMeshes.contains(mesh) || meshNodes.contains(mesh)) continue;
        if (hv::os::stopAsked()) return;

        Node meshNode = scene.createNode("mesh", makeUniqueName(prefix, nameTag(meshSeed(mesh)), "aiMesh"),
            nameOrDefault(mesh->mName.C_Str(), "aiMesh"));
        if (converted % 10 == 0)
            reportProgress(
                hv::String::format("Mesh: %s of %d", meshNode.id().buf(), static_cast<int>(meshCount)),
                static_cast<double>(converted + 1) / static_cast<double>(meshCount));

        // A large mesh looks at the stop as its faces and vertices are taken.
        hv::os::StopLook stop(1u << 16);
        std::vector<hv::math::Vec4u> polygons(mesh->mNumFaces);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            if (stop()) return;
            const unsigned* i = mesh->mFaces[f].mIndices;
            polygons[f] = mesh->mFaces[f].mNumIndices == 4 ? hv::math::Vec4u {{i[0], i[1], i[2], i[3]}}
                                                           : hv::math::Vec4u {{i[0], i[1], i[2], i[2]}};
        }
        const unsigned n = mesh->mNumVertices;
        std::vector<hv::math::Pos3f> points(n);
        std::vector<hv::math::Vec3f> normals(n);
        std::vector<hv::math::Vec2f> uvs(mesh->mTextureCoords[0] ? n : 0);
        hv::math::Pos3d lo {{0.0, 0.0, 0.0}}, hi {{0.0, 0.0, 0.0}};
        for (unsigned v = 0; v < n; ++v) {
            if (stop()) return;
            const aiVector3D& p = mesh->mVertices[v];
            points[v] = hv::math::Pos3f {{component(p, axisX), component(p, axisY), component(p, axisZ)}};
            for (unsigned c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], static_cast<double>(points[v][c]));
                hi[c] = std::max(hi[c], static_cast<double>(points[v][c]));
            }
            const aiVector3D& q = mesh->mNormals[v];
            normals[v] = hv::math::Vec3f {{component(q, axisX), component(q, axisY), component(q, axisZ)}};
            if (!uvs.empty()) {
                const aiVector3D& t = mesh->mTextureCoords[0][v];
                uvs[v] = hv::math::Vec2f {{static_cast<float>(t.x), static_cast<float>(t.y)}};
            }
        }
        repairNormals(polygons, points, normals);
        meshNode.createInput("bboxMin", AttrType::Pos3).set(lo);
        meshNode.createInput("bboxMax", AttrType::Pos3).set(hi);
        meshNode["polygons"] = bufferOf(polygons, hv::DataType::Vec4u);
        Input step = meshNode["steps"][0ul];
        step["points"] = bufferOf(points, hv::DataType::Pos3f);
        step["normals"] = bufferOf(normals, hv::DataType::Vec3f);
        step["uvs"] = bufferOf(uvs, hv::DataType::Vec2f);
        meshNodes[mesh] = meshNode;
        ++converted;
    }
    for (unsigned i = 0; i < node->mNumChildren && !hv::os::stopAsked(); ++i)
        importMeshes(node->mChildren[i]);
}

} // namespace hv::didod_sdk
