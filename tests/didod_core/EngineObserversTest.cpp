// The engine's observer list, the forwarding of renderer events and the posted-image store
// with its delivery by the image timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/control/EngineObserver.h"
#include "tests/didod_core/TestSolvers.h"
#include "tests/didod_core/WaitFor.h"
#include "tests/didod_core/Watchdog.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;
using namespace std::chrono_literals;

sdk::impl::Engine* implOf(const sdk::Engine& e) { return static_cast<sdk::impl::Engine*>(e.impl()); }

struct Recorder : sdk::EngineObserver {
    std::mutex mutex;
    std::vector<std::string> events;
    // Per pass: deliveries and the first red byte of the last one.
    std::map<std::string, int> deliveries;
    std::map<std::string, int> lastRed;
    void add(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(s);
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    int delivered(const std::string& pass)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return deliveries[pass];
    }
    void onRenderStart(String p) override { add(std::string("start ") + p.c_str()); }
    void onStatus(String p, String t) override { add(std::string("status ") + p.c_str() + " " + t.c_str()); }
    void onError(String p, String t) override { add(std::string("error ") + p.c_str() + " " + t.c_str()); }
    void onProgress(String p, sdk::Progress) override { add(std::string("progress ") + p.c_str()); }
    void onStopping(String p) override { add(std::string("stopping ") + p.c_str()); }
    void onStopped(String p) override { add(std::string("stopped ") + p.c_str()); }
    void onIdle() override { add("idle"); }
    void onImage(String p, sdk::Image image) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++deliveries[p.c_str()];
        lastRed[p.c_str()] = image.rgba8()[0].r;
    }
};

// A picture of w x h pixels whose every red byte is red.
struct Picture {
    std::vector<hv::math::Rgba8> rgba8;
    std::vector<hv::math::Rgbf> rgbf;
    sdk::Image image;
    Picture(unsigned long w, unsigned long h, unsigned char red)
        : rgba8(w * h, hv::math::Rgba8 {red, 0, 0, 255}),
          rgbf(w * h, hv::math::Rgbf {0, 0, 0}),
          image(w, h, rgba8.data(), rgbf.data())
    { }
};

TEST(EngineObservers, ListOperations)
{
    sdk::Engine engine;
    Recorder a, b;
    EXPECT_FALSE(engine.unsubscribeAll());
    EXPECT_FALSE(engine.subscribe(nullptr));
    EXPECT_TRUE(engine.subscribe(&a));
    EXPECT_FALSE(engine.subscribe(&a));
    EXPECT_FALSE(engine.unsubscribe(&b));
    EXPECT_TRUE(engine.subscribe(&b));
    implOf(engine)->onStatus(String("beauty"), String("hello"));
    EXPECT_EQ(a.get(), std::vector<std::string> {"status beauty hello"}); // once, though subscribed twice
    EXPECT_TRUE(engine.unsubscribe(&a));
    EXPECT_FALSE(engine.unsubscribe(&a));
    EXPECT_TRUE(engine.unsubscribeAll());
    EXPECT_FALSE(engine.unsubscribeAll());
}

TEST(EngineObservers, SolverEventsAreForwardedAndRequestsOfPauseAndAbortAreNot)
{
    sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("")));
    const sdk::Node pass = scene.createNode(String("beautyPass"), String("beauty"), String());
    sdk::Engine engine;
    Recorder r;
    engine.subscribe(&r);
    {
        testsolvers::TestSolver solver(pass);
        solver.subscribe(implOf(engine));
        solver.notifyStart();
        solver.pauseRequest();
        solver.abortRequest();
        solver.stopRequest();
        solver.notifyEnd();
        solver.unsubscribe(implOf(engine));
    }
    implOf(engine)->onIdle();
    EXPECT_EQ(
        r.get(), (std::vector<std::string> {"start beauty", "stopping beauty", "stopped beauty", "idle"}));
}

// The render queue ends when the solver is finished, and a caller who waits for that (the command
// line, before its last lines) must have had the end's report already.
TEST(EngineObservers, TheEndIsReportedBeforeTheSolverCountsAsFinished)
{
    sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("")));
    const sdk::Node pass = scene.createNode(String("beautyPass"), String("beauty"), String());
    sdk::Engine engine;
    testsolvers::TestSolver solver(pass);
    struct FinishedAtEnd : Recorder {
        testsolvers::TestSolver* solver = nullptr;
        std::atomic<int> finishedThen {-1};
        void onStopped(String p) override
        {
            finishedThen = solver->finished.acquire() ? 1 : 0;
            Recorder::onStopped(p);
        }
    } r;
    r.solver = &solver;
    engine.subscribe(&r);
    solver.subscribe(implOf(engine));
    solver.notifyStart();
    solver.notifyEnd();
    solver.unsubscribe(implOf(engine));
    EXPECT_EQ(r.finishedThen.load(), 0);
    EXPECT_TRUE(solver.finished.acquire());
}

