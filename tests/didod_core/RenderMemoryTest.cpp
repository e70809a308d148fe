// The memory check of a render start: the estimate against what a render really holds, the
// figures of /proc/meminfo, and a start far too large for the machine, which fails with one error
// and leaves the engine able to render.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/solvers/RenderMemory.h"
#include "tests/didod_core/AddressSpaceLimit.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

using namespace enginetest;
using hv::didod::availableFromMeminfo;
using hv::didod::availableMemory;
using hv::didod::memoryShortage;
using hv::didod::uint2;

namespace {

template <class T>
uint64_t bytesOf(hv::didod::Vector2d<T, true> const& a)
{
    return a.data ? a.elementCount() * sizeof(T) : 0;
}
template <class T>
uint64_t bytesOf(hv::didod::Vector<T, true> const& a)
{
    return a.data ? a.size * sizeof(T) : 0;
}
uint64_t bytesOf(hv::didod::ImageFloat const& a) { return a.isEmpty() ? 0 : a.pixelCount() * sizeof(float); }

// The records of a pass, whichever record type it has.
uint64_t recordsOf(Passes::Pass const* p)
{
    if (auto const* s = dynamic_cast<Passes::Summatory<hv::didod::half> const*>(p)) return bytesOf(s->buffer);
    if (auto const* s = dynamic_cast<Passes::Summatory<hv::didod::float2> const*>(p))
        return bytesOf(s->buffer);
    if (auto const* s = dynamic_cast<Passes::Summatory<float3> const*>(p)) return bytesOf(s->buffer);
    ADD_FAILURE() << "a pass of unknown records";
    return 0;
}

// Every per-pixel buffer the solver holds, read from the objects.
uint64_t heldBytes(Solver const& s)
{
    uint64_t bytes = 0;
    for (hv::didod::ImageFloat const& i : s.illuminanceImages) bytes += bytesOf(i);
    bytes += bytesOf(s.cellIlluminance) + bytesOf(s.mergedIlluminance) + bytesOf(s.accumulation)
        + bytesOf(s.mergedColor) + bytesOf(s.previewLevels) + bytesOf(s.scratchImage);
    for (PreviewOrder const& o : s.phaseTracker.previewOrders) bytes += bytesOf(o.entries);
    Qsi const& q = s.renderImage;
    bytes += bytesOf(q.alphaSum) + bytesOf(q.sampleCounts) + bytesOf(q.albedoSum) + bytesOf(q.normalSum)
        + bytesOf(q.cellPicture) + bytesOf(q.denoiseAlbedo) + bytesOf(q.denoiseNormal) + bytesOf(q.picture)
        + bytesOf(q.displayImage);
    for (Passes::Pass const* p : s.passes.all) bytes += bytesOf(p->image) + recordsOf(p);
    for (LiveLightImages const& l : s.liveLightImages) bytes += bytesOf(l.luminance) + bytesOf(l.color);
    guiding::SamplingGuide const& g = s.samplingGuide;
    bytes += bytesOf(g.vPixelsAlive) + bytesOf(g.permutations) + bytesOf(g.permutationOffsets)
        + bytesOf(g.sensorNoise.levels) + bytesOf(g.sensorNoise.vPixelsStopped)
        + bytesOf(g.sensorNoise.vPixelsRevived);
    return bytes;
}

// What a render that is not interactive held while it ran and has given back when it ends: the
// render loop's scratch image, and the preview order's working block and lists (given back when the
// render leaves navigation).
uint64_t givenBackBytes(uint2 size)
{
    return uint64_t(size.x) * size.y * sizeof(float) + previewOrderBytes(size);
}

struct Observer : sdk::EngineObserver {
    std::mutex mutex;
    std::vector<std::string> errors;
    std::atomic<int> stopped {0};
    void onError(String, String text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        errors.emplace_back(text.c_str());
    }
    void onStopped(String) override { stopped.fetch_add(1); }
    std::vector<std::string> takeErrors()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(errors, {});
    }
};

} // namespace

