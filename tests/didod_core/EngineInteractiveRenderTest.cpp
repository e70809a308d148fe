// Interactive renders through the engine facade with the path tracer: a grey Lambert sphere under
// a uniform white sky, 64 x 64 pixels. Every point of a convex Lambert sphere under a uniform sky of
// radiance L sees only sky, so its radiance is albedo x L: the picture's sphere-to-sky ratio is the
// albedo. An albedo edit restarts the render and the next pictures show the new ratio; an ISO edit
// refreshes the picture without a restart; an edit of an inactive camera only reaches the core scene.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/scene/Scene.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_core/WaitFor.h"
#include "tests/didod_core/Watchdog.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;
using namespace std::chrono_literals;

constexpr unsigned kSize = 64;

// The delivered pictures (the float pixels of the latest, and for each the render starts seen
// before it) and the render starts.
struct Pictures : sdk::EngineObserver {
    std::mutex mutex;
    std::vector<hv::math::Rgbf> last;
    std::vector<int> startsAtImage;
    std::atomic<int> starts {0};
    void onImage(String, sdk::Image image) override
    {
        if (image.width() != kSize || image.height() != kSize) return;
        std::lock_guard<std::mutex> lock(mutex);
        last.assign(image.rgbf(), image.rgbf() + kSize * kSize);
        startsAtImage.push_back(starts.load());
    }
    void onRenderStart(String) override { starts.fetch_add(1); }
    // The render begun by the latest start reports progress 1 ("Complete") at its target.
    std::atomic<int> completedStart {0};
    void onProgress(String, sdk::Progress p) override
    {
        if (p.type() == 2 && p.progress() == 1.0) completedStart.store(starts.load());
    }
    // Pictures delivered after the given number of render starts.
    int imagesAfter(int startCount)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (int s : startsAtImage) n += s >= startCount;
        return n;
    }
};

struct Patch {
    double mean = 0.0, sdOfMean = 0.0;
};

// Mean of the pixels' channel average over a square of pixels, and its standard error.
Patch patch(const std::vector<hv::math::Rgbf>& px, unsigned x0, unsigned y0, unsigned n)
{
    double sum = 0.0, sum2 = 0.0;
    for (unsigned y = y0; y < y0 + n; ++y)
        for (unsigned x = x0; x < x0 + n; ++x) {
            const hv::math::Rgbf& p = px[y * kSize + x];
            const double v = (double(p.r) + p.g + p.b) / 3.0;
            sum += v;
            sum2 += v * v;
        }
    const double count = double(n) * n;
    Patch out;
    out.mean = sum / count;
    const double var = std::max(0.0, (sum2 - sum * sum / count) / (count - 1.0));
    out.sdOfMean = std::sqrt(var / count);
    return out;
}

// Sphere-to-sky ratio of the latest picture, checked against the albedo within 4 sigma; the
// reflectance's round trip through the spectral upsampling is allowed 1 % beside the noise.
void expectRatio(Pictures& pics, double albedo, const char* what)
{
    std::vector<hv::math::Rgbf> px;
    {
        std::lock_guard<std::mutex> lock(pics.mutex);
        px = pics.last;
    }
    ASSERT_EQ(px.size(), size_t(kSize) * kSize);
    const Patch ball = patch(px, kSize / 2 - 4, kSize / 2 - 4, 8); // well inside the sphere's disc
    const Patch sky = patch(px, 0, 0, 4);                          // a corner, outside it
    ASSERT_GT(sky.mean, 0.0) << what;
    const double ratio = ball.mean / sky.mean;
    const double sigma
        = ratio * std::sqrt(std::pow(ball.sdOfMean / ball.mean, 2) + std::pow(sky.sdOfMean / sky.mean, 2));
    EXPECT_NEAR(ratio, albedo, 4.0 * sigma + 0.01 * albedo) << what << " (sigma " << sigma << ")";
}

// The waits for pictures, polled every kPoll.
constexpr auto kRenderWait = 120s;
constexpr auto kPoll = 5ms;

