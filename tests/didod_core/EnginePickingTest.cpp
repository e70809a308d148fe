// Viewport questions against a scene of two spheres on the camera's axis: distances against
// the ray-sphere intersection computed here, the nearest axis point against the closest-point
// formula, misses on the sky and before any render, and instance bounds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tests/didod_core/EngineRig.h"
#include "tests/didod_core/Watchdog.h"

namespace {

using namespace enginerig;
using hv::math::Vec3f;

struct Ball {
    double centre[3];
    double radius;
    sdk::Node xform;
};

// The ball's sphere under an xform that moves it to its centre, the xform a child of parent
// (the world when null).
void placeBall(updatekit::World& world, Ball& b, const sdk::Node& parent = sdk::Node())
{
    sdk::Node sphere = world.make("sphere");
    sphere[String("radius")].set(b.radius);
    b.xform = world.place(sphere, parent);
    b.xform[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, b.centre[0], b.centre[1], b.centre[2], 1}});
}

// Two spheres, one on each side of the camera along z, so one is in front whichever way it looks.
struct Spheres : Rig {
    Ball balls[2] = {{{0.2, -0.1, -6.0}, 1.5, {}}, {{-0.3, 0.2, 6.0}, 1.0, {}}};
    explicit Spheres(bool referenced = false)
    {
        for (int i = 0; i < 2; ++i) {
            if (!referenced) {
                placeBall(world, balls[i]);
                continue;
            }
            // world > outer xform (with a material) > reference > inner reference > xform > sphere
            sdk::Node inner = world.make("reference");
            placeBall(world, balls[i], inner);
            refs[i] = world.make("reference");
            refs[i][String("children")].appendElement().set(inner);
            world.place(refs[i])[String("material")].set(world.make("lambert"));
        }
        sdk::Scene empty;
        engine.loadScene(empty);
        EXPECT_TRUE(engine.loadScene(world.s));
    }
    sdk::Node refs[2]; // the outer reference nodes, when referenced
};

// Distance along the ray (o, d) to the first crossing of the sphere, or -1.
double raySphere(const Vec3f& o, const Vec3f& d, const Ball& b)
{
    double oc[3], dd = 0, b2 = 0, c = -b.radius * b.radius;
    for (int a = 0; a < 3; ++a) {
        oc[a] = double(o[a]) - b.centre[a];
        dd += double(d[a]) * d[a];
        b2 += oc[a] * d[a];
        c += oc[a] * oc[a];
    }
    const double disc = b2 * b2 - dd * c;
    if (disc < 0) return -1;
    const double t = (-b2 - std::sqrt(disc)) / dd;
    return t * std::sqrt(dd); // in units of length
}

TEST(EnginePicking, BeforeAnyRenderEveryQuestionIsAMiss)
{
    sdk::Engine engine;
    EXPECT_EQ(engine.pickCameraDistance(1, 1), -1.0f);
    EXPECT_TRUE(engine.pickInstance(1, 1).isNullHandle());
    EXPECT_TRUE(engine.pickMaterial(1, 1).isNullHandle());
    sdk::Node instance = engine.scene().createNode(String("xform"), String("kept"), String());
    sdk::Node material = instance;
    String id("unchanged");
    EXPECT_EQ(engine.pickInstanceAndMaterial(instance, material, id, 1, 1), 0u);
    EXPECT_TRUE(instance.isNullHandle());
    EXPECT_TRUE(material.isNullHandle());
    EXPECT_STREQ(id.c_str(), "unchanged");
    Vec3f o {{7, 7, 7}}, d {{8, 8, 8}};
    EXPECT_FALSE(engine.generateRay(o, d, 1, 1));
    EXPECT_EQ(o[0], 7.0f);
    EXPECT_EQ(d[2], 8.0f);
    EXPECT_EQ(engine.projectNearestRayPointToPivotAxis(Vec3f {{0, 0, 0}}, Vec3f {{1, 0, 0}}, 1, 1), 0.0f);
}