TEST(RenderMemory, TheEstimateIsWhatARenderHolds)
{
    runWithWatchdog(600, [] {
        struct Case {
            char const* what;
            char const* alpha;
            std::vector<char const*> passes;
            uint32_t liveLights;
        };
        Case const cases[] = {
            {"beauty alone", "disabled", {}, 0},
            {"alpha and every pass kind", "embedded",
                {"zPass", "normalPass", "tangentPass", "materialPass", "objectPass", "albedoPass",
                    "alphaPass", "uvPass", "shadowPass"},
                0},
            {"live lights", "embedded", {"zPass"}, 3},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.what);
            Engine e(300, 170);
            e.beauty[String("alpha")].setString(String(c.alpha));
            int k = 0;
            for (char const* kind : c.passes) e.extraPass(kind, ("pass" + std::to_string(k++)).c_str());
            ZiziroCpuDummy& a = e.create();
            e.world.render.lights.liveLightGroupCount = c.liveLights;
            e.start();
            ASSERT_TRUE(e.wait());
            ASSERT_FALSE(a.failed);
            Solver const& s = *a.solver;
            ASSERT_EQ(s.passes.all.size, c.passes.size());
            ASSERT_EQ(s.liveLightImages.size, c.liveLights);
            uint64_t const held = heldBytes(s) + givenBackBytes({300, 170});
            uint64_t const estimate = s.renderBytes({300, 170}, e.world.s, c.liveLights);
            EXPECT_NEAR(double(estimate), double(held), 0.02 * double(held));
            EXPECT_EQ(s.preparedBytes, estimate);
        }
    });
}

// The denoiser's guide sums and images belong to renders that may be denoised: an interactive one,
// or a beauty pass denoised at each update or at the end; a pass never denoised goes without them.
TEST(RenderMemory, OnlyARenderThatMayBeDenoisedHoldsTheGuides)
{
    runWithWatchdog(300, [] {
        for (char const* mode : {"never", "atEnd", "atEachUpdate"}) {
            SCOPED_TRACE(mode);
            Engine e(48, 36);
            e.beauty[String("denoiseImage")].setString(String(mode));
            ZiziroCpuDummy& a = e.create();
            e.start();
            ASSERT_TRUE(e.wait());
            ASSERT_FALSE(a.failed);
            Qsi const& q = a.solver->renderImage;
            bool const guides = std::string(mode) != "never";
            EXPECT_EQ(q.guides, guides);
            for (bool present : {q.albedoSum.data != nullptr, q.normalSum.data != nullptr,
                     q.denoiseAlbedo.data != nullptr, q.denoiseNormal.data != nullptr})
                EXPECT_EQ(present, guides);
            double const held = double(heldBytes(*a.solver) + givenBackBytes({48, 36}));
            EXPECT_NEAR(double(a.solver->renderBytes({48, 36}, e.world.s, 0)), held, 0.02 * held);
        }
    });
}

// Estimates past 64 bits stop at the largest count, and the margin of the check cannot wrap a need
// near it back below what is available.
TEST(RenderMemory, CountsAndTheMarginSaturateRatherThanWrap)
{
    hv::didod::ByteCount const half = UINT64_MAX / 2 + 1;
    EXPECT_EQ((half + half).value(), UINT64_MAX);
    EXPECT_EQ((half * 2).value(), UINT64_MAX);
    EXPECT_EQ((hv::didod::ByteCount(40000000) * 3975591378u * 128).value(), UINT64_MAX);
    EXPECT_EQ((hv::didod::ByteCount(3) * 5 + 1).value(), 16u);
    for (uint64_t const needed : {UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - UINT64_MAX / 32})
        EXPECT_FALSE(memoryShortage({1, 1}, needed, UINT64_MAX - 1).isEmpty()) << needed;
    EXPECT_TRUE(memoryShortage({1, 1}, uint64_t(16) << 30, uint64_t(17) << 30).isEmpty());
}

TEST(RenderMemory, AvailableMemoryIsMemAvailablePlusSwapFree)
{
    struct Case {
        char const* text;
        uint64_t bytes;
    };
    Case const cases[] = {
        {"MemTotal:       24576000 kB\nMemFree:  100 kB\nMemAvailable:   20000000 kB\nSwapTotal: 8 kB\n"
         "SwapFree:        4000000 kB\n",
            24000000ull * 1024},
        {"MemAvailable: 1000 kB\n", 1000ull * 1024},                // no swap line
        {"MemFree: 5 kB\nSwapFree: 7 kB\n", 0},                     // no MemAvailable: unknown
        {"MemAvailableX: 5 kB\nMemAvailable: 6 kB\n", 6ull * 1024}, // the exact name only
        {"MemAvailable: junk\n", 0},
        {"", 0},
    };
    for (Case const& c : cases) EXPECT_EQ(availableFromMeminfo(c.text), c.bytes) << c.text;
    EXPECT_GT(availableMemory(), 0u);
}

