#include "didod/core/shading/ShadingContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "didod/core/camera/Camera.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/ContextInputs.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "hv_core/text/String.h"

namespace hv::didod {

using hv::didod_sdk::resetEvalCtx;

namespace {

const EvalCtx::Uv* asUvs(const float2* uvs) { return reinterpret_cast<const EvalCtx::Uv*>(uvs); }

void setUvs(EvalCtx& ctx, const float2* uvs)
{
    ctx.uvs = asUvs(uvs);
    ctx.uvCount = 16;
}

void setPosition(EvalCtx& ctx, float3 p) { ctx.P = hv::math::Vec3f {{p.x, p.y, p.z}}; }

void setOutputOf(EvalCtx& ctx, hv::didod_sdk::interfaces::IOutput* output)
{
    ctx.output = output;
    hv::didod_sdk::interfaces::INode* node = output ? output->node() : nullptr;
    ctx.nodeData = node ? node->data() : nullptr;
}

// input = the input, output = its connected output, nodeData = that node's data.
void setInputOf(EvalCtx& ctx, const hv::didod_sdk::Input& input)
{
    ctx.input = input.impl();
    setOutputOf(ctx, ctx.input ? ctx.input->output() : nullptr);
}

// world(r, c) = m[c][r], by 2 x 2 blocks: every hit sets it.
void setWorldTransposed(EvalCtx& ctx, const double m[4][4])
{
    double* w = ctx.world.m;
    for (unsigned i = 0; i < 4; i += 2)
        for (unsigned j = 0; j < 4; j += 2) {
            const __m128d a = _mm_loadu_pd(&m[j][i]);
            const __m128d b = _mm_loadu_pd(&m[j + 1][i]);
            _mm_storeu_pd(w + 4 * i + j, _mm_unpacklo_pd(a, b));
            _mm_storeu_pd(w + 4 * (i + 1) + j, _mm_unpackhi_pd(a, b));
        }
}

void setBounds(EvalCtx& ctx, const LocalBounds& b)
{
    ctx.boundsMin = hv::math::Vec3f {{b[0], b[1], b[2]}};
    ctx.boundsMax = hv::math::Vec3f {{b[3], b[4], b[5]}};
}

// The instance part shared by the constructors and setInstance.
void setInstanceOf(EvalCtx& ctx, const Instance& instance)
{
    setWorldTransposed(ctx, instance.transform);
    ctx.parentNode = instance.parentNode;
    ctx.id = instance.index;
}

bool cameraProjection(void* camera, double* uv, hv::math::Vec3d world)
{
    hv::math::Vec2d out {{0.0, 0.0}};
    const bool ok = cameraProjectionUV(static_cast<const Camera*>(camera), uv ? &out : nullptr,
        hv::math::Pos3d {{world[0], world[1], world[2]}});
    if (uv && (ok || camera)) {
        uv[0] = out[0];
        uv[1] = out[1];
    }
    return ok;
}

const uint64_t kProbeId = hv::String("hash", 0).hash();

} // namespace

void setEvalCtxFrame(EvalCtx& ctx, const Frame& f)
{
    ctx.frame = hv::math::Mat3f {{f.tangent.x, f.tangent.y, f.tangent.z, f.bitangent.x, f.bitangent.y,
        f.bitangent.z, f.normal.x, f.normal.y, f.normal.z}};
}

void makeOutputEvalCtx(EvalCtx& ctx, const hv::didod_sdk::Output& output)
{
    resetEvalCtx(ctx);
    setOutputOf(ctx, output.impl());
}

void makeProbeEvalCtx(EvalCtx& ctx, const hv::didod_sdk::Input& input, const float2* uvs)
{
    resetEvalCtx(ctx);
    setInputOf(ctx, input);
    ctx.id = kProbeId;
    setUvs(ctx, uvs);
}

void makeProbeEvalCtxAt(EvalCtx& ctx, const hv::didod_sdk::Input& input, const float2* uvs, float3 position)
{
    makeProbeEvalCtx(ctx, input, uvs);
    setPosition(ctx, position);
}

void makeInputEvalCtx(EvalCtx& ctx, const hv::didod_sdk::Path& path, const hv::didod_sdk::Input& input,
    const float2* uvs, bool scalar)
{
    resetEvalCtx(ctx);
    setInputOf(ctx, input);
    ctx.parentNode = path.isNullHandle() ? nullptr : path.parent(0).impl(); // the path keeps it alive
    if (!path.isNullHandle()) {
        ctx.id = path.hash();
        ctx.world = path.transform(0.0, ~0ul);
    }
    ctx.flags = scalar ? uint32_t(EvalCtx::ScalarRequest) : 0u;
    setUvs(ctx, uvs);
}

void makeInputEvalCtxAt(EvalCtx& ctx, const hv::didod_sdk::Path& path, const hv::didod_sdk::Input& input,
    const float2* uvs, bool scalar, float3 position)
{
    makeInputEvalCtx(ctx, path, input, uvs, scalar);
    setPosition(ctx, position);
}

void makeVectorEvalCtx(EvalCtx& ctx, const hv::didod_sdk::Path& path, const hv::didod_sdk::Input& input,
    const float2* uvs, const Frame& frame, const LocalBounds& bounds)
{
    makeInputEvalCtx(ctx, path, input, uvs, false);
    ctx.flags = EvalCtx::VectorRequest;
    setEvalCtxFrame(ctx, frame);
    setBounds(ctx, bounds);
}

void makeVectorEvalCtxAt(EvalCtx& ctx, const hv::didod_sdk::Path& path, const hv::didod_sdk::Input& input,
    const float2* uvs, const Frame& frame, const LocalBounds& bounds, float3 position)
{
    makeVectorEvalCtx(ctx, path, input, uvs, frame, bounds);
    setPosition(ctx, position);
}

void copyEvalCtx(EvalCtx& dst, const EvalCtx& src, const float2* uvs, float3 position)
{
    std::memcpy(static_cast<void*>(&dst), &src, sizeof(EvalCtx));
    dst.uvs = asUvs(uvs);
    setPosition(dst, position);
}

void copyEvalCtxWithFrame(
    EvalCtx& dst, const EvalCtx& src, const float2* uvs, const Frame& frame, float3 position)
{
    copyEvalCtx(dst, src, uvs, position);
    setEvalCtxFrame(dst, frame);
}

double evalCtxTargetReal(EvalCtx& ctx)
{
    double v = 0.0;
    if (ctx.input) ctx.input->asReal(v, true, &ctx);
    return v;
}

ShadingContext::ShadingContext(
    const Instance& instance, const hv::didod_sdk::Input& input, const float2* uvs, bool scalar)
{
    resetEvalCtx(*this);
    setInputOf(*this, input);
    setInstanceOf(*this, instance);
    flags = scalar ? uint32_t(ScalarRequest) : 0u;
    setUvs(*this, uvs);
}

ShadingContext::ShadingContext(const Instance& instance, const hv::didod_sdk::Input& input, const float2* uvs,
    bool scalar, float3 position)
    : ShadingContext(instance, input, uvs, scalar)
{
    setPosition(*this, position);
}

ShadingContext::ShadingContext(
    const Instance& instance, const hv::didod_sdk::Input& input, const float2* uvs, const Frame& frame)
    : ShadingContext(instance, input, uvs, false)
{
    flags = VectorRequest;
    setEvalCtxFrame(*this, frame);
}

ShadingContext::ShadingContext(const Instance& instance, const hv::didod_sdk::Input& input, const float2* uvs,
    const Frame& frame, float3 position)
    : ShadingContext(instance, input, uvs, frame)
{
    setPosition(*this, position);
}

void ShadingContext::setInput(const hv::didod_sdk::Input& in)
{
    if (in.isNullHandle()) {
        output = nullptr;
        nodeData = nullptr;
        return;
    }
    setInputOf(*this, in);
}

void ShadingContext::setFrame(const Frame& frame) { setEvalCtxFrame(*this, frame); }

void ShadingContext::setCamera(const Camera& camera)
{
    hv::didod_sdk::CamCtx& cam = ownCamCtx;
    cam.camera = const_cast<Camera*>(&camera);
    camCtxPtr = &cam;
    const float3 p = camera.position();
    cam.targetDistance = length(camera.target() - p);
    cam.focalLength = camera.effectiveFocalLength();
    const float2 film = camera.filmSize();
    cam.sensorSize = hv::math::Vec2f {{film.x, film.y}};
    cam.resolution = hv::math::Vec2u {{camera.sensor.resolution.x, camera.sensor.resolution.y}};
    // The frame's normal is the viewing direction; tangent and bitangent are right and up.
    const float3* b = camera.basis();
    const float3 rows[3] = {b[1], b[2], b[0]};
    for (unsigned r = 0; r < 3; ++r) {
        cam.cameraToWorld(r, 0) = rows[r].x;
        cam.cameraToWorld(r, 1) = rows[r].y;
        cam.cameraToWorld(r, 2) = rows[r].z;
        cam.cameraToWorld(r, 3) = 0.0f;
    }
    cam.cameraToWorld(3, 0) = p.x;
    cam.cameraToWorld(3, 1) = p.y;
    cam.cameraToWorld(3, 2) = p.z;
    cam.cameraToWorld(3, 3) = 1.0f;
    cam.project = cameraProjection;
}

void ShadingContext::setInstance(const Instance& instance, const float2* uvs, const Frame& frame,
    const LocalBounds& bounds, float3 position)
{
    setInstanceOf(*this, instance);
    setUvs(*this, uvs);
    setPosition(*this, position);
    setEvalCtxFrame(*this, frame);
    setBounds(*this, bounds);
}

float3 ShadingContext::evalRgb()
{
    const hv::math::Rgbad c = evalRgba();
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)};
}

hv::math::Rgbad ShadingContext::evalRgba()
{
    hv::math::Rgbad v {0.0, 0.0, 0.0, 1.0};
    if (input) input->asRgba(v, true, this);
    return v;
}

float3 ShadingContext::evalVec3()
{
    const double3 v = evalVec3d();
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

double3 ShadingContext::evalVec3d()
{
    hv::math::Vec3d v {{0.0, 0.0, 0.0}};
    if (input) input->asVec3(v, true, this);
    return {v[0], v[1], v[2]};
}

float ShadingContext::evalReal() { return static_cast<float>(evalCtxTargetReal(*this)); }

float ShadingContext::evalReal01() { return std::min(std::max(evalReal(), 0.0f), 1.0f); }

double ShadingContext::evalReal01d() { return std::min(std::max(0.0, evalCtxTargetReal(*this)), 1.0); }

} // namespace hv::didod
