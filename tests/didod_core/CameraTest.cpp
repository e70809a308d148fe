// Cameras set up from SDK camera, lens and sensor nodes, checked against references built
// here: exposure by the photographic relation, placement by the geometry of the transform,
// thin-lens rays against the pinhole projection and the plane in focus, the thick lens against
// the lensmaker equation and the convergence of its rays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "didod/core/camera/CameraThickLens.h"
#include "didod/core/camera/CameraThinLens.h"
#include "didod/core/camera/ConcentricDisk.h"
#include "tests/didod_nodes/CoreOnlyScene.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

// world -> xform -> camera with its lens and sensor nodes.
struct Rig {
    sdk::Scene scene = coreonly::coreScene();
    sdk::Node xform, camera, lens, sensor;

    explicit Rig(const char* lensKind = "thinLens")
    {
        xform = make("xform");
        camera = make("camera");
        lens = make(lensKind);
        sensor = make("sensor");
        sdk::Input l = camera[String("lens")];
        l = lens;
        sdk::Input s = camera[String("sensor")];
        s = sensor;
        sdk::Input child = xform[String("children")].appendElement();
        child = camera;
        sdk::Input top = scene.world(true)[String("children")].appendElement();
        top = xform;
        sensor[String("size")].set(hv::math::Vec2d {{36.0, 24.0}});
        camera[String("resolution")].set(hv::math::Vec2d {{300.0, 200.0}});
    }
    sdk::Node make(const char* kind)
    {
        sdk::Node n = scene.createNode(String(kind), String(""), String(""));
        EXPECT_FALSE(n.isNullHandle()) << kind;
        return n;
    }
    sdk::Input step(const char* name) { return lens[String("steps")][0ul][String(name)]; }
    void place(const hv::math::Mat4d& m) { xform[String("steps")][0ul][String("xform")].set(m); }
    sdk::Path path() { return scene.firstPathTo(camera, false); }
};

float3 f3(double x, double y, double z) { return {float(x), float(y), float(z)}; }
double3 d3(float3 v) { return {v.x, v.y, v.z}; }

