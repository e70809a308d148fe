#pragma once
// Scenes, materials and a camera made in code for the legacy solver's path tests: spheres placed in a
// render scene with a device, test materials with chosen lobes, media and shadow tints, and a
// pinhole camera whose film coordinates are the tangent of the ray.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "didod/core/camera/Camera.h"
#include "didod/core/lights/Emitter.h"
#include "hv_core/math/Constants.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/materials/MaterialVolumetric.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scene/RenderFlags.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/Interior.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/PathGrowth.h"
#include "didod/core/solvers/legacy/PathVertex.h"
#include "didod/core/solvers/legacy/StandardRandomManager.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "tests/didod_core/TestSceneTeardown.h"

namespace legacykit {

using namespace hv::didod;

// Every flag a path-traced instance carries by default.
constexpr uint32_t kAllFlags = RenderPathVisible | RenderVisibleToCamera | RenderVisibleInReflection
    | RenderVisibleInRefraction | RenderVisibleToIndirect | RenderCastsShadows;

// A material whose sampling answers one chosen lobe (local direction, smoothness, weights, kept
// channel) and whose evaluation answers chosen weights.
class LobeMaterial : public Material {
public:
    LobeMaterial() { sides = {true, true, false}; }
    bool sample(LobeSample& out, const void*, double3, double2) const override
    {
        out = lobe;
        return answers;
    }
    void evaluate(LobeValue& out, const void*, double3, double3) const override { out = value; }
    LobeSample lobe;
    LobeValue value;
    bool answers = true;
};

// A medium boundary with chosen coefficients per channel that shadow rays cross, tinted.
class MediumMaterial : public Material {
public:
    MediumMaterial(float ext[8], float sca[8], int32_t prio, float tint = 1.0f)
    {
        std::copy(ext, ext + 8, sigmaT);
        std::copy(sca, sca + 8, sigmaS);
        priority = prio;
        shadowPassThrough = true;
        sides = {false, true, false};
        colour = tint;
    }
    bool sample(LobeSample& out, const void*, double3 given, double2) const override
    {
        passThroughSample(out, given);
        return true;
    }
    bool setupMedium(MediumRecord& out, const void*) const override
    {
        std::copy(sigmaT, sigmaT + 8, out.sigmaT);
        std::copy(sigmaS, sigmaS + 8, out.sigmaS);
        out.priority = priority;
        out.material = this;
        return true;
    }
    bool shadowTransmission(float out[8], MediumRecord* beyond, const void* data, double3) const override
    {
        std::fill(out, out + 8, colour);
        return beyond && setupMedium(*beyond, data);
    }
    float sigmaT[8] = {}, sigmaS[8] = {};
    float colour = 1.0f;
};

// A thin sheet that lets shadow rays through with a tint per channel and opens no volume.
class TintMaterial : public Material {
public:
    explicit TintMaterial(const float t[8])
    {
        std::copy(t, t + 8, tint);
        shadowPassThrough = true;
        opensNoVolume = true;
    }
    bool shadowTransmission(float out[8], MediumRecord*, const void*, double3) const override
    {
        std::copy(tint, tint + 8, out);
        return false;
    }
    float tint[8] = {};
};

// A pinhole at the origin looking along +z; a pixel (x, y) is the ray (x, y, 1), the film point of a
// scene point its (x / z, y / z); the sensor maps film points of [-1, 1]^2 onto 100 x 100 pixels
// and the render region is the window given.
class TestCamera : public Camera {
public:
    TestCamera()
    {
        frame[0] = {0.0f, 0.0f, 1.0f};
        sensor.halfResolution = {50.0f, 50.0f};
        sensor.pixelsPerMetre = {50.0f, 50.0f};
        sensor.pixelWindow = {0.0f, 0.0f, 100.0f, 100.0f};
        sensor.regionFraction = 1.0f; // the whole frame, as a camera read from its node
        sensor.filmSize = {1.0f, 2.0f};
        shutterTime = 0.5f;
        // An aperture of 225,600 / 683 (the camera root's throughput 225,600 / film area).
        apertureDiaphragm = std::make_unique<CircularDiaphragm>(
            float(std::sqrt(225600.0 / hv::didod::kLumensPerWatt / hv::math::kPi)));
    }
    void setup(const hv::didod_sdk::Path&, bool, bool) override { }
    double3 pixelToWorld(float2 p) const override { return {p.x, p.y, 1.0}; }
    double generateRayDouble(double3& origin, double3& direction, float weights[8], const float*, unsigned,
        float2 pixel, double, double) const override
    {
        origin = {0.0, 0.0, 0.0};
        const double3 d {pixel.x, pixel.y, 1.0};
        direction = d / length(d);
        std::fill(weights, weights + 8, 1.0f);
        return density;
    }
    double generateRay(float3&, float3&, float[8], const float*, unsigned, float2, float2) const override
    {
        return 0.0;
    }
    void rayWeights(float w[8], const double3&, unsigned) const override { std::fill(w, w + 8, 1.0f); }
    double lensPdf() const override { return 1.0; }
    double directionPdf(const double3&, const double3&) const override { return density; }
    float vignetting() const override { return 1.0f; }
    bool projectThroughLens(
        double& distance, float2& film, const double3& lens, const double3& p) const override
    {
        distance = length(p - lens);
        if (!(p.z - lens.z > 0.0)) return false;
        film = {float((p.x - lens.x) / (p.z - lens.z)), float((p.y - lens.y) / (p.z - lens.z))};
        return std::fabs(film.x) <= 1.0f && std::fabs(film.y) <= 1.0f;
    }
    double density = 1.0;
};

// A render scene with a device and spheres placed at instance positions 10 on.
struct World {
    Scene scene;
    std::vector<std::unique_ptr<Intersector>> shapes;
    std::vector<std::unique_ptr<Material>> materials;

