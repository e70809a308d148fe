#pragma once
// The USD importer: one object per imported USD file. The entry and driver (ImportUsd.cpp)
// open the stage, walk its prims (UsdTraversal.cpp, UsdInstancer.cpp) and add the scene
// defaults (UsdDefaults.cpp); the package and asset-path steps are in UsdPackage.cpp, the
// embedded scene text in UsdEmbeddedText.cpp, its filing and the texture channels in
// UsdChannels.cpp, the render settings in UsdRenderSettings.cpp. The readers of shapes,
// meshes, materials, cameras and lights share one call shape; meshes are read in UsdMesh.cpp
// with their materials and subsets in UsdSubsets.cpp, the shapes in UsdShapes.cpp, cameras in
// UsdCamera.cpp, lights in UsdLights.cpp and UsdDomeLight.cpp (their values in UsdLightParams.cpp).
// Materials: the binding and the shader-graph search in UsdMaterialBinding.cpp, the shader inputs in
// UsdShaderInputs.cpp, the preview surface in UsdPreviewSurface.cpp, the texture shaders in
// UsdTextures.cpp and the extended and spectral kinds in UsdExtendedMaterials.cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "didod_sdk/usdstage/Usd.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/fs/Path.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk {

class DiagnosticsDelegate;

// True when "HV_USD_DEBUG" is exactly "1"; read once per process.
bool usdDebugEnabled();
// The rule of usdDebugEnabled applied to one value of the variable.
bool usdDebugValue(const hv::String& value);
// The object's own name, "_" + its hash when it is not a simple identifier.
hv::String usdNodeName(const hvusd::UsdObject& object);
// A node name from the prim part of the path under the prefix (pieces that are not simple
// identifiers replaced by "_" + their hash).
hv::String usdPathToNodeName(const hv::String& prefix, const hvusd::SdfPath& path);
hv::String usdObjectNodeName(const hv::String& prefix, const hvusd::UsdObject& object);
// The object's own name; longer than 30 bytes: its first 15, "..." and its last 15.
hv::String usdShortName(const hvusd::UsdObject& object);
// The resolved path; a file inside a package ("pkg.usdz[inner]") maps to "pkg/inner".
hv::String usdAssetFilePath(const hvusd::SdfAssetPath& asset);
bool usdPrimPassesDefaultPredicate(const hvusd::UsdPrim& prim);
bool usdTryGet(const hvusd::UsdAttribute& attr, hvusd::TfToken* value, hvusd::UsdTimeCode time);
bool usdTryGet(const hvusd::UsdAttribute& attr, float* value, hvusd::UsdTimeCode time);
int usdGetOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time);
bool usdGetOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, bool fallback);
float usdGetOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, float fallback);
double usdGetOr(const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, double fallback);
hvusd::TfToken usdGetOr(
    const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, const hvusd::TfToken& fallback);
hvusd::VtArray<float> usdGetOr(
    const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, const hvusd::VtArray<float>& fallback);
// The value of the shader's input of that name when it is an input and can be read.
hvusd::GfVec3f getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hvusd::GfVec3f& fallback);
int getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name, hvusd::UsdTimeCode time,
    int fallback);
float getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, float fallback);
hvusd::GfVec2f getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hvusd::GfVec2f& fallback);
hvusd::GfVec4f getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hvusd::GfVec4f& fallback);
hvusd::TfToken getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hvusd::TfToken& fallback);
hvusd::SdfAssetPath getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hvusd::SdfAssetPath& fallback);
// The double-precision forms read through single precision; a colour's alpha is always 1.
hv::math::Rgbad getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hv::math::Rgbad& fallback);
hv::math::Vec2d getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hv::math::Vec2d& fallback);
hv::math::Vec3d getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hv::math::Vec3d& fallback);
hv::math::Vec4d getUsdInput(const hvusd::UsdShadeConnectableAPI& shader, const hv::String& name,
    hvusd::UsdTimeCode time, const hv::math::Vec4d& fallback);
// The shader whose output (or input) feeds the named input, with that property's base name and
// kind; an invalid API (empty name, Invalid kind) when the input is missing or not connected.
hvusd::UsdShadeConnectableAPI getUsdConnectedSource(const hvusd::UsdShadeConnectableAPI& shader,
    const hv::String& inputName, hv::String& sourceName, hvusd::UsdShadeAttributeType& sourceType);
// Appends the prims at and below the prim (default predicate, depth first) whose "info:id" is
// "UsdPreviewSurface".
void usdCollectPreviewSurfaces(
    const hvusd::UsdPrim& prim, hvusd::UsdTimeCode time, std::vector<hvusd::UsdShadeShader>& list);