TEST(EngineObservers, AnObserverMaySubscribeAndUnsubscribeFromANotification)
{
    sdk::Engine engine;
    struct SelfRemoving : Recorder {
        sdk::Engine* engine = nullptr;
        Recorder* other = nullptr;
        void onStopped(String p) override
        {
            Recorder::onStopped(p);
            engine->unsubscribe(this);
            engine->subscribe(other);
        }
    } first;
    Recorder second;
    first.engine = &engine;
    first.other = &second;
    engine.subscribe(&first);
    implOf(engine)->onEnd(String("a"));
    implOf(engine)->onEnd(String("b"));
    EXPECT_EQ(first.get(), std::vector<std::string> {"stopped a"});
    EXPECT_EQ(second.get(), std::vector<std::string> {"stopped b"}); // counts from the next one
}

TEST(EngineObservers, TheLatestPictureOfEachPassIsDeliveredOnce)
{
    runWithWatchdog(60, [] {
        sdk::Engine engine;
        Recorder r;
        engine.subscribe(&r);
        sdk::impl::Engine* e = implOf(engine);
        std::vector<Picture> pictures;
        pictures.reserve(10); // each picture's image views its own pixels: no reallocation
        for (int i = 0; i < 10; ++i) pictures.emplace_back(4, 3, static_cast<unsigned char>(10 + i));
        {
            // Posting under the image lock keeps the timer's delivery out until all ten are in.
            std::lock_guard<std::recursive_mutex> lock(e->imageMutex);
            for (int i = 0; i < 10; ++i) e->onImage(String("beauty"), pictures[i].image);
            e->onImage(String("extra"), pictures[0].image);
        }
        ASSERT_TRUE(waitFor([&] { return r.delivered("beauty") >= 1 && r.delivered("extra") >= 1; }, 30s));
        std::this_thread::sleep_for(50ms); // five more timer periods: nothing new was posted
        EXPECT_EQ(r.delivered("beauty"), 1);
        EXPECT_EQ(r.delivered("extra"), 1);
        EXPECT_EQ(r.lastRed["beauty"], 19);
        EXPECT_EQ(e->postedImageCount.load(), 0);
    });
}

TEST(EngineObservers, APictureOfANewSizeReplacesTheBuffersAndOneOfTheSameSizeReusesThem)
{
    sdk::Engine engine;
    sdk::impl::Engine* e = implOf(engine);
    std::lock_guard<std::recursive_mutex> lock(e->imageMutex);
    Picture small(4, 3, 1), same(4, 3, 2), larger(8, 6, 3);
    e->onImage(String("beauty"), small.image);
    const sdk::impl::PostedPixels* first = e->postedImages.find(String("beauty"))->pixels.get();
    e->onImage(String("beauty"), same.image);
    EXPECT_EQ(e->postedImages.find(String("beauty"))->pixels.get(), first);
    e->onImage(String("beauty"), larger.image);
    const sdk::impl::PostedPixels* grown = e->postedImages.find(String("beauty"))->pixels.get();
    EXPECT_NE(grown, first);
    EXPECT_EQ(grown->width, 8u);
    EXPECT_EQ(grown->height, 6u);
    EXPECT_EQ(grown->rgba8.size(), 48u);
    EXPECT_EQ(grown->rgba8[47].r, 3);
    EXPECT_EQ(e->postedSizes.find(String("beauty"))->width, 8u);
}

TEST(EngineObservers, InvalidAndOversizedPicturesAreDroppedUnread)
{
    sdk::Engine engine;
    sdk::impl::Engine* e = implOf(engine);
    std::lock_guard<std::recursive_mutex> lock(e->imageMutex);
    std::vector<hv::math::Rgba8> a(4);
    std::vector<hv::math::Rgbf> f(4);
    struct Case {
        unsigned long w, h;
        bool pixels;
    };
    // 65,536 x 65,536 over a buffer of four pixels: copying would read far past it.
    for (const Case c : {Case {0, 2, true}, Case {2, 0, true}, Case {2, 2, false}, Case {65536, 65536, true},
             Case {1ul << 32, 1, true}, Case {1, 1ul << 32, true}}) {
        const sdk::Image image(c.w, c.h, c.pixels ? a.data() : nullptr, f.data());
        e->onImage(String("beauty"), image);
        EXPECT_EQ(e->postedImages.find(String("beauty")), nullptr) << c.w << " x " << c.h;
        EXPECT_EQ(e->postedImageCount.load(), 0);
    }
}

TEST(EngineObservers, NothingIsCalledOnceTheEngineCloses)
{
    sdk::Engine engine;
    Recorder r;
    engine.subscribe(&r);
    sdk::impl::Engine* e = implOf(engine);
    Picture p(2, 2, 5);
    e->closing.store(true); // what teardown stores first
    e->onStart(String("a"));
    e->onStatus(String("a"), String("t"));
    e->onError(String("a"), String("t"));
    e->onStopRequest(String("a"));
    e->onEnd(String("a"));
    e->onIdle();
    e->onImage(String("a"), p.image);
    e->deliverImages();
    EXPECT_TRUE(r.get().empty());
    EXPECT_EQ(r.delivered("a"), 0);
    EXPECT_EQ(e->postedImages.find(String("a")), nullptr);
}

} // namespace
