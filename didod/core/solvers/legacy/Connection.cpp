#include "didod/core/solvers/legacy/Connection.h"

#include <cmath>
#include <cstring>

#include "didod/core/camera/Camera.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/scattering/PhaseFunctions.h"

namespace hv::didod {

namespace {

double3 wide(float3 n) { return {double(n.x), double(n.y), double(n.z)}; }

// n turned toward w (unchanged when it already points there).
float3 turnedToward(float3 n, double3 w) { return dot(wide(n), w) < 0.0 ? -n : n; }

} // namespace

bool closeSegment(Connection& c, double3 a, double3 b)
{
    const double3 d = b - a;
    const double l2 = dot(d, d);
    if (!(l2 >= kLeastSquaredLength)) return false;
    const double l = std::sqrt(l2);
    c.origin = a;
    c.direction = d / l;
    c.tMin = kConnectionNear;
    float f = float(l);
    int32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    bits -= 64;
    std::memcpy(&f, &bits, sizeof f);
    c.tMax = double(f);
    return c.tMax > 0.0 && std::isfinite(c.tMax);
}

namespace {

// Whether a surface with these sides scatters along a direction of cosine c with its normal.
bool faces(double c, const Material::Sides& sides)
{
    if (c >= kTiny) return sides.reflects;
    if (c <= -kTiny) return sides.transmits;
    return false;
}

// Distance, unit direction and inverse squared distance of w; false when w is too short.
bool setSpan(Connection& c, double3 w)
{
    const double l2 = dot(w, w);
    if (!(l2 >= kLeastSquaredLength) || !std::isfinite(l2)) return false;
    c.distance = std::sqrt(l2);
    c.unitDirection = w / c.distance;
    c.inverseDistanceSquared = 1.0 / l2;
    return true;
}

// Offsets both ends toward each other (the first only when it left a surface, the second when it
// lies on one) and closes the segment between them.
bool offsetAndClose(Connection& c, double3 a, float3 na, bool offsetA, double3 b, float3 nb, bool offsetB)
{
    const double3 w = b - a;
    if (offsetA) offsetRayOrigin(a, turnedToward(na, w));
    if (offsetB) offsetRayOrigin(b, turnedToward(nb, -w));
    return closeSegment(c, a, b);
}

// Fills the ends of an accepted connection; true.
bool accept(Connection& c, const PathVertex* from, const PathVertex* to, const EmitterPoint* s, uint32_t kind,
    double cosFrom, double cosTo)
{
    c.from = const_cast<PathVertex*>(from);
    c.to = const_cast<PathVertex*>(to);
    c.lightSample = s;
    c.kind = kind;
    c.cosFrom = cosFrom;
    c.cosTo = cosTo;
    return true;
}

const ShadingRecord* shadingOf(const PathVertex& v) { return static_cast<const ShadingRecord*>(v.hit); }

void resetList(ConnectionLobeList& l, uint8_t a, uint8_t transport, uint8_t cFlag)
{
    l.count = 0;
    l.flagA = a;
    l.transportBit = transport;
    l.flagC = cFlag;
}

// The material's lobes of v for the outgoing world direction d.
void evaluateMaterial(ConnectionLobeList& l, const PathVertex& v, double3 d)
{
    const ShadingRecord* r = shadingOf(v);
    if (!v.material || !r || l.count >= ConnectionLobeList::kCapacity) return;
    ConnectionLobe& e = l.entries[l.count++];
    static_cast<LobeValue&>(e) = LobeValue();
    v.material->evaluate(e, r->data(), r->toLocal(d), r->toLocal(-v.ray.direction));
    e.record = r;
    // The lobe measure the sampling gives (1 for a mirror, 0 for a diffuse lobe): the material's
    // roughness value runs the other way.
    e.roughness = 1.0f - v.material->hitRoughness(r->data());
}

// The phase-function lobe of medium vertex m for the outgoing direction d.
void evaluatePhase(ConnectionLobeList& l, const PathVertex& m, double3 d)
{
    const float g = m.ray.mediumAnisotropy;
    const double p = schlickPhaseFunction(d, m.ray.direction, g);
    if (!(float(p) >= 1e-6f) || l.count >= ConnectionLobeList::kCapacity) return;
    ConnectionLobe& e = l.entries[l.count++];
    e.pdf = e.pdfReverse = p;
    const float* s = m.ray.effectiveMedium().scattering;
    for (int i = 0; i < 8; ++i) e.weight[i] = e.weightReverse[i] = s ? s[i] : 0.0f;
    e.record = shadingOf(m);
    e.roughness = std::fabs(g);
}

// Entries that cannot carry light keep their place with value 0.
void filter(ConnectionLobeList& l)
{
    for (uint32_t k = 0; k < l.count; ++k) {
        ConnectionLobe& e = l.entries[k];
        if (!(e.pdf >= kTiny)) continue;
        float a = 0.0f, b = 0.0f;
        for (int i = 0; i < 8; ++i) {
            a += e.weight[i];
            b += e.weightReverse[i];
        }
        if (!(a >= 1e-6f) || !(b >= 1e-6f)) e.pdf = 0.0;
    }
}

} // namespace

void offsetRayOrigin(double3& p, float3 n)
{
    double* c[3] = {&p.x, &p.y, &p.z};
    const float nn[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i) {
        const double v = *c[i];
        float f = float(v);
        if (!std::isfinite(f) || !std::isfinite(nn[i])) continue;
        if (std::fabs(v) > 32.0) {
            int32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            const int32_t k = int32_t(256.0f * nn[i]);
            bits = bits >= 0 ? bits + k : bits - k;
            float g = 0.0f;
            std::memcpy(&g, &bits, sizeof g);
            if (std::isfinite(g)) f = g;
        } else {
            f = float(v + double(nn[i] * 1.52587890625e-05f));
        }
        *c[i] = double(f);
    }
}

bool isTraceable(
    const SpacePartition& partition, double3 origin, double3 direction, double tNear, bool cameraRay)
{
    const double range = double(kMaxRayDistance);
    const bool ok = std::fabs(origin.x) < range && std::fabs(origin.y) < range && std::fabs(origin.z) < range
        && std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z)
        && dot(direction, direction) > 0.0 && tNear >= 0.0 && tNear < range;
    if (!ok)
        partition.warnBeyondRange(
            cameraRay ? SpacePartition::BeyondRange::CameraRay : SpacePartition::BeyondRange::Ray);
    return ok;
}