void expectNear(float3 a, float3 b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Distance of a point from the line through o along the unit direction d.
double distanceToRay(double3 p, double3 o, double3 d)
{
    const double3 v = p - o;
    const double3 c = cross(v, d);
    return std::sqrt(dot(c, c));
}

TEST(CameraExposure, PrioritiesFollowTheExposureRelation)
{
    struct Case {
        const char* mode;
        double fStop, shutter, ev;
        double wantFStop, wantShutter;
    };
    // At ISO 100: shutter x fStop^2 = 2^ev for the two priorities.
    const Case cases[] = {
        {"aperture", 2.0, 60.0, 10.0, 2.0, 1024.0 / 4.0},
        {"shutter", 8.0, 250.0, 10.0, std::sqrt(1024.0 / 250.0), 250.0},
        {"Aperture", 2.0, 60.0, 10.0, 2.0, 60.0}, {"SHUTTER", 8.0, 250.0, 10.0, 8.0, 250.0},
        {"both", 4.0, 125.0, 14.0, 4.0, 125.0},
        {"manual", 0.001, 125.0, 14.0, 0.01, 125.0}, // the f-number is kept at 0.01 or more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Rig rig;
        rig.camera[String("exposureMode")].set(String(c.mode));
        rig.camera[String("ev")].set(c.ev);
        rig.camera[String("shutter")].set(c.shutter);
        rig.step("fStop").set(c.fStop);
        CameraThinLens cam;
        cam.setup(rig.path(), false, true);
        EXPECT_NEAR(cam.fStop(), c.wantFStop, 1e-5 * c.wantFStop);
        EXPECT_NEAR(cam.exposureTime(), 1.0 / c.wantShutter, 1e-6 / c.wantShutter);
        EXPECT_EQ(cam.exposureMode(), String(c.mode));
    }
    EXPECT_NEAR(shutterFromAperture(2.0, 100.0, 10.0), 256.0, 1e-9);
    EXPECT_NEAR(shutterFromAperture(2.0, 200.0, 10.0), 512.0, 1e-9);
    EXPECT_NEAR(fStopFromShutter(250.0, 100.0, 10.0), std::sqrt(1024.0 / 250.0), 1e-12);
}

TEST(CameraPlacement, ZoomRollHandednessAndTheUpHint)
{
    const hv::math::Mat4d identity {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    const hv::math::Mat4d mirrored {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    const hv::math::Mat4d upAlongView {{1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    struct Case {
        const char* what;
        hv::math::Mat4d m;
        double zoom, roll;
        float3 eye, target, up;
    };
    // Focus distance 8 along +Z; image up is local -Y, turned by the roll about the view.
    const Case cases[] = {
        {"zoom 1", identity, 1, 0, {0, 0, 0}, {0, 0, 8}, {0, -1, 0}},
        {"zoom 2", identity, 2, 0, {0, 0, 4}, {0, 0, 8}, {0, -1, 0}},
        {"roll 720", identity, 1, 720, {0, 0, 0}, {0, 0, 8}, {0, -1, 0}},
        {"roll 90", identity, 1, 90, {0, 0, 0}, {0, 0, 8}, {1, 0, 0}},
        {"roll -90", identity, 1, -90, {0, 0, 0}, {0, 0, 8}, {-1, 0, 0}},
        {"roll 270", identity, 1, 270, {0, 0, 0}, {0, 0, 8}, {-1, 0, 0}},
        // A mirrored transform turns the roll the other way in its own axes: the same world up.
        {"mirrored roll 90", mirrored, 1, 90, {0, 0, 0}, {0, 0, 8}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.place(c.m);
        rig.camera[String("zoom")].set(c.zoom);
        rig.camera[String("roll")].set(c.roll);
        CameraThinLens cam;
        cam.setup(rig.path(), false, true);
        expectNear(cam.position(), c.eye, 1e-5);
        expectNear(cam.target(), c.target, 1e-5);
        expectNear(cam.basis()[2], c.up, 1e-5);
        expectNear(cam.forward(), {0, 0, 1}, 1e-6);
        EXPECT_NEAR(dot(cam.basis()[1], cam.forward()), 0.0, 1e-6);
        EXPECT_NEAR(length(cam.basis()[1]), 1.0, 1e-6);
    }
    // Looking straight along the up hint: the right axis comes from the world axes.
    Rig rig;
    rig.place(upAlongView);
    CameraThinLens cam;
    cam.setup(rig.path(), false, true);
    EXPECT_NEAR(length(cam.basis()[1]), 1.0, 1e-6);
    EXPECT_NEAR(dot(cam.basis()[1], cam.forward()), 0.0, 1e-6);
    EXPECT_NEAR(length(cam.basis()[2]), 1.0, 1e-6);
}

// A lens of each kind placed far out gives the rays of the same camera at the origin: the same
// directions, from its eye plus the same offsets (lost there, at most one float step of the eye).
TEST(CameraPlacement, FarCamerasGiveTheRaysOfTheSameCameraAtTheOrigin)
{
    const double positions[][3] = {{1e6, 0, 0}, {0, -1e12, 3e11}, {1e18, 1e18, -1e18}, {1.8e18, 0, 2.4}};
    for (const char* kind : {"thinLens", "thickLens"}) {
        auto rays = [&](const double at[3], std::vector<float3>& origins, std::vector<float3>& directions,
                        float3& eye) {
            Rig rig(kind);
            rig.place(hv::math::Mat4d {
                {1, 0, 0, 0, 0, -0.233373, -0.972387, 0, 0, 0.972387, -0.233373, 0, at[0], at[1], at[2], 1}});
            rig.step("fStop").set(8.0);
            rig.step("focusDist").set(3.0);
            std::unique_ptr<Camera> cam;
            if (std::string(kind) == "thinLens")
                cam = std::make_unique<CameraThinLens>();
            else
                cam = std::make_unique<CameraThickLens>();
            cam->setup(rig.path(), false, true);
            eye = cam->position();
            std::mt19937 rng(5);
            std::uniform_real_distribution<float> u01(0.0f, 1.0f);
            float w[8];
            const float wavelengths[8] = {550, 550, 550, 550, 550, 550, 550, 550};
            for (int i = 0; i < 64; ++i) {
                const float2 pixel {300.0f * u01(rng), 200.0f * u01(rng)}, uv {u01(rng), u01(rng)};
                float3 o {}, d {};
                if (cam->generateRay(o, d, w, wavelengths, 0, pixel, uv) == 0.0) d = {0, 0, 0};
                origins.push_back(o);
                directions.push_back(d);
            }
        };
        std::vector<float3> nearOrigins, nearDirections;
        float3 nearEye;
        const double origin[3] = {0, 0, 0};
        rays(origin, nearOrigins, nearDirections, nearEye);
        int kept = 0;
        for (const float3& d : nearDirections) kept += length(d) > 0.0f;
        EXPECT_GT(kept, 32) << kind;
        for (const auto& at : positions) {
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(at[0]) + ", " + std::to_string(at[1])
                + ", " + std::to_string(at[2]));
            std::vector<float3> origins, directions;
            float3 eye;
            rays(at, origins, directions, eye);
            for (size_t i = 0; i < origins.size(); ++i) {
                ASSERT_EQ(length(directions[i]) > 0.0f, length(nearDirections[i]) > 0.0f) << i;
                if (!(length(directions[i]) > 0.0f)) continue;
                expectNear(directions[i], nearDirections[i], 1e-5);
                const float3 offset = nearOrigins[i] - nearEye;
                for (int c = 0; c < 3; ++c) {
                    const float e = (&eye.x)[c], o = (&origins[i].x)[c];
                    const float step = std::nextafter(std::fabs(e), INFINITY) - std::fabs(e);
                    EXPECT_NEAR(o, e + (&offset.x)[c], std::max(step, 1e-5f)) << i;
                }
            }
        }
    }
}

// A thin lens looking from (1, 2, -3) toward +Z, 50 mm, f/2, focused at 4 m.
struct ThinRig : Rig {
    CameraThinLens cam;
    explicit ThinRig(const char* projection = "perspective")
    {
        place(hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, -3, 1}});
        step("fStop").set(2.0);
        step("focalLen").set(50.0);
        step("focusDist").set(4.0);
        camera[String("projection")].set(String(projection));
    }
    void setup(bool approximateParallel = true) { cam.setup(path(), false, approximateParallel); }
};

TEST(ThinLens, PinholeRaysPassThroughTheProjectedPoint)
{
    ThinRig rig;
    rig.camera[String("pinhole")].set(true);
    rig.setup();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int seen = 0;
    for (int i = 0; i < 500; ++i) {
        const double3 p {1 + 3 * u(rng), 2 + 2 * u(rng), 2 + 20 * (u(rng) + 1)};
        double distance = 0;
        float2 pixel;
        if (!rig.cam.projectToPixel(distance, pixel, p)) continue;
        ++seen;
        EXPECT_NEAR(distance, length(p - d3(rig.cam.position())), 1e-9 * distance);
        float3 o, d;
        float w[8];
        ASSERT_GT(rig.cam.generateRay(o, d, w, nullptr, 0, pixel, {0.3f, 0.8f}), 0.0);
        EXPECT_EQ(o, rig.cam.position());
        EXPECT_LT(distanceToRay(p, d3(o), d3(d)), 1e-5 * distance);
    }
    EXPECT_GT(seen, 100);
    // On the lens plane or behind it: false, the distance still written.
    double distance = -1;
    float2 pixel;
    EXPECT_FALSE(rig.cam.projectToPixel(distance, pixel, {1, 2, -3 - 1}));
    EXPECT_NEAR(distance, 1.0, 1e-12);
    EXPECT_FALSE(rig.cam.projectToSensor(distance, pixel, {5, 2, -3}));
    EXPECT_NEAR(distance, 4.0, 1e-12);
}

TEST(ThinLens, ApertureRaysMeetOnThePlaneInFocus)
{
    ThinRig rig;
    rig.setup();
    const CameraThinLens& cam = rig.cam;
    // The lens equation with the sensor at the focal-length input and the plane at 4 m.
    EXPECT_NEAR(1.0 / cam.effectiveFocalLength(), 1.0 / 4.0 + 1.0 / 0.05, 1e-4);
    EXPECT_NEAR(cam.sensorDistance(), 0.05, 1e-7);
    // The diaphragm's radius: the focal-length input over twice the f-number.
    const double apertureR = 0.05 / 2.0 / 2.0;
    EXPECT_NEAR(cam.lensArea(), hv::math::kPi * apertureR * apertureR, 1e-9);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    for (const float2 pixel : {float2 {150, 100}, float2 {3.5f, 7.25f}, float2 {290, 190}}) {
        // The pixel's point on the plane 4 m ahead, from the pinhole ray.
        float3 o0, d0;
        float w[8];
        ASSERT_GT(cam.generateRay(o0, d0, w, nullptr, 0, pixel, {0.5f, 0.5f}), 0.0);
        const double t = 4.0 / dot(d3(d0), {0, 0, 1});
        const double3 q = d3(o0) + d3(d0) * t;
        for (int i = 0; i < 64; ++i) {
            float3 o, d;
            const double pdf = cam.generateRay(o, d, w, nullptr, 0, pixel, {u01(rng), u01(rng)});
            ASSERT_GT(pdf, 0.0);
            EXPECT_NEAR(pdf, cam.directionPdf(d3(o), d3(d)), 1e-6 * pdf);
            EXPECT_NEAR(o.z, -3.0f, 1e-6); // on the lens plane
            EXPECT_LT(std::hypot(o.x - 1.0, o.y - 2.0), apertureR + 1e-7);
            EXPECT_LT(distanceToRay(q, d3(o), d3(d)), 2e-6 * 4.0);
            double3 od, dd;
            const double pdfD = cam.generateRayDouble(od, dd, w, nullptr, 0, pixel, u01(rng), u01(rng));
            EXPECT_NEAR(pdfD, cam.directionPdf(od, dd), 1e-9 * pdfD);
            EXPECT_LT(distanceToRay(q, od, dd), 2e-6 * 4.0);
        }
    }
}

// Rays against the construction written out in double precision: the lens point on the lens
// plane, the pixel's point on the plane in focus, the unit direction between them, the pdf
// fd^2 / (area cos^3) and the weight of natural vignetting. The float ray keeps to a stated
// tolerance: a few units in the last place of the largest coordinate, over the focus distance.
// A 36 x 24 mm film of 300 x 200 pixels.
void frameSensor(Sensor& s, float2 shift)
{
    s.filmSize = {0.036f, 0.024f};
    s.resolution = {300, 200};
    s.regionFraction = 1.0f;
    s.halfResolution = {150.0f, 100.0f};
    s.pixelsPerMetre = {300 / s.filmSize.x, 200 / s.filmSize.y};
    s.pixelWindow = {0.0f, 0.0f, 300.0f, 200.0f};
    s.shift = shift;
}

TEST(ThinLens, RaysMatchTheWorldSpaceConstruction)
{
    struct Case {
        const char* name;
        float3 eye, target;
        const char* shape;
        float2 shift;
        bool vertical, pinhole;
    };
    const Case cases[] = {
        {"circle", {0, 0, 0}, {0, 0, 8}, "circular", {0, 0}, false, false},
        {"hexagon, shifted", {1, 2, -3}, {2, 1.5f, 1}, "straight", {0.004f, -0.003f}, false, false},
        {"vertical, tilted", {0.5f, -1, 2}, {0.5f, 3, 0.5f}, "circular", {0, 0.002f}, true, false},
        {"far from the origin", {120, -40, 75}, {121, -38, 71}, "circular", {0, 0}, false, false},
        {"pinhole", {1, 2, -3}, {1, 6, -1}, "circular", {0.001f, 0}, false, true},
    };
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    for (const Case& c : cases) {
        CameraThinLens cam;
        frameSensor(cam.sensor, c.shift);
        cam.pinhole = c.pinhole;
        cam.configure(c.eye, c.target, {0, -1, 0}, 0.05f, 2.0f, 250.0f, 0.3f, 0.0f, 12.0f,
            makeDiaphragm(String(c.shape), 6, 30.0, 0.0125f), false, c.vertical, String("both"));
        const double3 F = d3(cam.frame[0]), R = d3(cam.frame[1]), U = d3(cam.frame[2]);
        const double3 eye = d3(cam.eye), focus = d3(cam.focusPoint);
        const double fd = cam.focusDistance,
                     scale = std::max({std::fabs(eye.x), std::fabs(eye.y), std::fabs(eye.z),
                         std::fabs(focus.x), std::fabs(focus.y), std::fabs(focus.z), 1.0});
        const double tol = 16 * 0x1p-24 * scale / fd;
        for (int i = 0; i < 400; ++i) {
            const float2 pixel {300 * u01(rng), 200 * u01(rng)}, uv {u01(rng), u01(rng)};
            float3 o, d;
            float w[8];
            const double pdf = cam.generateRay(o, d, w, nullptr, 0, pixel, uv);
            const float2 lf = c.pinhole ? float2 {0, 0} : cam.apertureDiaphragm->sample(uv);
            const double3 l = eye + R * double(lf.x) + U * double(lf.y);
            const double a = double(cam.focusOrigin.x) + double(pixel.x) * cam.focusStep.x;
            const double b = double(cam.focusOrigin.y) + double(pixel.y) * cam.focusStep.y;
            const double3 v = focus + R * a + U * b - l;
            const double3 dir = v * (1.0 / std::sqrt(dot(v, v)));
            const double cosine = dot(F, dir);
            const double pdfRef = fd * fd / (double(cam.focusArea) * cosine * cosine * cosine);
            const double weightRef = 0.3 + 0.7 / (cosine * cosine * cosine * cosine);
            EXPECT_LT(length(d3(o) - l), 4 * 0x1p-24 * scale) << c.name;
            EXPECT_LT(length(d3(d) - dir), tol) << c.name << " pixel " << pixel.x << ", " << pixel.y;
            EXPECT_NEAR(pdf, pdfRef, 4 * tol * pdfRef) << c.name;
            for (float x : w) EXPECT_NEAR(x, weightRef, 4 * tol * weightRef) << c.name;
        }
    }
}

// A square aperture, mapped by a plain affine map: a shape without its own lane mapping.
struct SquareDiaphragm final : Diaphragm {
    explicit SquareDiaphragm(float r) : Diaphragm(Circular + 7, r) { }
    float area() const override { return 4 * radius * radius; }
    float pdf() const override { return 1 / area(); }
    float sample(double, double, double2&) const override { return pdf(); }
    float2 sample(float2 uv) const override { return {(2 * uv.x - 1) * radius, (1 - 2 * uv.y) * radius}; }
    bool contains(float2 p) const override { return std::fabs(p.x) < radius && std::fabs(p.y) < radius; }
};

// Samples that reach every branch of the mappings: the disk's centre, its diagonals and edges,
// the polygon's triangle boundaries, then random ones.
std::vector<float2> apertureSamples(std::mt19937& rng, int randomCount)
{
    std::vector<float2> uv {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.0f, 0.5f}, {0.5f, 0.0f},
        {0.0f, 0.0f}, {0.999f, 0.5f}, {0.5f, 0.999f}, {0.25f, 0.9f}, {0.5f, 0.1f}, {0.75f, 0.3f},
        {1.0f, 1.0f}};
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    for (int i = 0; i < randomCount; ++i) uv.push_back({u01(rng), u01(rng)});
    return uv;
}

TEST(Diaphragm, LaneMappingsGiveTheSinglePoints)
{
    std::mt19937 rng(29);
    const std::vector<float2> uv = apertureSamples(rng, 2000);
    struct Shape {
        const char* name;
        Diaphragm* d;
    };
    const Shape shapes[] = {
        {"circle", makeDiaphragm(String("circular"), 0, 0.0, 0.0125f)},
        {"triangle", makeDiaphragm(String("straight"), 3, 10.0, 0.0125f)},
        {"hexagon", makeDiaphragm(String("straight"), 6, 30.0, 0.0125f)},
        {"nine blades", makeDiaphragm(String("straight"), 9, 0.0, 0.02f)},
        {"vanishing polygon", makeDiaphragm(String("straight"), 5, 0.0, 0.0f)},
        {"square", new SquareDiaphragm(0.01f)},
    };
    for (const Shape& s : shapes) {
        for (size_t i = 0; i + 4 <= uv.size(); i += 4) {
            const __m128 u = _mm_setr_ps(uv[i].x, uv[i + 1].x, uv[i + 2].x, uv[i + 3].x);
            const __m128 v = _mm_setr_ps(uv[i].y, uv[i + 1].y, uv[i + 2].y, uv[i + 3].y);
            __m128 x, y;
            s.d->sampleLanes(u, v, x, y);
            alignas(16) float xs[4], ys[4];
            _mm_store_ps(xs, x);
            _mm_store_ps(ys, y);
            for (int j = 0; j < 4; ++j) {
                const float2 p = s.d->sample(uv[i + j]);
                EXPECT_NEAR(xs[j], p.x, 2e-7 * s.d->radius)
                    << s.name << " " << uv[i + j].x << ", " << uv[i + j].y;
                EXPECT_NEAR(ys[j], p.y, 2e-7 * s.d->radius)
                    << s.name << " " << uv[i + j].x << ", " << uv[i + j].y;
            }
            if (s.d->kind != Diaphragm::Circular) continue;
            __m128 cx, cy; // the free form of the circle's mapping
            concentricDiskPoints(u, v, s.d->radius, cx, cy);
            EXPECT_EQ(_mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(cx, x), _mm_cmpeq_ps(cy, y))), 15) << s.name;
        }
        delete s.d;
    }
}

