// The model import driver: the read with its flag words, the scene metadata, the axis and
// unit matrix, the analysis pass, the order of the stages and the placement under the world.
#include "didod_sdk/import/model/ImporterAssimp.h"

#include <assimp/Importer.hpp>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>
#include <zlib.h>

#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/import/ImportShared.h"
#include "didod_sdk/import/model/AssimpValues.h"
#include "didod_sdk/import/model/ModelRead.h"
#include "didod_sdk/import/model/ObjReader.h"
#include "didod_sdk/util/XformParts.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/StopRequest.h"
#include "hv_core/fs/Library.h"

namespace hv::didod_sdk {

namespace {

const aiMetadataEntry* findEntry(const aiMetadata* metadata, const char* key, aiMetadataType type)
{
    if (!metadata || metadata->mNumProperties == 0 || !metadata->mKeys || !metadata->mValues) return nullptr;
    const size_t length = std::strlen(key);
    for (unsigned i = 0; i < metadata->mNumProperties; ++i) {
        const aiString& k = metadata->mKeys[i];
        if (k.length != length || std::memcmp(k.data, key, length) != 0) continue;
        const aiMetadataEntry& e = metadata->mValues[i];
        return e.mType == type && e.mData ? &e : nullptr;
    }
    return nullptr;
}

bool hasTrianglesOrPolygons(const aiMesh* mesh)
{
    return (mesh->mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)) != 0;
}

// Assimp's PLY reader never returns from a header without an "end_header" line (blanks around
// it allowed, a line end after it), so such a file is refused before the read: one named
// ".ply", or one that begins with "ply" (the library picks its reader by content when the
// extension names none).
bool endlessPlyHeader(const hv::String& path, const hv::String& ext)
{
    std::ifstream in(path.buf(), std::ios::binary);
    char head[3] = {};
    in.read(head, 3);
    const bool ply = ext.compareNoCase(".ply") == 0
        || (in.gcount() == 3 && hv::String(head, 3).compareNoCase("ply") == 0);
    if (!ply) return false;
    in.clear();
    in.seekg(0);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break; // no line end after it
        const size_t first = line.find_first_not_of(" \t");
        const size_t last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos && line.compare(first, last + 1 - first, "end_header") == 0)
            return false;
    }
    return true;
}

// The Blender version (280 for 2.80) that saved the file, from its header, or 0 for a file that
// is not a Blender file. The header may be gzip-compressed (2.80 to 2.93 compress it so); a file
// compressed with Zstandard is of 3.0 or later (orLater set). Blender 5.0 writes a longer header, its version
// in four digits.
int blenderVersion(const hv::String& path, const hv::String& ext, bool& orLater)
{
    orLater = false;
    const int fd = hv::fs::openRegular(path);
    if (fd < 0) return 0;
    unsigned char head[17] = {};
    ssize_t got = 0;
    while ((got = ::read(fd, head, sizeof head)) < 0 && errno == EINTR) { }
    const bool blend = ext.compareNoCase(".blend") == 0;
    if (blend && got >= 2 && head[0] == 0x1f && head[1] == 0x8b && ::lseek(fd, 0, SEEK_SET) == 0) {
        gzFile z = gzdopen(fd, "rb"); // closes fd
        got = z ? gzread(z, head, sizeof head) : 0;
        if (z)
            gzclose(z);
        else
            ::close(fd);
    } else {
        ::close(fd);
        if (blend && got >= 4 && head[0] == 0x28 && head[1] == 0xb5 && head[2] == 0x2f && head[3] == 0xfd) {
            orLater = true;
            return 300;
        }
    }
    if (got < 12 || std::memcmp(head, "BLENDER", 7) != 0) return 0;
    const auto digits = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            if (head[i] < '0' || head[i] > '9') return -1;
            value = value * 10 + (head[i] - '0');
        }
        return value;
    };
    if ((head[7] == '_' || head[7] == '-') && (head[8] == 'v' || head[8] == 'V'))
        return std::max(digits(9, 3), 0);
    // "BLENDER17-01v0500": header size, format version, then the version.
    if (got >= 17 && head[9] == '-' && (head[12] == 'v' || head[12] == 'V') && digits(13, 4) > 0)
        return digits(13, 4);
    return 0;
}

