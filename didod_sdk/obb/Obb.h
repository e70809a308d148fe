#pragma once
// Oriented bounding boxes of point sets, standing in for the geometry kit that has no
// package here: the minimum-volume box over the convex hull for small sets, a box along
// the principal axes of the points' distribution for large ones.
#include <vector>

#include "hv_core/ds/BufRef.h"
#include "hv_core/math/Types.h"

namespace hv::didod_sdk {

// The box of a Vec3f or Pos3f buffer: the minimum-volume box when the point count is at
// most the threshold, else the Gaussian fit. Logs and answers the identity box with zero
// half-extents for an empty buffer or another element type.
hv::math::Obbd computeObb(hv::BufRef points, long threshold);

namespace obb {

// A box: three unit axes, the centre and the half-extents along the axes.
struct Box {
    double axis[3][3];
    double centre[3];
    double half[3];
    double volume() const { return 8.0 * half[0] * half[1] * half[2]; }
};

using Point = hv::math::Vec3d;

// The smallest box found over the faces of the convex hull, refined by small rotations;
// degenerate sets (one point, collinear, coplanar) give flat boxes.
Box minimumVolumeBox(const std::vector<Point>& points);
// The box along the eigenvectors of the covariance, grown to hold every point.
Box gaussianBox(const std::vector<Point>& points);

} // namespace obb

} // namespace hv::didod_sdk
