#pragma once
// The render scene in the least form the ray-tracing glue needs: the active camera, the
// instance array with its ten reserved positions (0 the ground plane, 2 + 2r and 3 + 2r the
// environment and sun of role r), the list of all intersectors (0 the ground surface, 1 the
// debug-overlay geometry), the clip-plane records, the ray-tracing device and the space
// partition, and the environment set. The render scene's own subsystem completes it.
//
// Ownership here: the scene owns its instances and the objects in the two reserved
// intersector positions; intersectors from position 2 on belong to whoever created them
// until the typed surface lists exist.
#include <cstdint>
#include <vector>

#include "didod/core/camera/Camera.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/raytrace/EnvironmentGathering.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/SpacePartition.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/ds/HashMap.h"

typedef struct RTCDeviceTy* RTCDevice;

namespace hv::didod {

class Intersector;
class Material;
struct UpdateFlags;

// A clip plane as the ray queries read it: a point of the plane and its axis (not
// normalised); hits on or behind any plane are cut away.
struct ClipPlaneRecord {
    uint8_t flags = 0;
    float point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
};

// True when DIDOD_DRAW_NORMALS or DIDOD_DRAW_TANGENT_FRAMES is "1" (each read once).
bool debugOverlaysEnabled();

class Scene {
public:
    static constexpr uint32_t kReservedInstances = 10;
    static constexpr uint32_t kReservedIntersectors = 2;
    static constexpr uint32_t kReservedMaterials = 10;

    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Gives empty material, instance and intersector lists their reserved positions (the ten
    // default-material entries are the built-in default Lambert).
    void initDefaultMaterials();
    Intersector* groundSurface() const { return intersectors[0]; }
    Instance* groundInstance() const { return instances[0]; }

    // Creates or re-initialises the instance at a reserved position; the list keeps its length.
    Instance* setInstance(uint32_t position, const hv::didod_sdk::Path& path, uint64_t index,
        Intersector* intersector, const double transform[4][4], Material* material,
        const ElementMaterialMap& elements);
    // Frees the instance at a position (nothing when there is none).
    void removeInstance(uint32_t position);
    // Frees positions 2, 4, 6, 8 (environments) and 3, 5, 7, 9 (suns).
    void releaseEnvironmentInstances();
    void releaseSunInstances();

    // The SDK scene's sun when it is of type "sun".
    hv::didod_sdk::Node sunNode() const;
    // Gathers environment and sun into the four slots; true.
    bool resolveEnvironment(
        const hv::didod_sdk::Node& environment, const hv::didod_sdk::Node& sun, const UpdateFlags& flags);
    void clearEnvironment(const UpdateFlags& flags);

    // The device step of the render preparation: creates the ray-tracing device once (with
    // the high-priority configuration when the process runs at high priority) and gives the
    // space partition its top-level scene; false when no device can be made.
    bool prepareDevice();

    Camera thinLensCamera;
    Camera* camera = &thinLensCamera;
    MaterialLambert blackMaterial {hv::didod_sdk::Node(), {0.0f, 0.0f, 0.0f}};
    MaterialLambert defaultMaterial {hv::didod_sdk::Node(), {0.5f, 0.5f, 0.5f}};
    MaterialBoolean booleanMaterial;
    MaterialShadow shadowMaterial;
    std::vector<ClipPlaneRecord> clipPlanes;
    std::vector<Instance*> instances;
    // Entries 0 to 9 are the default-material table; entries from 10 on belong to the scene.
    std::vector<Material*> materials;
    // The render material built for each material node (an empty node has an entry too).
    hv::ds::HashMap<hv::didod_sdk::Node, Material*> materialTable;
    std::vector<Intersector*> intersectors;
    EnvironmentSet environment;
    RTCDevice device = nullptr;
    SpacePartition spacePartition;
    hv::didod_sdk::Scene sdkScene;
};

} // namespace hv::didod