// True when the record is of a Collada file whose version is below 1.4.1.
bool predatesOpaqueModes(const aiMetadata* metadata)
{
    const aiMetadataEntry* format = findEntry(metadata, "SourceAsset_Format", AI_AISTRING);
    const aiMetadataEntry* version = findEntry(metadata, "SourceAsset_FormatVersion", AI_AISTRING);
    if (!format || !version
        || std::strncmp(static_cast<const aiString*>(format->mData)->C_Str(), "Collada", 7) != 0)
        return false;
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(static_cast<const aiString*>(version->mData)->C_Str(), "%d.%d.%d", &major, &minor, &patch)
        < 2)
        return false;
    return major < 1 || (major == 1 && (minor < 4 || (minor == 4 && patch < 1)));
}

hv::math::Mat4d diagonal(double s)
{
    return hv::math::Mat4d {{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}};
}

} // namespace

int32_t readMetadataInt(const aiMetadata* metadata, const char* key)
{
    const aiMetadataEntry* e = findEntry(metadata, key, AI_INT32);
    return e ? *static_cast<const int32_t*>(e->mData) : kModelMetadataAbsent;
}

bool findMetadataFloat(const aiMetadata* metadata, const char* key, float& value)
{
    const aiMetadataEntry* e = findEntry(metadata, key, AI_FLOAT);
    if (e) value = *static_cast<const float*>(e->mData);
    return e != nullptr;
}

float readMetadataFloat(const aiMetadata* metadata, const char* key)
{
    float value = 100.0f;
    findMetadataFloat(metadata, key, value);
    return value;
}

bool isEligibleMesh(const aiMesh* mesh)
{
    return mesh && mesh->mNumFaces != 0 && mesh->mFaces && mesh->mVertices && mesh->mNumVertices != 0
        && hasTrianglesOrPolygons(mesh);
}

ImporterAssimp::ImporterAssimp(
    hv::String path_, Scene scene_, Node& root_, SceneProgress* progress_, bool merge_)
    : progress(progress_), merge(merge_), root(&root_), scene(scene_), path(path_), filePath(path_, true)
{
    dir = filePath.dir();
    baseName = filePath.file(false);
    ext = filePath.ext(true);
    const bool relative = hv::os::getEnv("DIDOD_IMPORT_RELATIVE") == "1";
    prefix = hv::String((relative ? baseName : path).hash()).substring(0, 8);
    optimizeMeshes
        = reinterpret_cast<OptimizeMeshes>(hv::os::dlSym(hv::String("EngineOptimizeMeshes"), nullptr));
}

ImporterAssimp::~ImporterAssimp() = default;

void ImporterAssimp::reportProgress(const hv::String& title, double fraction)
{
    if (progress) progress->progress(title, fraction);
}

int ImporterAssimp::import()
{
    ImportSwitches off(scene);
    if (path.isEmpty()) {
        hv::logError("path is empty.");
        return 1;
    }
    if (!filePath.isFile()) {
        hv::logError("path does not exist.");
        return 1;
    }
    const hv::String canonical = filePath.canonical();
    if (endlessPlyHeader(canonical, ext)) {
        hv::logError("Cannot read '%s': its PLY header has no \"end_header\" line.", canonical.buf());
        return 1;
    }
    // The library reads Blender files up to 2.79 only; later ones fail deep in its reader.
    bool orLater = false;
    if (const int blender = blenderVersion(canonical, ext, orLater); blender >= 280) {
        hv::logError(
            "Cannot import '%s': it was saved by Blender %d.%d%s, and Blender files from 2.80 on cannot "
            "be read. Export it from Blender as OBJ, FBX, Collada or USD instead.",
            canonical.buf(), blender / 100, blender % 100, orLater ? " or later" : "");
        return 1;
    }
    const bool obj = ext.compareNoCase(".obj") == 0;
    const unsigned flags = ext.compareNoCase(".blend") == 0 ? kModelReadFlagsBlend : kModelReadFlags;
    // The library is first tried in a child process: a file that crashes it is refused here.
    // OBJ, STL and PLY files are read line by line, without the nesting of the formats that
    // crash it, and are fuzzed on their own; they are read once.
    const bool flat = obj || ext.compareNoCase(".stl") == 0 || ext.compareNoCase(".ply") == 0;
    hv::String crash;
    const bool returns = flat || modelReadReturns(canonical, flags, crash);
    // A stop asked for during the trial, or before the read: the program is ending.
    if (importStopped(canonical)) return 1;
    if (!returns) {
        hv::logError("Cannot import '%s': the model library cannot read it safely (%s).", canonical.buf(),
            crash.buf());
        return 1;
    }
    Assimp::Importer importer;
    const ::aiScene* record = readModelFile(importer, canonical, flags, false);
    if (importStopped(canonical)) return 1;
    if (!record) {
        // Our own OBJ reader says what is wrong with the file and where.
        const std::string objError = objReadError(importer);
        if (!objError.empty()) {
            hv::logError("Cannot import '%s': %s", canonical.buf(), objError.c_str());
            return 1;
        }
        const char* reason = importer.GetErrorString();
        hv::logError("Assimp failed to read '%s': %s", canonical.buf(),
            reason && *reason ? reason : "<no error specified>");
        return 1;
    }
    return convert(record);
}

