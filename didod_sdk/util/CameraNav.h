#pragma once
// Interactive camera moves: pan, orbit, zoom and zoom extents. Each computes a new local
// transform for the camera's transform node, writes it with its decomposition as metadata
// and returns it; a move that cannot be computed leaves the camera as it is.
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/Sdk.h"
#include "hv_core/math/Types.h"

namespace hv::didod_sdk {

enum class CameraMove { pan, orbit, zoom, zoomExtents };

// The camera values a move reads, as found on the nodes.
struct CameraSettings {
    double zoom = 1.0;      // limited to 1e-5 to 1e5
    double focusDist = 1.0; // raised to 1e-5
    double focalLen = 50.0; // millimetres
    FilmFit fit = horizontal;
    hv::math::Vec2d sensor {{0.036, 0.024}}; // metres
    double pixelAspect = 1.0;
    hv::math::Vec2u resolution {{1920, 1080}};
    Region region;       // pan only
    bool blowUp = false; // pan only
};

struct CameraMoveArgs {
    CameraMove kind = CameraMove::pan;
    hv::math::Vec2d delta {{0.0, 0.0}};
    hv::math::Vec3d center {{0.0, 0.0, 0.0}}; // zoom extents
    double radius = 0.0;                      // zoom extents
    bool updateFocus = false;                 // zoom
};

struct CameraMoveResult {
    hv::math::Mat4d local;
    bool writeFocus = false;
    double focusDist = 0.0;
};

// The move for local transform L and world transform W; false, with out untouched, when a
// divisor is zero, an axis has no length, the centre is not finite, the radius is negative
// or the new transform is not finite.
bool computeCameraMove(const hv::math::Mat4d& L, const hv::math::Mat4d& W, const CameraSettings& camera,
    const CameraMoveArgs& args, CameraMoveResult& out);

hv::math::Mat4d panCamera(Path camera, hv::math::Vec2d delta, bool fullSize);
hv::math::Mat4d orbitCamera(Path camera, hv::math::Vec2d delta);
hv::math::Mat4d zoomCamera(Path camera, hv::math::Vec2d delta, bool updateFocus);
hv::math::Mat4d zoomExtents(Path camera, hv::math::Vec3d center, double radius);

// Records the decomposition of m as the "pos", "sca" and "rot" metadata of the input.
void setXformMeta(Input input, const hv::math::Mat4d& m);

} // namespace hv::didod_sdk
