#pragma once
// The split of a 4x4 transform (rows the axes, row 3 the position) into signed scale,
// rotation and translation shared by the camera metadata and the texture placements, and
// the cofactor inverse the camera moves use.
#include "hv_core/math/Types.h"

namespace hv::didod_sdk {

struct XformParts {
    hv::math::Vec3d scale;       // m15 * |row i|, negated when the row's four elements multiply below 0
    hv::math::Mat3d rotation;    // the rows divided by their scales; the identity when a scale is below 1e-12
    hv::math::Vec3d translation; // row 3
};

XformParts decomposeXform(const hv::math::Mat4d& m);
// Euler angles (x, y, z) in radians of the rotation part.
hv::math::Vec3d xformEuler(const XformParts& parts);
// The unit quaternion of the rotation part; the identity when it has no direction.
hv::math::Quatd xformQuat(const XformParts& parts);
// v turned by the unit quaternion q.
hv::math::Vec3d rotateByQuat(const hv::math::Quatd& q, const hv::math::Vec3d& v);

// A copy whose first three rows have their first three elements divided by the largest of those
// rows' lengths; unchanged when that length is 0.
hv::math::Mat4d normalizeByLargestAxis(const hv::math::Mat4d& m);

// By cofactors; a determinant below 1e-12 in magnitude uses 1e12 as its reciprocal.
hv::math::Mat4d invertMatrix(const hv::math::Mat4d& m);
hv::math::Mat3d invertMatrix(const hv::math::Mat3d& m);

double determinant(const hv::math::Mat3d& m);
double determinant(const hv::math::Mat4d& m);

} // namespace hv::didod_sdk
