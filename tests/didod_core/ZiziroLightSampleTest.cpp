// Light samples through the whole engine: scenes made in code, rendered by the adapter's main loop
// with the integrator's render job, against irradiance computed in the test (closed forms and a
// quadrature over each light, with the Beer-Lambert share of an absorbing slab; light shapes whose
// surface faces away from their instance's axis), light sampling against
// paths that only find lights by hitting them, a shadow catcher's pass, an adaptive render's sample
// split, pictures against the camera's photometric scale, and light selection and the media copy on
// their own. The longest scenes render only the central pixels that their comparisons read. Limits
// are wide: under the thread checker, beside other suites, one render takes minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "didod/core/camera/Camera.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/imageio/ImageWriters.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/scene/EnvironmentGathering.h"
#include "didod/core/solvers/ziziro/LightSelection.h"
#include "didod/core/solvers/ziziro/MediaStack.h"
#include "hv_core/ds/BufRef.h"
#include "tests/didod_core/SlabWalk.h"
#include "tests/didod_core/TempFolder.h"
#include "tests/didod_core/ZiziroEngineFixture.h"
#include "hv_core/math/Constants.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
namespace zc = hv::didod::ziziro::cpu;
using hv::String;
using hv::didod::double3;

namespace {

constexpr double kPlaneZ = 150.0; // the receiving plane, facing the camera at the origin
constexpr double kRho = 0.5;
using hv::math::kPi;

// The longest renders here take a fraction of their samples under the thread checker (a sixteenth
// unless a test needs more to tell its cases apart): the same code runs on the same threads, and
// every tolerance follows the noise.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderChecker = true;
#else
constexpr bool kUnderChecker = false;
#endif
unsigned checkedBudget(unsigned samples, unsigned divisor = 16)
{
    return kUnderChecker ? std::max(1u, samples / divisor) : samples;
}

hv::math::Mat4d placement(double x, double y, double z, bool flip = false)
{
    double const s = flip ? -1.0 : 1.0;
    return hv::math::Mat4d {{1, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, x, y, z, 1}};
}

// A rotation about x by a (radians), placed at (x, y, z): the image of z is (0, -sin a, cos a).
hv::math::Mat4d rotationX(double a, double x = 0, double y = 0, double z = 0)
{
    double const c = std::cos(a), s = std::sin(a);
    return hv::math::Mat4d {{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, x, y, z, 1}};
}

// A render of 64 x 64 pixels over a black sky.
struct LightScene {
    Engine e {64, 64};
    sdk::Node lamp; // an emitter of 1,000 nit
    sdk::Node grey;
    float sky = 0.0f; // the colour dome's intensity (black by default; negative: the scene's own)

    LightScene()
    {
        lamp = e.world.make("emitter", "lamp");
        lamp[String("unit")].set("luminance");
        lamp[String("energy")].set(1000.0);
        grey = e.world.make("lambert", "grey");
        grey[String("reflectance")].set(hv::math::Rgbad {kRho, kRho, kRho, 1.0});
        e.settings[String("threads")].set(4l);
    }

    sdk::Node place(char const* kind, char const* name, hv::math::Mat4d m, sdk::Node material)
    {
        sdk::Node n = e.world.make(kind, name);
        sdk::Node x = e.world.place(n);
        if (!material.isNullHandle()) {
            sdk::Input in = x[String("material")];
            in = material;
        }
        x[String("steps")][0ul][String("xform")].set(m);
        lastXform = x;
        return n;
    }
    sdk::Node lastXform; // the transform of the last placed node
    // Gives the last placed node a render-flags node (of that name) with one input set; answers it.
    sdk::Node flagLast(char const* name, char const* input, bool value)
    {
        sdk::Node f = e.world.make("renderFlags", name);
        f[String(input)].set(value);
        sdk::Input in = lastXform[String("renderFlags")];
        in = f;
        return f;
    }
    // A white conductor of that roughness (per cent): its constant input, or a texture of that value
    // everywhere connected to it.
    sdk::Node conductor(char const* name, double roughness, bool textured)
    {
        sdk::Node metal = e.world.make("conductor", name);
        metal[String("reflectance")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
        if (!textured) {
            metal[String("roughness")].set(roughness);
            return metal;
        }
        sdk::Node map = e.world.make("color", (std::string(name) + "Roughness").c_str());
        double const v = roughness / 100.0;
        map[String("color")].set(hv::math::Rgbad {v, v, v, 1.0});
        EXPECT_TRUE(metal[String("roughness")].connect(map.output(String("outAverage"))));
        return metal;
    }
    // The grey receiving plane (a disk of radius 1,000) at z = 150, facing the camera.
    void plane()
    {
        place("disk", "floor", placement(0, 0, kPlaneZ, true), grey)[String("radius")].set(1000.0);
    }
    // A disk light of radius r centred at (x, y) at height h above the plane, facing it; hidden
    // from the camera, which looks at the plane past its opaque back.
    void diskLight(double r, double x, double y, double h, char const* name = "light")
    {
        place("disk", name, placement(x, y, kPlaneZ - h), lamp)[String("radius")].set(r);
        flagLast((std::string(name) + "Hidden").c_str(), "visibleToCamera", false);
    }

    // Renders only the central square of half size `half` (the camera's region, its pixels where
    // they lie in the whole frame): the pixels that the comparisons below read.
    void measureCentre(uint32_t half)
    {
        sdk::Node region = e.world.make("region", "centre");
        region[String("offset")].set(hv::math::Vec2d {{32.0 - half, 32.0 - half}});
        region[String("size")].set(hv::math::Vec2d {{2.0 * half, 2.0 * half}});
        e.camera[String("region")].set(region);
    }

    // The render scene with its instances, emitter records and environment, as render control builds it.
    bool prepare()
    {
        return e.world.render.prepareRender(1, true)
            && e.world.render.buildSceneInstances(hv::didod::UpdateFlags::all(), nullptr);
    }
    // Renders spp samples per pixel (with a noise target: at most that many); `tweak` changes the
    // render scene before the engine starts.
    bool render(unsigned spp, std::function<void(hv::didod::Scene&)> tweak = nullptr, long targetNoise = 0)
    {
        e.beauty[String("samplesLimit")].set(double(spp) / 1000.0);
        e.beauty[String("targetNoise")].set(targetNoise);
        if (!prepare()) return false;
        e.world.render.spacePartition.build(e.world.render);
        if (sky >= 0.0f) setUniformSky(e.world.render, sky);
        if (tweak) tweak(e.world.render);
        e.solverOld.reset(hv::didod::createZiziroSolver(false, e.settings, e.beauty));
        if (!e.solverOld) return false;
        e.adapter().subscribe(&e.recorder);
        e.start();
        return e.waitToTheEnd();
    }
    Solver const& solver() { return *e.adapter().solver; }

    // The point of the plane pixel (x, y) looks at, through the lens centre.
    double3 planePoint(uint32_t x, uint32_t y)
    {
        hv::didod::Camera const& cam = *solver().renderCamera;
        double3 const p = cam.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
        hv::didod::float3 const eye = cam.position();
        double3 const d {eye.x - p.x, eye.y - p.y, eye.z - p.z};
        double const t = (kPlaneZ - eye.z) / d.z;
        return {eye.x + t * d.x, eye.y + t * d.y, eye.z + t * d.z};
    }
    double meanY(uint32_t x, uint32_t y)
    {
        Solver const& s = solver();
        uint32_t const k = s.renderImage.sampleCounts(x, y);
        return k ? double(s.accumulation(x, y).y) / k : 0.0;
    }
};

// Mean and standard error of a per-pixel quantity over the central square of half size `half`.
struct Estimate {
    double mean = 0.0, se = 0.0, expected = 0.0;
    uint32_t n = 0;
};

// measured(x, y) against expected(x, y) x scale over the central square.
Estimate compare(uint32_t half, std::function<double(uint32_t, uint32_t)> measured,
    std::function<double(uint32_t, uint32_t)> expected)
{
    double sum = 0.0, sumE = 0.0, sum2 = 0.0;
    std::vector<double> m, x;
    for (uint32_t y = 32 - half; y < 32 + half; ++y)
        for (uint32_t i = 32 - half; i < 32 + half; ++i) {
            m.push_back(measured(i, y));
            x.push_back(expected(i, y));
        }
    Estimate out;
    out.n = uint32_t(m.size());
    for (size_t i = 0; i < m.size(); ++i) {
        sum += m[i];
        sumE += x[i];
    }
    out.mean = sum / out.n;
    out.expected = sumE / out.n;
    double const ratio = out.expected > 0.0 ? out.mean / out.expected : 0.0;
    for (size_t i = 0; i < m.size(); ++i) {
        double const r = m[i] - ratio * x[i];
        sum2 += r * r;
    }
    out.se = std::sqrt(sum2 / (out.n - 1) / out.n);
    return out;
}

// The radiance of the lamp as the camera sees it: a large lamp facing the camera fills the view.
struct LampReference {
    double y = 0.0, se = 0.0;
};
LampReference lampY(unsigned spp)
{
    LightScene s;
    s.measureCentre(8);
    s.place("disk", "face", placement(0, 0, kPlaneZ, true), s.lamp)[String("radius")].set(1000.0);
    EXPECT_TRUE(s.render(spp));
    Estimate const e = compare(
        8, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); }, [](uint32_t, uint32_t) { return 1.0; });
    return {e.mean, e.se};
}

