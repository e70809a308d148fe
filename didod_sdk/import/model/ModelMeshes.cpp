// The model's meshes as "mesh" nodes: faces as four indices each (a triangle repeats its
// third), points, normals and texture coordinates per vertex, and a box that holds the origin.
#include <assimp/scene.h>

#include <algorithm>
#include <vector>

#include "didod_sdk/import/model/ImporterAssimp.h"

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

} // namespace

void ImporterAssimp::importMeshes(const aiNode* node)
{
    if (!node) return;
    unsigned converted = 0;
    for (unsigned slot = 0; slot < node->mNumMeshes; ++slot) {
        const unsigned index = node->mMeshes[slot];
        const aiMesh* mesh = index < aiScene->mNumMeshes ? aiScene->mMeshes[index] : nullptr;
        if (!isEligibleMesh(mesh) || skippedMeshes.contains(mesh) || meshNodes.contains(mesh)) continue;

        Node meshNode = scene.createNode("mesh", makeUniqueName(prefix, nameTag(meshSeed(mesh)), "aiMesh"),
            nameOrDefault(mesh->mName.C_Str(), "aiMesh"));
        if (converted % 10 == 0)
            reportProgress(
                hv::String::format("Mesh: %s of %d", meshNode.id().buf(), static_cast<int>(meshCount)),
                static_cast<double>(converted + 1) / static_cast<double>(meshCount));

        std::vector<hv::math::Vec4u> polygons(mesh->mNumFaces);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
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
        meshNode.createInput("bboxMin", AttrType::Pos3).set(lo);
        meshNode.createInput("bboxMax", AttrType::Pos3).set(hi);
        meshNode["polygons"] = bufferOf(polygons, hv::DataType::Vec4u);
        Input step = meshNode["steps"][0ul];
        step["points"] = bufferOf(points, hv::DataType::Pos3f);
        step["normals"] = bufferOf(normals, hv::DataType::Vec3f);
        step["uvs"] = bufferOf(uvs, hv::DataType::Vec2f);
        meshNodes.set(mesh, meshNode);
        ++converted;
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) importMeshes(node->mChildren[i]);
}

} // namespace hv::didod_sdk
