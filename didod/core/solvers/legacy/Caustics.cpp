#include "didod/core/solvers/legacy/Caustics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/PathGrowth.h"

namespace hv::didod {

namespace {

float glossBlend(float f) { return std::clamp((f - 0.55f) * 3.3333333f, 0.0f, 1.0f); }

float budgetExcess(float r, float g, const CausticSettings& s)
{
    const float e = std::max(r - float(s.maxRough), 0.0f) + std::max(g - float(s.maxGlossy), 0.0f);
    return e * e;
}

// The combined roughness of two stretches (the lobe-roughness rule of new vertices).
float combine(float b, float d)
{
    if (b == -1.0f) return d;
    if (d == -1.0f) return b;
    if (b <= d) return b * std::max(1.0f - (1.0f - d) * (1.0f - d), 0.5f);
    return d * std::max(1.0f - (1.0f - b) * (1.0f - b), 0.5f);
}

double sizeFactor(const Instance* i) { return i ? double(i->meanScale) : 1.0; }

} // namespace

CausticSettings CausticSettings::from(
    uint32_t bouncesDiffuse, uint32_t bouncesSpecular, const char* caustics, int64_t causticsComplexity)
{
    CausticSettings s;
    s.maxRough = std::min(bouncesDiffuse, kNoBudget);
    s.maxGlossy = std::min(bouncesSpecular, kNoBudget);
    if (caustics && (!std::strcmp(caustics, "directIndirect") || !std::strcmp(caustics, "all")))
        s.mode = DirectIndirect;
    else if (caustics && !std::strcmp(caustics, "onlyDirect"))
        s.mode = OnlyDirect;
    else if (caustics && !std::strcmp(caustics, "none"))
        s.mode = None;
    const float c = std::min(float(causticsComplexity) * 0.01f, 1.0f);
    s.complexity = c <= 0.01f ? 0.01f : c;
    return s;
}

float bounceBudgetWeight(const PathVertex& v, const CausticSettings& s, float rough, float glossy, float h)
{
    if (s.maxRough == CausticSettings::kNoBudget && s.maxGlossy == CausticSettings::kNoBudget) return 1.0f;
    if (h >= 0.0f) {
        rough += roughShare(h);
        glossy += glossyShare(h);
    }
    float t = budgetExcess(rough, glossy, s);
    const PathVertex* node = &v;
    for (uint32_t guard = 0; t < 1.0f && guard < SubPath::kVertices + 1; ++guard) {
        const RayRecord& q = node->ray.reference();
        const PathVertex* p = q.parent;
        if (!p || p->kind == PathVertex::kEmitter) return 1.0f - t;
        if (q.lobeRoughness >= 0.0f) {
            rough += roughShare(q.lobeRoughness);
            glossy += glossyShare(q.lobeRoughness);
        }
        t = budgetExcess(rough, glossy, s);
        node = p;
    }
    return 0.0f;
}

bool isRoughMaterial(const Material* m) { return m && 1.0f - m->roughness <= 0.55f; }

bool isPhotonCoveredPath(const PathVertex& v)
{
    // b: the lobe roughness the light tree gives a vertex at p, combined from the lobes between p
    // and the emitter.
    float b = -1.0f;
    const PathVertex* c = &v;
    for (uint32_t guard = 0; guard < SubPath::kVertices + 1; ++guard) {
        const PathVertex* p = c->ray.parent;
        if (!p || p->kind == PathVertex::kCameraRoot) return false;
        const float d = c->ray.lobeRoughness;
        if (c->kind != PathVertex::kEmitter && gathersPhotons(*p) && d >= 0.0f && d <= 0.55f
            && isPhotonSurface(b, p->material))
            return true;
        b = combine(b, d);
        c = p;
    }
    return false;
}

bool isPhotonCoveredLightPath(
    const PathVertex& v, float arrival, float leaving, uint32_t depth, uint32_t maxDepth)
{
    const PathVertex* y = &v;
    for (uint32_t guard = 0; y && y->kind != PathVertex::kEmitter && guard < SubPath::kVertices + 1;
         ++guard) {
        if (depth >= maxDepth) return false;
        // The camera tree flags a glossy arrival past its first hit (depth 2) and gathers there; the
        // light tree deposits where a vertex continues (depth + 1 below the limit) after a glossy chain.
        const bool glossy = isGlossyLobe(arrival) && depth > 2;
        if (glossy && y->kind == PathVertex::kSurface
            && isGatheredPhoton(y->material, y->lobeRoughness, y->depth, depth, maxDepth))
            return true;
        // A medium vertex flags no glossy arrival at the vertex after it.
        arrival = y->kind == PathVertex::kMedium ? -1.0f : leaving;
        leaving = y->ray.lobeRoughness;
        y = y->ray.parent;
        ++depth;
    }
    return false;
}

bool isPhotonCoveredConnection(const PathVertex& c, const PathVertex& l, float leaving, uint32_t maxDepth)
{
    return gathersPhotons(c)
        && isGatheredPhoton(c.material, pathLobeRoughness(l, leaving), l.depth + 1, c.depth, maxDepth);
}

float causticRho(float s, float complexity)
{
    const float e = -((1.0f - complexity) * s + complexity * 13.292102f);
    const float fl = std::floor(e);
    const float phi = e - fl;
    return std::ldexp(1.0024761f + 0.65104675f * phi + 0.3440011f * phi * phi, int(fl));
}

float causticComplexityWeight(double f, float s, float complexity)
{
    const double rho = causticRho(s, complexity);
    const double l = (f - rho / 2.0) * (2.0 / 3.0) / rho;
    return float(std::clamp(std::isnan(l) ? 0.0 : l, 0.0, 1.0));
}

float causticWeight(CausticChain& c, const PathVertex& v, int k, double x, const CausticSettings& s)
{
    if (s.mode == CausticSettings::DirectIndirect) return isPhotonCoveredPath(v) ? 0.0f : 1.0f;
    const RayRecord* q = &v.ray.reference();
    const PathVertex* p = q->parent;
    double L = v.distance;
    for (uint32_t guard = 0; p && p->kind != PathVertex::kCameraRoot && guard < SubPath::kVertices + 1;
         ++guard) {
        if (c.state == 3) return 1.0f;
        const float f = q->lobeRoughness;
        const float g = glossBlend(f);
        if (c.state == 0) {
            if (f <= 0.55f) {
                c.state = 3;
                return 1.0f;
            }
            c.state = 1;
            c.length += L;
            c.blend = g;
        } else if (c.state == 1) {
            c.length += L;
            if (f < 0.85f) {
                c.factor = -1.0f;
                c.state = 2;
                c.blend = (1.0f - g) * c.blend;
            }
        } else if (c.state == 2 && f >= 0.0f) {
            c.factor = f * c.factor;
        }
        L = p->distance;
        q = &p->ray.reference();
        p = q->parent;
    }
    if (c.state != 2) {
        c.state = 3;
        return 1.0f;
    }
    if (s.mode == CausticSettings::None) return 0.0f;
    if (s.mode == CausticSettings::OnlyDirect) return c.factor == -1.0f ? 1.0f : 0.0f;
    if (!(c.length > 0.0)) return 1.0f;
    const double f = x / (c.length * c.length);
    if (k == 0) return isPhotonCoveredPath(v) ? 0.0f : causticComplexityWeight(f, 3.3256357f, s.complexity);
    if (k == 1) return 1.0f - (1.0f - causticComplexityWeight(f, 6.6398406f, s.complexity)) * c.blend;
    return 1.0f;
}

float causticWeightAtEmitterHit(const PathVertex& v, const CausticSettings& s)
{
    CausticChain c;
    const double3 n {double(v.geometricNormal.x), double(v.geometricNormal.y), double(v.geometricNormal.z)};
    const double x = sizeFactor(v.instance) * -dot(n, v.ray.direction);
    return causticWeight(c, v, 0, x, s);
}

float causticWeightForLightSample(
    const PathVertex& v, const Connection& conn, float a, float b, const CausticSettings& s)
{
    if (s.mode == CausticSettings::DirectIndirect) return 1.0f;
    if (a <= 0.55f) return 1.0f;
    CausticChain c;
    c.state = 1;
    c.length = conn.distance;
    c.blend = glossBlend(a);
    return causticWeight(c, v, 1, double(b) * conn.cosTo, s);
}

float causticWeightForConnection(const Connection& conn, const PathVertex& cv, const PathVertex& lv, float a,
    float b, double d, const CausticSettings& s)
{
    if (s.mode == CausticSettings::DirectIndirect) return 1.0f;
    CausticChain c = lv.ray.reference().caustic;
    if (c.state == 3) return 1.0f;
    if (c.state == 0 || c.state == 1) {
        const double L = lv.distance + c.length;
        const float g = glossBlend(b);
        if (c.state == 0) {
            if (b <= 0.55f) return 1.0f;
            c.state = 1;
            c.blend = g;
        }
        if (c.state == 1 && b < 0.85f) {
            c.length = L;
            c.factor = -1.0f;
            c.state = 2;
            c.blend = (1.0f - g) * c.blend;
            if (a >= 0.0f) c.factor = a * c.factor;
        }
        if (c.state == 1) {
            if (a >= 0.85f) {
                c.length = d + L;
            } else {
                c.factor = -1.0f;
                c.state = 2;
                c.length = d + L;
                c.blend = (1.0f - glossBlend(a)) * c.blend;
            }
        }
    } else if (c.state == 2) {
        if (b >= 0.0f) c.factor = b * c.factor;
        if (a >= 0.0f) c.factor = a * c.factor;
    }
    // The light root and the direction it emitted along.
    const PathVertex* root = &lv;
    double3 dir = conn.unitDirection;
    for (uint32_t guard = 0; root->ray.parent && guard < SubPath::kVertices + 1; ++guard) {
        dir = root->ray.direction;
        root = root->ray.parent;
    }
    const double3 n {
        double(root->geometricNormal.x), double(root->geometricNormal.y), double(root->geometricNormal.z)};
    const double x = sizeFactor(root->instance) * dot(n, dir);
    return causticWeight(c, cv, 2, x, s);
}

float causticSplatFactor(const PathVertex& v, float x, const CausticSettings& s)
{
    if (s.mode == CausticSettings::DirectIndirect) return 1.0f;
    const CausticChain& chain = v.ray.reference().caustic;
    float c = -1.0f;
    if (chain.state == 0 || chain.state == 3) return 1.0f;
    if (chain.state == 2) {
        c = x >= 0.0f ? chain.factor * x : chain.factor;
    } else if (chain.state == 1) {
        if (x >= 0.85f) return 1.0f;
        c = -1.0f;
    }
    if (s.mode == CausticSettings::None) return 0.0f;
    if (s.mode == CausticSettings::OnlyDirect) return c == -1.0f ? 1.0f : 0.0f;
    return 1.0f;
}

bool causticStep(CausticChain& c, float r, double L, double& length)
{
    length = L;
    switch (c.state) {
    case 3:
        return false;
    case 2:
        if (r >= 0.0f) c.factor *= r;
        length = c.length;
        return true;
    case 0:
        if (r <= 0.55f) {
            c.state = 3;
            return false;
        }
        c.state = 1;
        c.length += L;
        c.blend = glossBlend(r);
        length = c.length;
        return true;
    default:
        c.length += L;
        if (r < 0.85f) {
            c.factor = -1.0f;
            c.state = 2;
            c.blend = (1.0f - glossBlend(r)) * c.blend;
        }
        length = c.length;
        return true;
    }
}

} // namespace hv::didod
