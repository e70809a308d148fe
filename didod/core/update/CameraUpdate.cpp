// The camera step of the scene update.
#include <cfloat>
#include <cmath>

#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/update/SceneUpdate.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

// Empty when the camera's placement and exposure can make a picture, else what is wrong: a
// transform with a value that is not finite, past single precision or that flattens space (no
// inverse), an exposure value, shutter or zoom that is not a finite number, an exposure value or
// shutter that the exposure mode uses outside its range.
hv::String unusableCamera(const hv::didod_sdk::Path& path, const hv::didod_sdk::Node& camera)
{
    const hv::math::Mat4d m = path.transform(0.0, ~0ul);
    const hv::String placement = unusablePlacement(m);
    if (!placement.isEmpty()) return hv::String("its transform ") + placement;
    // The renderer places the camera in single precision.
    for (double v : m.m)
        if (std::fabs(v) > double(FLT_MAX))
            return hv::String::format(
                "its transform holds %g, beyond the renderer's range of %g", v, double(FLT_MAX));
    for (const char* input : {"ev", "shutter", "zoom"}) {
        if (!camera.hasInput(input, hv::didod_sdk::AttrType::Null)) continue;
        const double v = camera[hv::String(input)].asReal(true, nullptr);
        if (!std::isfinite(v)) return hv::String::format("its %s is not a finite number", input);
    }
    // The exposure inputs that the exposure mode uses lie within their ranges: "manual" takes no ev
    // and "aperture" derives the shutter.
    const hv::String mode = camera[hv::String("exposureMode")].asString(true, nullptr);
    if (mode != hv::String("manual")) {
        const hv::String outside = outsideHardRange(camera, "ev");
        if (!outside.isEmpty()) return outside;
    }
    if (mode != hv::String("aperture")) {
        const hv::String outside = outsideHardRange(camera, "shutter");
        if (!outside.isEmpty()) return outside;
    }
    return hv::String();
}

} // namespace

bool Scene::updateSdkCamera(const UpdateFlags& flags)
{
    cameraNode = sdkScene.camera();
    if (cameraNode.isNullHandle()) {
        hv::logError("No active camera found in the scene.");
        return false;
    }
    const hv::String name = cameraNode.name();
    cameraPath = sdkScene.cameraPath();
    if (cameraPath.isNullHandle()) {
        hv::logError("No parent xform found for the current camera '%s'.", name.buf());
        return false;
    }
    const hv::didod_sdk::Node leaf = cameraPath.leaf();
    if (leaf != cameraNode) {
        hv::logError("Camera path refers to the wrong camera (expected '%s', found '%s')", name.buf(),
            leaf.name().buf());
        return false;
    }
    UpdateFlags others = flags;
    others.camera = others.cameraXform = false;
    const bool* b = &others.camera;
    bool anyOther = false;
    for (size_t i = 0; i < sizeof(UpdateFlags); ++i) anyOther = anyOther || b[i];
    const hv::String unusable = unusableCamera(cameraPath, cameraNode);
    if (!unusable.isEmpty()) {
        hv::logError("Cannot render with camera '%s': %s.", name.buf(), unusable.buf());
        return false;
    }
    if (!flags.camera && flags.cameraXform && !anyOther) {
        camera->setup(cameraPath, interactive, !ziziro);
        return true;
    }
    const hv::didod_sdk::Node lens = hv::didod_sdk::acceptedNode(cameraNode, "lens");
    if (lens.isNullHandle()) {
        hv::logError("Cannot render with camera '%s' as it has no lens.", name.buf());
        return false;
    }
    // A perspective lens images through its focal length (a parallel projection sets its own).
    const bool parallel
        = cameraNode[hv::String("projection")].asString(true, nullptr).compareNoCase(hv::String("parallel"))
        == 0;
    const double focalLen = lens[hv::String("steps")][0ul][hv::String("focalLen")].asReal(true, nullptr);
    if (!parallel && !(focalLen > 0.0 && std::isfinite(focalLen))) {
        hv::logError(
            "Cannot render with camera '%s' as its lens '%s' has focal length %g mm (it must be above 0).",
            name.buf(), lens.name().buf(), focalLen);
        return false;
    }
    const hv::didod_sdk::Node sensor = hv::didod_sdk::acceptedNode(cameraNode, "sensor");
    if (sensor.isNullHandle()) {
        hv::logError("Cannot render with camera '%s' as it has no sensor.", name.buf());
        return false;
    }
    const hv::math::Vec2d resolution = cameraNode[hv::String("resolution")].asVec2(true, nullptr);
    const int32_t width = roundResolution(resolution[0]);
    const int32_t height = roundResolution(resolution[1]);
    if (width < 32 || height < 32) {
        hv::logError("Cannot render camera '%s' as has resolution %d x %d (minimum: 32 x 32).", name.buf(),
            width, height);
        return false;
    }
    const hv::math::Vec2d size = sensor[hv::String("size")].asVec2(true, nullptr);
    // Written so that NaN fails too.
    if (!(size[0] >= 0.001) || !(size[1] >= 0.001)) {
        hv::logError("Cannot render sensor '%s' as it has size %f x %f (minimum: 0.001 x 0.001).",
            sensor.name().buf(), size[0], size[1]);
        return false;
    }
    if (lens.isTypeOf("thickLens"))
        camera = &thickLensCamera;
    else
        camera = &thinLensCamera;
    camera->setup(cameraPath, interactive, !ziziro);
    return true;
}

} // namespace hv::didod
