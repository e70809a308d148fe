#pragma once
// The evaluation context handed to node-kind Eval callbacks. Node kinds compiled into
// separate node libraries read it through a pointer, so the order, widths and offsets of
// its fields are part of the node-library interface (checked below). Output evaluation
// makes the output its target and the node's data block its node data for one call.
#include <cstddef>
#include <cstdint>

#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/math/Types.h"

namespace hv::didod_sdk {

// What a shading point knows of the camera that sees it.
struct CamCtx {
    void* camera = nullptr; // the render camera, opaque to node kinds
    float targetDistance = 8.0f;
    float focalLength = 42.0f;
    hv::math::Vec2f sensorSize {{0.0f, 0.0f}}; // width / height is the screen aspect
    hv::math::Vec2u resolution {{0u, 0u}};
    uint8_t reserved[32] = {};
    // Rows: tangent, bitangent and viewing direction, then the position.
    hv::math::Mat4f cameraToWorld {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Maps a world point to normalised screen coordinates (u, v).
    bool (*project)(void* camera, double* uv, hv::math::Vec3d world) = nullptr;
};

static_assert(sizeof(CamCtx) == 136, "the camera record is part of the node-library interface");
static_assert(offsetof(CamCtx, camera) == 0 && offsetof(CamCtx, targetDistance) == 8
    && offsetof(CamCtx, focalLength) == 12 && offsetof(CamCtx, sensorSize) == 16
    && offsetof(CamCtx, resolution) == 24 && offsetof(CamCtx, reserved) == 32
    && offsetof(CamCtx, cameraToWorld) == 64 && offsetof(CamCtx, project) == 128);

// The shared camera record of contexts that have none of their own.
inline const CamCtx& defaultCamCtx()
{
    static const CamCtx ctx;
    return ctx;
}

struct EvalCtx {
    // Texture coordinates (u, v) of one UV channel.
    struct Uv {
        float u;
        float v;
    };

    // What kind of value is requested; neither flag: a colour.
    enum Request : uint32_t {
        ScalarRequest = 2,
        VectorRequest = 4,
    };

    uint64_t id = 0;                         // identifier of the shaded object
    interfaces::INode* parentNode = nullptr; // the node above the leaf of the object's path
    interfaces::IInput* input = nullptr;     // the input being evaluated
    interfaces::IOutput* output = nullptr;   // its connected output, or the output evaluated
    void* nodeData = nullptr;                // per-node data of the output's node
    CamCtx* camCtxPtr = nullptr;             // null: the shared default
    uint8_t reserved0[16] = {};
    // World transform of the shaded object (SDK convention, as Path::transform returns it).
    hv::math::Mat4d world {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    uint32_t flags = 0; // Request bits
    // Shading frame, rows: tangent, bitangent, normal (world space).
    hv::math::Mat3f frame {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    hv::math::Vec3f boundsMin {{0.0f, 0.0f, 0.0f}}; // the object's local bounding box
    hv::math::Vec3f boundsMax {{0.0f, 0.0f, 0.0f}};
    hv::math::Vec3f P {{0.0f, 0.0f, 0.0f}}; // shading position
    hv::math::Vec3f reserved1 {{0.0f, 0.0f, 0.0f}};
    uint8_t reserved2[16] = {};
    uint32_t reserved3 = 0;
    uint16_t reserved4 = 0;
    uint8_t reserved5 = 0;
    uint8_t uvCount = 0;           // channels behind uvs (16 once a builder set them)
    const Uv* uvs = nullptr;       // the 16 UV channels of the point, channel 0 first
    const Uv* savedData = nullptr; // uvs while a node substitutes inlineData for them
    Uv inlineData[16] = {};
    uint8_t reserved6[16] = {};
    CamCtx ownCamCtx; // filled by the renderer's setCamera; camCtxPtr then points here

    const CamCtx& camCtx() const { return camCtxPtr ? *camCtxPtr : defaultCamCtx(); }
};

static_assert(sizeof(EvalCtx) == 600, "the evaluation context is part of the node-library interface");
static_assert(offsetof(EvalCtx, id) == 0 && offsetof(EvalCtx, parentNode) == 8
    && offsetof(EvalCtx, input) == 16 && offsetof(EvalCtx, output) == 24 && offsetof(EvalCtx, nodeData) == 32
    && offsetof(EvalCtx, camCtxPtr) == 40 && offsetof(EvalCtx, world) == 64 && offsetof(EvalCtx, flags) == 192
    && offsetof(EvalCtx, frame) == 196 && offsetof(EvalCtx, boundsMin) == 232
    && offsetof(EvalCtx, boundsMax) == 244 && offsetof(EvalCtx, P) == 256 && offsetof(EvalCtx, uvCount) == 303
    && offsetof(EvalCtx, uvs) == 304 && offsetof(EvalCtx, savedData) == 312
    && offsetof(EvalCtx, inlineData) == 320 && offsetof(EvalCtx, ownCamCtx) == 464);

// The standard fill: every byte zero, then the identity world and frame and the camera
// record's defaults (camCtxPtr stays null). Allocates nothing.
void resetEvalCtx(EvalCtx& ctx);

// The process's default context (the standard fill); evaluations without a context copy it.
const EvalCtx& defaultEvalCtx();

} // namespace hv::didod_sdk
