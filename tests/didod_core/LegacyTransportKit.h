#pragma once
// Scenes rendered end to end by the legacy solver made through the solver factory's built-in
// hook: an SDK world updated into a render scene, a beauty pass writing into a fresh folder, and
// the per-pixel linear XYZ estimates of the finished render image.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "didod/core/control/SolverFactory.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/scene/EnvironmentGathering.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "tests/CheckedBuild.h"
#include "tests/didod_core/UpdateSceneKit.h"

namespace transportkit {

namespace sdk = hv::didod_sdk;
using hv::String;
using namespace hv::didod;

// Mean and standard error of a set of per-pixel estimates.
struct Stats {
    double sum = 0.0, sum2 = 0.0;
    uint32_t n = 0;
    void add(double v)
    {
        sum += v;
        sum2 += v * v;
        ++n;
    }
    double mean() const { return n ? sum / n : 0.0; }
    double sd() const { return n > 1 ? std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / (n - 1))) : 0.0; }
    double se() const { return n ? sd() / std::sqrt(double(n)) : 0.0; }
};

// An emitting material of the given luminance (white unless a colour is given).
inline sdk::Node glowMaterial(updatekit::World& w, const char* name, double luminance = 100.0,
    hv::math::Rgbad colour = hv::math::Rgbad {1.0, 1.0, 1.0, 1.0})
{
    sdk::Node e = w.make("emitter", name);
    e[String("unit")].setString(String("luminance"));
    e[String("energy")].set(luminance);
    e[String("color")].set(colour);
    return e;
}

// A node under its own transform (scale, then translation), of a material.
inline void placeAt(
    updatekit::World& w, const sdk::Node& n, double3 at, double3 scale, const sdk::Node& material)
{
    sdk::Node x = w.place(n);
    x[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{scale.x, 0, 0, 0, 0, scale.y, 0, 0, 0, 0, scale.z, 0, at.x, at.y, at.z, 1}});
    x[String("material")].set(material);
}

// A sphere of a material.
inline void sphereAt(
    updatekit::World& w, const char* name, double3 at, double radius, const sdk::Node& material)
{
    sdk::Node ball = w.make("sphere", name);
    ball[String("radius")].set(radius);
    placeAt(w, ball, at, {1, 1, 1}, material);
}

// Glass of index glassIor (1.5 unless given; and of roughness glassRoughness, in per cent) under a coat of index coatIor, of
// the given roughness and surface opacity (in per cent; an opacity of 0 leaves the glass bare).
inline sdk::Node coatedGlass(updatekit::World& w, const char* name, double coatIor, double roughness,
    double opacity = 100.0, double glassRoughness = 0.0, double glassIor = 1.5)
{
    sdk::Node glass = w.make("dielectric", name);
    glass[String("ior")].set(glassIor);
    if (glassRoughness > 0) glass[String("roughness")].set(glassRoughness);
    sdk::Node coat = w.make("layer", (std::string(name) + "Coat").c_str());
    coat[String("ior")].set(coatIor);
    coat[String("roughness")].set(roughness);
    coat[String("surfaceOpacity")].set(opacity);
    glass[String("layer")].set(coat);
    return glass;
}

// A Lambert disk of grey reflectance rho (a Lambert node of the disk's name and "Material") at
// depth z facing the camera, of the given render flags (none: the defaults); the material.
inline sdk::Node wallAt(updatekit::World& w, const char* name, double z, double radius, double rho,
    const sdk::Node& renderFlags = sdk::Node())
{
    sdk::Node m = w.make("lambert", (std::string(name) + "Material").c_str());
    m[String("reflectance")].set(hv::math::Rgbad {rho, rho, rho, 1.0});
    sdk::Node disk = w.make("disk", name);
    disk[String("radius")].set(radius);
    sdk::Node x = w.place(disk);
    x[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, z, 1}});
    x[String("material")].set(m);
    if (!renderFlags.isNullHandle()) x[String("renderFlags")].set(renderFlags);
    return m;
}

struct LegacyScene {
    updatekit::World world;
    sdk::Node camera, beauty, settings;
    std::unique_ptr<SolverOld> solver;
    std::string dir;
    bool started = false;

