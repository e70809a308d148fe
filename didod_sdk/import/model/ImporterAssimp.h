#pragma once
// The general model importer: one object per model file read through Assimp. The driver
// (ImporterAssimp.cpp) reads and validates the file and runs the stages, each in a file of
// its own: meshes (ModelMeshes.cpp), the node tree with its names (ModelNodes.cpp),
// materials (ModelMaterials.cpp), cameras and the scene defaults (ModelCameras.cpp).
//
// Assimp here is built with single-precision reals: coordinates, matrices, colours and
// material reals are read as ai_real and widened to double where the scene stores doubles.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/fs/Path.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

struct aiScene;
struct aiNode;
struct aiMesh;
struct aiMaterial;
struct aiMetadata;

namespace hv::didod_sdk {

// The flag words of the read: smooth normals, redundant materials removed, meshes merged. Texture
// coordinates are kept as every kind's file defines them (v = 0 at the bottom of the picture). The
// second pass, for files with faces of more than four corners, adds the triangulation bit.
constexpr unsigned kModelReadFlags = 0x00201040u;
constexpr unsigned kModelTriangulateFlag = 0x8u;
// The library's smooth-normal step, and the bit that makes it replace the normals a file holds.
// ".blend" files get both: the library's Blender reader hands over the normal that Blender keeps
// per vertex, averaged over the faces around it, and drops each face's choice of flat or smooth
// shading, so a flat box (Blender's default) would shade as a cushion with dark corners.
constexpr unsigned kModelSmoothNormalsFlag = 0x40u;
constexpr unsigned kModelForceNormalsFlag = 0x20000000u;
constexpr unsigned kModelReadFlagsBlend = kModelReadFlags | kModelForceNormalsFlag;

// The most corners of a polygon that the library triangulates; its triangulation takes time with
// the square of the corners (100,000 take over a minute), so larger polygons are left out.
constexpr unsigned kModelPolygonCornerLimit = 2048;

// Generated normals are shared across an edge only where its faces meet at most at this angle
// (degrees): box edges (90) stay hard, round shapes of eight or more segments stay smooth. Normals a
// file supplies are kept.
constexpr float kModelCreaseAngleDegrees = 60.0f;

// Gives every face corner of the meshes that are to get generated normals (those without normals;
// every mesh when all is set) a vertex of its own, so that the normal maker (addSmoothNormals), which
// writes one face normal per vertex and then joins the vertices at one place within the crease
// angle, can keep an edge hard; a vertex shared by faces would carry one face's normal to all of
// them. Meshes of points or lines and meshes with damaged faces (faceFault) are left as they are.
void splitSharedCorners(aiScene* record, bool all);

// What is damaged in the faces of a mesh, or empty when every face has an index array of at least
// one corner and names only the mesh's own vertices: the first face that has no corners, no index
// array, or names a vertex past the mesh's end. Every step that reads the faces asks it first.
hv::String faceFault(const aiMesh& mesh);
// Leaves the meshes with damaged faces (faceFault) out of the record, each named with the file in a
// warning unless quiet: they are deleted and the node tree's slots renumbered, so that no later
// step, ours or the library's, reads their faces.
void leaveOutDamagedMeshes(aiScene* record, const hv::String& path, bool quiet);

// The value of an absent integer metadata entry.
constexpr int32_t kModelMetadataAbsent = 2147483647;

// "ai" + prefix + "_" + kind + tag.
hv::String makeUniqueName(const hv::String& prefix, const hv::String& tag, const hv::String& kind);
// The text, or the fallback when it is empty.
hv::String nameOrDefault(const char* text, const hv::String& fallback);
// Folds one value into a name seed.
uint64_t combineSeed(uint64_t seed, uint64_t value);
// The first 8 decimal digits of a seed.
hv::String nameTag(uint64_t seed);
// The diffuse colour as a scene colour: each channel clamped to [0, 1], alpha 1.
hv::math::Rgbad aiColorToRgba(double red, double green, double blue);

// The 32-bit integer (or float) entry of that key; 2147483647 (or 100) when there is none
// of that exact type.
// A mesh with faces, vertices and triangles or polygons.
bool isEligibleMesh(const aiMesh* mesh);

int32_t readMetadataInt(const aiMetadata* metadata, const char* key);
float readMetadataFloat(const aiMetadata* metadata, const char* key);
// True, with the value, when the key holds a 32-bit float.
bool findMetadataFloat(const aiMetadata* metadata, const char* key, float& value);

class ImporterAssimp {
public:
    using OptimizeMeshes = bool (*)(interfaces::INode** nodes, int count);