TEST(ThinLens, BatchRaysEqualSingleRays)
{
    struct Case {
        const char* name;
        Diaphragm* diaphragm;
        bool pinhole, exactParallel;
        float optical; // vignetting
        float2 shift;
        float3 target;
    };
    const Case cases[] = {
        {"pinhole", makeDiaphragm(String("circular"), 0, 0.0, 0.0125f), true, false, 0, {0, 0}, {2, 1.5f, 1}},
        {"circle", makeDiaphragm(String("circular"), 0, 0.0, 0.0125f), false, false, 0, {0, 0}, {2, 1.5f, 1}},
        {"circle, near focus", makeDiaphragm(String("circular"), 0, 0.0, 0.0125f), false, false, 0, {0, 0},
            {1.1f, 2.05f, -2.6f}},
        {"hexagon", makeDiaphragm(String("straight"), 6, 30.0, 0.0125f), false, false, 0, {0, 0},
            {2, 1.5f, 1}},
        {"triangle", makeDiaphragm(String("straight"), 3, 0.0, 0.0125f), false, false, 0, {0, 0},
            {2, 1.5f, 1}},
        {"vanishing polygon", makeDiaphragm(String("straight"), 7, 0.0, 0.0f), false, false, 0, {0, 0},
            {2, 1.5f, 1}},
        {"square", new SquareDiaphragm(0.01f), false, false, 0, {0, 0}, {2, 1.5f, 1}},
        {"no diaphragm", nullptr, false, false, 0, {0, 0}, {2, 1.5f, 1}},
        {"circle, cat's eye", makeDiaphragm(String("circular"), 0, 0.0, 0.0125f), false, false, 1.5f, {0, 0},
            {2, 1.5f, 1}},
        {"hexagon, cat's eye, shifted", makeDiaphragm(String("straight"), 6, 0.0, 0.0125f), false, false,
            1.0f, {0.004f, -0.003f}, {2, 1.5f, 1}},
        {"exact parallel", makeDiaphragm(String("circular"), 0, 0.0, 0.0125f), false, true, 0, {0.001f, 0},
            {2, 1.5f, 1}},
    };
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    const std::vector<float2> uv = apertureSamples(rng, 300);
    std::vector<float2> pixels {{0, 0}, {300, 200}, {150, 100}, {0, 200}};
    while (pixels.size() < uv.size()) pixels.push_back({300 * u01(rng), 200 * u01(rng)});
    const float wavelengths[8] = {400, 440, 480, 520, 560, 600, 640, 680};

    auto expectBatchEqualsSingle = [&](const Camera& cam, const char* name, double scale) {
        int lost = 0;
        size_t next = 0;
        // Batches of odd sizes, full ones and tails.
        for (const uint32_t count : {1u, 3u, 4u, 5u, 7u, 16u, 13u, 2u, 16u, 9u}) {
            CameraRayBatch batch;
            for (uint32_t i = 0; i < count; ++i)
                batch.setRay(
                    i, pixels[(next + i) % pixels.size()], uv[(next + i) % uv.size()], wavelengths, i % 8);
            cam.generateRays(batch, count);
            for (uint32_t i = 0; i < count; ++i) {
                float3 o, d;
                float w[8] = {};
                const float pdf = float(cam.generateRay(o, d, w, wavelengths, i % 8,
                    pixels[(next + i) % pixels.size()], uv[(next + i) % uv.size()]));
                const std::string at = std::string(name) + ", ray " + std::to_string(next + i);
                if (!(pdf > 0.0f)) {
                    ++lost;
                    EXPECT_EQ(batch.pdf[i], 0.0f) << at;
                    for (int c = 0; c < 8; ++c) EXPECT_EQ(batch.weights[c][i], 0.0f) << at;
                    continue;
                }
                EXPECT_LT(length(batch.origin(i) - o), 4 * 0x1p-24 * scale) << at;
                EXPECT_LT(length(batch.direction(i) - d), 16 * 0x1p-24) << at;
                EXPECT_NEAR(batch.pdf[i], pdf, 16 * 0x1p-24 * pdf) << at;
                for (int c = 0; c < 8; ++c) EXPECT_NEAR(batch.weights[c][i], w[c], 16 * 0x1p-24 * w[c]) << at;
            }
            next += count;
        }
        return lost;
    };

    for (const Case& c : cases) {
        CameraThinLens cam;
        frameSensor(cam.sensor, c.shift);
        cam.pinhole = c.pinhole;
        cam.configure({1, 2, -3}, c.target, {0, -1, 0}, 0.05f, 2.0f, 250.0f, 0.3f, c.optical, 12.0f,
            c.diaphragm, c.exactParallel, false, String("both"));
        const int lost = expectBatchEqualsSingle(cam, c.name, 4.0);
        EXPECT_EQ(lost > 0, c.optical > 0.0f) << c.name << ": only the cat's eye loses rays";
    }

    // A camera without its own batch form: the rays of the per-ray calls, lost ones with zero
    // weights.
    CameraThickLens thick;
    frameSensor(thick.sensor, {0, 0});
    thick.dispersion = true;
    thick.configure({0, 0, 0}, {0, 0, 0.43f}, {0, -1, 0}, 0.085f, 8.0f, 250.0f, 0.0f, 12.0f, 0.04f, 0.001f,
        30.0f, nullptr, String("both"));
    thick.apertureDiaphragm.reset(makeDiaphragm(String("circular"), 0, 0.0, thick.apertureRadius));
    EXPECT_LT(expectBatchEqualsSingle(thick, "thick lens", 1.0), 40);
}

