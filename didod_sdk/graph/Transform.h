#pragma once
// Splitting 4x4 transforms (row vectors, translation in row 3) into translation,
// rotation and scale, blending two splits and composing a matrix again.
#include "hv_core/math/Types.h"

namespace hv::didod_sdk::impl {

using Mat4d = hv::math::MatT<4ul, double>;

struct TransformParts {
    double translation[3];
    double rotation[4]; // unit quaternion x, y, z, w
    double scale[3];    // signed scale of matrix rows 0, 1, 2
};

Mat4d identityMat4();
// a x b for row-vector transforms: a is applied first.
Mat4d multiply(const Mat4d& a, const Mat4d& b);

TransformParts removeScale(const Mat4d& m);
// f = 0 gives a, f = 1 gives b; rotation by spherical interpolation.
TransformParts interpolateTransform(const TransformParts& a, const TransformParts& b, double f);
Mat4d composeTransform(const TransformParts& parts);

} // namespace hv::didod_sdk::impl
