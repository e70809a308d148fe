// Fuzzes our conversion of the model library's records: a record built from bytes (meshes with any
// faces, indices, positions that may be NaN or infinite, normals, texture coordinates, colours,
// materials, cameras, metadata and a node tree whose mesh slots may name no mesh) goes through the
// steps the read runs on what the library hands over, for the model kind the first byte names,
// then through the import. It must never crash or read outside an array.
//
// Layout: byte 0: bits 0-2 the kind (its extension: the axis matrix, and ".blend" makes every
// normal anew), bit 3 skips the trim (so that the steps after it meet damaged faces), bit 4 a merge,
// bit 5 metadata; then the meshes (count, then per mesh: name, vertex count, parts, faces with
// their corners and indices, material), the materials, the cameras and the node tree. Missing
// bytes read as 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include "fuzz/FuzzImportScene.h"
#include "fuzz/FuzzScratch.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/import/model/ModelRead.h"
#include "hv_core/log/Log.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // A coordinate: NaN, the infinities, the largest float, or a small step of 1/8.
    float real()
    {
        const uint8_t b = byte();
        switch (b) {
        case 255:
            return std::numeric_limits<float>::quiet_NaN();
        case 254:
            return std::numeric_limits<float>::infinity();
        case 253:
            return -std::numeric_limits<float>::infinity();
        case 252:
            return std::numeric_limits<float>::max();
        default:
            return float(int8_t(b)) / 8.0f;
        }
    }
    // Read in order: x, then y, then z.
    aiVector3D vector()
    {
        const float x = real(), y = real();
        return aiVector3D(x, y, real());
    }
    std::string name()
    {
        std::string s;
        for (unsigned n = byte() % 8; n > 0; --n) s += char(byte());
        return s;
    }
};

void quiet(void*, hv::LogType, const char*) { }

const char* const kKinds[] = {".fbx", ".obj", ".stl", ".dae", ".blend", ".ply", ".3ds", ".gltf"};

// An index: mostly within a small mesh, sometimes far past any.
unsigned index(Reader& r)
{
    const uint8_t b = r.byte();
    return b == 255 ? 0x7fffffffu : b == 254 ? 0xffffffffu : b % 24u;
}

aiMesh* readMesh(Reader& r)
{
    auto* mesh = new aiMesh;
    mesh->mName = aiString(r.name());
    const unsigned vertices = r.byte() % 17;
    const uint8_t parts = r.byte();
    mesh->mPrimitiveTypes = r.byte() & 0xF;
    if (vertices != 0 && !(parts & 1)) {
        mesh->mNumVertices = vertices;
        mesh->mVertices = new aiVector3D[vertices];
        for (unsigned v = 0; v < vertices; ++v) mesh->mVertices[v] = r.vector();
        if (parts & 2) {
            mesh->mNormals = new aiVector3D[vertices];
            for (unsigned v = 0; v < vertices; ++v) mesh->mNormals[v] = r.vector();
        }
        if (parts & 4) {
            mesh->mTextureCoords[0] = new aiVector3D[vertices];
            mesh->mNumUVComponents[0] = 2;
            for (unsigned v = 0; v < vertices; ++v) mesh->mTextureCoords[0][v] = r.vector();
        }
        if (parts & 8) {
            mesh->mColors[0] = new aiColor4D[vertices];
            for (unsigned v = 0; v < vertices; ++v) {
                const aiVector3D c = r.vector();
                mesh->mColors[0][v] = aiColor4D(c.x, c.y, c.z, 1);
            }
        }
        if (parts & 16) {
            mesh->mTangents = new aiVector3D[vertices];
            mesh->mBitangents = new aiVector3D[vertices];
            for (unsigned v = 0; v < vertices; ++v) mesh->mTangents[v] = mesh->mBitangents[v] = r.vector();
        }
    } else {
        mesh->mNumVertices = vertices; // a count without positions
    }
    const unsigned faces = r.byte() % 9;
    if (faces != 0 && !(parts & 32)) {
        mesh->mNumFaces = faces;
        mesh->mFaces = new aiFace[faces];
        for (unsigned f = 0; f < faces; ++f) {
            aiFace& face = mesh->mFaces[f];
            const uint8_t corners = r.byte();
            face.mNumIndices = corners % 7;
            // The top bit: a count without an index array.
            if (face.mNumIndices == 0 || (corners & 0x80)) continue;
            face.mIndices = new unsigned[face.mNumIndices];
            for (unsigned k = 0; k < face.mNumIndices; ++k) face.mIndices[k] = index(r);
        }
    }
    // A bone whose weights may name vertices past the end.
    if (parts & 64) {
        auto* bone = new aiBone;
        bone->mName = aiString(r.name());
        bone->mNumWeights = r.byte() % 4;
        bone->mWeights = bone->mNumWeights ? new aiVertexWeight[bone->mNumWeights] : nullptr;
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            const unsigned vertex = index(r);
            bone->mWeights[w] = aiVertexWeight(vertex, r.real());
        }
        mesh->mNumBones = 1;
        mesh->mBones = new aiBone* [1] { bone };
    }
    mesh->mMaterialIndex = r.byte() % 4;
    return mesh;
}

