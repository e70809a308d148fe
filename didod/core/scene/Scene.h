#pragma once
// The renderer's own scene: the intersectors of every surface class in their typed lists and
// in the list of all intersectors, the instances that place them (ten reserved positions: 0
// the ground plane, 2 + 2r and 3 + 2r the environment and sun of role r), the materials (the
// first ten entries are the default-material table), the two cameras, the emitter records,
// the environment roles, the ray-tracing device and space partition, and the tables that tie
// these objects to the nodes of the SDK scene.
//
// Ownership: the scene owns the entries of the typed lists, the objects in the two reserved
// intersector positions (ground surface, debug-overlay geometry), the instances, the materials
// from entry 10 on that are not marked unowned, and the records. Its arena (`objects`) makes
// and frees these objects; the lists point at them. `clear` and the destructor free them. When
// memory runs short, an operation that adds to a list frees what it made, logs "Out of memory:
// cannot add to <list> (what is left)." and answers null (false); no list then holds a null outside its
// reserved positions.
#include <cstdint>
#include <vector>

#include "didod/core/base/Vector.h"
#include "didod/core/camera/CameraThickLens.h"
#include "didod/core/camera/CameraThinLens.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/scene/EnvironmentGathering.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/scene/NodeMap.h"
#include "didod/core/scene/MaterialSelection.h" // scene update
#include "didod/core/scene/SceneArena.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/QsiSources.h"
#include "didod_sdk/color/ColorConfig.h"
#include "hv_core/ds/HashMap.h"

typedef struct RTCDeviceTy* RTCDevice;

namespace hv::didod {

class Intersector;
class Material;
class PointSurface;
class PointOrientedSurface;
class VectorSurface;
class Mesh;
class DiskSurface;
class PolygonalSurface;
class CylinderSurface;
class Ribbon;
class Hair;
class Grass;
class CurveSet;
class Metaballs;
class SteinerPatch;
class SphereSurface;
class Spheres;
class QuadSurface;
class GridSurface;
class FractalSurface;
class BevelBoxSurface;
class ClipPlane;
struct UpdateFlags;
class StaleIds;

// A clip plane as the ray queries read it: its clip flag, a point of the plane and its axis
// (not normalised); hits on or behind any plane are cut away.
struct ClipPlaneRecord {
    uint8_t flags = 0;
    float point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
};

// The debug-overlay switches: DIDOD_DRAW_NORMALS and DIDOD_DRAW_TANGENT_FRAMES compared
// exactly with "1", each read once per process; debugOverlaysEnabled is either of them.
bool drawNormalsEnabled();
bool drawTangentFramesEnabled();
bool debugOverlaysEnabled();

// True for a null node and for a node of none of the types "emitter", "dielectric", "sheet"
// (derived types included).
bool isPlainMaterialNode(const hv::didod_sdk::Node& node);
// Orders nodes by descending "priority" (a node without the input counts as 0); unstable.
void sortByPriority(hv::didod_sdk::Node* first, hv::didod_sdk::Node* last);
// Points the handle at the implementation (a counted reference; null allowed); the handle.
hv::didod_sdk::Node& makeNodeRef(hv::didod_sdk::Node& handle, hv::didod_sdk::interfaces::INode* const* impl);

// The live-light groups of the light set's settings node that have elements, in order.
hv::didod_sdk::InputVector readLiveLights(const LightSet& lights);
// Group i's "multiplier" clamped to [0, 1000] (NaN gives 1000); 1 past the end.
float liveLightMultiplier(const hv::didod_sdk::InputVector& groups, uint32_t i);

class Scene {
public:
    static constexpr uint32_t kReservedInstances = 10;
    static constexpr uint32_t kReservedIntersectors = 2;
    static constexpr uint32_t kReservedMaterials = 10;
    // The environment roles' reserved instances: role r's environment at 2 + 2r, its sun at 3 + 2r.
    static constexpr uint32_t kIlluminationRole = 1;
    static constexpr uint32_t environmentInstance(uint32_t role) { return 2 + 2 * role; }
    static constexpr uint32_t sunInstance(uint32_t role) { return 3 + 2 * role; }

    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Releases the content: the space partition's scenes, every surface, instance, record and
    // owned material (a material listed twice is destroyed once), the reserved intersectors,
    // the node tables and cached nodes (the cameras' path and lens too). Without
    // keepReferences the reference tables are emptied too and the SDK scene is replaced by a
    // new empty one. The reserved positions are gone until the next initDefaultMaterials.
    void clear(bool keepReferences);
    // Gives empty material, instance and intersector lists their reserved positions (the ten
    // default-material entries are the built-in default Lambert); lists that hold entries are
    // left alone. False (logged) when the storage cannot be had.
    bool initDefaultMaterials();
    // initDefaultMaterials, then the default-material table from the environment roles.
    bool assignDefaultMaterials();
    // Entry 0 of the intersector and instance lists; null while the lists have no reserved
    // positions (after clear).
    Intersector* groundSurface() const
    {
        return intersectors.size >= kReservedIntersectors ? intersectors[0] : nullptr;
    }
    Instance* groundInstance() const { return instances.size >= kReservedInstances ? instances[0] : nullptr; }
    // The SDK scene's ground plane when it is of type "groundPlane", else null.
    hv::didod_sdk::Node groundPlaneNode() const;
    // The ground plane's "material" node when it is of type "material", else null.
    hv::didod_sdk::Node groundPlaneMaterialNode() const;
    // Makes the sampled and unsampled emitter-record lists a and b default records long; a list
    // whose storage cannot be had stays empty.
    void resizeEmitterRecords(uint32_t sampled, uint32_t unsampled);
    // The statistics block through the developer log.
    void logSceneStatistics() const;

