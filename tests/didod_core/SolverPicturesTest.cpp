// Pictures, picture and write requests (also racing with the end of a render) and picking
// of the solver base.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SolverTestKit.h"
#include "tests/didod_core/TestMesh.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_core/TestSceneTeardown.h"
#include "didod/core/camera/Camera.h"
#include "didod/core/materials/Material.h"

namespace {

using namespace hv::didod;
using namespace solvertest;
using hv::String;

TEST(SolverPictures, TheRegionIsEmptyForTheWholeImage)
{
    RenderFixture f(32, 16);
    RecordingSolver s(f.pass);
    s.init(&f.render);
    EXPECT_FALSE(s.currentImage().isValid()); // nothing sized yet
    s.sizeQsiOld(true);
    sdk::Image whole = s.currentImage();
    ASSERT_TRUE(whole.isValid());
    EXPECT_EQ(whole.width(), 32u);
    EXPECT_EQ(whole.region().width, 0);
    f.render.camera->sensor.region = {4, 2, 10, 8};
    sdk::Image part = s.currentImage();
    EXPECT_EQ(part.region().x, 4);
    EXPECT_EQ(part.region().y, 2);
    EXPECT_EQ(part.region().width, 10);
    EXPECT_EQ(part.region().height, 8);
}

TEST(SolverPictures, WriteRequestsWaitForTheNextValidPicture)
{
    RenderFixture f;
    RecordingSolver s(f.pass);
    s.init(&f.render);
    RecordingObserver o;
    s.subscribe(&o);
    s.queueWriteImage(f.pass, "/out/first.png", 8, "sRGB");
    s.queueWriteImage(f.pass, "/out/second.png", 16, "sRGB"); // replaces the first
    EXPECT_TRUE(s.writeRequestPending);
    s.notifyImage(); // no picture yet: nothing is served
    EXPECT_EQ(s.image->writes, 0);
    EXPECT_EQ(o.count("image"), 0);
    s.sizeQsiOld(true);
    s.passes = 10;
    s.updateImage(false, false);
    EXPECT_EQ(o.count("image"), 1);
    ASSERT_EQ(s.image->writes, 1);
    EXPECT_EQ(s.image->writtenPaths[0], "/out/second.png");
    EXPECT_FALSE(s.writeRequestPending);
    EXPECT_TRUE(s.writeRequestPath.isEmpty());
    EXPECT_EQ(s.image->iters, 10u);
    EXPECT_EQ(s.publishedLevel, uint32_t(samplesToLevel(10)));
    s.updateImage(false, false);
    EXPECT_EQ(s.image->writes, 1); // served once
}

TEST(SolverPictures, RequestsAfterTheEndRunAtOnce)
{
    const struct {
        const char* mode;
        bool denoised;
    } cases[] = {{"never", false}, {"NEVER", false}, {"atEnd", true}, {"atEachUpdate", true}};
    for (auto c : cases) {
        RenderFixture f;
        f.pass.input("denoiseImage").set(c.mode);
        RecordingSolver s(f.pass);
        s.init(&f.render);
        s.sizeQsiOld(true);
        RecordingObserver o;
        s.subscribe(&o);
        s.requestImage();
        EXPECT_TRUE(s.imageRequested);
        EXPECT_EQ(o.count("image"), 0);
        s.takeImageRequest();
        s.notifyEnd();
        s.requestImage();
        EXPECT_EQ(o.count("image"), 1) << c.mode;
        EXPECT_EQ(s.image->lastDenoise, c.denoised) << c.mode;
        s.queueWriteImage(f.pass, "/out/now.png", 8, "sRGB");
        EXPECT_EQ(s.image->writes, 1);
        EXPECT_FALSE(s.writeRequestPending);
    }
}

TEST(SolverPictures, APictureAfterTheEndNeverOverlapsARestart)
{
    runWithWatchdog(120, [] {
        RenderFixture f;
        RecordingSolver s(f.pass);
        s.interactive = true; // the picture's denoise choice reads the scene's settings
        s.init(&f.render);
        s.sizeQsiOld(true);
        s.notifyEnd();
        // Every picture is of a finished render: a restart's init waits for a picture in progress.
        struct EndedPictures : DidodObserver {
            SolverOld* solver = nullptr;
            std::atomic<int> pictures {0}, duringRestart {0};
            void onImage(String, sdk::Image) override
            {
                ++pictures;
                if (!solver->finished) ++duringRestart;
            }
        } seen;
        seen.solver = &s;
        s.subscribe(&seen);
        std::atomic<bool> done {false};
        std::thread requests([&] {
            while (!done) s.requestImage();
        });
        for (int i = 0; i < 2000; ++i) {
            s.init(&f.render);
            s.notifyEnd();
        }
        done = true;
        requests.join();
        s.unsubscribe(&seen);
        EXPECT_GT(seen.pictures.load(), 0);
        EXPECT_EQ(seen.duringRestart.load(), 0);
    });
}

TEST(SolverPictures, DenoiseChoiceAndTextureStrength)
{
    RenderFixture f;
    RecordingSolver s(f.pass);
    const struct {
        const char* mode;
        bool atUpdate, atEnd;
    } modes[] = {{"never", false, false}, {"Never", false, false}, {"atEachUpdate", true, true},
        {"ATEACHUPDATE", true, true}, {"atEnd", false, true}, {"other", false, true}};
    for (auto c : modes) {
        f.pass.input("denoiseImage").set(c.mode);
        EXPECT_EQ(s.denoiseWanted(false), c.atUpdate) << c.mode;
        EXPECT_EQ(s.denoiseWanted(true), c.atEnd) << c.mode;
    }
    const struct {
        double percent, strength;
    } strengths[] = {{0.5, 0.01}, {1.0, 0.01}, {50, 0.5}, {150, 1.0}};
    for (auto c : strengths) {
        f.pass.input("denoiserTextureStrength").set(c.percent);
        EXPECT_DOUBLE_EQ(s.denoiserTextureStrength(), c.strength) << c.percent;
    }
    RecordingSolver extra {sdk::Node()};
    EXPECT_DOUBLE_EQ(extra.denoiserTextureStrength(), 1.0);
    EXPECT_FALSE(extra.denoiseWanted(true));
}

TEST(SolverPictures, FinalPictureOnlyAfterTheEnd)
{
    RenderFixture f;
    RecordingSolver s(f.pass);
    s.init(&f.render);
    s.sizeQsiOld(true);
    LogCapture log;
    EXPECT_FALSE(s.generateSdkImage().isValid());
    EXPECT_TRUE(log.contains("Cannot generate image before rendering has finished."));
    s.passes = 7;
    s.notifyEnd();
    RecordingObserver o;
    s.subscribe(&o);
    EXPECT_TRUE(s.generateSdkImage().isValid());
    EXPECT_EQ(s.image->iters, 7u);
    EXPECT_EQ(o.count("image"), 0);
}

// A control thread serves pending requests until it ends the render while another thread
// makes one picture and one write request: each is served exactly once, whatever the timing.
TEST(SolverPictures, RequestsRacingWithTheEndAreServedOnce)
{
    runWithWatchdog(60, [] {
        RenderFixture f;
        for (int trial = 0; trial < 300; ++trial) {
            RecordingSolver s(f.pass);
            s.init(&f.render);
            s.sizeQsiOld(true);
            RecordingObserver o;
            s.subscribe(&o);
            std::atomic<bool> go {false};
            std::thread control([&] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < (trial % 7); ++i) {
                    RecordingSolver::WriteRequest w;
                    if (s.takeWriteRequest(w)) s.writeImage(w.node, w.path, w.depth, w.colorSpace, nullptr);
                    if (s.takeImageRequest()) s.updateImage(false, false);
                    std::this_thread::yield();
                }
                s.rendered = true; // it ends with samples, so a write waiting for the end is served
                s.notifyEnd();
            });
            go = true;
            for (int i = 0; i < (trial % 5); ++i) std::this_thread::yield();
            s.queueWriteImage(f.pass, "/out/race.png", 8, "sRGB");
            s.requestImage();
            control.join();
            ASSERT_EQ(s.image->writes, 1) << trial;
            ASSERT_EQ(o.count("image"), 1) << trial;
        }
    });
}