// Irradiance over lamp radiance at plane point q from a disk of radius r centred at (cx, cy) at height
// h above the plane, parallel to it, by a polar quadrature over the disk; `along` (when given) is the
// share of the light that arrives from a disk point at distance d.
double diskIrradianceQuadrature(
    double3 q, double cx, double cy, double r, double h, std::function<double(double)> along = nullptr)
{
    constexpr int kRings = 24, kSectors = 48;
    double e = 0.0;
    for (int i = 0; i < kRings; ++i) {
        double const r0 = r * i / kRings, r1 = r * (i + 1) / kRings, rm = 0.5 * (r0 + r1);
        double const area = kPi * (r1 * r1 - r0 * r0) / kSectors;
        for (int j = 0; j < kSectors; ++j) {
            double const a = 2.0 * kPi * (j + 0.5) / kSectors;
            double const dx = cx + rm * std::cos(a) - q.x, dy = cy + rm * std::sin(a) - q.y;
            double const d2 = dx * dx + dy * dy + h * h;
            // cos at the receiver x cos at the light / d^2
            e += area * h * h / (d2 * d2) * (along ? along(std::sqrt(d2)) : 1.0);
        }
    }
    return e;
}

// The same for a disk straight above q's plane at lateral distance x: the closed form.
// A 64 x 32 picture of one value (0.75) for an image dome, written in the folder; empty when it
// cannot be written.
std::string constantDomeFile(TempFolder const& folder)
{
    std::string const file = folder.at("constant_dome.exr");
    std::vector<float> const pixels(64 * 32 * 3, 0.75f);
    return hv::didod::writeRgbImageFile(String(file.c_str()), pixels.data(), {64, 32}, String(""))
        ? file
        : std::string();
}

double diskIrradiance(double x, double r, double h)
{
    double const a = h * h + x * x + r * r;
    return 0.5 * kPi * (1.0 - (h * h + x * x - r * r) / std::sqrt(a * a - 4.0 * r * r * x * x));
}

// A square of side `side` parallel to the plane, centred on the light's axis at `height` above the
// plane, that lets through the share `passes` of the light crossing it.
struct SquareBlocker {
    double side = 0.0, height = 0.0, passes = 1.0;
};

// Irradiance over lamp radiance at plane point q from a square of side a centred above it at height h,
// parallel to the plane, by a midpoint quadrature over the square of `cells` x `cells` cells; with a
// blocker, each cell's light is weighed by what the blocker lets through on the way to q.
double squareIrradianceQuadrature(
    double3 q, double a, double h, SquareBlocker const* blocker = nullptr, int cells = 96)
{
    double const c = a / cells;
    double e = 0.0;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            double const dx = -0.5 * a + (i + 0.5) * c - q.x, dy = -0.5 * a + (j + 0.5) * c - q.y;
            double const d2 = dx * dx + dy * dy + h * h;
            double w = 1.0;
            if (blocker) {
                double const f = blocker->height / h, r = 0.5 * blocker->side;
                if (std::fabs(q.x + f * dx) <= r && std::fabs(q.y + f * dy) <= r) w = blocker->passes;
            }
            e += w * c * c * h * h / (d2 * d2);
        }
    return e;
}

// A mesh of one quad through four corners (its normal (b - a) x (c - a)), or of its two triangles.
void setQuadMesh(sdk::Node mesh, std::vector<float> corners, bool triangles = false)
{
    std::vector<uint32_t> polygons
        = triangles ? std::vector<uint32_t> {0, 1, 2, 2, 0, 2, 3, 3} : std::vector<uint32_t> {0, 1, 2, 3};
    mesh[String("normals")].set(String("flat"));
    hv::BufRef poly {polygons.data(), hv::DataType::Vec4u, polygons.size() / 4, 0, 0, false};
    hv::BufRef pts {corners.data(), hv::DataType::Pos3f, corners.size() / 3, 0, 0, false};
    ASSERT_TRUE(mesh[String("polygons")].set(poly));
    ASSERT_TRUE(mesh[String("steps")][0ul].createInput(String("points"), sdk::AttrType::Buffer).set(pts));
}

// A mesh of one square of side a in its plane z = 0, facing +z, as one quad or two triangles.
void setSquareMesh(sdk::Node mesh, double a, bool triangles)
{
    float const r = float(0.5 * a);
    setQuadMesh(mesh, {-r, -r, 0, r, -r, 0, r, r, 0, -r, r, 0}, triangles);
}

} // namespace

TEST(ZiziroLightSamples, ADiskLightOverADiffusePlaneGivesRhoR2OverR2PlusH2)
{
    runWithWatchdog(900, [] {
        LampReference const lamp = lampY(64);
        ASSERT_GT(lamp.y, 0.0);
        double const r = 10.0, h = 20.0;
        // Closed form against the quadrature first: the two references agree.
        EXPECT_NEAR(diskIrradiance(0.0, r, h), kPi * r * r / (r * r + h * h), 1e-12);
        EXPECT_NEAR(
            diskIrradiance(7.0, r, h), diskIrradianceQuadrature({7.0, 0.0, 0.0}, 0.0, 0.0, r, h), 2e-3);

        LightScene s;
        s.measureCentre(6);
        s.plane();
        s.diskLight(r, 0.0, 0.0, h);
        ASSERT_TRUE(s.render(64));
        Estimate const e = compare(
            6, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
            [&](uint32_t x, uint32_t y) {
                double3 const q = s.planePoint(x, y);
                return lamp.y * kRho / kPi * diskIrradiance(std::hypot(q.x, q.y), r, h);
            });
        std::printf(
            "disk light: %g expected %g (se %g, lamp %g se %g)\n", e.mean, e.expected, e.se, lamp.y, lamp.se);
        double const tol = 4.0 * std::hypot(e.se, e.expected / lamp.y * lamp.se) + 1e-4 * e.expected;
        EXPECT_NEAR(e.mean, e.expected, tol);
    });
}

TEST(ZiziroLightSamples, SquareLightsOverADiffusePlaneMatchAQuadratureOverTheSquare)
{
    runWithWatchdog(900, [] {
        // A square of side 20 at height 20: close enough that the shapes sample it by solid angle.
        double const a = 20.0, h = 20.0;
        struct Case {
            char const* name;
            std::function<void(LightScene&)> light; // places the light, facing the plane
            std::function<void(LightScene&)> face;  // a large one of the same emission facing the camera
        };
        auto areaLight = [](LightScene& s, double size, hv::math::Mat4d m) {
            sdk::Node l = s.place("areaLight", "light", m, sdk::Node());
            l[String("shape")].set(String("rectangle"));
            l[String("sizeX")].setReal(size);
            l[String("sizeY")].setReal(size);
            l[String("output")].set(String("scaleByArea"));
        };
        // The lights between the camera and the plane are hidden from the camera (their backs are
        // opaque); the large face is the camera's view of the same emission.
        auto hidden = [](LightScene& s) { s.flagLast("hidden", "visibleToCamera", false); };
        Case const cases[] = {
            {"area light rectangle",
                [&](LightScene& s) {
                    areaLight(s, a, placement(0, 0, kPlaneZ - h));
                    hidden(s);
                },
                [&](LightScene& s) { areaLight(s, 4000.0, placement(0, 0, kPlaneZ, true)); }},
            {"mesh quad",
                [&](LightScene& s) {
                    setSquareMesh(s.place("mesh", "light", placement(0, 0, kPlaneZ - h), s.lamp), a, false);
                    hidden(s);
                },
                nullptr},
            {"mesh triangles",
                [&](LightScene& s) {
                    setSquareMesh(s.place("mesh", "light", placement(0, 0, kPlaneZ - h), s.lamp), a, true);
                    hidden(s);
                },
                nullptr},
        };
        LampReference const disk = lampY(64);
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            LampReference lamp = disk;
            if (c.face) {
                LightScene f;
                f.measureCentre(8);
                c.face(f);
                ASSERT_TRUE(f.render(64));
                Estimate const e = compare(
                    8, [&](uint32_t x, uint32_t y) { return f.meanY(x, y); },
                    [](uint32_t, uint32_t) { return 1.0; });
                lamp = {e.mean, e.se};
            }
            ASSERT_GT(lamp.y, 0.0);
            LightScene s;
            s.measureCentre(6);
            s.plane();
            c.light(s);
            ASSERT_TRUE(s.render(64));
            Estimate const e = compare(
                6, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
                [&](uint32_t x, uint32_t y) {
                    return lamp.y * kRho / kPi * squareIrradianceQuadrature(s.planePoint(x, y), a, h);
                });
            std::printf("%s: %g expected %g (se %g, lamp %g se %g)\n", c.name, e.mean, e.expected, e.se,
                lamp.y, lamp.se);
            double const tol = 4.0 * std::hypot(e.se, e.expected / lamp.y * lamp.se) + 1e-4 * e.expected;
            EXPECT_NEAR(e.mean, e.expected, tol);
        }
    });
}