TEST(ThinLens, ExactParallelRaysCoverTheFilm)
{
    ThinRig rig("Parallel");
    rig.setup(false);
    const CameraThinLens& cam = rig.cam;
    EXPECT_TRUE(cam.parallel);
    EXPECT_EQ(cam.opticalVignetting, 0.0f);
    const float w = cam.filmSize().x, h = cam.filmSize().y;
    struct Corner {
        float2 pixel;
        float3 origin;
    };
    const Corner corners[] = {
        {{0, 0}, f3(1 - w / 2, 2 + h / 2, -3)}, // right is +x, up is -y... see below
    };
    (void)corners;
    float3 o, d;
    float wts[8];
    for (const float2 pixel : {float2 {0, 0}, float2 {300, 200}, float2 {150, 100}, float2 {75, 180}}) {
        const double pdf = cam.generateRay(o, d, wts, nullptr, 0, pixel, {0.1f, 0.9f});
        expectNear(d, cam.forward(), 1e-7);
        EXPECT_NEAR(pdf, 1.0 / (cam.focusArea), 1e-6 / cam.focusArea);
        // The origin's film coordinates along right and up.
        const float3 rel = o - cam.position();
        EXPECT_NEAR(dot(rel, cam.basis()[1]), (pixel.x / 300.0 - 0.5) * w, 1e-7);
        EXPECT_NEAR(dot(rel, cam.basis()[2]), (0.5 - pixel.y / 200.0) * h, 1e-7);
        EXPECT_NEAR(dot(rel, cam.forward()), 0.0, 1e-7);
    }
    EXPECT_NEAR(cam.focusDistance, 1.0, 1e-6);
    EXPECT_NEAR(cam.sensorDistance(), 1e6, 1.0);
}

