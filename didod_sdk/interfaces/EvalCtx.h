#pragma once
// The evaluation context handed to node-kind Eval callbacks. Output evaluation makes the
// output its target and the node's data block its node data for the duration of a call.
// Renderer fields join this record when the renderer's evaluation needs them.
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

// The shared camera record of contexts that have none of their own.
inline const CamCtx& defaultCamCtx()
{
    static const CamCtx ctx;
    return ctx;
}

struct EvalCtx {
    // Texture coordinates (u, v) of the point being evaluated.
    struct Uv {
        float u;
        float v;
    };

    interfaces::IOutput* output = nullptr; // the output being evaluated
    void* nodeData = nullptr;              // the evaluated node's per-node data
    Uv* data = nullptr;                    // coordinate list, null for none
    Uv* savedData = nullptr;               // a saved list while a node substitutes its own
    Uv inlineData[16] = {};
    uint8_t count = 0; // pairs behind data when it is not the inline list

    // The shading point: object-to-world transform, shading frame (rows tangent, bitangent,
    // normal, in world space), the object's bounding box and the object-space position.
    hv::math::Mat4d world {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    hv::math::Mat3f frame {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    hv::math::Vec3f boundsMin {{0.0f, 0.0f, 0.0f}};
    hv::math::Vec3f boundsMax {{0.0f, 0.0f, 0.0f}};
    hv::math::Vec3f P {{0.0f, 0.0f, 0.0f}};
    CamCtx* camCtxPtr = nullptr; // null: the shared default

    const CamCtx& camCtx() const { return camCtxPtr ? *camCtxPtr : defaultCamCtx(); }
};

// The process's default context; evaluations without a context copy it.
const EvalCtx& defaultEvalCtx();

} // namespace hv::didod_sdk
