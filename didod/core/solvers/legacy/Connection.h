#pragma once
// Ray-origin offsets and the connection segments of the legacy solver: the offset that keeps a ray
// from hitting the surface it leaves, the plain visibility test between two points, the set-up of
// the three kinds of connection (vertex to emitter sample, vertex to camera lens, vertex to vertex)
// and the evaluation of the scattering lobes at a connection's ends.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/scattering/Bsdf.h"
#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

class Camera;
class SpacePartition;

// The smallest normal float: the near end of every connection segment.
inline constexpr double kConnectionNear = 1.1754943508222875e-38;
// Squared lengths below this make no segment.
inline constexpr double kLeastSquaredLength = 1.000000039082963e-48;
// 1e-6 as the float the solver compares in double.
inline constexpr double kTiny = 9.999999974752427e-7;
// The far distance of a segment to an infinitely distant emitter (1e24 as a float).
inline constexpr double kDistantFar = 1.0000000138484279e24;

// One evaluated lobe at a connection end: the material's value record (pdf is the lobe's value
// for the pair), the lobe's shading record and its roughness measure.
struct ConnectionLobe : LobeValue {
    const ShadingRecord* record = nullptr;
    float roughness = 0.0f;
};

struct ConnectionLobeList : LobeArray<ConnectionLobe> {
    uint8_t flagA = 0;
    uint8_t transportBit = 0;
    uint8_t flagC = 0;
};

// An emitter sample as a connection reads it.
struct EmitterPoint {
    double3 position {0.0, 0.0, 0.0};
    float3 normal {0.0f, 0.0f, 1.0f};
    const Instance* emitter = nullptr;
    bool distant = false; // the emitter is infinitely distant
};

struct Connection {
    enum Kind : uint32_t { EmitterSample = 0, CameraLens = 1, VertexToVertex = 2 };

    // The occlusion segment (after offsetting), then the span between the end points before it.
    double3 origin {}, direction {};
    double tMin = kConnectionNear, tMax = 0.0;
    double3 unitDirection {};
    double distance = 0.0, inverseDistanceSquared = 0.0, cosFrom = 0.0;
    PathVertex* from = nullptr;
    ConnectionLobeList fromLobes;
    double cosTo = 0.0;
    PathVertex* to = nullptr;
    const EmitterPoint* lightSample = nullptr;
    ConnectionLobeList toLobes;
    float2 pixelPosition {0.0f, 0.0f};
    float2 filmPosition {0.0f, 0.0f};
    uint32_t kind = EmitterSample;
};

// Moves p off the surface along n: coordinates above 32 in magnitude by trunc(256 n) float steps,
// the others by n / 65536; the result holds floats.
void offsetRayOrigin(double3& p, float3 n);
// The occlusion segment between offset end points a and b: tMax 64 float steps short of their
// distance; false when the segment is too short.
bool closeSegment(Connection& c, double3 a, double3 b);
// Whether the ray tracer takes a ray from origin along direction starting at tNear: finite values, the
// origin within the tracer's range. A ray it cannot take counts as ending there, with the partition's
// one warning: of the camera for a ray that leaves it, else of a light or shape too far out.
bool isTraceable(
    const SpacePartition& partition, double3 origin, double3 direction, double tNear, bool cameraRay = false);
// True when nothing lies between a and b.
bool isSegmentClear(const SpacePartition& partition, double3 a, double3 b);

bool setupLightConnection(Connection& c, const PathVertex& v, const EmitterPoint& s);
bool setupCameraConnection(Connection& c, const Camera& camera, const PathVertex& v, double3 lens);
bool setupVertexConnection(Connection& c, const PathVertex& a, const PathVertex& b);

void evaluateLightConnectionLobes(Connection& c);
void evaluateCameraConnectionLobes(Connection& c);
void evaluateVertexConnectionLobes(Connection& c);

} // namespace hv::didod