aiMaterial* readMaterial(Reader& r)
{
    auto* material = new aiMaterial;
    const uint8_t has = r.byte();
    const aiString name(r.name());
    if (has & 1) material->AddProperty(&name, AI_MATKEY_NAME);
    const aiVector3D c = r.vector();
    const aiColor3D diffuse(c.x, c.y, c.z);
    if (has & 2) material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    if (has & 4) material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_SPECULAR);
    if (has & 8) material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_TRANSPARENT);
    const float value = r.real();
    if (has & 16) material->AddProperty(&value, 1, AI_MATKEY_OPACITY);
    if (has & 32) material->AddProperty(&value, 1, AI_MATKEY_SHININESS);
    const int shading = r.byte() % 12;
    if (has & 64) material->AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
    const aiString texture(r.name());
    if (has & 128) material->AddProperty(&texture, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));
    return material;
}

aiNode* readNode(Reader& r, unsigned depth)
{
    auto* node = new aiNode(r.name());
    const uint8_t b = r.byte();
    const float scale = r.real() + 1.0f;
    const aiVector3D axis = r.vector();
    const float angle = r.real();
    const aiVector3D position = (b & 0x40) ? r.vector() : aiVector3D();
    node->mTransformation = aiMatrix4x4(aiVector3D(scale), aiQuaternion(axis, angle), position);
    node->mNumMeshes = b % 4;
    if (node->mNumMeshes) {
        node->mMeshes = new unsigned[node->mNumMeshes];
        for (unsigned i = 0; i < node->mNumMeshes; ++i) node->mMeshes[i] = r.byte() % 8;
    }
    const unsigned children = depth < 3 ? (b >> 2) % 4 : 0;
    for (unsigned i = 0; i < children; ++i) {
        aiNode* child = readNode(r, depth + 1);
        node->addChildren(1, &child);
    }
    return node;
}

aiMetadata* readMetadata(Reader& r)
{
    aiMetadata* metadata = aiMetadata::Alloc(7);
    metadata->Set(0, "UpAxis", int32_t(r.byte() % 4));
    metadata->Set(1, "UpAxisSign", int32_t(r.byte() % 3) - 1);
    metadata->Set(2, "FrontAxis", int32_t(r.byte() % 4));
    metadata->Set(3, "FrontAxisSign", int32_t(r.byte() % 3) - 1);
    metadata->Set(4, "UnitScaleFactor", r.real());
    metadata->Set(5, "SourceAsset_Format", aiString(std::string("Collada")));
    metadata->Set(6, "SourceAsset_FormatVersion", aiString(std::string(r.byte() & 1 ? "1.4.0" : "1.5.0")));
    return metadata;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = [] {
        hv::subscribeLog(nullptr, &quiet);
        return true;
    }();
    (void)silenced;
    Reader r {data, size};
    const uint8_t head = r.byte();
    const std::string kind = kKinds[head & 7];
    auto* record = new aiScene;
    record->mNumMeshes = r.byte() % 5;
    if (record->mNumMeshes) {
        record->mMeshes = new aiMesh*[record->mNumMeshes];
        for (unsigned m = 0; m < record->mNumMeshes; ++m) record->mMeshes[m] = readMesh(r);
    }
    record->mNumMaterials = r.byte() % 4;
    if (record->mNumMaterials) {
        record->mMaterials = new aiMaterial*[record->mNumMaterials];
        for (unsigned m = 0; m < record->mNumMaterials; ++m) record->mMaterials[m] = readMaterial(r);
    }
    record->mNumCameras = r.byte() % 3;
    if (record->mNumCameras) {
        record->mCameras = new aiCamera*[record->mNumCameras];
        for (unsigned c = 0; c < record->mNumCameras; ++c) {
            auto* camera = new aiCamera;
            camera->mName = aiString(r.name());
            camera->mPosition = r.vector();
            camera->mLookAt = r.vector();
            camera->mUp = r.vector();
            camera->mHorizontalFOV = r.real();
            camera->mAspect = r.real();
            record->mCameras[c] = camera;
        }
    }
    if (head & 32) record->mMetaData = readMetadata(r);
    record->mRootNode = readNode(r, 0);

    // The read's own steps on what the library hands over, then the import.
    const hv::String path(fuzzscratch::path("model" + kind).c_str());
    if (!(head & 8)) hv::didod_sdk::trimModelRecord(record, path, false);
    hv::didod_sdk::ImporterAssimp::needsTriangulation(record, record->mRootNode);
    hv::didod_sdk::makeOwnNormals(record, kind == ".blend");
    hv::didod_sdk::Scene scene = fuzzimport::templateScene().clone();
    hv::didod_sdk::Node root;
    hv::didod_sdk::ImporterAssimp importer(path, scene, root, nullptr, (head & 16) != 0);
    importer.importRecord(record);
    delete record;
    return 0;
}