TEST(RenderMemory, TheShortageLineComesAboveTheFloorWhenTheMarginIsMissing)
{
    constexpr uint64_t MB = uint64_t(1) << 20, GB = uint64_t(1) << 30;
    struct Case {
        uint64_t needed, available;
        char const* line; // empty: the render may start
    };
    Case const cases[] = {
        {GB - 1, 0, ""},        // below the floor nothing is checked
        {GB, GB + GB / 16, ""}, // the margin exactly
        {GB, GB + GB / 16 - 1,
            "Not enough memory to render 20000 x 20000: it needs 1024 MB and keeps 64 MB back for what it "
            "allocates "
            "as it renders; 1087 MB are available."},
        {186206 * MB - 5, 17460 * MB + 7,
            "Not enough memory to render 20000 x 20000: it needs 186206 MB and keeps 11638 MB back for what "
            "it "
            "allocates as it renders; 17460 MB are available."},
        {UINT64_MAX / 2, UINT64_MAX, ""},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(memoryShortage({20000, 20000}, c.needed, c.available).c_str(), c.line) << c.needed;
}

TEST(RenderMemory, AStartTooLargeForTheMachineFailsWithOneErrorAndTheEngineRendersAfterIt)
{
    runWithWatchdog(240, [] {
        AddressSpaceLimit const limit(uint64_t(8) << 30);
        updatekit::World world;
        sdk::Node camera = world.camera();
        sdk::Node settings = world.s.settings(true);
        sdk::Node pass = world.make("beautyPass", "beauty");
        pass[String("samplesLimit")].set(0.004);
        pass[String("saveImage")].set(-1l);
        settings[String("beautyPass")].set(pass);
        settings[String("threads")].set(2l);

        Observer observer; // outlives the engine
        sdk::Engine engine;
        engine.subscribe(&observer);
        ASSERT_TRUE(engine.loadScene(world.s));
        auto render = [&](double size) {
            camera[String("resolution")].set(hv::math::Vec2d {{size, size}});
            int const before = observer.stopped.load();
            if (!engine.start()) return false;
            auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(200);
            // A failed render ends without onStopped.
            auto ended
                = [&] { return engine.stopped() && (observer.stopped.load() > before || engine.failed()); };
            while (!ended() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return engine.stopped();
        };
        ASSERT_TRUE(render(200000));
        EXPECT_TRUE(engine.failed());
        std::vector<std::string> const errors = observer.takeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("Not enough memory to render 200000 x 200000: it needs ", 0), 0u)
            << errors[0];
        EXPECT_NE(errors[0].find(" MB are available."), std::string::npos) << errors[0];

        ASSERT_TRUE(render(32));
        EXPECT_FALSE(engine.failed());
        EXPECT_TRUE(observer.takeErrors().empty());
        engine.unsubscribe(&observer);
    });
}

TEST(RenderMemory, EveryRefusedAllocationOfAStartEndsCleanlyAndTheNextStartRenders)
{
    // About a hundred starts: the watchdog is wide enough for them under the thread checker.
    runWithWatchdog(900, [] {
        uint64_t n = 1, withoutFailure = 0;
        for (;; ++n) {
            SCOPED_TRACE(n);
            LogCapture log;
            Engine e;
            e.beauty[String("alpha")].setString(String("embedded"));
            e.extraPass("zPass", "depth");
            e.extraPass("shadowPass", "shadow");
            ZiziroCpuDummy& a = e.create();
            a.init(&e.world.render);
            e.world.render.lights.liveLightGroupCount = 2;
            a.solver->startupDone = true;
            // The start on this thread, so that the hook reaches preparation and the loop's start.
            hv::didod::detail::t_failAllocationAt = n;
            a.solver->run();
            bool const refused = hv::didod::detail::t_failAllocationAt == 0;
            hv::didod::detail::t_failAllocationAt = 0;
            if (!refused) break; // the start made fewer than n allocations here
            std::vector<Event> const first = e.recorder.snapshot();
            // A buffer whose loss is logged as a lack of memory fails the render.
            if (log.contains("Out of memory")) {
                EXPECT_TRUE(a.failed);
            }
            ASSERT_FALSE(first.empty());
            if (a.failed) {
                EXPECT_EQ(first.back().kind, "error");
                EXPECT_EQ(
                    first.back().name.rfind(
                        "Not enough memory to render 32 x 32: its buffers could not be allocated (it needs ",
                        0),
                    0u)
                    << first.back().name;
                EXPECT_EQ(e.recorder.count("end"), 0);
            } else {
                EXPECT_EQ(first.back().kind, "end"); // a buffer the render does without
                ++withoutFailure;
            }
            a.failed = false;
            a.solver->run();
            EXPECT_FALSE(a.failed);
            std::vector<Event> const second = e.recorder.snapshot();
            ASSERT_GT(second.size(), first.size());
            EXPECT_EQ(second.back().kind, "end");
        }
        EXPECT_GT(n, 20u);
        std::printf("%llu allocations refused one at a time, %llu of them renders without the buffer\n",
            (unsigned long long)(n - 1), (unsigned long long)withoutFailure);
    });
}