    // Creates or re-initialises the instance at a reserved position (render flags from the
    // path's parent, visible and flagged); the list keeps its length. Null when the position
    // is not reserved or memory runs short.
    Instance* setInstance(uint32_t position, const hv::didod_sdk::Path& path, uint64_t id,
        Intersector* intersector, const double transform[4][4], Material* material,
        const ElementMaterialMap& elements);
    // The instance of an id: outside a full rebuild and without forceAppend an instance built
    // for the id before is re-initialised in place (found through instanceTable, else from
    // position 10 on); otherwise a new instance is appended. Null when memory runs short.
    Instance* createInstance(const hv::didod_sdk::Path& path, uint64_t id, Intersector* intersector,
        const double transform[4][4], Material* material, const ElementMaterialMap& elements, bool flag,
        bool forceAppend);
    // Frees the instance at a position (nothing when there is none).
    void removeInstance(uint32_t position);
    // Frees positions 2, 4, 6, 8 (environments) and 3, 5, 7, 9 (suns).
    void releaseEnvironmentInstances();
    void releaseSunInstances();

    // Factories: a new intersector of the class in its default state, in its typed list and at
    // the end of the intersector list (its sceneIndex); null when memory runs short.
    PointSurface* createPointSurface();
    PointOrientedSurface* createPointOrientedSurface();
    VectorSurface* createVectorSurface();
    Mesh* createMesh();
    DiskSurface* createDiskSurface();
    PolygonalSurface* createPolygonalSurface();
    CylinderSurface* createCylinderSurface();
    Ribbon* createRibbon();
    Hair* createHair();
    Grass* createGrass();
    CurveSet* createCurveSet();
    Metaballs* createMetaballs();
    SteinerPatch* createSteinerPatch();
    SphereSurface* createSphereSurface();
    Spheres* createSpheres();
    QuadSurface* createQuadSurface();
    GridSurface* createGridSurface();
    FractalSurface* createFractalSurface();
    BevelBoxSurface* createBevelBoxSurface();
    ClipPlane* createClipPlane();
    // Takes the intersector out of the intersector list and of every typed list but those of
    // grass, curve sets, grid and fractal surfaces and clip planes, without destroying it (the
    // arena keeps it until objects.free or the scene goes); a list that held it ends with
    // capacity equal to its size. Always true.
    bool removeIntersector(Intersector* intersector);

