#pragma once
// An orthonormal frame in single precision: surfaces build their shading frames with it and
// scattering models sample in it.
#include "didod/core/base/Rsqrt.h"
#include "didod/core/base/Types.h"

namespace hv::didod {

struct Frame {
    float3 normal {0.0f, 0.0f, 1.0f};
    float3 tangent {1.0f, 0.0f, 0.0f};
    float3 bitangent {0.0f, 1.0f, 0.0f};

    // From a unit normal: the tangent lies in the plane of the normal and the axis of its
    // smaller x or y component; bitangent = normal x tangent.
    void setFromNormal(float3 n);
    // The same construction under a second entry point.
    void fromNormal(float3 n) { setFromNormal(n); }
    // From a unit normal and a tangent direction with handedness s: the tangent becomes the
    // part of t perpendicular to n (s = 1); s = -1 flips tangent and bitangent. A t parallel
    // to n falls back to setFromNormal.
    // Inline: every hit builds its frame here, and the call's packing of the vectors costs more than
    // the arithmetic.
    void setFromNormalTangent(float3 n, float3 t, float s)
    {
        const float3 w = cross(t, n) * s;
        const float w2 = dot(w, w);
        if (w2 < 9.999999e-13f) {
            fromNormal(n);
            return;
        }
        normal = n;
        bitangent = w * rsqrtRefined(w2);
        tangent = cross(n, bitangent);
    }
    static Frame fromNormalTangent(float3 n, float3 t);

    // normalise(a normal + b c tangent + b d bitangent) in double: a = cos theta,
    // b = sin theta, c = cos phi, d = sin phi.
    void sphericalToWorld(double3& out, double a, double b, double c, double d) const;
    void directionFromAngles(double3& out, double theta, double phi) const;
};

static_assert(sizeof(Frame) == 36);

} // namespace hv::didod