TEST(ThinLens, OpticalVignettingCutsTheCornerAsTwoOverlappingDisks)
{
    ThinRig rig;
    rig.lens[String("vignetting")][String("optical")].set(100.0);
    rig.setup();
    const CameraThinLens& cam = rig.cam;
    ASSERT_EQ(cam.opticalVignetting, 1.0f);
    EXPECT_NEAR(std::sqrt(cam.stopRadiusSquared), 1.001 * cam.apertureRadius, 1e-9);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    const int n = 20000;
    int centreKept = 0, cornerKept = 0;
    float3 o, d;
    float w[8];
    for (int i = 0; i < n; ++i) {
        const float2 uv {u01(rng), u01(rng)};
        centreKept += cam.generateRay(o, d, w, nullptr, 0, {150, 100}, uv) > 0.0;
        cornerKept += cam.generateRay(o, d, w, nullptr, 0, {0, 0}, uv) > 0.0;
    }
    // A ray from aperture point l reaches the stop at l (1 - k) + k c, k = stopDistance / D and c
    // the pixel's focus-plane offset (the unshifted one): the kept part of the aperture (radius
    // focalLen / fStop / 2) is its overlap with a disk of radius R / (1 - k) centred at
    // -k c / (1 - k).
    const double rD = 0.05 / 2.0 / 2.0, R = std::sqrt(cam.stopRadiusSquared);
    const double k = cam.stopDistance / cam.focusDistance, R2 = R / (1 - k);
    auto overlap = [](double a, double b, double d) { // area of two overlapping disks
        if (d <= std::fabs(a - b)) return hv::math::kPi * std::min(a, b) * std::min(a, b);
        const double x = (d * d + a * a - b * b) / (2 * d * a), y = (d * d + b * b - a * a) / (2 * d * b);
        return a * a * std::acos(x) + b * b * std::acos(y)
            - 0.5 * std::sqrt((-d + a + b) * (d + a - b) * (d - a + b) * (d + a + b));
    };
    const double corner = k * std::hypot(cam.focusCorner.x, cam.focusCorner.y) / (1 - k);
    for (const auto& [kept, d] : {std::pair {centreKept, 0.0}, std::pair {cornerKept, corner}}) {
        const double p = overlap(rD, R2, d) / (hv::math::kPi * rD * rD);
        const double sigma = std::sqrt(p * (1 - p) / n) + 1e-4;
        EXPECT_NEAR(double(kept) / n, p, 5 * sigma) << d;
    }
    EXPECT_LT(cornerKept, n / 2); // the corner sees a cat's eye
    EXPECT_GT(centreKept, n * 9 / 10);
}