TEST(ZiziroLightSamples, EmittersWhoseSurfaceFacesAwayFromTheirAxisLightAsTheirSurfaceFaces)
{
    runWithWatchdog(900, [] {
        // Light shapes whose emitting side is not their instance's z axis: a mesh that faces the
        // plane by its winding under a transform that turns its z axis away (as a mesh modelled in
        // place under an identity transform faces down), inside a box whose ceiling lies 1 % of the
        // height behind it (black walls and ceiling, hidden from the camera: the floor gets the
        // direct light alone), and a sphere whose z axis points away from the plane. Each against a
        // quadrature over the square, or the sphere's closed form pi R^2 D / |c - q|^3.
        double const a = 10.0, h = 39.6, top = 40.0, half = 20.0;
        double const R = 4.0, D = 20.0;
        auto reversedSquare = [&](LightScene& s, bool triangles) {
            float const r = float(0.5 * a);
            // Clockwise seen from +z: the face looks along -z, which the flip turns to the plane.
            sdk::Node m = s.place("mesh", "light", placement(0, 0, kPlaneZ - h, true), s.lamp);
            setQuadMesh(m, {-r, -r, 0, -r, r, 0, r, r, 0, r, -r, 0}, triangles);
            s.flagLast("lightHidden", "visibleToCamera", false); // the camera sees the plane past its back
        };
        auto square = [&](LightScene&, double3 q) { return squareIrradianceQuadrature(q, a, h); };
        struct Case {
            char const* name;
            std::function<void(LightScene&)> build;
            std::function<double(LightScene&, double3)> irradiance; // over the lamp's radiance
        };
        Case const cases[] = {
            {"mesh facing by its winding", [&](LightScene& s) { reversedSquare(s, false); }, square},
            // Near the plane its two triangles are sampled by solid angle.
            {"its two triangles", [&](LightScene& s) { reversedSquare(s, true); }, square},
            {"the quad in a walled box under a ceiling",
                [&](LightScene& s) {
                    reversedSquare(s, false);
                    sdk::Node black = s.e.world.make("lambert", "black");
                    black[String("reflectance")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
                    float const x = float(half), z0 = float(kPlaneZ - top), z1 = float(kPlaneZ);
                    std::vector<float> const faces[] = {
                        {-x, -x, z0, x, -x, z0, x, x, z0, -x, x, z0},   // ceiling, facing the floor
                        {-x, -x, z0, -x, x, z0, -x, x, z1, -x, -x, z1}, // the four walls
                        {x, -x, z0, x, -x, z1, x, x, z1, x, x, z0},
                        {-x, -x, z0, -x, -x, z1, x, -x, z1, x, -x, z0},
                        {-x, x, z0, x, x, z0, x, x, z1, -x, x, z1},
                    };
                    int i = 0;
                    for (std::vector<float> const& f : faces) {
                        std::string const name = "wall" + std::to_string(i++);
                        setQuadMesh(s.place("mesh", name.c_str(), placement(0, 0, 0), black), f);
                        s.flagLast((name + "Flags").c_str(), "visibleToCamera", false);
                    }
                },
                square},
            {"sphere with its axis turned away",
                [&](LightScene& s) {
                    s.place("sphere", "light", placement(0, 0, kPlaneZ - D, true), s.lamp)[String("radius")]
                        .set(R);
                    s.flagLast("hidden", "visibleToCamera", false); // the camera sees the plane
                },
                [&](LightScene&, double3 q) {
                    double const d = std::sqrt(q.x * q.x + q.y * q.y + D * D);
                    return kPi * R * R * D / (d * d * d);
                }},
        };
        LampReference const lamp = lampY(64);
        ASSERT_GT(lamp.y, 0.0);
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            LightScene s;
            s.measureCentre(6);
            s.plane();
            c.build(s);
            ASSERT_TRUE(s.render(64));
            // The region stays inside the box.
            ASSERT_LT(std::fabs(s.planePoint(26, 26).x), half);
            Estimate const e = compare(
                6, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
                [&](uint32_t x, uint32_t y) {
                    return lamp.y * kRho / kPi * c.irradiance(s, s.planePoint(x, y));
                });
            std::printf("%s: %g expected %g (se %g, lamp %g se %g)\n", c.name, e.mean, e.expected, e.se,
                lamp.y, lamp.se);
            double const tol = 4.0 * std::hypot(e.se, e.expected / lamp.y * lamp.se) + 1e-4 * e.expected;
            EXPECT_NEAR(e.mean, e.expected, tol);
        }
    });
}

TEST(ZiziroLightSamples, LightSamplingAndPathsThatHitTheLightAgree)
{
    runWithWatchdog(900, [] {
        // The same scene with the light sampled (and its hits weighted by MIS) and with the light left
        // out of the sampled list, so that only bounces that hit it see it: pixel by pixel the same
        // mean (a double count or a wrong MIS weight shows as a bias here).
        std::vector<double> pixels[2];
        hv::didod::Vector<hv::didod::EmitterRecord> kept;
        for (int off = 0; off < 2; ++off) {
            LightScene s;
            s.plane();
            s.diskLight(10.0, 0.0, 0.0, 20.0);
            ASSERT_TRUE(s.render(off ? 512 : 64, [&](hv::didod::Scene& scene) {
                if (off) kept = std::move(scene.lights.sampled);
            }));
            EXPECT_EQ(s.solver().sampleLights, off == 0);
            for (uint32_t y = 24; y < 40; ++y)
                for (uint32_t x = 24; x < 40; ++x) pixels[off].push_back(s.meanY(x, y));
        }
        double sum = 0.0, sum2 = 0.0, mean0 = 0.0;
        size_t const n = pixels[0].size();
        for (size_t i = 0; i < n; ++i) {
            double const d = pixels[0][i] - pixels[1][i];
            sum += d;
            sum2 += d * d;
            mean0 += pixels[0][i] / n;
        }
        double const mean = sum / n;
        double const se = std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / (n - 1)) / n);
        std::printf("light samples on - off: %g (se %g) of %g\n", mean, se, mean0);
        ASSERT_GT(mean0, 0.0);
        EXPECT_NEAR(mean, 0.0, 4.0 * se + 1e-6 * mean0);
        EXPECT_LT(se, 0.02 * mean0); // the comparison is sharp enough to see a few per cent
    });
}