int ImporterAssimp::importRecord(const ::aiScene* record)
{
    ImportSwitches off(scene);
    return convert(record);
}

int ImporterAssimp::convert(const ::aiScene* record)
{
    aiScene = record;
    const aiMetadata* metadata = record->mMetaData;
    upAxis = readMetadataInt(metadata, "UpAxis");
    upAxisSign = readMetadataInt(metadata, "UpAxisSign");
    frontAxis = readMetadataInt(metadata, "FrontAxis");
    frontAxisSign = readMetadataInt(metadata, "FrontAxisSign");
    unitScale = readMetadataFloat(metadata, "UnitScaleFactor") * 0.01f;
    colladaBeforeOpaqueModes = predatesOpaqueModes(metadata);
    if (metadata && metadata->mNumProperties > 0) {
        struct Camera {
            const char* key;
            float& value;
            bool& found;
        } entries[] = {
            {"FilmWidth", filmWidth, hasFilmWidth},
            {"FilmHeight", filmHeight, hasFilmHeight},
            {"AspectWidth", aspectWidth, hasAspectWidth},
            {"AspectHeight", aspectHeight, hasAspectHeight},
            {"FocalLength", focalLength, hasFocalLength},
            {"FocusDistance", focusDistance, hasFocusDistance},
        };
        for (Camera& c : entries) c.found = findMetadataFloat(metadata, c.key, c.value);
    }
    const hv::math::Mat4d m = axisMatrix();

    reportProgress("Analyze model...", 0.0);
    analyzeNode(record->mRootNode);
    // A file of another kind under a model name reads as an empty model: nothing to import.
    if (meshCount == 0 && record->mNumCameras == 0) {
        hv::logError("Cannot import '%s': it holds no mesh or camera that can be imported.", path.buf());
        aiScene = nullptr;
        return 1;
    }

    const hv::String fileName = baseName + ext;
    *root = scene.createNode("xform", fileName.toSimpleCID("unnamed"), fileName);
    cameras = scene.createNode("xform", "cameras", "cameras");
    model = scene.createNode("xform", "model", "model");
    cameras.parentTo(*root);
    model.parentTo(*root);
    (*root)["steps"][0ul]["xform"] = m;
    // The root node's transform (a unit scale, an up-axis turn) applies to the model as it does
    // to the cameras below it.
    model["steps"][0ul]["xform"]
        = record->mRootNode ? toSdkMatrix(record->mRootNode->mTransformation) : diagonal(1.0);

    // A stop ends the conversion between its stages (and between meshes and nodes within them).
    const auto stopped = [this] {
        if (!importStopped(path)) return false;
        aiScene = nullptr;
        return true;
    };
    reportProgress("Import cameras...", 0.0);
    importCameras();
    reportProgress("Import meshes...", 0.0);
    importMeshes(record->mRootNode);
    if (stopped()) return 1;

    reportProgress("Optimize meshes...", 0.0);
    std::vector<interfaces::INode*> meshes;
    for (const auto& entry : meshNodes) meshes.push_back(entry.second.impl());
    const bool optimized = !optimizeMeshes || optimizeMeshes(meshes.data(), static_cast<int>(meshes.size()));
    if (stopped()) return 1;
    if (!optimized) hv::logError("Failed to optimize meshes");

    reportProgress("Import instances...", 0.0);
    int counter = 0;
    importNode(record->mRootNode, model, counter);
    if (stopped()) return 1;

    if (!merge) {
        Node world = scene.world(true);
        root->parentTo(world);
        const hv::math::Mat4d w = world["steps"][0ul]["xform"].asMat4(false, nullptr);
        Input rootXform = (*root)["steps"][0ul]["xform"];
        rootXform = impl::multiply(rootXform.asMat4(false, nullptr), invertMatrix(w));
        addBeautyPass();
        addDefaultLights();
        addDefaultCamera();
    }
    aiScene = nullptr;
    return 0;
}

