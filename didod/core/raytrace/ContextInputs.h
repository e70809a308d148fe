#pragma once
// Context inputs of texture nodes: connecting an input to a context node's output, and the
// camera projection the shading contexts hand to node kinds.
#include "didod_sdk/api/Handles.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class Camera;

// Connects target's input to source's output when both exist with that type and the input
// is not connected yet; otherwise does nothing.
void connectContextInput(const hv::didod_sdk::Node& target, const hv::String& inputName,
    const hv::didod_sdk::Node& source, const hv::String& outputName, hv::didod_sdk::AttrType type);

// A world position as image coordinates normalised by the image size (the pixel over width
// and height). False without a camera or a result, and (0, 0) with false when the camera
// does not see the point.
bool cameraProjectionUV(const Camera* camera, hv::math::Vec2d* out, hv::math::Pos3d point);

} // namespace hv::didod