    ImporterAssimp(hv::String path, Scene scene, Node& root, SceneProgress* progress, bool merge);
    ~ImporterAssimp();
    ImporterAssimp(const ImporterAssimp&) = delete;
    ImporterAssimp& operator=(const ImporterAssimp&) = delete;

    // Reads the file and converts it; 0 on success, 1 on failure.
    int import();
    // Converts a record that is already read (tests build records Assimp cannot author):
    // the import without the file checks, the read and the triangulation pass.
    int importRecord(const aiScene* record);

    void reportProgress(const hv::String& title, double fraction);
    // True when an eligible mesh below the node has a face of more than four corners. Faces of
    // fewer than three are left to the mesh checks: the library's triangulation, given nothing but
    // them, stops the process on its own assertion.
    static bool needsTriangulation(const aiScene* scene, const aiNode* node);
    void analyzeNode(const aiNode* node);

    // The stages.
    void importCameras();
    void importMeshes(const aiNode* node);
    void importNode(const aiNode* node, Node parent, int& counter);
    Node importMaterial(const aiMesh* mesh);
    Node findMaterialByAiName(const hv::String& uniqueName);
    // The node of that name and type, else a new one; created tells which.
    Node findOrCreateNode(const hv::String& type, const hv::String& name, const hv::String& displayName,
        bool* created = nullptr);
    hv::math::Mat4d worldTransform(const aiNode* node) const;
    void addBeautyPass();
    void addDefaultLights();
    void addDefaultCamera();

    // The axis and unit matrix of the root from the metadata fields and the extension.
    hv::math::Mat4d axisMatrix() const;

    OptimizeMeshes optimizeMeshes = nullptr;
    SceneProgress* progress = nullptr;
    bool merge = false;
    Node* root = nullptr;
    Scene scene;
    Node cameras;
    Node model;
    hv::String path;
    hv::Path filePath;
    hv::String dir;
    hv::String baseName;
    hv::String ext;
    hv::String prefix;
    int32_t axisX = 0, axisY = 1, axisZ = 2;
    int32_t upAxis = kModelMetadataAbsent, upAxisSign = kModelMetadataAbsent;
    int32_t frontAxis = kModelMetadataAbsent, frontAxisSign = kModelMetadataAbsent;
    float unitScale = 1.0f;
    float filmWidth = 36.0f, filmHeight = 24.0f;
    float aspectWidth = 640.0f, aspectHeight = 480.0f;
    float focalLength = 50.0f, focusDistance = 6.0f;
    bool hasFilmWidth = false, hasFilmHeight = false;
    bool hasAspectWidth = false, hasAspectHeight = false;
    bool hasFocalLength = false, hasFocusDistance = false;
    // A Collada file older than 1.4.1, which brought the "opaque" modes: its exporters wrote
    // <transparency> as the share of light let through (0: opaque), which the library reads by the
    // later default mode (opacity = transparency x the transparent colour's alpha).
    bool colladaBeforeOpaqueModes = false;
    const ::aiScene* aiScene = nullptr;
    uint32_t meshCount = 0;
    uint32_t nodeCount = 0;
    // By the library's mesh: tables that grow with the meshes (a model of 10^6 objects has as
    // many), where the fixed buckets of hv::ds::HashMap would make each look-up linear.
    std::unordered_map<const aiMesh*, Node> meshNodes;
    std::unordered_set<const aiMesh*> skippedMeshes;
    hv::ds::HashMap<const aiMaterial*, Node> materialNodes;
    // The scene's materials by their "aiName", read once per import on the first look-up and
    // kept up to date with the materials the import makes (one walk, not one per material).
    std::unordered_map<std::string, Node> materialsByAiName;
    bool materialsIndexed = false;

private:
    // Steps from the metadata to the defaults, on a record that passed the read.
    int convert(const ::aiScene* record);
};

} // namespace hv::didod_sdk