hv::math::Mat4d ImporterAssimp::axisMatrix() const
{
    const double s = static_cast<double>(unitScale);
    if (upAxis == 2 && upAxisSign == 1 && frontAxis == 1 && frontAxisSign == -1) return diagonal(s);
    if (upAxis == 1 && upAxisSign == 1 && frontAxis == 2 && frontAxisSign == 1)
        return hv::math::Mat4d {{s, 0, 0, 0, 0, 0, s, 0, 0, -s, 0, 0, 0, 0, 0, 1}};
    // OBJ and STL files are Y up by custom; Assimp turns every Collada file Y up in its root.
    if ((ext.compareNoCase(".obj") == 0 || ext.compareNoCase(".stl") == 0 || ext.compareNoCase(".dae") == 0)
        && upAxis == kModelMetadataAbsent) {
        const double c = 6.123233995736766e-17;
        return hv::math::Mat4d {{s, 0, 0, 0, 0, s * c, s, 0, 0, -s, s * c, 0, 0, 0, 0, 1}};
    }
    return diagonal(s);
}

bool ImporterAssimp::needsTriangulation(const ::aiScene* record, const aiNode* node)
{
    if (!node) return false;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        if (node->mMeshes[i] >= record->mNumMeshes) continue;
        const aiMesh* mesh = record->mMeshes[node->mMeshes[i]];
        if (!isEligibleMesh(mesh)) continue;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices > 4) return true;
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        if (needsTriangulation(record, node->mChildren[i])) return true;
    return false;
}

namespace {

// Why a mesh cannot be converted, or empty when it can.
hv::String meshFault(const aiMesh* mesh)
{
    if (!mesh) return "Mesh is null.";
    const hv::String name = hv::String(mesh->mName.C_Str()).toSimpleCID("aiMesh");
    const char* reason = nullptr;
    if (!hasTrianglesOrPolygons(mesh))
        reason = " is something other than a mesh";
    else if (mesh->mNumFaces == 0 || !mesh->mFaces)
        reason = " has no faces";
    else if (!mesh->mVertices || mesh->mNumVertices == 0)
        reason = " has no vertices";
    else if (!mesh->mNormals)
        reason = " has no normals";
    if (!reason) {
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices != 3 && mesh->mFaces[f].mNumIndices != 4)
                return hv::String::format("Mesh '%s' contains non-tri/quad ngons", name.buf());
        // Indices past the vertices would reach the renderer, which reads outside its arrays.
        if (!faceFault(*mesh).isEmpty()) reason = " has indices out of range";
    }
    return reason ? hv::String::format("Mesh '%s'%s", name.buf(), reason) : hv::String();
}

} // namespace

void ImporterAssimp::analyzeNode(const aiNode* node)
{
    if (!node || (node->mNumMeshes == 0 && node->mNumChildren == 0)) return;
    ++nodeCount;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh
            = node->mMeshes[i] < aiScene->mNumMeshes ? aiScene->mMeshes[node->mMeshes[i]] : nullptr;
        const hv::String fault = meshFault(mesh);
        if (fault.isEmpty()) {
            ++meshCount;
            continue;
        }
        hv::logWarning("%s, skipping it.", fault.buf());
        if (mesh) skippedMeshes.insert(mesh);
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) analyzeNode(node->mChildren[i]);
}

} // namespace hv::didod_sdk