// Picks made as soon as a start returns, while the render's run is still beginning (it sets the
// solver's camera and scene then): each answers the front sphere or, before the run's first
// start, nothing.
TEST(EnginePicking, APickRightAfterAStartAnswersTheSphereOrNothing)
{
    runWithWatchdog(60, [] {
        Spheres rig;
        rig.startRender();
        Vec3f o {}, d {};
        ASSERT_TRUE(rig.engine.generateRay(o, d, 160, 120));
        const double want = raySphere(o, d, d[2] < 0 ? rig.balls[0] : rig.balls[1]);
        ASSERT_GT(want, 0.0);
        for (int i = 0; i < 8; ++i) {
            rig.engine.stop(true, true);
            ASSERT_TRUE(rig.engine.start()) << i;
            const float got = rig.engine.pickCameraDistance(160, 120);
            if (got != -1.0f) {
                EXPECT_NEAR(got, want, 1e-4) << i;
            }
        }
        rig.engine.stop(true, true);
    });
}

TEST(EnginePicking, PicksAndRaysAgainstTheSpheres)
{
    runWithWatchdog(60, [] {
        Spheres rig;
        rig.startRender();
        Vec3f o {}, d {};
        ASSERT_TRUE(rig.engine.generateRay(o, d, 160, 120));
        const Ball& front = d[2] < 0 ? rig.balls[0] : rig.balls[1];
        const double want = raySphere(o, d, front);
        ASSERT_GT(want, 0.0);
        EXPECT_NEAR(rig.engine.pickCameraDistance(160, 120), want, 1e-4);
        // The render scene holds a copy of the scene: nodes are compared by name.
        EXPECT_EQ(rig.engine.pickInstance(160, 120).name(), front.xform.name());

        sdk::Node instance, material;
        String id;
        const uint64_t instanceId = rig.engine.pickInstanceAndMaterial(instance, material, id, 160, 120);
        EXPECT_NE(instanceId, 0u);
        EXPECT_EQ(instance.name(), front.xform.name());
        EXPECT_FALSE(id.isEmpty());

        // The sky: a corner pixel passes beside both spheres.
        EXPECT_EQ(rig.engine.pickCameraDistance(0, 0), -1.0f);
        EXPECT_TRUE(rig.engine.pickInstance(0, 0).isNullHandle());
        EXPECT_TRUE(rig.engine.pickMaterial(0, 0).isNullHandle());
        EXPECT_EQ(rig.engine.pickInstanceAndMaterial(instance, material, id, 0, 0), 0u);
        EXPECT_TRUE(instance.isNullHandle() && material.isNullHandle());

        // The pivot axis through the sphere's centre along x: the parameter of its point nearest
        // to the ray, from the 2 x 2 normal equations solved here.
        const Vec3f pivot {{float(front.centre[0]), float(front.centre[1]), float(front.centre[2])}};
        const Vec3f axis {{1, 0, 0}};
        double a11 = 0, a12 = 0, a22 = 0, r1 = 0, r2 = 0;
        for (int k = 0; k < 3; ++k) {
            const double w = double(pivot[k]) - o[k];
            a11 += double(d[k]) * d[k];
            a12 += double(d[k]) * axis[k];
            a22 += double(axis[k]) * axis[k];
            r1 += w * d[k];
            r2 += w * axis[k];
        }
        // o + s d - (pivot + t axis) is orthogonal to d and to axis:
        // [a11 -a12; a12 -a22] (s, t) = (r1, r2).
        const double det = a11 * (-a22) + a12 * a12;
        const double t = (a11 * r2 - a12 * r1) / det; // Cramer's rule for t
        EXPECT_NEAR(rig.engine.projectNearestRayPointToPivotAxis(pivot, axis, 160, 120), t, 1e-4);
        EXPECT_EQ(rig.engine.projectNearestRayPointToPivotAxis(pivot, d, 160, 120), 0.0f)
            << "a parallel axis";

        // Bounds: the whole scene, unknown ids, the picked instance.
        Vec3f lo {}, hi {};
        rig.engine.instancesBoundingBoxes(lo, hi, hv::ds::UInt64Vector());
        for (int k = 0; k < 3; ++k) {
            const double l = std::fmin(
                rig.balls[0].centre[k] - rig.balls[0].radius, rig.balls[1].centre[k] - rig.balls[1].radius);
            const double h = std::fmax(
                rig.balls[0].centre[k] + rig.balls[0].radius, rig.balls[1].centre[k] + rig.balls[1].radius);
            EXPECT_NEAR(lo[k], l, 1e-3) << k;
            EXPECT_NEAR(hi[k], h, 1e-3) << k;
        }
        hv::ds::UInt64Vector unknown;
        unknown.push_back(instanceId + 12345);
        rig.engine.instancesBoundingBoxes(lo, hi, unknown);
        EXPECT_EQ(lo[0], FLT_MAX);
        EXPECT_EQ(hi[0], -FLT_MAX);
        hv::ds::UInt64Vector one;
        one.push_back(instanceId);
        one.push_back(instanceId + 12345);
        rig.engine.instancesBoundingBoxes(lo, hi, one);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lo[k], front.centre[k] - front.radius, 1e-3) << k;
            EXPECT_NEAR(hi[k], front.centre[k] + front.radius, 1e-3) << k;
        }

        // translate has no effect.
        const unsigned long hash = rig.engine.scene().hash(hv::StringVector());
        rig.engine.translate(Vec3f {{1, 2, 3}}, 0.5f, one);
        EXPECT_EQ(rig.engine.scene().hash(hv::StringVector()), hash);
        EXPECT_NEAR(rig.engine.pickCameraDistance(160, 120), want, 1e-4);

        // Each restart after a move of the front sphere away from the camera picks it where it
        // now is: the previous start's partition and instances are gone.
        Ball& moved = rig.balls[&front - rig.balls];
        for (int i = 1; i <= 2; ++i) {
            rig.engine.stop(true, true);
            moved.centre[2] += moved.centre[2] < 0 ? -0.75 : 0.75;
            moved.xform[String("steps")][0ul][String("xform")].set(hv::math::Mat4d {
                {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, moved.centre[0], moved.centre[1], moved.centre[2], 1}});
            rig.startRender();
            const double far = raySphere(o, d, moved);
            ASSERT_GT(far, want) << i;
            EXPECT_NEAR(rig.engine.pickCameraDistance(160, 120), far, 1e-4) << i;
            EXPECT_EQ(rig.engine.pickInstance(160, 120).name(), moved.xform.name()) << i;
            EXPECT_EQ(rig.engine.pickCameraDistance(0, 0), -1.0f) << i;
        }
        rig.engine.stop(true, true);
    });
}