// Whether a normal map's green channel is flipped: DirectX-style unless the path (searched whole,
// ignoring case) names the OpenGL convention.
bool usdNormalMapFlipGreen(const hv::String& path);
// The prim's attribute of exactly that name when it is valid, else the "inputs:" one.
hvusd::UsdAttribute usdFindInputAttribute(const hvusd::UsdPrim& prim, const hv::String& name);
// The token's text, or the fallback when the attribute is invalid or holds no token.
hv::String usdGetTokenText(
    const hvusd::UsdAttribute& attr, const hv::String& fallback, hvusd::UsdTimeCode time);
// A table of rows x columns values from start to end (metres) as (nm, value) pairs, each row's
// columns at the row's wavelength; false (with an error line) when it has fewer than 5 values,
// does not match its size or yields fewer than 5 pairs. A single row lies at the start.
bool readSpectralTable(int rows, int columns, const hvusd::VtArray<float>& values,
    std::vector<hv::math::Vec2d>& out, float start, float end);
// The name equals the wanted text, or ends with ":" and it, ignoring case.
// The attribute as four floats, else three floats and alpha 1, else the fallback.
hv::math::Rgbad usdGetColorOr(
    const hvusd::UsdAttribute& attr, hvusd::UsdTimeCode time, const hv::math::Rgbad& fallback);
// The 3x3 orientation of a dome light from its world transform, the stage's up axis and
// whether the stage was written by Blender.
hv::math::Mat3d usdDomeOrientation(const hvusd::GfMatrix4d& world, bool yUp, bool blender);
bool usdNameMatches(const hv::String& name, const hv::String& wanted);
bool usdIsSupportedNormalInterpolation(const hvusd::TfToken& interpolation);
// The matrix of a plane's "_axis" node: a rotation that lays the renderer's plane (across its x
// and y, facing +z) with its x along the USD plane's length and its normal along the axis.
hv::math::Mat4d usdPlaneAxisMatrix(const hv::String& axis);
// The local box of a shape node the shape readers make ("box", "sphere", "cylinder", "plane");
// false for any other node.
bool usdShapeBox(const Node& shape, hv::math::Pos3d& lo, hv::math::Pos3d& hi);
// The first attribute whose name, trimmed, matches by usdNameMatches; invalid when none does.
hvusd::UsdAttribute usdFindAttribute(const hvusd::UsdPrim& prim, const hv::String& name);

// One UV set of a mesh: the primvar's name without namespace, its interpolation, how its
// flattened values are indexed per corner (3 per face-vertex position, 2 per point index).
struct UsdUvSet {
    hv::String name;
    hv::String interpolation {"vertex"};
    int32_t usage = 3;
    hvusd::VtArray<hvusd::GfVec2f> values;
    bool valid = false;
};
// The output of the texture for a USD channel ("r", "g", "b" or an output name).
Output textureChannelOutput(Node texture, const hv::String& channel, bool inverted);
// Replaces every occurrence of the nickname by the node's name; false when nothing changed.
bool replacePrePostNickname(hv::String& text, const hv::String& nickname, Node node);
// Removes the package extraction folders ("didod-usdz-<pid>-XXXXXX") a day old or more that
// processes now gone left in dir; nothing else of that name is touched. Answers how many went.
unsigned long removeOldExtractionFolders(const hv::String& dir);

class ImporterUsd {
public:
    // One shader input read: the node made for its connected source (empty when unconnected or
    // when the source made none), the source property's name and kind, and whether it is authored.
    struct ShaderInputResult {
        Node source;
        hv::String sourceOutputName;
        hvusd::UsdShadeAttributeType sourceType = hvusd::UsdShadeAttributeType::Invalid;
        bool authored = false;
    };
    // The inputs and custom attributes of one preview surface (UsdSurfaceInputs.h).
    struct SurfaceInputs;
    using OptimizeMesh = bool (*)(interfaces::INode* node);
    using OptimizeMeshes = bool (*)(interfaces::INode** nodes, int count);

    // The material in effect on the path from the root, handed down the prim tree by value.
    struct InheritedMaterial {
        Node materialNode;
        int32_t state = 1;
    };
    // The prim's transform node (the parent's when it makes none) and its reader's node.
    struct PrimNodes {
        Node xformNode;
        Node primNode;
    };
    // The nodes a prim's embedded scene text declares, filed by kind.
    struct EmbeddedNodes {
        hv::String text;
        NodeVector nodes;
        NodeVector materials;
        Node areaLight;
        Node spotLight;
        Node pointLight;
        Node directionalLight;
        Node emitter;
        Node texture;
        Node emitterProjector;
        Node renderFlags;
        Node xform;
        Node subdivision;
        Node displacementMap;
        Node grass;
        void sortNodes(const NodeVector& list);
    };