bool isSegmentClear(const SpacePartition& partition, double3 a, double3 b)
{
    const double3 d = b - a;
    const double l2 = dot(d, d);
    if (l2 < 9.999999920083943e-23) return true;
    const double l = std::sqrt(l2);
    if (!isTraceable(partition, a, d / l, 0.0)) return false;
    RayHit hit;
    hit.t = l;
    hit.element = UINT32_MAX;
    hit.instance = UINT32_MAX;
    partition.intersectRay(hit, Ray {a, d / l}, false, 0.0f);
    return hit.instance == UINT32_MAX;
}

bool setupLightConnection(Connection& c, const PathVertex& v, const EmitterPoint& s)
{
    if (v.kind == PathVertex::kMedium || !v.material) return false;
    const double3 w = s.position - v.position;
    if (!(dot(wide(s.normal), w) < 0.0)) return false;
    if (!setSpan(c, w)) return false;
    // A point light lies on no surface: its end stays put (an offset of 256 float steps could pass
    // the receiver far from the origin).
    const bool onShape = !(s.emitter && s.emitter->intersector && s.emitter->intersector->isPointShape());
    if (!offsetAndClose(c, v.position, v.geometricNormal, v.distance > 0.0, s.position, s.normal, onShape))
        return false;
    if (s.distant) c.tMax = kDistantFar;
    const double cf = dot(wide(v.geometricNormal), c.unitDirection);
    const Material::Sides& sides = v.material->sides;
    if (!faces(cf, sides)) return false;
    if (cf <= -kTiny && !sides.thinTransmitter && v.hit && (v.hit->flags & MaterialHit::kFromOutside))
        return false;
    return accept(
        c, &v, nullptr, &s, Connection::EmitterSample, cf, std::fabs(dot(wide(s.normal), c.unitDirection)));
}