// ---- Picking ------------------------------------------------------------------------------

// Parallel rays straight down: pixel (x, y) looks at (0.25 (x + 0.5), 0.25 (y + 0.5)); the
// last column loses its rays.
struct ParallelCamera : Camera {
    void setup(const sdk::Path&, bool, bool) override { }
    double3 pixelToWorld(float2 p) const override { return {0.25 * p.x, 0.25 * p.y, 5.0}; }
    double generateRayDouble(
        double3&, double3&, float*, const float*, unsigned, float2, double, double) const override
    {
        return 0.0;
    }
    double generateRay(
        float3& o, float3& d, float w[8], const float*, unsigned, float2 p, float2) const override
    {
        o = {0.25f * p.x, 0.25f * p.y, 5.0f};
        d = {0.0f, 0.0f, -1.0f};
        const bool lost = p.x > float(sensor.resolution.x) - 1.0f;
        for (int i = 0; i < 8; ++i) w[i] = lost ? 0.0f : 1.0f;
        return 1.0;
    }
    void rayWeights(float*, const double3&, unsigned) const override { }
    double lensPdf() const override { return 1.0; }
    double directionPdf(const double3&, const double3&) const override { return 1.0; }
    float vignetting() const override { return 1.0f; }
    bool projectThroughLens(double&, float2&, const double3&, const double3&) const override { return false; }
};