    explicit LegacyScene(double width = 32, double height = 32, long threads = 2)
    {
        camera = world.camera();
        camera[String("resolution")].set(hv::math::Vec2d {{width, height}});
        settings = world.s.settings(true);
        beauty = world.make("beautyPass", "beauty");
        settings[String("beautyPass")].set(beauty);
        settings[String("threads")].set(threads);
        char d[] = "/tmp/didod-legacy-XXXXXX";
        if (::mkdtemp(d)) dir = d;
        settings[String("outputDir")].set(String(dir.c_str()));
        beauty[String("outputName")].set("img");
        beauty[String("saveImage")].set(-1l);
        beauty[String("saveQsi")].set(-1l);
    }
    ~LegacyScene()
    {
        if (solver && started) {
            solver->abortRequest();
            solver->waitFinished(std::chrono::seconds(30));
            if (solver->solverThread.joinable()) solver->solverThread.join();
        }
        solver.reset();
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    // A placed node at a translation.
    sdk::Node at(const sdk::Node& n, double x, double y, double z)
    {
        sdk::Node t = world.place(n);
        t[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}});
        return t;
    }
    sdk::Node lambert(const char* name, double r, double g, double b)
    {
        sdk::Node m = world.make("lambert", name);
        m[String("reflectance")].set(hv::math::Rgbad {r, g, b, 1.0});
        return m;
    }
    // The lit disk: a diffuse disk of radius 400 and albedo `albedo` facing the camera at depth
    // `diskDepth`, and before it at depth `ballDepth` a sphere of radius `ballRadius` emitting
    // luminance 100; answers the emitter, whose colour a test may set.
    sdk::Node litDisk(
        double ballRadius = 10.0, double ballDepth = 70.0, double albedo = 0.8, double diskDepth = 100.0)
    {
        wallAt(world, "floor", diskDepth, 400.0, albedo);
        sdk::Node e = glowMaterial(world, "glow");
        sphereAt(world, "ball", {0, 0, ballDepth}, ballRadius, e);
        return e;
    }
    // Places the camera by a transform (rows: right, down, view direction, position).
    void placeCamera(const hv::math::Mat4d& m)
    {
        sdk::PathVector paths = world.s.world(true).paths(String("camera"), false);
        ASSERT_EQ(paths.size(), 1u);
        paths[0].parent(0)[String("steps")][0ul][String("xform")].set(m);
    }
    // Moves the whole world, the camera with it, by t.
    void shift(double3 t)
    {
        world.s.world(true)[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, 1}});
    }
    void uniformSky(float intensity)
    {
        for (unsigned r = 0; r < EnvironmentSet::kSlots; ++r) {
            auto& dome = world.render.environment.slots[r].colorEnv;
            dome.color = {1.0f, 1.0f, 1.0f};
            dome.intensity = intensity;
            world.render.environment.current[r] = &dome;
        }
    }
    // Updates the render scene and makes the solver through the built-in hook (or takes the
    // given one, made for the beauty pass).
    Tiki& make(const char* mode, int level, uint64_t seed = 0x5eed, Tiki* own = nullptr)
    {
        EXPECT_TRUE(world.render.prepareRender(1, false));
        bool changed = false;
        EXPECT_TRUE(world.render.buildSceneInstances(UpdateFlags::all(), &changed));
        world.render.spacePartition.build(world.render);
        // The ground plane, as the engine hands it to the partition.
        const bool ground = world.render.groundSurface() && world.render.groundInstance();
        world.render.spacePartition.groundSurface = ground ? world.render.groundSurface() : nullptr;
        world.render.spacePartition.groundInstance = ground ? world.render.groundInstance() : nullptr;
        solver.reset(own ? own : createLegacySolver(beauty));
        Tiki& t = dynamic_cast<Tiki&>(*solver);
        t.fixedHostSeed = seed;
        set("endingMode", "level");
        set("renderLevel", std::to_string(level));
        set("tikiMode", mode);
        return t;
    }
    void set(const std::string& k, const std::string& v)
    {
        solver->applySetting({sdk::Node(), String(k.c_str()), String(v.c_str())});
    }
    bool render(uint64_t hash = 0x1e9ac7, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        started = true;
        solver->start(&world.render, hash);
        if (!solver->waitFinished(limit * checkedbuild::kSlowdown)) return false;
        if (solver->solverThread.joinable()) solver->solverThread.join();
        return true;
    }
    QsiOld& image() { return static_cast<Tiki&>(*solver).image(); }
    // The pixel's linear XYZ estimate (sum over its samples).
    float3 xyz(uint32_t x, uint32_t y)
    {
        QsiOld& q = image();
        const uint32_t k = q.sampleCounts(x, y);
        const float3 c = q.colourSum(x, y);
        return k ? float3 {c.x / float(k), c.y / float(k), c.z / float(k)} : float3 {0.0f, 0.0f, 0.0f};
    }
};

// Checks that every pixel of a w x h image counts the first pixel's samples (at least one) and
// holds a finite sum; answers the sum of the pixels' Y (`what` names the case in failures).
inline double expectEvenFiniteImage(QsiOld& q, uint32_t w, uint32_t h, const std::string& what)
{
    const uint32_t n = q.sampleCounts(0, 0);
    EXPECT_GT(n, 0u) << what;
    double sum = 0.0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            EXPECT_EQ(q.sampleCounts(x, y), n) << what << " " << x << "," << y;
            const float3 v = q.colourSum(x, y);
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                << what << " " << x << "," << y;
            sum += v.y;
        }
    return sum;
}

// A solver of a 32 x 32 scene set up for samples traced by hand, without a render: its scene and
// camera, the guiding state with one registered thread grid, the sampler tables, the thread and
// the wavelength table.
struct HandRig {
    Tiki& tiki;
    TikiThread t;
    const SpectralConversion conversion {2};
    SpectralConversion::VectorizedData table;

    HandRig(LegacyScene& s, Tiki& solver) : tiki(solver)
    {
        tiki.renderScene = &s.world.render;
        tiki.camera = s.world.render.camera;
        EXPECT_TRUE(tiki.lds.init(32, 32, 7));
        EXPECT_TRUE(t.allocateBuffers());
        t.sampler.bind(&tiki.lds, 0);
        setupGuiding();
        SpectralConversion::VectorizedData::build(table, conversion.colorMatching, 0);
    }
    ~HandRig()
    {
        t.cameraPath.release();
        t.lightPath.release();
    }
    // The guiding state for the solver's settings, the thread's grids registered.
    void setupGuiding()
    {
        tiki.guiding.setup({32, 32}, tiki.renderScene->lights.sampled, tiki.settings.directionalGuiding,
            false, false, false);
        tiki.guiding.setThreadCount(1);
        t.guide.init(tiki.guiding);
        if (tiki.guiding.threadGuides.size) tiki.guiding.threadGuides[0] = &t.guide;
    }
};

} // namespace transportkit
