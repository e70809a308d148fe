#pragma once
// Helpers of the scene update that its tests reach directly. The update steps themselves are
// members of hv::didod::Scene (didod/core/scene/Scene.h).
#include <cstdint>

#include "didod/core/scene/UpdateFlags.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {
class Node;
} // namespace hv::didod_sdk

namespace hv::didod {

class Mesh;

// An SDK matrix (element [r][c] at 4r + c) in the render scene's layout.
void transposed(double (&out)[4][4], const hv::math::Mat4d& m);
// Where a mesh is placed by a path transform: the transform itself, or for a mesh rendered as a
// built-in shape, the shape's frame applied first.
hv::math::Mat4d shapePlacement(const Mesh& mesh, const hv::math::Mat4d& placement);

// Empty when the placement can show an object, else why not: a value that is not a finite number,
// or a flattening to zero scale (the 3 x 3 part has no inverse).
hv::String unusablePlacement(const hv::math::Mat4d& m);

// Empty when the node's real input lies within its definition's hard range (or it has none), else
// what is wrong: "its <input> of <value> is outside its range <min> to <max>".
hv::String outsideHardRange(const hv::didod_sdk::Node& node, const char* input);

// Sets the update flag of every bit of a modifier change mask (bits 0 and 12 name none).
void applyModifyMask(uint32_t mask, UpdateFlags& flags);

// The id of element v under the id s: s ^ (v + 0x9e3779b9 + (s << 6) + (s >> 2)), wrapping.
constexpr uint64_t combineInstanceId(uint64_t s, uint64_t v)
{
    return s ^ (v + 0x9e3779b9ull + (s << 6) + (s >> 2));
}

// A camera resolution component to whole pixels: halves away from zero, NaN 0, saturated to the
// 32-bit range.
int32_t roundResolution(double value);

} // namespace hv::didod
