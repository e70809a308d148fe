#pragma once
// Texture coordinates of a shading point by a 3-D texture's projection (cubic, planar,
// spherical, cylindrical, screen, screen-fitted, or the surface's own), space and
// placement transform. Safe on any number of render threads; allocates nothing.
#include <cstdint>

#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/math/Types.h"

namespace hv::didod_sdk {

struct EvalCtx;
struct Texture3dNodeInfo;

// Maps a world point to normalised screen coordinates; false when it cannot.
using ScreenProjectFn = bool (*)(void* camera, double* uv, hv::math::Vec3d world);

// The shading point as the projection reads it.
struct ProjectionPoint {
    hv::math::Mat4d world;     // object to world
    hv::math::Vec3f normal;    // world-space shading normal
    hv::math::Vec3f boundsMin; // object bounding box
    hv::math::Vec3f boundsMax;
    hv::math::Vec3f position;          // object-space shading position
    hv::math::Vec2f uv {{0.0f, 0.0f}}; // surface (u, v) when hasUv
    bool hasUv = false;
    void* camera = nullptr; // handed to project
    ScreenProjectFn project = nullptr;
    hv::math::Vec2f screenSize {{0.0f, 0.0f}}; // width / height is the screen aspect
    EvalCtx* evalCtx = nullptr;                // evaluates a connected placement
};

enum TextureProjectionKind : int32_t {
    projectNone = 0,
    projectCubic = 1,
    projectPlanar = 2,
    projectSpherical = 3,
    projectCylindrical = 4,
    projectScreen = 5,
    projectScreenFit = 6,
};

// The 3-D texture node's settings.
struct ProjectionPlacement {
    int32_t projection = projectNone;
    int32_t space = 0; // 0 object, 1 scaled object, 2 world
    hv::math::Mat4d xform {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    bool xformFinal = true;                   // xform is the value; else the input is evaluated
    interfaces::IInput* xformInput = nullptr; // not counted
    double aspect = 1.0;                      // the node's "outAspect"
};

struct ProjectionResult {
    int32_t axis;           // dominant axis of the object-space normal; 2 when not computed
    hv::math::Vec3d normal; // object-space normal, not normalised
    hv::math::Vec3d weights;
    hv::math::Vec2d uvX;
    hv::math::Vec2d uvY;
    hv::math::Vec2d uvZ;
    hv::math::Vec2d uv;
};

ProjectionResult& evalTextureProjection(
    ProjectionResult& result, const ProjectionPoint& point, const ProjectionPlacement& placement);
// The shading point of an evaluation context: its transform, the normal of its frame, its
// bounds and position, its first coordinate pair and its camera record.
ProjectionResult& evalTextureProjection(
    ProjectionResult& result, EvalCtx& ctx, const ProjectionPlacement& placement);

// A 3-D texture node's placement as it stands when the node is prepared: the "xform"
// input's stored value, final unless the input is connected.
ProjectionPlacement projectionPlacement(const Texture3dNodeInfo& info, double aspect);

} // namespace hv::didod_sdk