    ImporterUsd(hv::String path, Scene scene, Node& root, SceneProgress* progress, bool importMode);
    ~ImporterUsd();
    ImporterUsd(const ImporterUsd&) = delete;
    ImporterUsd& operator=(const ImporterUsd&) = delete;

    // The driver; 0 on success, 1 on failure. Once per importer.
    int import();
    bool upAxisIsY() const;

    // Helpers shared by the readers.
    Node findOrCreateNode(
        bool* found, const hv::String& type, const hv::String& name, const hv::String& displayName);
    void reportProgress(const hv::String& message, double fraction);
    void logDiagnostics(DiagnosticsDelegate& delegate);

    // The prim walk and the point instancers.
    PrimNodes readPrim(InheritedMaterial inherited, Node parent, const hvusd::UsdPrim& prim);
    Node readPointInstancer(bool* found, InheritedMaterial inherited, Node parent, const hvusd::UsdPrim& prim,
        const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName);

    // Embedded scene text and pre/post data.
    hv::String readEmbeddedScene(const hvusd::UsdPrim& prim);
    EmbeddedNodes readEmbeddedNodes(const hvusd::UsdPrim& prim, const hv::StringVector& kinds);
    // The first node of the type that the prim's embedded text defines; empty when none.
    Node readEmbeddedNode(const hvusd::UsdPrim& prim, const hv::String& type);
    void gatherPrePostData(const hvusd::UsdPrim& prim);
    void applyPrePostData(Scene scene, bool pre, const hv::StringVector& texts);

    void readRenderSettings();

    // The defaults of an import that creates a scene.
    void addBeautyPass();
    void addDefaultLights();
    void addDefaultCamera();

    // The readers of one prim kind: (found, inherited, xform, prim, nodeName, displayName,
    // usdName) -> the node to hang under the prim's xform node.
#define HV_USD_READERS(X)                                                                                    \
    X(readCamera)                                                                                            \
    X(readPlane)                                                                                             \
    X(readSphere)                                                                                            \
    X(readCylinder)                                                                                          \
    X(readCapsule)                                                                                           \
    X(readCone)                                                                                              \
    X(readCube)                                                                                              \
    X(readDomeLight)                                                                                         \
    X(readSphereLight)                                                                                       \
    X(readCylinderLight)                                                                                     \
    X(readDiskLight)                                                                                         \
    X(readRectLight)                                                                                         \
    X(readDistantLight)                                                                                      \
    X(readMesh)
#define HV_USD_DECLARE_READER(Name)                                                                          \
    Node Name(bool* found, InheritedMaterial inherited, Node xform, const hvusd::UsdPrim& prim,              \
        const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName);
    HV_USD_READERS(HV_USD_DECLARE_READER)
#undef HV_USD_DECLARE_READER
    // The mesh's bound material on its transform node (updating the inherited record) and one
    // "materials" element per material-bind face subset (UsdSubsets.cpp).
    void assignMeshMaterials(InheritedMaterial& inherited, Node xform, const hvusd::UsdPrim& prim,
        const hv::String& displayName, const hv::String& usdName);
    // The material key of a subset (its "sg:material:binding" text, also in the "/Scene/" form,
    // else its binding's first target) and the material prim it names.
    hv::String subsetMaterialKey(const hvusd::UsdPrim& subset, hvusd::UsdPrim* material);
    // The nodes all lights of one import share, made on first use (UsdLights.cpp).
    Node hiddenLightFlags();
    Node hiddenSphereLightFlags();
    Output lightsMultiplier();
    Output directionalLightsMultiplier();
    // Translates a material prim once per import (recorded in materialNodes).
    Node readMaterialBinding(bool* found, const hvusd::UsdPrim& material);
    // readMaterialBinding on the prim and every descendant (default predicate).
    void readSubtreeMaterials(const hvusd::UsdPrim& prim);
    // A "color" node per shader prim at and below the prim, recorded in colorNodes.
    void createShaderPlaceholders(const hvusd::UsdPrim& prim);
    // Translates the source of the named input of the shader; the node is dropped.
    void readConnectedShader(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
        const hvusd::UsdShadeConnectableAPI& shader, const hv::String& inputName);
    // Translates one shader (or, at the top, a node graph through its first child that yields a
    // node) into nodes; empty when it makes none. inputName is the input it feeds.
    Node readMaterial(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
        const hvusd::UsdShadeConnectableAPI& shader, const hv::String& inputName);
    // Reads the input into value (which holds the fallback) and translates its connected source
    // first. A connection back into the shaders being translated, or one 256 shaders deep, reads as
    // unconnected with a warning.
    template <class T>
    ShaderInputResult readShaderInput(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& nodeGraphPrim,
        const hvusd::UsdShadeConnectableAPI& shader, const hv::String& inputName, T& value);

