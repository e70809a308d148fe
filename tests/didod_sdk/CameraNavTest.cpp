// Camera moves: the computation as one table of cases, and the moves on a small scene.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/util/CameraNav.h"
#include "didod_sdk/util/XformParts.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace hv::didod_sdk;
using hv::String;
using hv::math::Mat4d;
using hv::math::Vec2d;
using hv::math::Vec3d;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Mat4d frame(Vec3d x, Vec3d y, Vec3d z, Vec3d pos)
{
    return Mat4d {{x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, pos[0], pos[1], pos[2], 1}};
}
Mat4d scaling(double k) { return Mat4d {{k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1}}; }
Mat4d product(const Mat4d& a, const Mat4d& b)
{
    Mat4d r {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[4 * i + j] += a.m[4 * i + k] * b.m[4 * k + j];
    return r;
}

// A camera 5 from the origin on -y, looking along +y (its z axis) with its y axis down.
const Mat4d kCamera = frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{0, -5, 0}});

CameraSettings lens50()
{
    CameraSettings s;
    s.zoom = 1.0;
    s.focusDist = 5.0;
    s.focalLen = 50.0;
    s.sensor = Vec2d {{0.036, 0.024}};
    s.resolution = hv::math::Vec2u {{1920, 1280}};
    return s;
}

TEST(CameraNav, MovesFromTheTransformsAndCameraValues)
{
    struct Case {
        const char* what;
        CameraMove kind;
        Vec2d delta;
        Mat4d parent; // W = L * parent
        CameraSettings camera;
        Vec3d center;
        double radius;
        bool updateFocus;
        Mat4d expected;
        double focus; // < 0: not written
    };
    CameraSettings blown = lens50();
    blown.region = Region {960, 640, 0, 0};
    blown.blowUp = true;
    CameraSettings zoomed = lens50();
    zoomed.zoom = 2.0;
    const Mat4d I = scaling(1.0);
    const Vec3d c {{1, 2, 3}};
    const double fit = 0.002 * 50.0 / 0.024;
    const Case cases[] = {
        {"pan moves a picture width at the pivot", CameraMove::pan, {{1, 0}}, I, lens50(), {}, 0, false,
            frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{-3.6, -5, 0}}), -1},
        {"pan up the picture", CameraMove::pan, {{0, 0.5}}, I, lens50(), {}, 0, false,
            frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{0, -5, 1.2}}), -1},
        {"pan of a blown-up region", CameraMove::pan, {{1, 0}}, I, blown, {}, 0, false,
            frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{-1.8, -5, 0}}), -1},
        {"pan under a parent scaled 2", CameraMove::pan, {{1, 0}}, scaling(2), lens50(), {}, 0, false,
            frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{-1.8, -5, 0}}), -1},
        {"orbit by nothing", CameraMove::orbit, {{0, 0}}, I, lens50(), {}, 0, false, kCamera, -1},
        {"orbit -90 degrees about z", CameraMove::orbit, {{90, 0}}, I, lens50(), {}, 0, false,
            frame({{0, -1, 0}}, {{0, 0, -1}}, {{1, 0, 0}}, {{-5, 0, 0}}), -1},
        {"zoom closer", CameraMove::zoom, {{10, 0}}, I, lens50(), {}, 0, false,
            frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{0, -5 / (1 + 10 / 190.0), 0}}), -1},
        {"zoom farther with focus", CameraMove::zoom, {{0, -19}}, I, lens50(), {}, 0, true,
            frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{0, -5.5, 0}}), 5.5},
        {"zoom with the zoom factor", CameraMove::zoom, {{19, 0}}, I, zoomed, {}, 0, true,
            frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{0, -2.5 - 2.5 / 1.1, 0}}), 2.0 * 2.5 / 1.1},
        {"zoom by opposite deltas", CameraMove::zoom, {{5, -5}}, I, lens50(), {}, 0, false, kCamera, -1},
        {"extents frame the sphere", CameraMove::zoomExtents, {}, I, lens50(), c, 1.0, false,
            frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{1, 2 - fit, 3}}), fit},
        {"extents of an endless sphere re-centre", CameraMove::zoomExtents, {}, I, lens50(), c, 1e30, false,
            frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{1, -3, 3}}), 5.0},
    };
    for (const Case& k : cases) {
        CameraMoveArgs args;
        args.kind = k.kind;
        args.delta = k.delta;
        args.center = k.center;
        args.radius = k.radius;
        args.updateFocus = k.updateFocus;
        CameraMoveResult r;
        ASSERT_TRUE(computeCameraMove(kCamera, product(kCamera, k.parent), k.camera, args, r)) << k.what;
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(r.local.m[i], k.expected.m[i], 1e-9) << k.what << " element " << i;
        EXPECT_EQ(r.writeFocus, k.focus >= 0) << k.what;
        if (k.focus >= 0) {
            EXPECT_NEAR(r.focusDist, k.focus, 1e-9) << k.what;
        }
    }
}