TEST(ThinLens, VignettingWeightsAndVerticalProjection)
{
    for (const double natural : {0.0, 100.0}) {
        ThinRig rig;
        rig.lens[String("vignetting")][String("natural")].set(natural);
        rig.setup();
        float3 o, d;
        float w[8];
        rig.cam.generateRay(o, d, w, nullptr, 0, {0, 0}, {0.5f, 0.5f});
        const double c = dot(d3(d), d3(rig.cam.forward()));
        for (float x : w) EXPECT_NEAR(x, natural > 0 ? 1.0 : 1.0 / std::pow(c, 4), 1e-5);
    }
    // A camera tilted down keeps a horizontal view axis in vertical projection; the focus point stays.
    const double a = 0.3;
    const hv::math::Mat4d tilted {
        {1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 1, 1}};
    ThinRig rig("Vertical");
    rig.place(tilted);
    rig.setup();
    EXPECT_NEAR(rig.cam.forward().z, 0.0, 1e-7);
    EXPECT_NEAR(length(rig.cam.forward()), 1.0, 1e-6);
    expectNear(rig.cam.target(), f3(0, -4 * std::sin(a), 1 + 4 * std::cos(a)), 1e-5);
}

TEST(CameraNavigation, MovesKeepTheFrameAndTheFocusDistance)
{
    Rig rig;
    CameraThinLens cam;
    cam.setup(rig.path(), false, true); // at the origin looking along +Z, focus 8 ahead
    auto orthonormal = [&] {
        const float3* b = cam.basis();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(length(b[i]), 1.0, 1e-5);
        EXPECT_NEAR(dot(b[0], b[1]), 0.0, 1e-5);
        EXPECT_NEAR(dot(b[0], b[2]), 0.0, 1e-5);
        EXPECT_NEAR(length(cam.target() - cam.position()), 8.0, 1e-4);
    };
    cam.dolly(2.0f);
    expectNear(cam.position(), {0, 0, 2}, 1e-6);
    expectNear(cam.target(), {0, 0, 10}, 1e-6);
    cam.pan({1.0f, 0.5f}); // right by 1, down by 0.5
    expectNear(cam.position(), cam.basis()[1] * 1.0f - cam.basis()[2] * 0.5f + float3 {0, 0, 2}, 1e-6);
    const float half = float(hv::math::kPi / 2);
    cam.yaw(half); // about world +Y, right-handed: +Z turns to +X
    expectNear(cam.forward(), {1, 0, 0}, 1e-6);
    orthonormal();
    cam.tilt(0.3f);
    orthonormal();
    EXPECT_NEAR(dot(cam.forward(), {0, 0, 1}), 0.0, 1e-6); // still in the plane normal to right
    const float3 before = cam.position();
    cam.orbitWorldY(half);
    EXPECT_NEAR(length(cam.position()), length(before), 1e-5);
    EXPECT_NEAR(cam.position().y, before.y, 1e-6);
    orthonormal();
    cam.orbitRight(0.2f);
    EXPECT_NEAR(length(cam.position()), length(before), 1e-5);
    orthonormal();
}