TEST(ZiziroLightSamples, ARingOfLightsMatchesAQuadratureOverEachDisk)
{
    runWithWatchdog(900, [] {
        LampReference const lamp = lampY(64);
        ASSERT_GT(lamp.y, 0.0);
        // 1, 8 and 65 (uniform choice past 64) and 200 small disks on a ring.
        for (uint32_t count : {1u, 8u, 65u, 200u}) {
            SCOPED_TRACE(count);
            double const ring = 20.0, r = 0.25, h = 20.0;
            LightScene s;
            s.measureCentre(4);
            s.plane();
            std::vector<std::pair<double, double>> centres;
            for (uint32_t i = 0; i < count; ++i) {
                double const a = 2.0 * kPi * i / count;
                centres.push_back({ring * std::cos(a), ring * std::sin(a)});
                std::string const name = "light" + std::to_string(i);
                s.diskLight(r, centres.back().first, centres.back().second, h, name.c_str());
            }
            ASSERT_TRUE(s.render(count > 64 ? 128 : 64));
            ASSERT_EQ(s.e.world.render.lights.sampled.size, count);
            Estimate const e = compare(
                4, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
                [&](uint32_t x, uint32_t y) {
                    double3 const q = s.planePoint(x, y);
                    double sum = 0.0;
                    for (auto const& c : centres) sum += diskIrradianceQuadrature(q, c.first, c.second, r, h);
                    return lamp.y * kRho / kPi * sum;
                });
            std::printf("ring of %u: %g expected %g (se %g)\n", count, e.mean, e.expected, e.se);
            double const tol = 4.0 * std::hypot(e.se, e.expected / lamp.y * lamp.se) + 1e-3 * e.expected;
            EXPECT_NEAR(e.mean, e.expected, tol);
        }
    });
}

