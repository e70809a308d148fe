#pragma once
// An intersector placed in the world: SDK path, material and per-element materials, render
// flags, and the transform with its cached inverse and float copies. Its id is its position
// in the render scene's instance array.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/ds/Vector.h"

typedef struct RTCDeviceTy* RTCDevice;
typedef struct RTCSceneTy* RTCScene;
typedef struct RTCGeometryTy* RTCGeometry;

namespace hv::didod {

class Intersector;
class Material;
struct EmitterRecord;

// The render scene's element lists per material: each material with the element indices
// that use it.
using ElementMaterialMap = hv::ds::HashMap<Material*, hv::ds::Vector<uint32_t>>;

class alignas(32) Instance {
public:
    static constexpr uint32_t kMaskAll = 0xFFFFFFFFu;
    // One of bits 1 to 31.
    static constexpr uint32_t emitterMaskBit(uint32_t id) { return 1u << (1u + id % 31u); }

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Takes the path, sets step -1, index, id and object colour (0, 0, 0, 1), then init.
    bool set(uint32_t id, const hv::didod_sdk::Path& path, uint64_t index, Intersector* intersector,
        const double transform[4][4], Material* material, const ElementMaterialMap& elements,
        uint32_t renderFlags);
    // Stores intersector, material and flags, rebuilds the per-element material table and
    // sets the transform.
    bool init(Intersector* intersector, const double transform[4][4], Material* material,
        const ElementMaterialMap& elements, uint32_t renderFlags);
    // Stores m (also as pathTransform on request), clamps tiny diagonal elements to 1e-9
    // and derives scales, inverse, float copies and the world normal of local z.
    bool setTransform(const double m[4][4], bool alsoPathTransform);
    // Re-reads the transform from the path; false (and unchanged) for an emitter with a
    // fixed placement and for the geometry of a "directionalLight" node.
    bool updateTransform(double time);
    // Replaces the path and the node above its leaf.
    void setPath(const hv::didod_sdk::Path& newPath);
    // The world box of the intersector's local box (an invalid box is returned unchanged).
    void worldBounds(float out[6]) const;
    // Places the intersector's own scene into the top-level scene under id.
    void attachInstanceGeometry(RTCDevice device, RTCScene topScene);
    // The intersector is a plain mesh (Mesh::hasPlainGeometry) and the transform the identity.
    bool attachesFlat() const;
    // Places such a mesh's triangles or quads into the top-level scene itself under id, over the
    // mesh's arrays (no copies, no instance level, no own scene needed); false, and nothing
    // changed, unless attachesFlat. Hits then carry the id as geomID: restoreInstanceIds gives
    // them the instance record.
    bool attachFlatGeometry(RTCDevice device, RTCScene topScene);
    void detachInstanceGeometry(RTCScene topScene);
    // The transform is exactly the identity.
    bool placesIntersectorAsIs() const;

    hv::didod_sdk::Path path;
    // The node above the path's leaf (null without a path), taken once by set / setPath (assign the
    // path through them): shading reads it at every hit. The path keeps it alive.
    hv::didod_sdk::interfaces::INode* parentNode = nullptr;
    uint64_t index = 0;
    uint64_t step = UINT64_MAX;
    Intersector* intersector = nullptr;
    Material* material = nullptr;
    uint32_t topGeometryId = UINT32_MAX;
    // The ray mask attachGeometry gave the geometry: every instance answers bit 0, which the path
    // tracer's rays ask for; an instance with an emitter record when it was attached also answers
    // emitterMaskBit(id) alone, so that a shadow ray can leave out the light it aims at.
    uint32_t geometryMask = kMaskAll;
    EmitterRecord* lightRecord = nullptr;
    uint32_t id = UINT32_MAX;
    double transform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double pathTransform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double inverse[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float transformF[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float inverseF[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float3 normalZ {0.0f, 0.0f, 1.0f};
    float meanScale = 1.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float scaleZ = 1.0f;
    float objectColor[4] = {0, 0, 0, 1};
    uint32_t renderFlags = 0;
    bool initialised = false;
    Vector<Material*> elementMaterials;

private:
    // Commits geometry, attaches it to the top-level scene under id and releases the reference.
    void attachGeometry(RTCScene topScene, RTCGeometry geometry);
};

} // namespace hv::didod
