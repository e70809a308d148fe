#pragma once
// The soft bounce budgets of the legacy solver and its caustic weights: how much of a path that
// reaches a rough surface through glossy scattering each estimator keeps, and which paths the
// photon gather already covers.
#include <cmath>
#include <cstdint>

#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

struct Connection;
class Material;

struct CausticSettings {
    enum Mode : uint32_t { ComplexityBased = 0, DirectIndirect = 1, OnlyDirect = 3, None = 4 };
    static constexpr uint32_t kNoBudget = 1024;

    uint32_t maxRough = kNoBudget;  // "bouncesDiffuse"
    uint32_t maxGlossy = kNoBudget; // "bouncesSpecular"
    uint32_t mode = ComplexityBased;
    float complexity = 0.01f;

    // From the settings' values: budgets at most 1024, the mode's name ("complexityBased",
    // "directIndirect" or "all", "onlyDirect", "none"; anything else keeps complexityBased) and the
    // integer complexity (x 0.01, at most 1, at least 0.01).
    static CausticSettings from(
        uint32_t bouncesDiffuse, uint32_t bouncesSpecular, const char* caustics, int64_t causticsComplexity);
};

// The weight of a light subpath under the bounce budgets, walking back from v with the counters
// (R, G) and a further lobe roughness h (negative: none).
float bounceBudgetWeight(const PathVertex& v, const CausticSettings& s, float rough, float glossy, float h);
// True for a material that receives and gathers caustic photons: its roughness value in the
// lobes' measure (1 - `Material::roughness`: 0 diffuse, 1 mirror) is at most 0.55.
bool isRoughMaterial(const Material* m);
// A lobe the camera tree takes for glossy at the vertex it reaches (-1: no lobe).
inline bool isGlossyLobe(float roughness) { return roughness != -1.0f && std::fabs(roughness) > 0.73f; }
// Whether a light vertex on material m, reached along a path of lobe roughness `lobeRoughness`,
// stands where photons are deposited: a rough material at the end of a glossy chain.
inline bool isPhotonSurface(float lobeRoughness, const Material* m)
{
    return lobeRoughness >= 0.85000002f && isRoughMaterial(m);
}
inline bool isPhotonSurface(const PathVertex& v) { return isPhotonSurface(v.lobeRoughness, v.material); }
// Whether camera vertex v runs the photon gather (given photons): a rough surface reached along a
// glossy lobe.
inline bool gathersPhotons(const PathVertex& v)
{
    return v.kind != PathVertex::kMedium
        && (v.flags & (PathVertex::kGlossySameMedium | PathVertex::kGlossyNewMedium))
        && isRoughMaterial(v.material);
}
// Whether a camera path of `cameraDepth` vertices and a light path of `lightDepth` vertices that share
// their last vertex make a path of at most maxDepth vertices.
inline bool fitsPathDepth(uint32_t cameraDepth, uint32_t lightDepth, uint32_t maxDepth)
{
    return uint64_t(cameraDepth) + lightDepth <= uint64_t(maxDepth) + 1;
}
// Whether the gather at a camera vertex of depth `cameraDepth` that gathers takes the light a
// photon of light depth `lightDepth` brings there (m, lobeRoughness: as isPhotonSurface): the
// photon is deposited (a bounce left below maxDepth) and the whole path fits within maxDepth.
inline bool isGatheredPhoton(
    const Material* m, float lobeRoughness, uint32_t lightDepth, uint32_t cameraDepth, uint32_t maxDepth)
{
    return isPhotonSurface(lobeRoughness, m) && lightDepth + 1 < maxDepth
        && fitsPathDepth(cameraDepth, lightDepth, maxDepth);
}
// True when the path from the camera root to v has a segment the photon gather covers.
bool isPhotonCoveredPath(const PathVertex& v);
// True when a camera path that arrives at light vertex v, at camera depth `depth` and along a lobe of
// roughness `arrival` (-1: none that could be glossy), and leaves it along v's lobe of roughness
// `leaving` toward v's light parent, then follows the light path back to its root, is one the photon
// gather takes: on the way it meets a rough surface reached along a glossy lobe (below "maxPathDepth")
// whose own light comes along the glossy chain a photon is deposited for. Light splats and connections
// leave such paths to the gather while the photon map holds photons.
bool isPhotonCoveredLightPath(
    const PathVertex& v, float arrival, float leaving, uint32_t depth, uint32_t maxDepth);
// True when a connection from camera vertex c to light vertex l, leaving l along a lobe of roughness
// `leaving`, carries light the photon gather at c takes: c gathers and the light tree would deposit
// the photon of that light at c.
bool isPhotonCoveredConnection(const PathVertex& c, const PathVertex& l, float leaving, uint32_t maxDepth);
// The complexity weight w(f, s) and its 2^E part.
float causticComplexityWeight(double f, float s, float complexity);
float causticRho(float s, float complexity);
float causticWeight(CausticChain& c, const PathVertex& v, int k, double x, const CausticSettings& s);
float causticWeightAtEmitterHit(const PathVertex& v, const CausticSettings& s);
float causticWeightForLightSample(
    const PathVertex& v, const Connection& conn, float a, float b, const CausticSettings& s);
float causticWeightForConnection(const Connection& conn, const PathVertex& cameraVertex,
    const PathVertex& lightVertex, float a, float b, double d, const CausticSettings& s);
float causticSplatFactor(const PathVertex& v, float x, const CausticSettings& s);
// One step of the chain rule for a vertex of lobe roughness r after a segment of length L:
// (continues, length).
bool causticStep(CausticChain& c, float r, double L, double& length);

} // namespace hv::didod
