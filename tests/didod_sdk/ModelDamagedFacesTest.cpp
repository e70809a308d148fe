// Meshes whose faces name a vertex past the mesh's end, have no index array or no corners: every
// step that reads faces passes them by, the read leaves them out with a warning naming the file
// and the mesh, and the rest of the model imports.
#include <climits>
#include <string>

#include "tests/didod_sdk/ModelImportSupport.h"
#include "didod_sdk/import/model/ModelNormals.h"

namespace {

using namespace modeltest;
using hv::didod_sdk::addSmoothNormals;
using hv::didod_sdk::faceFault;
using hv::didod_sdk::leaveOutDamagedMeshes;
using hv::didod_sdk::splitSharedCorners;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

class ModelDamagedFaces : public scenefiles::SceneFileTest { };

std::string joined(const defstest::LogLines& log)
{
    std::string all;
    for (const std::string& l : log.lines()) all += l + "\n";
    return all;
}

// A mesh of two triangles over four vertices, without normals (so that the normal steps take it),
// whose second face the row damages.
aiMesh* damagedMesh(const char* name, void (*damage)(aiFace&))
{
    aiMesh* m = meshOf(name, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
    delete[] m->mNormals;
    m->mNormals = nullptr;
    damage(m->mFaces[1]);
    return m;
}

struct Row {
    const char* what;
    void (*damage)(aiFace&);
    const char* fault;
};

const Row kRows[] = {
    // Far enough past the end that a read of it leaves the process's memory.
    {"an index past the end", [](aiFace& f) { f.mIndices[2] = INT_MAX; },
        "face 1 names vertex 2147483647 of 4"},
    {"no index array",
        [](aiFace& f) {
            delete[] f.mIndices;
            f.mIndices = nullptr;
        },
        "face 1 has no index array"},
    {"no corners",
        [](aiFace& f) {
            delete[] f.mIndices;
            f.mIndices = nullptr;
            f.mNumIndices = 0;
        },
        "face 1 has no corners"},
};

TEST_F(ModelDamagedFaces, TheStepsThatReadFacesPassADamagedMeshBy)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        aiMesh* mesh = damagedMesh("torn", r.damage);
        auto record = recordOf(nodeOf("root", {0}), {mesh});
        EXPECT_EQ(faceFault(*mesh), hv::String(r.fault));
        EXPECT_FALSE(addSmoothNormals(*mesh));
        EXPECT_EQ(mesh->mNormals, nullptr);
        splitSharedCorners(record.get(), true);
        EXPECT_EQ(mesh->mNumVertices, 4u);
    }
    // Whole faces are not faulted, and still get their corners and normals.
    auto record = recordOf(nodeOf("root", {0}), {damagedMesh("whole", [](aiFace&) {})});
    aiMesh* whole = record->mMeshes[0];
    EXPECT_TRUE(faceFault(*whole).isEmpty());
    splitSharedCorners(record.get(), true);
    EXPECT_EQ(whole->mNumVertices, 6u);
    EXPECT_TRUE(addSmoothNormals(*whole));
}

TEST_F(ModelDamagedFaces, TheReadLeavesADamagedMeshOutWithAWarningAndTheRestImports)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        // The damaged mesh is used twice, between two good ones.
        auto record = recordOf(nodeOf("root", {0}, {nodeOf("a", {1, 2}), nodeOf("b", {1}), nodeOf("c", {3})}),
            {triangle("first"), damagedMesh("torn", r.damage), triangle("second", 2), triangle("third", 4)});
        defstest::LogLines log;
        leaveOutDamagedMeshes(record.get(), S("/m/model.fbx"), false);
        EXPECT_TRUE(log.contains("Model import: '/m/model.fbx': mesh 'torn' is damaged ("
            + std::string(r.fault) + ") and is left out."))
            << joined(log);
        ASSERT_EQ(record->mNumMeshes, 3u);
        const aiNode* root = record->mRootNode;
        ASSERT_EQ(root->mNumMeshes, 1u);
        EXPECT_EQ(root->mMeshes[0], 0u);
        ASSERT_EQ(root->mChildren[0]->mNumMeshes, 1u);
        EXPECT_EQ(root->mChildren[0]->mMeshes[0], 1u);
        EXPECT_EQ(root->mChildren[1]->mNumMeshes, 0u);
        ASSERT_EQ(root->mChildren[2]->mNumMeshes, 1u);
        EXPECT_EQ(root->mChildren[2]->mMeshes[0], 2u);

        Scene scene = coreScene();
        Node rootNode;
        ImporterAssimp importer(S("/m/model.fbx"), scene, rootNode, nullptr, true);
        ASSERT_EQ(importer.importRecord(record.get()), 0);
        EXPECT_EQ(importer.meshCount, 3u);
        ASSERT_EQ(meshes(scene).size(), 3u);
        EXPECT_EQ(meshes(scene)[0].displayName(), hv::String("first"));
        EXPECT_EQ(meshes(scene)[1].displayName(), hv::String("second"));
        EXPECT_EQ(meshes(scene)[2].displayName(), hv::String("third"));
    }
}

// A PLY file without normals whose face names a vertex far past the end: the normal maker, which
// runs before the import's checks, once read there. The file's one mesh is left out, so nothing is
// imported.
TEST_F(ModelDamagedFaces, APlyFaceIndexPastTheEndIsLeftOutOfTheRead)
{
    const std::string path = work("torn.ply");
    scenefiles::writeText(path,
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
        "3 0 1 2\n3 0 1 2147483647\n");
    Scene scene = coreScene();
    Node root;
    defstest::LogLines log;
    EXPECT_EQ(hv::didod_sdk::importFile(S(path), scene, root, nullptr, true), 1);
    EXPECT_EQ(log.count("is damaged (face 1 names vertex 2147483647 of 3) and is left out."), 1)
        << joined(log);
    EXPECT_TRUE(log.contains("Model import: '" + path + "': mesh ")) << joined(log);
    EXPECT_TRUE(log.contains("it holds no mesh or camera that can be imported.")) << joined(log);
    EXPECT_TRUE(meshes(scene).empty());
}

} // namespace