TEST(ThickLens, SolvedIndexSatisfiesTheLensmakerEquation)
{
    struct Case {
        double a, b, f;
        bool clamped;
    };
    const Case cases[] = {
        {0.04, 0.001, 0.085, false}, {0.02, 0.005, 0.03, false},
        {0.01, 0.05, 0.02, true},   // no real root: thickness far beyond the radius
        {0.04, 0.001, 100.0, true}, // a weak lens: the index would fall below 1.01
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        const float n = CameraThickLens::solveIndex(float(c.a), float(c.b), float(c.f));
        if (c.clamped) {
            EXPECT_EQ(n, 1.01f);
            continue;
        }
        const double lensmaker = (n - 1) * (2 / c.a - (n - 1) * c.b / (n * c.a * c.a));
        EXPECT_NEAR(1.0 / lensmaker, c.f, 1e-4 * c.f);
    }
}

TEST(ThickLens, SmallApertureRaysConvergeOnTheFocusPoint)
{
    Rig rig("thickLens");
    rig.step("fStop").set(64.0);
    rig.lens[String("dispersion")].set(false);
    CameraThickLens cam;
    cam.setup(rig.path(), false, true);
    EXPECT_FALSE(cam.pinhole);
    EXPECT_LE(cam.apertureRadius, 2.0 / 3.0 * cam.effectiveFocalLength() + 1e-9);
    EXPECT_NEAR(
        cam.lensPdf(), 1.0 / (hv::math::kPi * cam.apertureRadius * cam.apertureRadius), 1e-3 * cam.lensPdf());
    // Where the rays meet, from the element's principal planes: with index n, focal length f,
    // radius a and thickness b each principal plane lies h = f (n - 1) b / (n a) inside its vertex.
    // The sensor (image distance behind the back vertex) is conjugate to the axial point at
    // s - h before the front vertex, 1 / s = 1 / f - 1 / (image distance + h). A ray through
    // aperture height at most rho passes the focus point at about rho |1 - D / (s - h)|, plus
    // third-order spherical aberration of order rho^3 / f^2 magnified to the focus plane.
    const double n = cam.refractiveIndex, f = cam.effectiveFocalLength(), a = 0.04, b = 0.001;
    const double h = f * (n - 1) * b / (n * a);
    const double s = 1.0 / (1.0 / f - 1.0 / (cam.sensorDistance() + h));
    const double rho = cam.apertureRadius, D = cam.focusDistance;
    const double tolerance
        = 1.1 * rho * std::fabs(1.0 - D / (s - h)) + 20.0 * rho * rho * rho / (f * f) * D / f;
    EXPECT_NEAR(D, 0.43, 1e-6);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    float w[8];
    int kept = 0;
    for (int i = 0; i < 200; ++i) {
        double3 o, d;
        const double pdf = cam.generateRayDouble(o, d, w, nullptr, 0, {150, 100}, u01(rng), u01(rng));
        if (pdf == 0.0) continue;
        ++kept;
        EXPECT_NEAR(pdf, cam.directionPdf(o, d), 1e-9 * pdf);
        EXPECT_LT(distanceToRay(d3(cam.target()), o, d), tolerance);
    }
    EXPECT_EQ(kept, 200);
    // The projections always refuse.
    double distance = 7;
    float2 out {9, 9};
    EXPECT_FALSE(cam.projectToPixel(distance, out, {0, 0, 5}));
    EXPECT_FALSE(cam.projectThroughLens(distance, out, {0, 0, 0}, {0, 0, 5}));
    EXPECT_EQ(distance, 7.0);
    EXPECT_EQ(out, (float2 {9, 9}));
}