    // The SDK scene's sun when it is of type "sun".
    hv::didod_sdk::Node sunNode() const;
    // Gathers environment and sun into the four slots; true.
    bool resolveEnvironment(
        const hv::didod_sdk::Node& environment, const hv::didod_sdk::Node& sun, const UpdateFlags& flags);
    void clearEnvironment(const UpdateFlags& flags);

    // ---- Scene update helpers and the build at render start ----------------------------
    // Removes the intersectors of the set from position 2 on, with every instance from position
    // 10 on that shows one of them; the lists stay in order and are renumbered, the node tables
    // lose their entries, and grassTable is refreshed. Answers how many intersectors left (0:
    // nothing changed). Membership is by pointer; order and repeats of the set do not matter.
    uint32_t removeIntersectors(Intersector* const* set, uint32_t count);
    // Removes the intersectors from position 2 on that no instance from position 10 on shows;
    // an instance whose intersector is marked not valid sets *sceneChanged.
    void pruneIntersectors(bool* sceneChanged);
    // Keeps the debug cylinder (radius 0.03, height 1) at intersector position 1 while an
    // overlay is on, destroys it otherwise. Always true.
    bool updateDebugGeometry(UpdateFlags& flags);
    // Clears everything (references too) and binds the scene: the scene itself when it defines
    // "__cli__shared__scene__", else a copy; undo and events of the bound scene are off. The copy
    // bound before is bound again when neither it (since it was made or last kept ready) nor its
    // source (since it was copied) has changed; else a fresh copy is made. True.
    bool setSdkScene(hv::didod_sdk::Scene scene);
    // The bound copy as it stands now is what the next start on an unchanged source may use
    // again (called when a start has prepared it and the render runs).
    void keepCopyReady();
    // The bound scene's change stamp (0 when none is bound).
    unsigned long boundStamp() const;
    // The materials-list position of a material node's render material; -1 for a null node or
    // a node without one.
    int32_t materialIndexOf(const hv::didod_sdk::Node& node) const;
    // Builds the private scene of a reference node (definitions, a bare copy of the node as its
    // world, what the node's Prep loads) and ties its nodes to sdkScene. hadEntry tells whether
    // the node had a scene before; needsPaths is set; so are the materials, geometry and
    // instances flags.
    void prepareReferenceNodes(
        const hv::didod_sdk::Node& reference, bool& hadEntry, bool& needsPaths, UpdateFlags& flags);
    // Checks and completes the scene when a render starts: emitter and clip-plane records,
    // bounds, directional lights, live-light groups, environment and material preparation,
    // debug overlays. Every problem is logged; false when any was found.
    bool buildSceneInstances(UpdateFlags flags, bool* sceneChanged);
    // Steps of the build.
    void prepareEnvironment(UpdateFlags flags);
    void assignLiveLightGroups();
    void prepareMaterials();
    void setupEnvironmentLights();
    void buildDebugOverlays();

    // Node definitions only: every referenced scene starts as a copy of it.
    hv::didod_sdk::Scene definitionsScene;
    NodeMap<hv::didod_sdk::PathVector> allReferencePaths;
    NodeMap<hv::didod_sdk::PathVector> visibleReferencePaths;
    NodeMap<hv::didod_sdk::PathVector> composedReferencePaths;
    // ---- end of the update helpers ------------------------------------------------------

    // The device step of the render preparation: creates the ray-tracing device once (with
    // the high-priority configuration when the process runs at high priority) and gives the
    // space partition its top-level scene; false when no device can be made.
    bool prepareDevice();