    World() { EXPECT_TRUE(scene.prepareDevice()); }
    ~World() { scenerig::releaseOwnedShapes(scene); }
    template <class T>
    T* material(T* m)
    {
        materials.emplace_back(m);
        return m;
    }
    Instance* sphere(double3 centre, float radius, Material* m, uint32_t flags = kAllFlags)
    {
        auto* s = new SphereSurface();
        s->setRadius(radius);
        shapes.emplace_back(s);
        s->sceneIndex = static_cast<uint32_t>(scene.intersectors.size);
        *scene.intersectors.appendSlot() = s;
        const double t[4][4] = {{1, 0, 0, centre.x}, {0, 1, 0, centre.y}, {0, 0, 1, centre.z}, {0, 0, 0, 1}};
        auto* inst = new Instance();
        inst->set(static_cast<uint32_t>(scene.instances.size), hv::didod_sdk::Path(), 0, s, t, m,
            ElementMaterialMap(), flags);
        *scene.instances.appendSlot() = inst;
        return inst;
    }
    void build() { scenerig::buildAndWait(scene); }
    PathScene paths() const
    {
        PathScene p;
        p.scene = &scene;
        return p;
    }
};

// A tree allocated and reset to its root, the root a medium-free surface-less vertex at the origin.
struct Tree {
    SubPath tree;
    Tree()
    {
        EXPECT_TRUE(tree.allocate());
        tree.resetToRoot();
    }
    ~Tree() { tree.release(); }
    PathVertex& root() { return tree.vertices[0]; }
    // The root made a vertex of this kind and depth with unit throughput and normal +z.
    PathVertex& rootAs(uint8_t kind, uint32_t depth)
    {
        PathVertex& v = root();
        v.kind = kind;
        v.depth = depth;
        v.geometricNormal = {0, 0, 1};
        std::fill(v.throughput, v.throughput + 8, 1.0f);
        return v;
    }
};

// A ray record along d with unit weights, leaving v.
inline RayRecord rayAlong(PathVertex& v, double3 d, float roughness = 0.0f)
{
    RayRecord r;
    r.direction = d / length(d);
    r.parent = &v;
    r.pdfForward = 1.0;
    r.lobeRoughness = roughness;
    std::fill(r.weight, r.weight + 8, 1.0f);
    std::fill(r.reverseWeight, r.reverseWeight + 8, 1.0f);
    return r;
}

// Every number a vertex carries is finite.
inline bool vertexFinite(const PathVertex& v)
{
    auto ok3 = [](double3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    if (!ok3(v.position) || !ok3(v.ray.direction) || !std::isfinite(v.distance)) return false;
    if (!std::isfinite(v.inverseDistanceSquared) || !std::isfinite(v.pdfProduct.value)) return false;
    if (!std::isfinite(v.ray.pdfForward) || !std::isfinite(v.ray.reversePdf)) return false;
    for (int i = 0; i < 8; ++i)
        if (!std::isfinite(v.throughput[i]) || !std::isfinite(v.ray.weight[i])
            || !std::isfinite(v.ray.reverseWeight[i]))
            return false;
    return std::isfinite(v.lobeRoughness) && std::isfinite(v.geometricNormal.x)
        && std::isfinite(v.shadingNormal.x);
}

} // namespace legacykit