const double kAt0[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
const double kAt2[4][4] = {{1, 0, 0, 2}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// Two unit squares of two triangles each, at x 0..1 and 2..3; the first has a material for
// triangle 0 only.
struct PickWorld {
    PickWorld()
    {
        EXPECT_TRUE(scene.prepareDevice());
        scene.camera = &camera;
        camera.sensor.resolution = {16, 4};
        camera.sensor.region = {0, 0, 16, 4};
        for (int i = 0; i < 2; ++i) {
            squares[i] = std::make_unique<testmesh::TriangleMesh>(
                std::vector<float3> {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                std::vector<uint32_t> {0, 1, 2, 1, 3, 2});
            squares[i]->sceneIndex = uint32_t(scene.intersectors.size);
            *scene.intersectors.appendSlot() = squares[i].get();
        }
        ElementMaterialMap parts;
        hv::ds::Vector<uint32_t> first;
        first.push_back(0);
        parts.set(&partMaterial, first);
        place(squares[0].get(), kAt0, &materialA, parts);
        place(squares[1].get(), kAt2, &materialB, ElementMaterialMap());
        scene.spacePartition.startBuild(scene);
        while (scene.spacePartition.isBuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PickWorld()
    {
        scenerig::releaseOwnedShapes(scene);
        scene.camera = &scene.thinLensCamera;
    }
    void place(Intersector* isect, const double t[4][4], Material* m, const ElementMaterialMap& parts)
    {
        auto* inst = new Instance();
        inst->set(uint32_t(scene.instances.size), sdk::Path(), 0, isect, t, m, parts, 0);
        *scene.instances.appendSlot() = inst;
    }
    static uint64_t pixel(uint32_t x, uint32_t y) { return uint64_t(x) | uint64_t(y) << 32; }

    Scene scene;
    ParallelCamera camera;
    std::unique_ptr<testmesh::TriangleMesh> squares[2];
    Material materialA, materialB, partMaterial;
};

TEST(SolverPicking, InstancesPartsBackgroundAndOutsidePixels)
{
    PickWorld w;
    RecordingSolver s {sdk::Node()};
    s.init(&w.scene);
    Instance* first = w.scene.instances[w.scene.instances.size - 2];
    Instance* second = w.scene.instances[w.scene.instances.size - 1];
    const struct {
        uint32_t x, y;
        Instance* instance;
        Material* material;
    } cases[] = {
        {0, 0, first, &w.partMaterial}, // (0.125, 0.125): triangle 0, which has a part material
        {3, 3, first, &w.materialA},    // (0.875, 0.875): triangle 1, beyond the part list
        {9, 1, second, &w.materialB},   // (2.375, 0.375)
        {5, 1, nullptr, nullptr},       // background between the squares
        {15, 0, nullptr, nullptr},      // the camera loses this ray
        {16, 0, nullptr, nullptr},      // outside the camera resolution
        {0, 4, nullptr, nullptr},
    };
    for (auto c : cases) {
        const uint64_t p = PickWorld::pixel(c.x, c.y);
        EXPECT_EQ(s.pickInstance(p), c.instance) << c.x << "," << c.y;
        EXPECT_EQ(s.pickMaterial(p), c.material) << c.x << "," << c.y;
        Instance* i = reinterpret_cast<Instance*>(1);
        Material* m = reinterpret_cast<Material*>(1);
        s.pickInstanceAndMaterial(i, m, p);
        EXPECT_EQ(i, c.instance);
        EXPECT_EQ(m, c.material);
        EXPECT_FLOAT_EQ(s.pickCameraDistance(p), c.instance ? 5.0f : -1.0f) << c.x << "," << c.y;
    }
}

} // namespace