// The scene: a camera of 64 x 64 pixels looking at a sphere of radius 40 at distance 150 under a
// white colour dome, a beauty pass, and an inactive second camera.
struct SkyBall {
    updatekit::World world;
    sdk::Scene s = world.s;
    sdk::Node mat, cam2;
    sdk::Engine engine;
    Pictures pics;
    explicit SkyBall(double albedo)
    {
        sdk::Node cam = world.camera();
        cam[String("resolution")].set(hv::math::Vec2d {{double(kSize), double(kSize)}});
        sdk::Node settings = s.settings(true);
        sdk::Node pass = world.make("beautyPass", "beauty");
        settings[String("beautyPass")].set(pass);
        sdk::Node dome = world.make("colorDome", "sky");
        dome[String("color")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
        settings[String("environment")].set(dome);
        mat = world.make("lambert", "mat");
        mat[String("reflectance")].set(hv::math::Rgbad {albedo, albedo, albedo, 1.0});
        settings[String("defaultMaterial")].set(mat);
        sdk::Node ball = world.make("sphere", "ball");
        ball[String("radius")].set(40.0);
        world.place(ball)[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 150, 1}});
        cam2 = world.make("camera", "cam2");
        world.place(cam2);
        engine.subscribe(&pics);
        EXPECT_TRUE(engine.loadScene(s));
        engine.enableInteractiveMode();
    }
    ~SkyBall() { engine.stop(true, true); }
    sdk::Scene core() const
    {
        return static_cast<sdk::impl::Engine*>(engine.impl())->renderScene()->sdkScene;
    }
    // The render begun by the given start has reached its target once it reported completion and
    // no picture came for half a second after (its last pictures are delivered on a timer). The
    // first pictures of a render are previews whose pixels share samples with their neighbours,
    // and a load can hold pictures back for longer, so ratios are read from a completed render.
    bool waitUntilSettled(int startCount = 1)
    {
        if (!waitFor([&] { return pics.completedStart.load() >= startCount; }, kRenderWait, kPoll))
            return false;
        for (int seen = -1; seen != pics.imagesAfter(startCount);) {
            seen = pics.imagesAfter(startCount);
            std::this_thread::sleep_for(500ms);
        }
        return true;
    }
    // Started, with two pictures of the first render.
    bool startAndWait()
    {
        return engine.start() && waitFor([&] { return pics.imagesAfter(1) >= 2; }, kRenderWait, kPoll);
    }
};

TEST(EngineInteractiveRender, AnAlbedoEditRestartsTheRenderAndThePictureShowsTheNewRatio)
{
    runWithWatchdog(280, [] {
        SkyBall b(0.5);
        ASSERT_TRUE(b.startAndWait());
        ASSERT_TRUE(b.waitUntilSettled());
        expectRatio(b.pics, 0.5, "before the edit");
        b.mat[String("reflectance")].set(hv::math::Rgbad {0.1, 0.1, 0.1, 1.0});
        ASSERT_TRUE(waitFor(
            [&] { return b.pics.starts.load() == 2 && b.pics.imagesAfter(2) >= 2; }, kRenderWait, kPoll));
        ASSERT_TRUE(b.waitUntilSettled(2));
        EXPECT_EQ(b.pics.starts.load(), 2) << "one restart";
        expectRatio(b.pics, 0.1, "after the edit");
        EXPECT_EQ(b.core().findNode(String("mat"))[String("reflectance")].asRgba(false, nullptr).r, 0.1);
    });
}

TEST(EngineInteractiveRender, AnIsoEditRefreshesThePictureWithoutARestart)
{
    runWithWatchdog(280, [] {
        SkyBall b(0.5);
        ASSERT_TRUE(b.startAndWait());
        ASSERT_TRUE(b.waitUntilSettled()); // then count what the edit brings
        const int images = b.pics.imagesAfter(1);
        b.s.findNode(String("sensor"))[String("iso")].set(400.0);
        ASSERT_TRUE(waitFor([&] { return b.pics.imagesAfter(1) > images; }, 60s, kPoll)) << "a fresh picture";
        EXPECT_EQ(b.pics.starts.load(), 1) << "no restart";
        EXPECT_EQ(b.core().findNode(String("sensor"))[String("iso")].asReal(false, nullptr), 400.0);
        // An inactive camera's edit is copied into the core scene and restarts nothing either.
        b.cam2[String("zoom")].set(3.0);
        EXPECT_EQ(b.core().findNode(String("cam2"))[String("zoom")].asReal(false, nullptr), 3.0);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(b.pics.starts.load(), 1);
        expectRatio(b.pics, 0.5, "after the refresh");
    });
}

TEST(EngineInteractiveRender, AnEvEditRefreshesThePictureFromTheSameSamplesAtTwiceTheExposure)
{
    runWithWatchdog(280, [] {
        SkyBall b(0.5);
        ASSERT_EQ(
            b.s.findNode(String("cam"))[String("exposureMode")].asString(false, nullptr), String("both"));
        ASSERT_TRUE(b.startAndWait());
        ASSERT_TRUE(b.waitUntilSettled());
        Patch before;
        int images = 0;
        {
            std::lock_guard<std::mutex> lock(b.pics.mutex);
            before = patch(b.pics.last, 0, 0, 4);
            images = int(b.pics.startsAtImage.size());
        }
        b.s.findNode(String("cam"))[String("ev")].set(13.0);
        ASSERT_TRUE(waitFor([&] { return b.pics.imagesAfter(1) > images; }, 60s, kPoll)) << "a fresh picture";
        EXPECT_EQ(b.pics.starts.load(), 1) << "no restart";
        std::lock_guard<std::mutex> lock(b.pics.mutex);
        const Patch after = patch(b.pics.last, 0, 0, 4);
        // One stop down in EV is twice the exposure of the same accumulated samples.
        EXPECT_NEAR(after.mean / before.mean, 2.0, 1e-4);
    });
}

} // namespace
