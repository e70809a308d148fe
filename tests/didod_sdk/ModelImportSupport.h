#pragma once
// Shared pieces of the model import tests: a scene with the core node kinds, model records
// built in memory for what Assimp cannot author, and the importer run on such a record.
#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/didod_sdk/SceneFileTestSupport.h"
#include "didod_sdk/files/SceneFileIO.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/scene/SceneObserver.h"

namespace modeltest {

using hv::didod_sdk::AttrType;
using hv::didod_sdk::ImporterAssimp;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::NodeVector;
using hv::didod_sdk::Scene;
using hv::math::Mat4d;

// A new scene with the core node kinds (loaded once, then copied).
inline Scene coreScene()
{
    static Scene core = [] {
        Scene s;
        EXPECT_TRUE(s.loadDefs(hv::String()));
        return s;
    }();
    return core.clone();
}

inline bool ok(const Node& n) { return !n.isNullHandle(); }

inline Mat4d xformOf(const Node& n) { return n["steps"][0ul]["xform"].asMat4(false, nullptr); }

inline Mat4d identity() { return Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

inline void expectMatrix(const Mat4d& got, const Mat4d& want, double tolerance = 0.0)
{
    for (unsigned i = 0; i < 16; ++i) {
        if (tolerance == 0.0) {
            EXPECT_EQ(got.m[i], want.m[i]) << "element " << i;
        } else {
            EXPECT_NEAR(got.m[i], want.m[i], tolerance) << "element " << i;
        }
    }
}

// The model nodes that hold a kind below the scene, by kind.
inline NodeVector nodesOf(const Scene& scene, const char* kind)
{
    return scene.nodes(hv::String(kind), false);
}

// Records every progress report.
class ProgressLog : public hv::didod_sdk::SceneProgress {
public:
    void progress(const hv::String& message, double fraction) override
    {
        reports.emplace_back(message.buf(), fraction);
    }
    std::vector<std::pair<std::string, double>> reports;
    std::vector<std::pair<std::string, double>> starting(const std::string& prefix) const
    {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& r : reports)
            if (r.first.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }
};

// ---- Model records ----------------------------------------------------------------------

struct Vertex {
    float x, y, z;
};

// A mesh of the given faces over the points, with normals (0, 0, 1) and, when asked, uvs.
inline aiMesh* meshOf(const char* name, const std::vector<Vertex>& points,
    const std::vector<std::vector<unsigned>>& faces, bool uvs = false, unsigned material = 0)
{
    aiMesh* m = new aiMesh;
    m->mName = aiString(std::string(name));
    m->mNumVertices = static_cast<unsigned>(points.size());
    m->mVertices = new aiVector3D[points.size()];
    m->mNormals = new aiVector3D[points.size()];
    for (size_t i = 0; i < points.size(); ++i) {
        m->mVertices[i] = aiVector3D(points[i].x, points[i].y, points[i].z);
        m->mNormals[i] = aiVector3D(0, 0, 1);
    }
    if (uvs) {
        m->mTextureCoords[0] = new aiVector3D[points.size()];
        m->mNumUVComponents[0] = 2;
        for (size_t i = 0; i < points.size(); ++i)
            m->mTextureCoords[0][i] = aiVector3D(0.5f * float(i), 0.25f, 0);
    }
    m->mNumFaces = static_cast<unsigned>(faces.size());
    m->mFaces = new aiFace[faces.size()];
    for (size_t f = 0; f < faces.size(); ++f) {
        m->mFaces[f].mNumIndices = static_cast<unsigned>(faces[f].size());
        m->mFaces[f].mIndices = new unsigned[faces[f].size()];
        for (size_t i = 0; i < faces[f].size(); ++i) m->mFaces[f].mIndices[i] = faces[f][i];
        const size_t k = faces[f].size();
        m->mPrimitiveTypes |= k == 1 ? aiPrimitiveType_POINT
            : k == 2                 ? aiPrimitiveType_LINE
            : k == 3                 ? aiPrimitiveType_TRIANGLE
                                     : aiPrimitiveType_POLYGON;
    }
    m->mMaterialIndex = material;
    return m;
}

inline aiMesh* triangle(const char* name = "tri", float dx = 0)
{
    return meshOf(name, {{dx, 0, 0}, {dx + 1, 0, 0}, {dx, 1, 0}}, {{0, 1, 2}});
}

inline aiNode* nodeOf(const char* name, std::vector<unsigned> meshes = {}, std::vector<aiNode*> children = {})
{
    aiNode* n = new aiNode(std::string(name));
    if (!meshes.empty()) {
        n->mNumMeshes = static_cast<unsigned>(meshes.size());
        n->mMeshes = new unsigned[meshes.size()];
        for (size_t i = 0; i < meshes.size(); ++i) n->mMeshes[i] = meshes[i];
    }
    if (!children.empty()) n->addChildren(static_cast<unsigned>(children.size()), children.data());
    return n;
}

// A record that owns its meshes, materials and nodes; each mesh gets a material of its own
// index when materials are given.
inline std::unique_ptr<aiScene> recordOf(
    aiNode* root, std::vector<aiMesh*> meshes, std::vector<aiMaterial*> materials = {})
{
    auto s = std::make_unique<aiScene>();
    s->mRootNode = root;
    s->mNumMeshes = static_cast<unsigned>(meshes.size());
    if (!meshes.empty()) {
        s->mMeshes = new aiMesh*[meshes.size()];
        for (size_t i = 0; i < meshes.size(); ++i) s->mMeshes[i] = meshes[i];
    }
    s->mNumMaterials = static_cast<unsigned>(materials.size());
    if (!materials.empty()) {
        s->mMaterials = new aiMaterial*[materials.size()];
        for (size_t i = 0; i < materials.size(); ++i) s->mMaterials[i] = materials[i];
    }
    return s;
}

// Runs the importer on a record as if read from path.
inline int importRecord(const aiScene* record, Scene scene, Node& root, bool merge = false,
    hv::didod_sdk::SceneProgress* progress = nullptr, const std::string& path = "/models/model.fbx")
{
    ImporterAssimp importer(hv::String(path.c_str()), scene, root, progress, merge);
    return importer.importRecord(record);
}

// The scene's mesh nodes in table order.
inline NodeVector meshes(const Scene& scene) { return nodesOf(scene, "mesh"); }

} // namespace modeltest