TEST(ThickLens, DispersionWeightsThicknessAndLostRays)
{
    CameraThickLens cam;
    float w[8];
    cam.dispersion = true;
    cam.rayWeights(w, {0, 0, 1}, 3);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i], i == 3 ? 8.0f : 0.0f);
    cam.dispersion = false;
    cam.rayWeights(w, {0, 0, 1}, 3);
    for (float x : w) EXPECT_EQ(x, 1.0f);

    // Thickness above twice the radius: the rays leave through the far side of the front sphere.
    Rig rig("thickLens");
    rig.lens[String("radius")].set(1.0);
    rig.lens[String("thickness")].set(2.5);
    rig.lens[String("dispersion")].set(false);
    CameraThickLens thick;
    thick.setup(rig.path(), false, true);
    EXPECT_TRUE(thick.pastDiameter);
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int i = 0; i < 100; ++i) {
        double3 o, d;
        if (thick.generateRayDouble(o, d, w, nullptr, 0, {150, 100}, u01(rng), u01(rng)) == 0.0) continue;
        const double3 fromFront = o - d3(thick.eye) - d3(thick.frontCentre); // the centre is from the eye
        EXPECT_NEAR(length(fromFront), thick.frontRadius, 1e-6);
        EXPECT_GT(dot(fromFront, d3(thick.forward())), 0.0);
    }

    // Total internal reflection: a ray entering the back surface near grazing incidence meets the
    // front surface beyond the critical angle (checked here with Snell's law and the two
    // spheres), so the lens loses it.
    Rig plain("thickLens");
    CameraThickLens lensCam;
    lensCam.setup(plain.path(), false, true);
    const double n = lensCam.refractiveIndex, a = lensCam.backRadius;
    const double3 F = d3(lensCam.forward()), Rt = d3(lensCam.basis()[1]);
    const double3 C = d3(lensCam.backCentre);
    const double phi = std::asin(0.004 / a); // a point 4 mm off the axis on the back surface
    const double3 N = (F * -std::cos(phi)) + Rt * std::sin(phi); // outward, toward the sensor
    const double3 H = C + N * a;
    const double3 T = F * std::sin(phi) + Rt * std::cos(phi); // tangent in the meridional plane
    const double inc = 85.0 * hv::math::kPi / 180.0;          // incidence from the normal
    const double3 d = (N * -std::cos(inc)) + T * -std::sin(inc);
    // Inside: Snell's law in vector form, then the front sphere from inside.
    const double eta = 1.0 / n, cosI = -dot(d, N);
    const double3 din = d * eta + N * (eta * cosI - std::sqrt(1 - eta * eta * (1 - cosI * cosI)));
    const double3 Cf = d3(lensCam.frontCentre), oc = H - Cf;
    const double bq = dot(oc, din), cq = dot(oc, oc) - a * a;
    const double t = -bq + std::sqrt(bq * bq - cq);
    const double3 Nf = (H + din * t - Cf) / a;
    const double sinOut = n * std::sqrt(std::max(0.0, 1 - dot(din, Nf) * dot(din, Nf)));
    ASSERT_GT(sinOut, 1.0) << "the constructed ray must be totally reflected";
    double3 o, dir;
    EXPECT_FALSE(lensCam.traceLens(o, dir, H - d * 1e-4, d, nullptr, 8));
    // The same point entered head-on leaves the lens.
    EXPECT_TRUE(lensCam.traceLens(o, dir, H + N * 1e-4, N * -1.0, nullptr, 8));

    // Reflections on the barrel: a ray entering the back sphere at its equator, nearly across
    // the axis, crosses the barrel back and forth and creeps forwards. Followed here with the
    // plain reflection in a cylinder (the axial part of the direction stays, the ray's line
    // crosses the axis): it stays far in front of the front sphere, so it never leaves, and
    // after 33 reflections it is still far nearer the sensor than the loss-by-distance rule
    // allows (that rule would take millions of reflections): the reflection limit loses it.
    const double3 Ce = C + Rt * a;
    const double3 inDir = (Rt * -1.0 + F * 1e-3) / length(Rt * -1.0 + F * 1e-3);
    const double3 S = d3(lensCam.sensorCentre); // traced from the eye
    const double along = dot(inDir, F) / n;     // Snell: the tangential part shrinks by 1 / n
    const double barrel = lensCam.barrelRadius;
    const double maxAdvance = 33 * 2.0 * barrel * along * 1.01;
    const double frontGap = dot(Ce - d3(lensCam.frontCentre), F) - lensCam.frontRadius;
    ASSERT_GT(frontGap, 0.0) << "the equator lies in front of the whole front sphere";
    const double farthest = std::hypot(barrel, dot(Ce - S, F) + maxAdvance);
    ASSERT_LT(farthest, length(S) / along) << "the distance rule must not end the ray first";
    EXPECT_FALSE(lensCam.traceLens(o, dir, Ce - inDir * 1e-4, inDir, nullptr, 8));
}

} // namespace