TEST(ZiziroLightSamples, OccludersBetweenTheLightAndThePlaneLetThroughWhatTheirOpacityLeaves)
{
    runWithWatchdog(900, [] {
        // A black quad hidden from the camera but in the light's way: opacity o leaves 1 - o of the
        // light (light samples and bounces that hit the light alike); an opaque one blocks it.
        double base = 0.0, baseSe = 0.0;
        for (double opacity : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE(opacity);
            LightScene s;
            s.plane();
            s.diskLight(10.0, 0.0, 0.0, 20.0);
            if (opacity > 0.0) {
                sdk::Node black = s.e.world.make("lambert", "black");
                black[String("reflectance")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
                black[String("opacity")].set(opacity * 100.0); // per cent
                sdk::Node q = s.place("disk", "leaf", placement(0, 0, kPlaneZ - 10.0, true), black);
                q[String("radius")].set(200.0);
                s.flagLast("hidden", "visibleToCamera", false);
            }
            ASSERT_TRUE(s.render(64));
            Estimate const e = compare(
                6, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
                [](uint32_t, uint32_t) { return 1.0; });
            std::printf("opacity %g: %g (se %g)\n", opacity, e.mean, e.se);
            if (opacity == 0.0) {
                base = e.mean;
                baseSe = e.se;
                ASSERT_GT(base, 0.0);
                continue;
            }
            double const want = (1.0 - opacity) * base;
            EXPECT_NEAR(e.mean, want, 4.0 * std::hypot(e.se, (1.0 - opacity) * baseSe) + 1e-6 * base);
        }
    });
}

// The mean Y of the central 12 x 12 pixels.
constexpr uint32_t kCentralHalf = 6;
TEST(ZiziroLightSamples, MeshBlockersGiveTheQuadratureOfTheLightTheyLetThrough)
{
    runWithWatchdog(900, [] {
        // A square lamp of side 20 at height 20 over a mesh plane; a square of side 8 halfway up, hidden
        // from the camera, casts a penumbra over the central pixels. An opaque one is a plain blocker:
        // the light's shadow rays are answered by occlusion queries; a half-transparent one needs
        // their hits, so they follow closest hits. Both give what the quadrature lets through.
        double const a = 20.0, h = 20.0;
        LampReference const lamp = lampY(64);
        ASSERT_GT(lamp.y, 0.0);
        for (double opacity : {1.0, 0.5}) {
            SCOPED_TRACE(opacity);
            LightScene s;
            s.measureCentre(6);
            setSquareMesh(s.place("mesh", "floor", placement(0, 0, kPlaneZ, true), s.grey), 2000.0, false);
            setSquareMesh(s.place("mesh", "light", placement(0, 0, kPlaneZ - h), s.lamp), a, false);
            s.flagLast("lightHidden", "visibleToCamera", false);
            sdk::Node black = s.e.world.make("lambert", "black");
            black[String("reflectance")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
            black[String("opacity")].set(opacity * 100.0); // per cent
            SquareBlocker const blocker {8.0, 0.5 * h, 1.0 - opacity};
            setSquareMesh(s.place("mesh", "leaf", placement(0, 0, kPlaneZ - blocker.height), black),
                blocker.side, true);
            s.flagLast("leafHidden", "visibleToCamera", false);
            ASSERT_TRUE(s.render(64));
            Solver const& solver = s.solver();
            ASSERT_EQ(solver.occlusionMasks.size, 1u);
            EXPECT_EQ(solver.occlusionMasks[0] != 0, opacity == 1.0);
            double unshadowed = 0.0;
            Estimate const e = compare(
                6, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
                [&](uint32_t x, uint32_t y) {
                    double3 const q = s.planePoint(x, y);
                    unshadowed += squareIrradianceQuadrature(q, a, h);
                    return lamp.y * kRho / kPi * squareIrradianceQuadrature(q, a, h, &blocker, 256);
                });
            std::printf("opacity %g: %g expected %g (se %g, unshadowed %g)\n", opacity, e.mean, e.expected,
                e.se, lamp.y * kRho / kPi * unshadowed / e.n);
            // The blocker's shadow covers the pixels measured.
            ASSERT_LT(e.expected, (1.0 - 0.25 * opacity) * lamp.y * kRho / kPi * unshadowed / e.n);
            double const tol = 4.0 * std::hypot(e.se, e.expected / lamp.y * lamp.se) + 1e-3 * e.expected;
            EXPECT_NEAR(e.mean, e.expected, tol);
        }

        // A disk light, whose shape answers closest hits only, over the mesh plane with an opaque mesh
        // blocker off to the side: its shadow rays still take occlusion queries, which leave the light
        // out by its mask, and the plane gets the disk's closed form.
        LightScene s;
        s.measureCentre(6);
        setSquareMesh(s.place("mesh", "floor", placement(0, 0, kPlaneZ, true), s.grey), 2000.0, false);
        s.diskLight(10.0, 0.0, 0.0, h);
        sdk::Node black = s.e.world.make("lambert", "black");
        black[String("reflectance")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
        setSquareMesh(s.place("mesh", "leaf", placement(100.0, 0, kPlaneZ - 0.5 * h), black), 8.0, false);
        ASSERT_TRUE(s.render(64));
        ASSERT_EQ(s.solver().occlusionMasks.size, 1u);
        EXPECT_NE(s.solver().occlusionMasks[0], 0u);
        Estimate const e = compare(
            6, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
            [&](uint32_t x, uint32_t y) {
                double3 const q = s.planePoint(x, y);
                return lamp.y * kRho / kPi * diskIrradiance(std::hypot(q.x, q.y), 10.0, h);
            });
        std::printf("disk light beside a blocker: %g expected %g (se %g)\n", e.mean, e.expected, e.se);
        EXPECT_NEAR(
            e.mean, e.expected, 4.0 * std::hypot(e.se, e.expected / lamp.y * lamp.se) + 1e-4 * e.expected);
    });
}

Estimate centralY(LightScene& s)
{
    return compare(
        kCentralHalf, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
        [](uint32_t, uint32_t) { return 1.0; });
}

// Renders with a roughness texture (found[1][j]) against those with the constant (found[0][j]), within
// 4 sigma; `row` names what j varies.
void expectTexturedAsConstant(Estimate const (&found)[2][2], char const* row)
{
    for (int j = 0; j < 2; ++j)
        EXPECT_NEAR(found[1][j].mean, found[0][j].mean, 4.0 * std::hypot(found[1][j].se, found[0][j].se))
            << row << " " << j;
}

TEST(ZiziroLightSamples, TheGlossyClampLimitsLightSamplesTakenOnAGlossyConductor)
{
    runWithWatchdog(900, [] {
        // The plane sees a small lamp only over a glossy conductor (roughness 30 %: its lobe's spread
        // 0.7 lies in the clamp's range) after its own diffuse bounce: the lamp faces away from the
        // plane, towards the conductor, and both are hidden from the camera. The conductor's light
        // samples are limited by a strong glossy clamp; without one they are not. A roughness texture
        // of 30 % everywhere gives what the constant gives, with the clamp and without.
        Estimate found[2][2]; // [textured][clamped]
        for (bool textured : {false, true})
            for (bool clamped : {false, true}) {
                double const clamp = clamped ? 100.0 : 0.0;
                SCOPED_TRACE(testing::Message() << "textured " << textured << ", clampGlossyInd " << clamp);
                LightScene s;
                s.measureCentre(kCentralHalf);
                s.plane();
                sdk::Node metal = s.conductor("metal", 30.0, textured);
                s.place("disk", "mirror", placement(0, 0, kPlaneZ - 30.0), metal)[String("radius")].set(30.0);
                s.flagLast("hidden", "visibleToCamera", false);
                s.place("disk", "light", placement(20, 0, kPlaneZ - 10.0, true), s.lamp)[String("radius")]
                    .set(5.0);
                s.flagLast("hiddenLamp", "visibleToCamera", false);
                s.lamp[String("energy")].set(1e6); // its samples lie far above the clamp level
                s.e.beauty[String("clampGlossyInd")].set(clamp);
                ASSERT_TRUE(s.render(checkedBudget(256, 2)));
                Estimate const& e = found[textured][clamped] = centralY(s);
                std::printf("textured %d, clampGlossyInd %g: %g (se %g), clamp level %g\n", int(textured),
                    clamp, e.mean, e.se, double(s.solver().glossyClamp));
                if (clamped)
                    EXPECT_LT(s.solver().glossyClamp, 1e24f);
                else
                    EXPECT_EQ(s.solver().glossyClamp, 1e24f);
            }
        for (bool textured : {false, true}) {
            Estimate const &open = found[textured][0], &limited = found[textured][1];
            ASSERT_GT(open.mean, 0.0);
            EXPECT_LT(limited.mean + 4.0 * limited.se, open.mean - 4.0 * open.se) << "textured " << textured;
        }
        expectTexturedAsConstant(found, "clamped");
    });
}

TEST(ZiziroLightSamples, ALightHiddenInReflectionsFadesFromGlossyReflectionsByTheirSpread)
{
    runWithWatchdog(900, [] {
        // A conductor of roughness 20 % (its lobe's spread 0.8) reflects a lamp wider than its lobe;
        // conductor and lamp are hidden from the camera. Hidden in reflections, the lamp keeps
        // 1 - (0.8 - 0.73) x 3.773585 of its light in that glossy reflection: its light samples are
        // faded by that factor, and the bounces that would hit it go on as reflections, passing it,
        // with the factor's complement. So it is through a mirror tilted by 45 degrees (the conductor
        // tilted to turn that view towards the lamp) and seen straight from the camera (the lamp
        // between them), where no internal error is recorded. A roughness texture of 20 % everywhere
        // does what the constant does.
        constexpr double kRoughness = 20.0;
        double const kept = 1.0 - (1.0 - kRoughness / 100.0 - 0.73) * 3.773585;
        for (bool mirrored : {true, false}) {
            Estimate found[2][2]; // [textured][hidden]
            for (bool textured : {false, true})
                for (bool hidden : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                        << "mirrored " << mirrored << ", textured " << textured << ", hidden " << hidden);
                    LightScene s;
                    s.measureCentre(kCentralHalf);
                    sdk::Node metal = s.conductor("metal", kRoughness, textured);
                    if (mirrored) {
                        sdk::Node mirror = s.conductor("mirror", 0.0, false);
                        s.place(
                             "disk", "mirror", rotationX(0.75 * kPi, 0, 0, kPlaneZ), mirror)[String("radius")]
                            .set(40.0);
                        // Camera rays leave the mirror along -y; the conductor turns them to +z.
                        s.place("disk", "metal", rotationX(-0.25 * kPi, 0, -60, kPlaneZ),
                             metal)[String("radius")]
                            .set(45.0);
                        s.flagLast("hidden", "visibleToCamera", false);
                        s.place("disk", "light", placement(0, -60, kPlaneZ + 40.0, true),
                             s.lamp)[String("radius")]
                            .set(80.0);
                    } else {
                        s.place("disk", "metal", placement(0, 0, kPlaneZ, true), metal)[String("radius")].set(
                            1000.0);
                        s.place("disk", "light", placement(0, 0, kPlaneZ - 40.0), s.lamp)[String("radius")]
                            .set(80.0);
                    }
                    sdk::Node flags = s.flagLast("hiddenLamp", "visibleToCamera", false);
                    if (hidden) flags[String("visibleInReflection")].set(false);
                    s.e.beauty[String("clampGlossyInd")].set(0.0);
                    hv::didod::resetAssertions();
                    ASSERT_TRUE(s.render(checkedBudget(256)));
                    EXPECT_FALSE(hv::didod::reportAssertions());
                    Estimate const& e = found[textured][hidden] = centralY(s);
                    std::printf("mirrored %d, textured %d, hidden %d: %g (se %g)\n", int(mirrored),
                        int(textured), int(hidden), e.mean, e.se);
                }
            for (bool textured : {false, true}) {
                Estimate const &seen = found[textured][0], &faded = found[textured][1];
                ASSERT_GT(seen.mean, 0.0);
                double const ratio = faded.mean / seen.mean;
                double const se = ratio * std::hypot(faded.se / faded.mean, seen.se / seen.mean);
                std::printf("mirrored %d, textured %d: hidden / seen %g (se %g) against %g\n", int(mirrored),
                    int(textured), ratio, se, kept);
                EXPECT_NEAR(ratio, kept, 4.0 * se) << "mirrored " << mirrored << ", textured " << textured;
            }
            expectTexturedAsConstant(found, mirrored ? "mirrored, hidden" : "direct, hidden");
        }
    });
}

TEST(ZiziroLightSamples, ASunAtThirtyDegreesGivesHalfTheLightOfOneOverhead)
{
    runWithWatchdog(900, [] {
        double values[2], errors[2];
        double const elevations[2] = {90.0, 30.0};
        for (int i = 0; i < 2; ++i) {
            LightScene s;
            s.plane();
            sdk::Node sun = s.e.world.make("directionalLight", "sun");
            sun[String("intensity")].set(1000.0);
            sdk::Node x = s.e.world.place(sun);
            x[String("steps")][0ul][String("xform")].set(rotationX((90.0 - elevations[i]) * kPi / 180.0));
            ASSERT_TRUE(s.render(32));
            Estimate const e = compare(
                12, [&](uint32_t px, uint32_t py) { return s.meanY(px, py); },
                [](uint32_t, uint32_t) { return 1.0; });
            values[i] = e.mean;
            errors[i] = e.se;
        }
        std::printf("sun 90: %g (se %g), 30: %g (se %g)\n", values[0], errors[0], values[1], errors[1]);
        ASSERT_GT(values[0], 0.0);
        double const ratio = values[1] / values[0];
        double const se = ratio * std::hypot(errors[0] / values[0], errors[1] / values[1]);
        EXPECT_NEAR(ratio, 0.5, 4.0 * se + 1e-4);
    });
}

TEST(ZiziroLightSamples, AnImageDomeAndAColourDomeOfOneColourLightThePlaneAlike)
{
    runWithWatchdog(900, [] {
        // A constant picture: the dome is light-sampled by its importance map and weighed against the
        // bounces that escape to it; the colour dome is found by bounces alone. Both: rho Y_s.
        TempFolder folder("didod-dome"); // of this process: test programs run side by side
        std::string const file = constantDomeFile(folder);
        ASSERT_FALSE(file.empty());
        for (bool image : {false, true}) {
            SCOPED_TRACE(image ? "image dome" : "colour dome");
            double y[2], se[2];
            for (int withPlane = 0; withPlane < 2; ++withPlane) {
                LightScene s;
                if (withPlane) s.plane();
                if (image) {
                    sdk::Node dome = s.e.world.make("imageDome", "dome");
                    ASSERT_TRUE(dome.setPath(String(file.c_str())));
                    s.e.settings[String("environment")].set(dome);
                    s.sky = -1.0f;
                } else {
                    s.sky = 0.75f;
                }
                ASSERT_TRUE(s.render(64));
                if (image) {
                    EXPECT_EQ(s.solver().sampleLights, true);
                    EXPECT_EQ(s.e.world.render.lights.sampled.size, 1u);
                }
                Estimate const e = compare(
                    12, [&](uint32_t px, uint32_t py) { return s.meanY(px, py); },
                    [](uint32_t, uint32_t) { return 1.0; });
                y[withPlane] = e.mean;
                se[withPlane] = e.se;
            }
            std::printf("%s: sky %g (se %g), plane %g (se %g)\n", image ? "image" : "colour", y[0], se[0],
                y[1], se[1]);
            ASSERT_GT(y[0], 0.0);
            double const ratio = y[1] / y[0];
            EXPECT_NEAR(ratio, kRho, 4.0 * ratio * std::hypot(se[0] / y[0], se[1] / y[1]) + 1e-4);
        }
        std::remove(file.c_str());
    });
}

TEST(ZiziroLightSamples, VolumesUnderALightSampledDomeShowTheEscapeWeightOfARandomWalkThroughThem)
{
    // Six renders: several minutes in a sanitizer build.
    runWithWatchdog(900, [] {
        // A constant image dome, sampled as a light at every scattering event in the volumes (the phase
        // function against the dome's importance map, with the roulette's survival in the MIS weight; the
        // light-sample rays cross the volumes' faces by their priorities, continuing towards the dome past
        // the false ones) and found by the paths that escape. Per pixel, the volumes over the dome alone
        // against a random walk through the layers they make, written in the test, entering at the
        // pixel's view cosine: an isotropic grey volume, white ones of either anisotropy (a white furnace
        // whatever the phase function, so light samples and bounces must share its density exactly), and
        // two grey ones that overlap.
        TempFolder folder("didod-volume-dome"); // of this process: test programs run side by side
        std::string const file = constantDomeFile(folder);
        ASSERT_FALSE(file.empty());
        struct Fog {
            slabwalk::Volume volume; // depths along the view axis
            double anisotropy;
        };
        struct Case {
            char const* name;
            std::vector<Fog> fogs;
        };
        std::vector<Case> const cases {
            {"grey", {{{149.0, 151.0, 1.5, 0.8, 1}, 0.0}}},
            {"white, g 0.6", {{{149.0, 151.0, 1.5, 1.0, 1}, 0.6}}},
            {"white, g -0.5", {{{149.0, 151.0, 1.5, 1.0, 1}, -0.5}}},
            {"B inside A, A wins", {{{149.0, 152.5, 1.0, 0.7, 1}, 0.0}, {{150.0, 151.0, 2.0, 0.9, 2}, 0.0}}},
            {"B across A's far face, B wins",
                {{{149.0, 151.0, 1.0, 0.7, 2}, 0.0}, {{150.0, 152.5, 2.0, 0.9, 1}, 0.0}}},
        };
        auto render = [&](LightScene& s, Case const* c) {
            s.measureCentre(8);
            sdk::Node dome = s.e.world.make("imageDome", "dome");
            ASSERT_TRUE(dome.setPath(String(file.c_str())));
            s.e.settings[String("environment")].set(dome);
            s.sky = -1.0f;
            for (size_t i = 0; c && i < c->fogs.size(); ++i) {
                slabwalk::Volume const& v = c->fogs[i].volume;
                std::string const name = "fog" + std::to_string(i);
                sdk::Node fog = s.e.world.make("volumetricMaterial", name.c_str());
                fog[String("density")].set(v.sigma);
                fog[String("anisotropy")].set(c->fogs[i].anisotropy);
                fog[String("color")].set(hv::math::Rgbad {v.albedo, v.albedo, v.albedo, 1.0});
                fog[String("priority")].set(v.priority);
                sdk::Node box
                    = s.place("box", (name + "Box").c_str(), placement(0, 0, 0.5 * (v.z0 + v.z1)), fog);
                box[String("sizeX")].set(1000.0);
                box[String("sizeY")].set(1000.0);
                box[String("sizeZ")].set(v.z1 - v.z0);
            }
            ASSERT_TRUE(s.render(checkedBudget(256)));
            EXPECT_EQ(s.solver().sampleLights, true);
        };
        LightScene sky;
        render(sky, nullptr);
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            LightScene fog;
            render(fog, &c);
            if (HasFatalFailure()) break;
            std::vector<slabwalk::Volume> volumes;
            for (Fog const& f : c.fogs) volumes.push_back(f.volume);
            std::vector<slabwalk::Layer> const layers = slabwalk::layersOf(volumes);
            hv::didod::Camera const& camera = *fog.solver().renderCamera;
            hv::didod::float3 const eye = camera.position(), axis = fog.solver().viewDirection;
            double referenceVar = 0.0;
            uint32_t n = 0;
            Estimate const e = compare(
                8, [&](uint32_t x, uint32_t y) { return fog.meanY(x, y) / sky.meanY(x, y); },
                [&](uint32_t x, uint32_t y) {
                    double3 const p = camera.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
                    double const dx = eye.x - p.x, dy = eye.y - p.y, dz = eye.z - p.z;
                    double const mu
                        = (dx * axis.x + dy * axis.y + dz * axis.z) / std::sqrt(dx * dx + dy * dy + dz * dz);
                    slabwalk::Estimate const w = slabwalk::escapeWeight(layers, mu, checkedBudget(4000), ++n);
                    referenceVar += w.se * w.se;
                    return w.mean;
                });
            double const referenceSe = std::sqrt(referenceVar) / n;
            std::printf("volumes under the dome, %s: %g (se %g), walk %g (se %g)\n", c.name, e.mean, e.se,
                e.expected, referenceSe);
            EXPECT_NEAR(e.mean, e.expected, 4.0 * std::hypot(e.se, referenceSe));
        }
    });
}

TEST(ZiziroLightSelection, CandidateCountsSetTheNumberOfSamplesAndTheirWeights)
{
    // Lights on a ring above the plane's centre, all able to light it: up to 64 candidates take
    // ceil(I / 8) samples (at most 8) of weight n / I each; past 64 lights one uniform choice.
    struct Case {
        uint32_t lights;
        bool sharp;
        uint32_t samples;
        float probability;
    };
    Case const cases[]
        = {{1, false, 1, 1.0f}, {8, false, 1, 1.0f / 8}, {10, false, 2, 2.0f / 10}, {60, false, 8, 8.0f / 60},
            {60, true, 1, 1.0f / 60}, {64, false, 8, 8.0f / 64}, {65, false, 1, 1.0f / 65}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lights << (c.sharp ? " sharp" : ""));
        LightScene s;
        s.plane();
        for (uint32_t i = 0; i < c.lights; ++i) {
            double const a = 2.0 * kPi * i / c.lights;
            std::string const name = "light" + std::to_string(i);
            s.diskLight(0.25, 20.0 * std::cos(a), 20.0 * std::sin(a), 20.0, name.c_str());
        }
        ASSERT_TRUE(s.prepare());
        hv::didod::LightSet const& lights = s.e.world.render.lights;
        ASSERT_EQ(lights.sampled.size, c.lights);
        hv::didod::ShadingPoint p;
        p.position = {0.0f, 0.0f, float(kPlaneZ)};
        p.frontPoint = {0.0f, 0.0f, float(kPlaneZ) - 1e-3f};
        p.backPoint = {0.0f, 0.0f, float(kPlaneZ) + 1e-3f};
        p.geometricNormal = p.shadingNormal = {0.0f, 0.0f, -1.0f};
        zc::LightReceiver r;
        r.point = &p;
        r.sharp = c.sharp;
        zc::LightSampleRecord out[zc::kMaxLightSamples];
        zc::LightChoice choice;
        float const uniform = 1.0f / float(c.lights);
        uint32_t const n
            = zc::selectLights(lights, r, ~uint64_t(0), uniform, {0.3f, 0.6f, 0.2f}, 0.4f, out, choice);
        EXPECT_EQ(n, c.samples);
        EXPECT_FLOAT_EQ(choice.probability, c.probability);
        std::vector<hv::didod::EmitterRecord const*> seen;
        for (uint32_t i = 0; i < n; ++i) {
            // The light's own density (1 / area) times the selection probability.
            float const area = float(kPi * 0.25 * 0.25);
            EXPECT_NEAR(out[i].pdf, c.probability / area, 1e-4f * c.probability / area);
            EXPECT_TRUE(out[i].flags & zc::kLightSampleReflection);
            EXPECT_GT(out[i].areaFactor, 0.0f);
            for (auto const* l : seen) EXPECT_NE(l, out[i].light); // stratified: different lights
            seen.push_back(out[i].light);
        }
        for (uint32_t i = 0; i < c.lights; ++i)
            EXPECT_FLOAT_EQ(zc::lightSelectionPdf(choice, int32_t(i)), c.probability);
        // A point that no light can reach (lights behind its surface) takes no sample.
        p.geometricNormal = p.shadingNormal = {0.0f, 0.0f, 1.0f};
        std::swap(p.frontPoint, p.backPoint);
        if (c.lights <= 64) {
            EXPECT_EQ(
                zc::selectLights(lights, r, ~uint64_t(0), uniform, {0.3f, 0.6f, 0.2f}, 0.4f, out, choice),
                0u);
            EXPECT_EQ(zc::lightSelectionPdf(choice, 0), 0.0f);
        }
    }
}