    // ---- Scene update (didod/core/update/) ---------------------------------------------
    // Brings the render scene up to date with the SDK scene for the flags (changed in place);
    // force sets every flag. False when a step failed (logged in one line outside interactive
    // mode), the preprocessing pass failed or another render holds another colour configuration.
    bool updateFromSdk(UpdateFlags& flags, bool force);
    // Empties the scene, makes the device once, loads the colour configuration the settings name
    // and runs a forced update.
    bool prepareRender(uint64_t sceneHash, bool useZiziro);
    // Holds colourConfig for this scene (colourHold); false, the refusal logged, while another
    // render holds another configuration.
    bool holdColourConfig();
    bool updateSdkCamera(const UpdateFlags& flags);
    bool updateSdkMaterials(const UpdateFlags& flags);
    // Re-reads the render material of one node by its type; false without one.
    bool updateSdkMaterial(const hv::didod_sdk::Node& node);
    bool updateLambertMaterial(const hv::didod_sdk::Node& node);
    // The node's render material, created by the node's type when it has none.
    Material* createSdkMaterial(const hv::didod_sdk::Node& node);
    // The material-list index for a path's material node (override and default applied); -1
    // for none. Never creates a material.
    int32_t findSdkMaterial(const hv::didod_sdk::Node& node, const hv::String& pathText);
    void resolveDefaultMaterial(MaterialSelection& selection);
    void resolveOverrideMaterial(MaterialSelection& selection);
    bool updateSdkEmitters(const UpdateFlags& flags, const hv::didod_sdk::PathVector& paths);
    bool updateSdkGroundPlane(const UpdateFlags& flags);
    bool updateSdkGeometry(const UpdateFlags& flags, const hv::didod_sdk::PathVector& paths);
    void updateSdkPath(const hv::didod_sdk::Path& path, StaleIds& staleIds,
        hv::didod_sdk::NodeVector& builtMeshes, hv::didod_sdk::NodeVector& emptyMeshes, bool worldDirty,
        bool& ok);
    // The ids a path's instances are registered under, in creation order.
    std::vector<uint64_t> instanceIds(const hv::didod_sdk::Path& path) const;
    bool refreshPathInstances(const hv::didod_sdk::Path& path, StaleIds& staleIds);
    Intersector* findOrCreateIntersector(
        const hv::didod_sdk::Node& node, hv::didod_sdk::NodeVector& builtMeshes, bool& ok);
    bool updateSdkProcedural(const hv::didod_sdk::Path& path, hv::didod_sdk::NodeVector& emptyMeshes,
        hv::didod_sdk::NodeVector& builtMeshes, Material*& material, bool& ok);
    bool updateSdkInstancer(const hv::didod_sdk::Path& path, StaleIds& staleIds, Material* material,
        const ElementMaterialMap& elements, bool hasMaterial, bool& ok);
    // The transform-only road: every instance from position 10 on re-reads its transform from its
    // path in place. False when an instance cannot be so updated: instances and instanceXforms are
    // then set for the full road.
    bool updateTransformsOnly(UpdateFlags& flags);
    // Rebuilds where every reference node occurs, drops the scenes of nodes that are gone, loads
    // again what names another file or changed on disk, and rebuilds the composed paths of the
    // visible ones; may set materials, geometry and instances. False when the file of a reference
    // node could not be read (its world carries "_unread").
    bool refreshReferences(UpdateFlags& flags);
    // Appends the composed paths of every visible reference node.
    void appendComposedPaths(hv::didod_sdk::PathVector& paths);
    // The composed paths through a reference node (its outer paths by the inner geometry paths,
    // outer-major); the referenced world takes the node's visibility. With reloaded set, an
    // instance whose id is a new composed path's hash is pointed at that path.
    void composeReferencePaths(
        const hv::didod_sdk::Node& reference, const hv::didod_sdk::Node& messageNode, const bool& reloaded);
    // The scatter nodes on the paths get their instance matrices (the first step's "instances");
    // surface meshes get their render geometry first. Always true.
    bool updateSdkScatterNodes(const hv::didod_sdk::PathVector& paths, hv::didod_sdk::NodeVector& builtMeshes,
        hv::didod_sdk::NodeVector& emptyMeshes, bool& ok);
    MaterialSelection defaultMaterialSelection;
    MaterialSelection overrideMaterialSelection;
    // ---- end of the scene update ---------------------------------------------------------