TEST(EnginePicking, AHitUnderAReferenceAnswersTheOutermostReferenceAndItsPath)
{
    runWithWatchdog(60, [] {
        Spheres rig(true);
        rig.startRender();
        Vec3f o {}, d {};
        ASSERT_TRUE(rig.engine.generateRay(o, d, 160, 120));
        const int front = d[2] < 0 ? 0 : 1;
        ASSERT_GT(raySphere(o, d, rig.balls[front]), 0.0);
        EXPECT_NEAR(rig.engine.pickCameraDistance(160, 120), raySphere(o, d, rig.balls[front]), 1e-4);

        sdk::Node instance, material;
        String id;
        const uint64_t answer = rig.engine.pickInstanceAndMaterial(instance, material, id, 160, 120);
        const sdk::Node ref = rig.refs[front];
        // The path from the world to the outer reference, in the user's scene: the render's copy
        // has the same names, and a path's hash is that of its text.
        const sdk::PathVector toRef = rig.world.s.world(false).pathsTo(ref, false);
        ASSERT_EQ(toRef.size(), 1u);
        EXPECT_EQ(answer, toRef[0].hash());
        EXPECT_EQ(instance.name(), ref.name());
        EXPECT_STREQ(id.c_str(), ref.id().c_str());
        // The material of the shortened path: the one on the outer xform.
        ASSERT_FALSE(toRef[0].material().isNullHandle());
        ASSERT_FALSE(material.isNullHandle());
        EXPECT_EQ(material.name(), toRef[0].material().name());
        // The plain pick still answers the node above the geometry.
        EXPECT_EQ(rig.engine.pickInstance(160, 120).name(), rig.balls[front].xform.name());
        // A second start, whose clear drops instances with paths into the referenced scenes,
        // renders the same.
        rig.engine.stop(true, true);
        rig.startRender();
        EXPECT_NEAR(rig.engine.pickCameraDistance(160, 120), raySphere(o, d, rig.balls[front]), 1e-4);
        EXPECT_EQ(rig.engine.pickInstance(160, 120).name(), rig.balls[front].xform.name());
        rig.engine.stop(true, true);
    });
}

TEST(EnginePicking, SoundMeshesHaveNoProblems)
{
    updatekit::World w;
    sdk::NodeVector meshes;
    meshes.push_back(w.mesh("a"));
    meshes.push_back(w.mesh("b"));
    EXPECT_TRUE(sdk::Engine::checkMesh(meshes[0]).isEmpty());
    EXPECT_EQ(sdk::Engine::checkMeshes(meshes).size(), 0u);
}

} // namespace