bool setupCameraConnection(Connection& c, const Camera& camera, const PathVertex& v, double3 lens)
{
    const double3 m = wide(camera.forward());
    const double3 w = v.position - lens;
    if (!setSpan(c, w)) return false;
    double3 b = v.position;
    offsetRayOrigin(b, turnedToward(v.geometricNormal, -w));
    if (!closeSegment(c, lens, b)) return false;
    const double k = dot(m, c.unitDirection);
    if (!(k >= kTiny)) return false;
    double cv = -1.0;
    if (v.kind != PathVertex::kMedium) {
        if (!v.material) return false;
        cv = dot(wide(v.geometricNormal), c.unitDirection);
        if (!faces(-cv, v.material->sides)) return false;
    }
    double d = 0.0;
    if (!camera.projectThroughLens(d, c.filmPosition, lens, v.position)) return false;
    if (!camera.sensorToPixel(c.filmPosition, c.pixelPosition)) return false;
    return accept(c, nullptr, &v, nullptr, Connection::CameraLens, k, -cv);
}

bool setupVertexConnection(Connection& c, const PathVertex& a, const PathVertex& b)
{
    if (a.kind == PathVertex::kMedium || b.kind == PathVertex::kMedium || !a.material || !b.material)
        return false;
    const double3 w = b.position - a.position;
    if (!setSpan(c, w)) return false;
    if (!offsetAndClose(
            c, a.position, a.geometricNormal, a.distance > 0.0, b.position, b.geometricNormal, true))
        return false;
    const double ca = dot(wide(a.geometricNormal), c.unitDirection);
    const double cb = dot(wide(b.geometricNormal), c.unitDirection);
    if (!faces(ca, a.material->sides) || !faces(-cb, b.material->sides)) return false;
    return accept(c, &a, &b, nullptr, Connection::VertexToVertex, ca, -cb);
}

void evaluateLightConnectionLobes(Connection& c)
{
    ConnectionLobeList& l = c.fromLobes;
    const PathVertex& v = *c.from;
    resetList(l, 0, uint8_t((v.flags >> 1) & 1u), std::fabs(v.lobeRoughness) >= 0.93f ? 1 : 0);
    // A surface reached from a medium vertex takes light connections like any other (its emitter
    // hits are weighed beside them).
    if (v.kind == PathVertex::kMedium) return;
    // The lobes toward the emitter point itself (the direction the cosines and the weights read),
    // not along the occlusion segment between the offset ends, which differs by the offsets' angle.
    evaluateMaterial(l, v, c.unitDirection);
    filter(l);
}

void evaluateCameraConnectionLobes(Connection& c)
{
    ConnectionLobeList& l = c.toLobes;
    const PathVertex& v = *c.to;
    resetList(l, 1, uint8_t((v.flags >> 1) & 1u), 1);
    if (v.kind == PathVertex::kMedium) return;
    evaluateMaterial(l, v, -c.unitDirection);
    filter(l);
}

void evaluateVertexConnectionLobes(Connection& c)
{
    const PathVertex& a = *c.from;
    const PathVertex& b = *c.to;
    resetList(c.fromLobes, 0, uint8_t((a.flags >> 1) & 1u), 0);
    if (a.kind == PathVertex::kMedium)
        evaluatePhase(c.fromLobes, a, c.unitDirection);
    else
        evaluateMaterial(c.fromLobes, a, c.unitDirection);
    filter(c.fromLobes);
    resetList(c.toLobes, 1, uint8_t((b.flags >> 1) & 1u), 0);
    if (b.kind == PathVertex::kMedium)
        evaluatePhase(c.toLobes, b, -c.unitDirection);
    else
        evaluateMaterial(c.toLobes, b, -c.unitDirection);
    filter(c.toLobes);
}

} // namespace hv::didod