    OptimizeMesh optimizeMesh = nullptr;
    OptimizeMeshes optimizeMeshes = nullptr;
    bool importMode = false;
    double metersPerUnit = 1.0;
    hv::String upAxis;
    bool blenderGenerated = false;
    double primCount = 0;
    double primsDone = 0;
    SceneProgress* progress = nullptr;
    hv::String namePrefix;
    Node* rootNode = nullptr;
    Scene targetScene;
    Node hiddenLightFlagsNode;
    Node hiddenSphereLightFlagsNode;
    Output lightsMultiplierOutput;
    Output directionalLightsMultiplierOutput;
    NodeVector cameraNodes;
    hv::ds::HashMap<hv::String, Node> colorNodes;
    hv::ds::HashMap<hv::String, Node> materialNodes;
    hv::String inputPath;
    hv::Path inputFile;
    hvusd::UsdStageRefPtr stage;
    hvusd::UsdGeomXformCache* xformCache = nullptr;
    hvusd::UsdPrim defaultPrim;
    hvusd::UsdRenderSettings renderSettings;
    hvusd::UsdTimeCode timeCode = hvusd::UsdTimeCode::EarliestTime();
    std::vector<hvusd::UsdRenderProduct> renderProducts;
    std::vector<hv::String> renderCameraNames;
    hv::StringVector materialBindingPurposes;
    Scene definitionsScene;
    Scene scratchScene;
    hv::StringVector preTexts;
    hv::StringVector postTexts;
    bool glassByName = true;
    bool fallbackMaterials = false;
    hv::math::Rgbad fallbackColor {1.0, 0.0, 1.0, 1.0};
    // The transform node made for each stage prototype, by prototype path: an instance finds
    // its own file's prototype even when an earlier import left one of the same name.
    hv::ds::HashMap<hv::String, Node> prototypeNodes;

private:
    Node readPreviewSurface(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
        const hvusd::UsdShadeConnectableAPI& shader, const hv::String& nodeName,
        const hv::String& displayName);
    void buildUber(Node node, const SurfaceInputs& in, bool glass, const hv::String& nodeName,
        const hv::String& displayName);
    void buildExtendedKind(
        Node node, const SurfaceInputs& in, const hv::String& nodeName, const hv::String& displayName);
    Node readSgMaterial(const hvusd::UsdPrim& prim, const SurfaceInputs& in, const hv::String& nodeName,
        const hv::String& displayName);
    Node readUvTexture(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
        const hvusd::UsdShadeConnectableAPI& shader, const hv::String& inputName, const hv::String& nodeName,
        const hv::String& displayName);
    Node readTransform2d(const hvusd::UsdPrim& materialPrim, const hvusd::UsdPrim& consumerPrim,
        const hvusd::UsdShadeConnectableAPI& shader, const hv::String& nodeName,
        const hv::String& displayName);

    // The paths of the shader prims being translated, outermost first, and the inputs already
    // reported as cyclic or too deep.
    std::vector<std::string> shaderChain;
    std::unordered_set<std::string> cyclicInputs;
    // The texture shader prims whose file was reported as unreadable.
    std::unordered_set<std::string> warnedTextures;

    // The package step: extracts a ".usdz" and may replace the stage path; false on failure.
    bool extractPackage(hv::String& stagePath);
    // The asset-path step: repoints file nodes whose file is missing.
    void repairAssetPaths(Scene scene, const NodeVector& before, const hv::String& stagePath);
    void placeInWorld();
    // The driver's steps: opens the stage of the checked input (the package extracted) into stage
    // and notes its layers as files read, its path in stagePath (false, logged, on failure); reads
    // the stage's axis, units, prototypes and prim tree below a new root node.
    bool openStage(DiagnosticsDelegate& delegate, hv::String& stagePath);
    void readStage(const std::vector<hvusd::UsdPrim>& prototypes, const hvusd::UsdPrim& pseudoRoot);
    // The nodes of the kinds that the text defines, in the scene's order (cloned into the
    // target scene under importMode); only the first one when firstOnly.
    NodeVector embeddedNodesOf(const hv::String& text, const hv::StringVector& kinds, bool firstOnly);

    // Where a package of several layers was extracted (empty otherwise).
    hv::String packageDir;
    // Where a package of one layer was extracted, its layer opened from there (empty otherwise).
    hv::String packageLayerFolder;
};

} // namespace hv::didod_sdk
