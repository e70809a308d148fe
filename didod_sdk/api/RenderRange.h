#pragma once
// How far out the renderer traces: what lies beyond it is left out of the render, and whatever
// places or frames the scene's content (the default camera) leaves it out as well.
#include <cmath>

namespace hv::didod_sdk {

// The far limit of every ray query, and the largest coordinate of a ray's origin or direction that
// the ray-tracing library takes.
constexpr float kMaxRayDistance = 1.844e18f;
// How far from the origin (on any axis) what the queries meet may lie: an object whose world box
// reaches beyond it is left out of the render, so that a point a path reaches, offset from its
// surface, is still a traceable origin.
constexpr float kTracedReach = 0.999f * kMaxRayDistance;

// Whether every coordinate of the box (lower x, y, z, upper x, y, z) lies within kTracedReach (a NaN
// fails).
inline bool withinTracedReach(const float box[6])
{
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(box[i]) <= kTracedReach)) return false;
    return true;
}

} // namespace hv::didod_sdk
