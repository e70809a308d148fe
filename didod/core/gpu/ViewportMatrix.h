#pragma once
// Viewport, scissor and 4 x 4 matrix makers for drawing with Vulkan. Every matrix maker builds
// its matrix M and returns the transpose, so element 4r + c of the result holds M(c, r).
#include <cstdint>

#include <vulkan/vulkan_core.h>

#include "didod/core/base/Matrix4.h"

namespace hv::didod {

VkViewport makeViewport(float x, float y, float width, float height, float minDepth, float maxDepth);
VkRect2D makeRect2D(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY);
// Left-handed with a [-1, 1] depth range: near maps to -1, far to +1 after division by w = z.
Matrix4f perspectiveMatrix(float fovy, float aspect, float nearDistance, float farDistance);
Matrix4f translateMatrix(const Matrix4f& matrix, float x, float y, float z);
Matrix4f rotateMatrix(const Matrix4f& matrix, float angle, float x, float y, float z);
// Right-handed side vector: side = normalise(direction x up).
Matrix4f lookAtMatrix(const float eye[3], const float target[3], const float up[3]);

} // namespace hv::didod
