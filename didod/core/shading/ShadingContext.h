#pragma once
// Evaluation contexts of node inputs at a point: the builders that fill an SDK EvalCtx for
// an output, an input on a path or an input on a render-scene instance, and
// ShadingContext, the renderer's operations on a context it owns (no state of its own, so
// it is passed wherever an EvalCtx is expected). A context holds raw interface pointers and
// takes no references: whoever fills it keeps the input, path or instance, UV array, frame
// and camera alive while it is used. Filling allocates nothing.
#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Frame.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "hv_core/math/Types.h"

namespace hv::didod {

class Camera;
class Instance;

using hv::didod_sdk::EvalCtx;

// uvs below always point to 16 (u, v) pairs, channel 0 first; bounds are six floats
// (minimum corner, then maximum corner).
using LocalBounds = float[6];

void makeOutputEvalCtx(EvalCtx& ctx, const hv::didod_sdk::Output& output);
// A probe context (id = hash of "hash") for one input.
void makeProbeEvalCtx(EvalCtx& ctx, const hv::didod_sdk::Input& input, const float2* uvs);
void makeProbeEvalCtxAt(EvalCtx& ctx, const hv::didod_sdk::Input& input, const float2* uvs, float3 position);
// An input on a path: parent node, path hash, world transform at time 0.
void makeInputEvalCtx(EvalCtx& ctx, const hv::didod_sdk::Path& path, const hv::didod_sdk::Input& input,
    const float2* uvs, bool scalar);
void makeInputEvalCtxAt(EvalCtx& ctx, const hv::didod_sdk::Path& path, const hv::didod_sdk::Input& input,
    const float2* uvs, bool scalar, float3 position);
// As makeInputEvalCtx with a vector request, the frame and the bounding box.
void makeVectorEvalCtx(EvalCtx& ctx, const hv::didod_sdk::Path& path, const hv::didod_sdk::Input& input,
    const float2* uvs, const Frame& frame, const LocalBounds& bounds);
void makeVectorEvalCtxAt(EvalCtx& ctx, const hv::didod_sdk::Path& path, const hv::didod_sdk::Input& input,
    const float2* uvs, const Frame& frame, const LocalBounds& bounds, float3 position);
// One block copy of a prepared context, then uvs and P (uvCount comes from the source).
void copyEvalCtx(EvalCtx& dst, const EvalCtx& src, const float2* uvs, float3 position);
void copyEvalCtxWithFrame(
    EvalCtx& dst, const EvalCtx& src, const float2* uvs, const Frame& frame, float3 position);
// The context's input as a real (0 without an input or a value).
double evalCtxTargetReal(EvalCtx& ctx);

// The frame as the context's matrix: rows tangent, bitangent, normal.
void setEvalCtxFrame(EvalCtx& ctx, const Frame& frame);

class ShadingContext : public EvalCtx {
public:
    // The default context: no input, identity world and frame (a path slot's initial state).
    ShadingContext() = default;
    ShadingContext(
        const Instance& instance, const hv::didod_sdk::Input& input, const float2* uvs, bool scalar);
    ShadingContext(const Instance& instance, const hv::didod_sdk::Input& input, const float2* uvs,
        bool scalar, float3 position);
    ShadingContext(
        const Instance& instance, const hv::didod_sdk::Input& input, const float2* uvs, const Frame& frame);
    ShadingContext(const Instance& instance, const hv::didod_sdk::Input& input, const float2* uvs,
        const Frame& frame, float3 position);

    // A connected input: input, its output and that node's data. An empty handle clears
    // output and node data and keeps the previous input.
    void setInput(const hv::didod_sdk::Input& input);
    void setFrame(const Frame& frame);
    // Fills ownCamCtx from the render camera and points camCtxPtr at it.
    void setCamera(const Camera& camera);
    // The per-hit set-up: world, parent node, UV channels, id, P, frame and bounds; input,
    // output, node data, flags and the camera stay.
    void setInstance(const Instance& instance, const float2* uvs, const Frame& frame,
        const LocalBounds& bounds, float3 position);

    void setScalarRequest() { flags = (flags | ScalarRequest) & ~uint32_t(VectorRequest); }
    void setVectorRequest() { flags = (flags | VectorRequest) & ~uint32_t(ScalarRequest); }
    void setColorRequest() { flags &= ~uint32_t(ScalarRequest | VectorRequest); }

    // The current input evaluated with this context; without an input, or when nothing is
    // produced, the default ((0, 0, 0, 1) colours, zero vectors and reals).
    float3 evalRgb();
    hv::math::Rgbad evalRgba();
    float3 evalVec3();
    double3 evalVec3d();
    float evalReal();
    float evalReal01();
    double evalReal01d();
};

static_assert(sizeof(ShadingContext) == sizeof(EvalCtx), "a shading context adds no state");

} // namespace hv::didod