TEST(CameraNav, DegenerateMovesLeaveTheCameraUnchanged)
{
    struct Case {
        const char* what;
        CameraMove kind;
        Mat4d local;
        Mat4d parent;
        CameraSettings camera;
        Vec3d center;
        double radius;
        Vec2d delta;
    };
    CameraSettings noFocal = lens50();
    noFocal.focalLen = 0.0;
    CameraSettings noSensor = lens50();
    noSensor.sensor = Vec2d {{0, 0}};
    const Mat4d I = scaling(1.0);
    const Mat4d flat = frame({{0, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{0, -5, 0}});
    const Mat4d noZ = frame({{1, 0, 0}}, {{0, 0, -1}}, {{0, 0, 0}}, {{0, -5, 0}});
    const Mat4d upAlongView = frame({{1, 0, 0}}, {{0, -1, 0}}, {{0, 1, 0}}, {{0, -5, 0}});
    const Mat4d broken = frame({{kNaN, 0, 0}}, {{0, 0, -1}}, {{0, 1, 0}}, {{0, -5, 0}});
    const Case cases[] = {
        {"pan with a focal length of 0", CameraMove::pan, kCamera, I, noFocal, {}, 0, {{1, 1}}},
        {"pan under a parent of scale 0", CameraMove::pan, kCamera, scaling(0), lens50(), {}, 0, {{1, 1}}},
        {"pan with a sensor of 0", CameraMove::pan, kCamera, I, noSensor, {}, 0, {{1, 1}}},
        {"pan along an axis of no length", CameraMove::pan, flat, I, lens50(), {}, 0, {{1, 1}}},
        {"pan beyond the reals", CameraMove::pan, kCamera, I, lens50(), {}, 0, {{1e308, 0}}},
        {"orbit without a view axis", CameraMove::orbit, noZ, I, lens50(), {}, 0, {{10, 10}}},
        {"orbit with up along the view", CameraMove::orbit, upAlongView, I, lens50(), {}, 0, {{10, 10}}},
        {"zoom without a view axis", CameraMove::zoom, noZ, I, lens50(), {}, 0, {{10, 0}}},
        {"extents of an empty box", CameraMove::zoomExtents, kCamera, I, lens50(), {{kInf, -kInf, 0}}, 1, {}},
        {"extents about a NaN centre", CameraMove::zoomExtents, kCamera, I, lens50(), {{kNaN, 0, 0}}, 1, {}},
        {"extents of a negative radius", CameraMove::zoomExtents, kCamera, I, lens50(), {{0, 0, 0}}, -1, {}},
        {"extents of a NaN radius", CameraMove::zoomExtents, kCamera, I, lens50(), {{0, 0, 0}}, kNaN, {}},
        {"extents with a sensor of 0", CameraMove::zoomExtents, kCamera, I, noSensor, {{0, 0, 0}}, 1, {}},
        {"a transform that is not finite", CameraMove::zoom, broken, I, lens50(), {}, 0, {{10, 0}}},
    };
    for (const Case& k : cases) {
        CameraMoveArgs args;
        args.kind = k.kind;
        args.delta = k.delta;
        args.center = k.center;
        args.radius = k.radius;
        CameraMoveResult r;
        r.local = scaling(7.0);
        EXPECT_FALSE(computeCameraMove(k.local, product(k.local, k.parent), k.camera, args, r)) << k.what;
        EXPECT_EQ(r.local.m[0], 7.0) << k.what << ": the result is not written";
    }
}

TEST(CameraNav, DecompositionOfTransforms)
{
    const XformParts id = decomposeXform(kCamera);
    EXPECT_NEAR(xformEuler(id)[0], -hv::math::kPi / 2, 1e-12);
    const Vec3d zero = xformEuler(decomposeXform(frame({{0, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{0, 0, 0}})));
    EXPECT_EQ(zero[0], 0.0);
    EXPECT_EQ(zero[1], 0.0);
    EXPECT_EQ(zero[2], 0.0);
    // u2 = 1: the first axis along z.
    const Vec3d up = xformEuler(decomposeXform(frame({{0, 0, 1}}, {{0, 1, 0}}, {{-1, 0, 0}}, {{0, 0, 0}})));
    EXPECT_NEAR(up[1], -hv::math::kPi / 2, 1e-12);
    EXPECT_EQ(up[2], 0.0);
    const XformParts big
        = decomposeXform(product(scaling(3), frame({{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{4, 5, 6}})));
    EXPECT_NEAR(big.scale[0], 3.0, 1e-12);
    EXPECT_NEAR(big.translation[2], 6.0, 1e-12);
    const Mat4d inv = invertMatrix(kCamera);
    const Mat4d one = product(kCamera, inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(one.m[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12);
    EXPECT_EQ(invertMatrix(scaling(0)).m[15], 0.0) << "a singular matrix inverts with 1e12, finite";
}

// A scene: world -> transform "camXf" -> camera "cam" with lens and sensor nodes.
struct CameraScene {
    Scene scene;
    scenekit::INode *xf = nullptr, *cam = nullptr, *lens = nullptr, *sensor = nullptr;
    CameraScene()
    {
        auto* s = static_cast<impl::Scene*>(scene.impl());
        scenekit::defineCoreKinds(s);
        scenekit::define(s, "navCamera", {},
            {{"zoom", AttrType::Real}, {"lens", AttrType::Node}, {"sensor", AttrType::Node},
                {"region", AttrType::Node}, {"resolution", AttrType::Vec2}});
        scenekit::define(s, "navLens", {}, {{"steps", AttrType::Array, AttrType::Object}});
        scenekit::define(s, "navSensor", {},
            {{"filmFit", AttrType::String}, {"size", AttrType::Vec2}, {"pixelAspect", AttrType::Real}});
        const scenekit::Stage st = scenekit::makeStage(s);
        xf = s->createNode("xform", "camXf", "");
        cam = s->createNode("navCamera", "cam", "");
        lens = s->createNode("navLens", "lens", "");
        sensor = s->createNode("navSensor", "sensor", "");
        scenekit::addChild(st.world, xf);
        scenekit::addChild(xf, cam);
        scenekit::IInput* step = scenekit::in(xf, "steps")->appendElement();
        step->createInput("time", AttrType::Real)->setReal(0.0);
        step->createInput("xform", AttrType::Mat4)->setMat4(kCamera);
        scenekit::IInput* lensStep = scenekit::in(lens, "steps")->appendElement();
        lensStep->createInput("focusDist", AttrType::Real)->setReal(5.0);
        lensStep->createInput("focalLen", AttrType::Real)->setReal(50.0);
        scenekit::in(sensor, "size")->setVec2(Vec2d {{36, 24}});
        scenekit::in(sensor, "pixelAspect")->setReal(1.0);
        scenekit::in(cam, "zoom")->setReal(1.0);
        scenekit::in(cam, "lens")->setNode(lens);
        scenekit::in(cam, "sensor")->setNode(sensor);
        scenekit::in(cam, "resolution")->setVec2(Vec2d {{1920, 1280}});
    }
    Path path() const { return scene.firstPathTo(String("cam"), false); }
    Input xform() const { return scene.findNode(String("camXf"))[String("steps")][0ul][String("xform")]; }
    double focus() const
    {
        return scene.findNode(String("lens"))[String("steps")][0ul][String("focusDist")].asReal(
            false, nullptr);
    }
};

TEST(CameraNav, MovesWriteTheTransformWithItsMetadata)
{
    CameraScene s;
    ASSERT_FALSE(s.path().isNullHandle());
    const Mat4d orbited = orbitCamera(s.path(), Vec2d {{90, 0}});
    EXPECT_NEAR(orbited(3, 0), -5.0, 1e-9);
    Input xform = s.xform();
    const Mat4d stored = xform.asMat4(false, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(stored.m[i], orbited.m[i]);
    const hv::math::Pos3d pos = xform.meta(String("pos"), AttrType::Pos3).asPos3(false, nullptr);
    EXPECT_NEAR(pos[0], -5.0, 1e-9);
    const Vec3d sca = xform.meta(String("sca"), AttrType::Vec3).asVec3(false, nullptr);
    EXPECT_NEAR(sca[1], 1.0, 1e-12);
    const Vec3d rot = xform.meta(String("rot"), AttrType::Vec3).asVec3(false, nullptr);
    const Vec3d expected = xformEuler(decomposeXform(orbited));
    EXPECT_NEAR(rot[2], expected[2], 1e-12);

    zoomCamera(s.path(), Vec2d {{10, 0}}, false);
    EXPECT_EQ(s.focus(), 5.0);
    zoomCamera(s.path(), Vec2d {{0, -19}}, true);
    EXPECT_NEAR(s.focus(), 5.5, 1e-9);

    const Mat4d framed = zoomExtents(s.path(), Vec3d {{0, 0, 0}}, 1.0);
    EXPECT_NEAR(s.focus(), 0.002 * 50.0 / 0.024, 1e-9);
    EXPECT_NEAR(framed(3, 0), -0.002 * 50.0 / 0.024, 1e-9);

    const Mat4d panned = panCamera(s.path(), Vec2d {{0, 1}}, true);
    EXPECT_NEAR(panned(3, 2), 0.024 * 1000.0 * (0.002 * 50.0 / 0.024) / 50.0, 1e-9);
}

TEST(CameraNav, DegenerateMoveWritesNothing)
{
    CameraScene s;
    const Mat4d unchanged = zoomExtents(s.path(), Vec3d {{kNaN, 0, 0}}, 1.0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(unchanged.m[i], kCamera.m[i]);
    EXPECT_EQ(s.focus(), 5.0);
    Input xform = s.xform();
    EXPECT_FALSE(xform.meta(String("pos"), AttrType::Pos3).asPos3(false, nullptr)[1] == -5.0)
        << "no metadata";
    const Mat4d none = orbitCamera(Path(), Vec2d {{1, 1}});
    EXPECT_TRUE(std::isfinite(none.m[0])) << "no camera: nothing to move";
}

} // namespace