TEST(ZiziroMediaStack, TheShadowRayCopyKeepsTheHeaderAndWhatAbsorbs)
{
    zc::MediaStack from;
    int objects[3];
    zc::MediumDescription absorbing;
    absorbing.absorbing = true;
    absorbing.scattering = true;
    for (int k = 0; k < 8; ++k) absorbing.sigmaT[k] = 0.5f + k, absorbing.sigmaS[k] = 0.25f;
    from.push(&objects[0], 0, nullptr, &absorbing);
    from.push(&objects[1], 0, nullptr, nullptr);
    from.push(&objects[2], 0, nullptr, &absorbing);
    from.remove(&objects[1]);
    from.medium = &from.entries[1];
    zc::MediumEntry fake;
    from.override = reinterpret_cast<hv::didod::Material const*>(&fake);
    from.defaultMedium = from.override;

    zc::MediaStack to;
    to.count = 0;
    zc::copyMediaStack(from, to);
    EXPECT_EQ(to.count, from.count);
    EXPECT_EQ(to.top, from.top);
    EXPECT_EQ(to.inside, from.inside);
    EXPECT_EQ(to.medium, &to.entries[1]); // the copy's own entry
    EXPECT_EQ(to.override, nullptr);
    EXPECT_EQ(to.defaultMedium, nullptr);
    for (uint32_t i = 0; i < zc::kMediaEntries; ++i) {
        SCOPED_TRACE(i);
        zc::MediumEntry const& a = from.entries[i];
        zc::MediumEntry const& b = to.entries[i];
        if (i >= from.count) {
            EXPECT_EQ(b.flags, 0);
            continue;
        }
        EXPECT_EQ(b.flags, a.flags);
        EXPECT_EQ(b.object, a.inUse() ? a.object : nullptr);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(b.sigmaT[k], a.inUse() && (a.flags & zc::kMediumAbsorbing) ? a.sigmaT[k] : 0.0f);
            EXPECT_EQ(b.sigmaS[k], 0.0f); // scattering data stays behind
        }
    }
    // A stack without a medium pointer copies none.
    from.medium = nullptr;
    zc::copyMediaStack(from, to);
    EXPECT_EQ(to.medium, nullptr);
}