    Camera* camera = nullptr; // the active camera, not owned
    CameraThinLens thinLensCamera;
    CameraThickLens thickLensCamera;
    MaterialLambert blackMaterial {hv::didod_sdk::Node(), {0.0f, 0.0f, 0.0f}};
    MaterialLambert defaultMaterial {hv::didod_sdk::Node(), {0.5f, 0.5f, 0.5f}};
    MaterialBoolean booleanMaterial;
    MaterialShadow shadowMaterial;

    // Makes and frees every object the lists below own: it goes after them.
    SceneArena objects;
    Vector<PointSurface*> pointSurfaces;
    Vector<PointOrientedSurface*> pointOrientedSurfaces;
    Vector<VectorSurface*> vectorSurfaces;
    Vector<Mesh*> meshes;
    Vector<DiskSurface*> diskSurfaces;
    Vector<PolygonalSurface*> polygonalSurfaces;
    Vector<CylinderSurface*> cylinderSurfaces;
    Vector<Ribbon*> ribbons;
    Vector<Hair*> hairs;
    Vector<Grass*> grasses;
    Vector<CurveSet*> curveSets;
    Vector<Metaballs*> metaballs;
    Vector<SteinerPatch*> steinerPatches;
    Vector<SphereSurface*> sphereSurfaces;
    Vector<Spheres*> spheres;
    Vector<QuadSurface*> quadSurfaces;
    Vector<GridSurface*> gridSurfaces;
    Vector<FractalSurface*> fractalSurfaces;
    Vector<BevelBoxSurface*> bevelBoxSurfaces;
    Vector<Intersector*> spareSurfaces; // no factory appends to it
    Vector<ClipPlane*> clipPlaneSurfaces;

    Vector<ClipPlaneRecord> clipPlanes;
    Vector<Instance*> instances;
    // Entries 0 to 9 are the default-material table; entries from 10 on belong to the scene.
    Vector<Material*> materials;
    // Every intersector in creation order (not owning); 0 the ground surface, 1 the overlays.
    Vector<Intersector*> intersectors;
    LightSet lights;
    // The render material built for each material node (an empty node has an entry too).
    hv::ds::HashMap<hv::didod_sdk::Node, Material*> materialTable;
    hv::ds::HashMap<hv::didod_sdk::Node, Intersector*> meshTable; // every intersector by node
    hv::ds::HashMap<hv::didod_sdk::Node, Grass*> grassTable;      // the grass grown on each mesh node
    hv::ds::HashMap<uint64_t, Instance*> instanceTable;           // instances of earlier builds by id
    SceneReferenceMap referenceScenes;                            // the private scene of every reference node
    EnvironmentSet environment;
    RTCDevice device = nullptr;
    SpacePartition spacePartition;
    hv::didod_sdk::Scene sdkScene;
    // The colour configuration the render converts with (what the settings name at the engine's
    // start), and this scene's hold on it from the start or an update until its render queue holds it.
    hv::String colourConfig;
    hv::didod_sdk::ColorConfigHold colourHold;
    // What the render's start noted of the files it is about to read, before it read them (set by
    // the start before its solvers start): the record of their render images is held against it.
    hv::didod_sdk::impl::QsiReadNotes readNotes;
    // Where the bound copy came from (copied: sdkScene is a copy this scene made): its source's
    // id and change stamp when it was copied, the copy's id and its stamp when it was last ready
    // for a start.
    struct CopyOrigin {
        bool copied = false;
        unsigned long sourceId = 0, sourceStamp = 0, copyId = 0, copyStamp = 0;
    } copyOrigin;
    hv::didod_sdk::Node worldNode;
    hv::didod_sdk::Node settingsNode;
    hv::didod_sdk::Node cameraNode;
    hv::didod_sdk::Path cameraPath;
    hv::didod_sdk::Node defaultMaterialNode;
    hv::didod_sdk::Node overrideMaterialNode;
    bool interactive = false;
    bool ziziro = false; // the render runs the path-tracing engine's solvers

private:
    template <class T>
    T* createInto(Vector<T*>& list, const char* listName);
    void destroySurfaces();
};

} // namespace hv::didod
