#include "didod/core/raytrace/ContextInputs.h"

#include "didod/core/camera/Camera.h"

namespace hv::didod {

void connectContextInput(const hv::didod_sdk::Node& target, const hv::String& inputName,
    const hv::didod_sdk::Node& source, const hv::String& outputName, hv::didod_sdk::AttrType type)
{
    if (!target.hasInput(inputName, type)) return;
    if (!source.hasOutput(outputName, type)) return;
    hv::didod_sdk::Input input = target.input(inputName);
    if (input.connected()) return;
    input |= source.output(outputName);
}

bool cameraProjectionUV(const Camera* camera, hv::math::Vec2d* out, hv::math::Pos3d point)
{
    if (!camera || !out) return false;
    const double3 p {
        static_cast<float>(point.c[0]), static_cast<float>(point.c[1]), static_cast<float>(point.c[2])};
    double distance = 0.0;
    float2 raster {0.0f, 0.0f};
    if (!camera->projectToPixel(distance, raster, p)) {
        *out = hv::math::Vec2d {{0.0, 0.0}};
        return false;
    }
    const uint2 res = camera->sensor.resolution;
    *out = hv::math::Vec2d {{static_cast<double>(raster.x) / res.x, static_cast<double>(raster.y) / res.y}};
    return true;
}

} // namespace hv::didod