TEST(ZiziroLightSamples, AnAbsorbingSlabBetweenTheLightAndThePlanePassesItsBeerLambertShare)
{
    runWithWatchdog(900, [] {
        // A black volume of extinction sigma and thickness t, parallel to the plane between it and the
        // disk light and hidden from the camera: light from a point of the disk at distance d crosses
        // t d / h of it and arrives with e^(-sigma t d / h) (light samples and bounces that hit the
        // light alike). Against the quadrature over the disk with that factor.
        LampReference const lamp = lampY(64);
        ASSERT_GT(lamp.y, 0.0);
        double const r = 10.0, h = 20.0, sigma = 0.5, t = 2.0;
        LightScene s;
        s.measureCentre(6);
        s.plane();
        s.diskLight(r, 0.0, 0.0, h);
        sdk::Node fog = s.e.world.make("volumetricMaterial", "absorber");
        fog[String("density")].set(sigma);
        fog[String("color")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
        sdk::Node box = s.place("box", "slab", placement(0, 0, kPlaneZ - 0.5 * h), fog);
        box[String("sizeX")].set(400.0);
        box[String("sizeY")].set(400.0);
        box[String("sizeZ")].set(t);
        s.flagLast("hidden", "visibleToCamera", false);
        ASSERT_TRUE(s.render(64));
        Estimate const e = compare(
            6, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
            [&](uint32_t x, uint32_t y) {
                return lamp.y * kRho / kPi
                    * diskIrradianceQuadrature(s.planePoint(x, y), 0.0, 0.0, r, h,
                        [&](double d) { return std::exp(-sigma * t * d / h); });
            });
        std::printf("absorbing slab: %g expected %g (se %g)\n", e.mean, e.expected, e.se);
        double const tol = 4.0 * std::hypot(e.se, e.expected / lamp.y * lamp.se) + 1e-3 * e.expected;
        EXPECT_NEAR(e.mean, e.expected, tol);
    });
}

TEST(ZiziroLightSamples, NestedAbsorbingVolumesTakeTheWinnersExtinctionWhereTheyOverlap)
{
    // A render per case: several minutes in a sanitizer build.
    runWithWatchdog(900, [] {
        // Two black volumes between the disk light and the plane, hidden from the camera: slab A spans
        // depths [a0, a1] below the light, slab B either lies inside A or straddles A's lower face. Where
        // they overlap, the one of smaller priority value absorbs; elsewhere each its own. Light from a
        // disk point at distance d crosses each layer over d / h of its thickness. Against the
        // quadrature over the disk with that Beer-Lambert share, for both priority orders.
        LampReference const lamp = lampY(checkedBudget(64));
        ASSERT_GT(lamp.y, 0.0);
        double const r = 10.0, h = 20.0, sigmaA = 0.1, sigmaB = 0.3;
        double const a0 = 6.0, a1 = 14.0; // depths below the light
        struct Case {
            char const* name;
            double b0, b1;
            long priorityA, priorityB;
        };
        Case const cases[] = {
            {"B inside A, A wins", 8.0, 12.0, 1, 2},
            {"B inside A, B wins", 8.0, 12.0, 2, 1},
            {"B across A's lower face, A wins", 12.0, 18.0, 1, 2},
            {"B across A's lower face, B wins", 12.0, 18.0, 2, 1},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            double const overlap = std::max(0.0, std::min(a1, c.b1) - std::max(a0, c.b0));
            double const winner = c.priorityA < c.priorityB ? sigmaA : sigmaB;
            double const depth
                = sigmaA * (a1 - a0 - overlap) + sigmaB * (c.b1 - c.b0 - overlap) + winner * overlap;
            LightScene s;
            s.measureCentre(6);
            s.plane();
            s.diskLight(r, 0.0, 0.0, h);
            auto slab = [&](char const* name, double sigma, double top, double bottom, long priority) {
                sdk::Node fog = s.e.world.make("volumetricMaterial", (std::string(name) + "Fog").c_str());
                fog[String("density")].set(sigma);
                fog[String("color")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
                fog[String("priority")].set(priority);
                sdk::Node box
                    = s.place("box", name, placement(0, 0, kPlaneZ - h + 0.5 * (top + bottom)), fog);
                box[String("sizeX")].set(400.0);
                box[String("sizeY")].set(400.0);
                box[String("sizeZ")].set(bottom - top);
                s.flagLast((std::string(name) + "Hidden").c_str(), "visibleToCamera", false);
            };
            slab("a", sigmaA, a0, a1, c.priorityA);
            slab("b", sigmaB, c.b0, c.b1, c.priorityB);
            ASSERT_TRUE(s.render(checkedBudget(64)));
            Estimate const e = compare(
                6, [&](uint32_t x, uint32_t y) { return s.meanY(x, y); },
                [&](uint32_t x, uint32_t y) {
                    return lamp.y * kRho / kPi
                        * diskIrradianceQuadrature(s.planePoint(x, y), 0.0, 0.0, r, h,
                            [&](double d) { return std::exp(-depth * d / h); });
                });
            std::printf("%s: %g expected %g (se %g)\n", c.name, e.mean, e.expected, e.se);
            double const tol = 4.0 * std::hypot(e.se, e.expected / lamp.y * lamp.se) + 1e-3 * e.expected;
            EXPECT_NEAR(e.mean, e.expected, tol);
        }
    });
}

TEST(ZiziroLightSamples, AShadowCatcherUnderTheSunFillsTheShadowPassWithWhatReachesIt)
{
    runWithWatchdog(900, [] {
        // A catcher plane under a sun overhead, with a shadow pass. The catcher's sun samples go to the
        // pass, not to the beauty: per pixel (S, S k, 1) with S the unshadowed X + Y + Z; an occluder
        // hidden from the camera of opacity o leaves k = 1 - o, so received / unoccluded is 1 - o exactly
        // and the pass resolves to (m / n) (-o) + 1 over m light samples in n camera samples. S per
        // sample is what a white diffuse plane's picture shows under the same sun, whose value follows
        // from the sun's illuminance and the camera: E pi / (4 N^2) / pi x ISO / 100 / shutter.
        auto scene = [](LightScene& s, bool catcher, double opacity) {
            sdk::Node white = s.e.world.make("lambert", "white");
            white[String("reflectance")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
            s.place("disk", "floor", placement(0, 0, kPlaneZ, true), white)[String("radius")].set(1000.0);
            if (catcher) {
                s.flagLast("catcher", "captureShadows", true);
                s.e.extraPass("shadowPass", "shadows");
            }
            sdk::Node sun = s.e.world.make("directionalLight", "sun");
            sun[String("intensity")].set(1000.0);
            s.e.world.place(sun)[String("steps")][0ul][String("xform")].set(rotationX(0.0));
            if (opacity > 0.0) {
                sdk::Node black = s.e.world.make("lambert", "black");
                black[String("reflectance")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
                black[String("opacity")].set(opacity * 100.0);
                s.place("disk", "leaf", placement(0, 0, kPlaneZ - 10.0, true), black)[String("radius")].set(
                    200.0);
                s.flagLast("hidden", "visibleToCamera", false);
            }
        };
        auto one = [](uint32_t, uint32_t) { return 1.0; };
        // The white plane: its picture against the sun's luminance over the first 64 wavelength sets
        // (each sample sees one of them), and its X + Y + Z per sample.
        LightScene plain;
        scene(plain, false, 0.0);
        ASSERT_TRUE(plain.render(32));
        Solver& ps = plain.e.solver();
        ASSERT_EQ(plain.e.world.render.lights.sampled.size, 1u);
        auto const* sun = dynamic_cast<hv::didod::EmitterDirectional const*>(
            plain.e.world.render.lights.sampled[0].material);
        ASSERT_NE(sun, nullptr);
        // Illuminance at normal incidence (radiance x pi (1 - cos^2 of the half angle)) over pi: the
        // white plane's luminance.
        double lo = 0.0, hi = 0.0;
        luminanceRange(
            ps, 64,
            [&](float* r, auto const* set) {
                sun->emittedRadiance(r, {0.0, 0.0, 1.0}, set);
                for (int k = 0; k < 8; ++k) r[k] *= float(1.0 - sun->cosHalf * sun->cosHalf);
            },
            lo, hi);
        double const factor = skyFactor(ps);
        Estimate const picture = compare(
            12, [&](uint32_t x, uint32_t y) { return pictureY(ps, x, y); }, one);
        std::printf("white plane under the sun: picture %g in [%g, %g] (se %g)\n", picture.mean, factor * lo,
            factor * hi, picture.se);
        EXPECT_GE(picture.mean, factor * lo * (1.0 - 1e-3) - 4.0 * picture.se);
        EXPECT_LE(picture.mean, factor * hi * (1.0 + 1e-3) + 4.0 * picture.se);
        Estimate const white = compare(
            12,
            [&](uint32_t x, uint32_t y) {
                uint32_t const k = ps.renderImage.sampleCounts(x, y);
                float3 const a = ps.accumulation(x, y);
                return k ? double(a.x + a.y + a.z) / k : 0.0;
            },
            one);
        ASSERT_GT(white.mean, 0.0);

        for (double opacity : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE(opacity);
            LightScene s;
            scene(s, true, opacity);
            ASSERT_TRUE(s.render(32));
            Solver const& solver = s.solver();
            ASSERT_EQ(solver.passes.shadowPasses.size, 1u);
            auto const* pass = dynamic_cast<Passes::Shadow const*>(solver.passes.shadowPasses[0]);
            ASSERT_NE(pass, nullptr);
            for (uint32_t y = 20; y < 44; ++y)
                for (uint32_t x = 20; x < 44; ++x) {
                    float3 const r = pass->buffer(x, y);
                    uint32_t const n = solver.renderImage.sampleCounts(x, y);
                    // Light samples only past phase 0; every later camera sample adds one.
                    ASSERT_GT(r.z, 0.5f * float(n)) << x << ", " << y;
                    ASSERT_LE(r.z, float(n));
                    ASSERT_GT(r.x, 0.0f);
                    EXPECT_NEAR(r.y / r.x, 1.0 - opacity, 1e-5) << x << ", " << y;
                    float const v = 1.0f - float(opacity) * r.z / float(n);
                    EXPECT_NEAR(pass->resolve({x, y}, n).x, v, 1e-5f) << x << ", " << y;
                }
            Estimate const S = compare(
                12,
                [&](uint32_t x, uint32_t y) {
                    float3 const r = pass->buffer(x, y);
                    return double(r.x) / r.z;
                },
                one);
            std::printf("catcher, occluder %g: S %g (se %g), white plane %g (se %g)\n", opacity, S.mean, S.se,
                white.mean, white.se);
            EXPECT_NEAR(S.mean, white.mean, 4.0 * std::hypot(S.se, white.se) + 1e-4 * white.mean);
            // The catcher's own picture keeps none of the sun's light (a black sky, nothing else to see).
            EXPECT_LT(s.meanY(32, 32), 0.01 * white.mean);
        }
    });
}

TEST(ZiziroLightSamples, AnAdaptiveRenderSpendsItsSamplesOnTheNoisyHalf)
{
    runWithWatchdog(900, [] {
        // One half of the frame sees a uniform sky, the other a rough glossy plane under a grid of 100
        // small bright lights (one light sample a point, chosen uniformly past 64: noisy highlights).
        // Rendered to its noise target, the flat half ends with under half the samples per pixel of the
        // noisy half, and its picture is still the sky's value, which follows from the sky's luminance
        // and the camera: L pi / (4 N^2) x ISO / 100 / shutter.
        LightScene s;
        s.sky = 5.0f;
        s.lamp[String("energy")].set(7.0e4);
        sdk::Node gloss = s.e.world.make("conductor", "gloss");
        gloss[String("reflectance")].set(hv::math::Rgbad {0.8, 0.8, 0.8, 1.0});
        gloss[String("roughness")].set(20.0);
        sdk::Node ground = s.place("box", "ground", placement(500.0, 0, kPlaneZ + 0.5), gloss);
        ground[String("sizeX")].set(1000.0);
        ground[String("sizeY")].set(2000.0);
        ground[String("sizeZ")].set(1.0);
        for (int i = 0; i < 100; ++i) {
            std::string const name = "light" + std::to_string(i);
            s.diskLight(0.5, 8.0 + 8.0 * (i % 10), -40.0 + 8.0 * (i / 10), 20.0, name.c_str());
        }
        ASSERT_TRUE(s.render(1024, nullptr, 1));
        Solver& solver = s.e.solver();
        EXPECT_EQ(solver.phaseTracker.phase, Phase::PRODUCTION_ADAPTATIVE);
        // The plane's half: the columns whose view meets it (x > 0 at the plane's depth).
        bool const planeRight = s.planePoint(48, 32).x > 0.0;
        ASSERT_NE(planeRight, s.planePoint(16, 32).x > 0.0);
        auto half = [&](bool plane, auto&& f) {
            for (uint32_t y = 8; y < 56; ++y)
                for (uint32_t x = 4; x < 28; ++x) f(plane == planeRight ? 63 - x : x, y);
        };
        double flatSamples = 0.0, noisySamples = 0.0, sum = 0.0, sum2 = 0.0;
        uint32_t n = 0;
        half(false, [&](uint32_t x, uint32_t y) {
            flatSamples += solver.renderImage.sampleCounts(x, y);
            double const v = pictureY(solver, x, y);
            sum += v;
            sum2 += v * v;
            ++n;
        });
        half(true, [&](uint32_t x, uint32_t y) { noisySamples += solver.renderImage.sampleCounts(x, y); });
        flatSamples /= n;
        noisySamples /= n;
        double lo = 0.0, hi = 0.0;
        domeLuminanceRange(solver, s.e.world.render.environment.slots[0].colorEnv, 64, lo, hi);
        double const factor = skyFactor(solver);
        double const mean = sum / n;
        double const se = std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / (n - 1)) / n);
        std::printf("adaptive: flat half %g spp, noisy half %g spp; sky picture %g in [%g, %g] (se %g)\n",
            flatSamples, noisySamples, mean, factor * lo, factor * hi, se);
        EXPECT_LT(flatSamples, 0.5 * noisySamples);
        EXPECT_GE(mean, factor * lo * (1.0 - 1e-4) - 4.0 * se);
        EXPECT_LE(mean, factor * hi * (1.0 + 1e-4) + 4.0 * se);
    });
}
