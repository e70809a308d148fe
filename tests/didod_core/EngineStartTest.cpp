// Loading scenes into the engine and starting renders: the events in order, the messages of
// every failure, the carried-over marker type and "usdzTempDir", and callbacks into the engine
// from events raised with its lock held.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "didod/core/materials/Material.h"
#include "didod/core/scene/Scene.h"
#include "hv_core/fs/Path.h"
#include "tests/didod_core/EngineRig.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/WaitFor.h"
#include "tests/didod_core/Watchdog.h"

namespace {

using namespace enginerig;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// A scene file written by the SDK (definitions, one named node), removed afterwards.
struct SceneFile {
    std::string path;
    explicit SceneFile(const char* name)
    {
        path = (fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()) + ".qsa"))
                   .string();
        sdk::Scene s;
        EXPECT_TRUE(s.loadDefs(String("")));
        s.createNode(String("xform"), String("fromFile"), String());
        EXPECT_TRUE(s.write(String(path.c_str()), nullptr));
    }
    ~SceneFile() { fs::remove(path); }
};

TEST(EngineLoad, LoadingTheCurrentSceneObjectChangesNothing)
{
    runWithWatchdog(60, [] {
        Rig rig;
        ASSERT_TRUE(rig.engine.start());
        rig.log.clear();
        EXPECT_TRUE(rig.engine.loadScene(rig.engine.scene()));
        EXPECT_TRUE(rig.engine.running());
        EXPECT_TRUE(rig.log.get().empty());
        rig.engine.stop(true, false);
    });
}

TEST(EngineLoad, AnotherSceneObjectStopsTheRenderAndIsBoundAtOnce)
{
    for (const bool interactive : {false, true}) {
        runWithWatchdog(60, [&] {
            Rig rig;
            if (interactive) rig.engine.enableInteractiveMode();
            ASSERT_TRUE(rig.engine.start());
            for (int i = 0; i < 2000 && rig.solver(0)->starts.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            rig.log.clear();
            const sdk::Scene boundBefore = rig.impl()->renderScene()->sdkScene;
            sdk::Scene other;
            ASSERT_TRUE(other.loadDefs(String("")));
            EXPECT_TRUE(rig.engine.loadScene(other));
            EXPECT_FALSE(rig.engine.running());
            EXPECT_TRUE(rig.engine.stopped());
            EXPECT_EQ(rig.impl()->renderFront()->solverCount(), 0u);
            EXPECT_EQ(rig.engine.scene(), other);
            EXPECT_NE(rig.impl()->renderScene()->sdkScene, boundBefore) << "bound at once";
            // In interactive mode the stop step reports once, before the unloading.
            Lines want {"unloading", "loaded"};
            if (interactive) want.insert(want.begin(), "stopped ");
            Lines got;
            for (const auto& l : rig.log.get())
                if (l != "stopping beauty" && l != "stopped beauty") got.push_back(l);
            EXPECT_EQ(got, want) << "interactive " << interactive;
        });
    }
}

TEST(EngineLoad, AFileLoadCarriesTheMarkerTypeAndTheUnpackingFolder)
{
    SceneFile file("engine-load");
    const std::string missing = (fs::temp_directory_path() / "no-such-scene-file.qsa").string();
    struct Case {
        bool marker;
        const char* usdzTempDir;
        bool readable; // a failed read shows what was set on the new scene before it
    };
    for (const Case c : {Case {false, "", true}, Case {true, "/tmp/unpack-here", true},
             Case {true, "/tmp/unpack-here", false}, Case {false, "", false}}) {
        sdk::Engine engine;
        EventLog log;
        engine.subscribe(&log);
        sdk::Scene before = engine.scene();
        ASSERT_TRUE(before.loadDefs(String("")));
        if (c.marker) before.defineNode(String("__cli__shared__scene__"));
        if (*c.usdzTempDir)
            before.global(true)
                .createInput(String("usdzTempDir"), sdk::AttrType::String)
                .setString(String(c.usdzTempDir));
        EXPECT_EQ(engine.loadScene(String((c.readable ? file.path : missing).c_str()), nullptr), c.readable);
        const sdk::Scene after = engine.scene();
        EXPECT_NE(after, before);
        EXPECT_EQ(!after.findNode(String("fromFile")).isNullHandle(), c.readable);
        EXPECT_EQ(!after.findDef(String("__cli__shared__scene__")).isNullHandle(), c.marker);
        if (!c.readable) {
            // The core library defines the input with the default "TEMP"; a set value is carried over it.
            const sdk::Node global = after.global(false);
            ASSERT_FALSE(global.isNullHandle());
            ASSERT_TRUE(global.hasInput(String("usdzTempDir"), sdk::AttrType::Null));
            EXPECT_STREQ(global.input(String("usdzTempDir")).asString(false, nullptr).c_str(),
                *c.usdzTempDir ? c.usdzTempDir : "TEMP");
        }
        EXPECT_EQ(log.get(), c.readable ? (Lines {"unloading", "loaded"}) : Lines {"unloading"});
    }
}

TEST(EngineLoad, AFileThatCannotBeReadLeavesTheEngineOnTheNewSceneAndUsable)
{
    LogCapture capture;
    sdk::Engine engine;
    EventLog log;
    engine.subscribe(&log);
    const sdk::Scene before = engine.scene();
    const std::string missing = (fs::temp_directory_path() / "no-such-scene-file.qsa").string();
    EXPECT_FALSE(engine.loadScene(String(missing.c_str()), nullptr));
    EXPECT_EQ(log.get(), Lines {"unloading"});
    EXPECT_NE(engine.scene(), before);
    // Still subscribed to the new scene: its group events reach the engine.
    engine.scene().pushEventGroup();
    EXPECT_EQ(implOf(engine)->eventGroupDepth.load(), 1);
    engine.scene().popEventGroup();
    // The next load works.
    SceneFile file("engine-reload");
    log.clear();
    EXPECT_TRUE(engine.loadScene(String(file.path.c_str()), nullptr));
    EXPECT_EQ(log.get(), (Lines {"unloading", "loaded"}));
}

TEST(EngineLoad, ClearDirtyFlagsKeepsGeometryDirty)
{
    Rig rig;
    // The flags of the render scene's own copy; geometry and other nodes alternate, and a box
    // is geometry through its bases.
    for (const char* name : {"m1", "m2"}) rig.world.mesh(name);
    for (const char* name : {"x1", "x2"}) rig.world.make("xform", name);
    rig.world.make("box", "b");
    rig.world.mesh("m3");
    rig.world.make("xform", "x3");
    rig.engine.loadScene(sdk::Scene());
    ASSERT_TRUE(rig.engine.loadScene(rig.world.s));
    const sdk::Scene bound = rig.impl()->renderScene()->sdkScene;
    const sdk::NodeVector all = bound.nodes(String(), false);
    for (sdk::Node n : all) n.setDirty(false);
    rig.impl()->markAllDirty();
    for (sdk::Node n : all) EXPECT_TRUE(n.dirty(false)) << n.id().buf();
    rig.impl()->clearDirtyFlags();
    for (sdk::Node n : all)
        EXPECT_EQ(n.dirty(false), n.isTypeOf("geometry")) << n.id().buf() << " " << n.type().buf();
    for (const char* name : {"m1", "m2", "m3", "b", "x1", "x3"})
        EXPECT_FALSE(bound.findNode(String(name)).isNullHandle()) << name;
    EXPECT_TRUE(bound.findNode(String("b")).dirty(false));
}

TEST(EngineStart, FailuresAndTheirMessages)
{
    struct Case {
        const char* name;
        const char* message; // logged error, or the onError text
        Lines events;
    };
    const Lines stoppedOnly {"starting", "stopped "};
    const std::string unresolved = "Cannot render: failed to resolve one or more input paths.";
    const Case cases[] = {
        {"missing input file", "", {"starting", "error :" + unresolved, "stopped "}},
        {"no solver", "Failed to create solvers.", stoppedOnly},
        {"mixed kinds", "Dudiv & Ziziro may not be mixed in multiple beauty passes.", stoppedOnly},
        {"no camera", "No active camera found in the scene.", stoppedOnly},
        {"renderer", "Failed to start renderer.", stoppedOnly},
    };
    for (const Case& c : cases) {
        runWithWatchdog(60, [&] {
            LogCapture capture;
            Rig rig;
            const std::string name = c.name;
            if (name == "missing input file") {
                sdk::Node n = rig.engine.scene().createNode(String("inputPath"), String("tex"), String());
                n.setPath(String("/no/such/folder/texture.png"));
                // Every "inputPath" node is checked, not only what the state depends on.
                rig.engine.scene().global(true).input(String("writeMinimalQsz")).set(false);
            } else if (name == "no solver") {
                hv::didod::setZiziroSolverFactory([](bool, const sdk::Node&, const sdk::Node&) {
                    return static_cast<hv::didod::SolverOld*>(nullptr);
                });
            } else if (name == "mixed kinds") {
                rig.addPass("beautyPass", "second", "dudiv");
            } else if (name == "no camera") {
                rig.engine.scene().settings(true).input(String("camera")).set(sdk::Node());
            } else if (name == "renderer") {
                hv::didod::detail::t_buildSceneInstances
                    = [](hv::didod::Scene&, hv::didod::UpdateFlags, bool*) { return false; };
            }
            rig.impl()->paused.store(true);
            EXPECT_FALSE(rig.engine.start()) << c.name;
            hv::didod::detail::t_buildSceneInstances = nullptr;
            EXPECT_FALSE(rig.engine.running()) << c.name;
            EXPECT_TRUE(rig.engine.paused()) << c.name << ": a failed start leaves paused alone";
            EXPECT_EQ(rig.log.get(), c.events) << c.name;
            if (*c.message) {
                EXPECT_EQ(capture.count(c.message), 1) << c.name;
            }
        });
    }
}

TEST(EngineStart, TwoBeautyPassesOfOneKindAreAccepted)
{
    for (const char* kind : {"ziziro", "dudiv"}) {
        runWithWatchdog(60, [&] {
            Rig rig(kind);
            rig.addPass("beautyPass", "second", kind);
            EXPECT_TRUE(rig.engine.start()) << kind;
            rig.engine.abort(true);
        });
    }
}

TEST(EngineStart, TheSceneHashIsZeroInInteractiveModeWhereAMissingFileDoesNotStopTheStart)
{
    for (const bool interactive : {false, true}) {
        runWithWatchdog(60, [&] {
            Rig rig("dudiv"); // the legacy test solver keeps the hash it was started with
            if (interactive) {
                rig.engine.enableInteractiveMode();
                rig.engine.scene()
                    .createNode(String("inputPath"), String("tex"), String())
                    .setPath(String("/no/such/folder/texture.png"));
            }
            const uint64_t hash = rig.engine.scene().hash(hv::StringVector());
            ASSERT_TRUE(rig.engine.start()) << interactive;
            if (!interactive) {
                for (int i = 0; i < 2000 && rig.solver(0)->starts.load() == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_EQ(rig.solver(0)->sceneHash, hash);
            }
            EXPECT_TRUE(rig.engine.running());
            rig.engine.stop(true, false);
        });
    }
}

TEST(EngineStart, AStartStopsTheRunningRenderAndClearsPause)
{
    runWithWatchdog(60, [] {
        Rig rig;
        ASSERT_TRUE(rig.engine.start());
        rig.engine.pause(true, false);
        EXPECT_TRUE(rig.engine.paused());
        EXPECT_TRUE(rig.engine.running());
        EXPECT_TRUE(rig.engine.stopped());
        ASSERT_TRUE(rig.engine.start());
        EXPECT_TRUE(rig.engine.running());
        EXPECT_FALSE(rig.engine.paused());
        // The scene's copy is new, so is the solver of its pass; it renders.
        for (int i = 0; i < 2000 && rig.log.count("render beauty") < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(rig.log.count("render beauty"), 2);
        EXPECT_EQ(rig.log.count("starting"), 2);
        rig.engine.stop(true, false);
    });
}

// Waits until the engine holds nothing of the copies its starts replaced: the render of the given
// start has launched (its worker reads the scene no more) and the copy that start unbound has been
// released on the engine's helper thread.
void awaitReleased(Rig& rig, int starts)
{
    ASSERT_TRUE(waitFor([&] { return rig.log.count("render beauty") >= starts; }, std::chrono::seconds(60)))
        << "start " << starts << " launched no render";
    rig.impl()->awaitCopyRelease();
}

// The render scene's instances of the last build.
unsigned long liveInstances(const Rig& rig)
{
    const hv::didod::Scene* rs = rig.impl()->renderScene();
    unsigned long n = 0;
    for (uint64_t i = hv::didod::Scene::kReservedInstances; i < rs->instances.size; ++i)
        if (rs->instances[i]) ++n;
    return n;
}

TEST(EngineStart, EachStartRendersAFreshCopyAndReleasesThePreviousOne)
{
    for (const bool shared : {false, true}) {
        runWithWatchdog(120, [&] {
            {
                Rig first;
            } // makes the scenes that last as long as the program
            const long before = ::impl_sceneInstanceCount();
            const long pathsBefore = ::impl_pathInstanceCount();
            {
                Rig rig;
                sdk::Scene s = rig.engine.scene();
                if (shared) s.defineNode(String("__cli__shared__scene__"));
                sdk::Node x = rig.world.make("xform", "x");
                // Rendered instances, whose paths hold nodes of the bound scene.
                const sdk::Node mesh = rig.world.mesh("m");
                for (int i = 0; i < 3; ++i) rig.world.place(mesh);
                long afterFirst = 0, pathsAfterFirst = 0;
                // The first start's scene, held here while later starts release their side of it.
                sdk::Scene kept(nullptr);
                // Starts one after the other: a copy may still be being released when the next
                // start makes its own.
                for (int i = 1; i <= 6; ++i) {
                    const String label = String::format("label %d", i);
                    x.input(String("name")).setString(label);
                    ASSERT_TRUE(rig.engine.start()) << i;
                    if (i == 1) {
                        awaitReleased(rig, 1);
                        afterFirst = ::impl_sceneInstanceCount();
                        pathsAfterFirst = ::impl_pathInstanceCount();
                        kept = rig.core();
                    }
                    EXPECT_EQ(liveInstances(rig), 3u) << i;
                    const sdk::Scene bound = rig.core();
                    EXPECT_EQ(bound == s, shared) << i;
                    const sdk::Node copied = bound.findNode(String("x"));
                    ASSERT_FALSE(copied.isNullHandle()) << i;
                    EXPECT_EQ(copied.input(String("name")).asString(false, nullptr), label) << i;
                }
                // Each copy is released without waiting for another start: none piles up but
                // the one held here, which still reads as the first start saw it.
                awaitReleased(rig, 6);
                EXPECT_EQ(::impl_sceneInstanceCount(), afterFirst + (shared ? 0 : 1)) << "shared " << shared;
                // Nor do the render instances of earlier starts: their paths are gone.
                EXPECT_EQ(::impl_pathInstanceCount(), pathsAfterFirst) << "shared " << shared;
                const sdk::Node first = kept.findNode(String("x"));
                ASSERT_FALSE(first.isNullHandle());
                const String firstLabel(shared ? "label 6" : "label 1"); // shared: the user's scene
                EXPECT_EQ(first.input(String("name")).asString(false, nullptr), firstLabel);
                kept = sdk::Scene(nullptr); // the last handle of the first copy
                EXPECT_EQ(::impl_sceneInstanceCount(), afterFirst) << "shared " << shared;
                rig.engine.stop(true, false);
            } // the engine joins its helper as it goes
            EXPECT_EQ(::impl_sceneInstanceCount(), before) << "shared " << shared;
            EXPECT_EQ(::impl_pathInstanceCount(), pathsBefore) << "shared " << shared;
        });
    }
}

// A start on a scene that has not changed since the last start binds that start's copy again
// (no copy is made); a change to the scene or to the copy since then makes a fresh copy, which
// holds the scene's values and not the copy's.
TEST(EngineStart, AStartOnAnUnchangedSceneBindsTheLastCopyAgain)
{
    runWithWatchdog(120, [] {
        Rig rig;
        sdk::Scene s = rig.engine.scene();
        const String name("name");
        sdk::Node x = rig.world.make("xform", "x");
        x.input(name).setString(String("user"));
        const sdk::Node mesh = rig.world.mesh("m");
        unsigned long placed = 0;
        for (; placed < 3; ++placed) rig.world.place(mesh);
        struct Case {
            const char* what;
            std::function<void()> change; // none: nothing changes
        };
        const Case cases[] = {
            {"nothing", nullptr},
            {"nothing again", nullptr},
            {"a value of the scene", [&] { x.input(name).setString(String("edited")); }},
            {"a node of the scene",
                [&] {
                    rig.world.place(mesh);
                    ++placed;
                }},
            {"a definition of the scene", [&] { s.defineNode(String("laterKind")); }},
            {"the scene's location", [&] { s.setLocation(String("/tmp/elsewhere.qsa")); }},
            {"nothing after a change", nullptr},
            {"a value of the copy",
                [&] { rig.core().findNode(String("x")).input(name).setString(String("copy only")); }},
            {"nothing at the end", nullptr},
        };
        ASSERT_TRUE(rig.engine.start());
        rig.engine.stop(true, false);
        for (const Case& c : cases) {
            const sdk::Scene before = rig.core();
            const unsigned long nodesBefore = before.nodeCount();
            if (c.change) c.change();
            ASSERT_TRUE(rig.engine.start()) << c.what;
            const sdk::Scene bound = rig.core();
            EXPECT_FALSE(bound == s) << c.what;
            EXPECT_EQ(bound == before, !c.change) << c.what;
            // Preparing a copy again adds nothing to it.
            if (!c.change) {
                EXPECT_EQ(bound.nodeCount(), nodesBefore) << c.what;
            }
            const sdk::Node copied = bound.findNode(String("x"));
            ASSERT_FALSE(copied.isNullHandle()) << c.what;
            EXPECT_EQ(copied.input(name).asString(false, nullptr), x.input(name).asString(false, nullptr))
                << c.what;
            EXPECT_EQ(liveInstances(rig), placed) << c.what;
            rig.engine.stop(true, false);
        }
    });
}

// A start that found a file elsewhere than its node's path says rewrote the path in its copy;
// the next start copies the scene again, so the search starts from the scene's own path.
TEST(EngineStart, ACopyWhosePathTheStartRewroteIsNotBoundAgain)
{
    runWithWatchdog(120, [] {
        const fs::path dir = fs::temp_directory_path() / ("didod-rewrite-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string found = (dir / "texture.png").string();
        std::ofstream(found) << "not read";
        {
            Rig rig;
            sdk::Scene s = rig.engine.scene();
            s.setLocation(String((dir / "scene.qsa").string().c_str()));
            sdk::Node tex = s.createNode(String("inputPath"), String("tex"), String());
            const String stored("/no/such/folder/texture.png");
            tex.setPath(stored);
            s.global(true).input(String("writeMinimalQsz")).set(false);
            sdk::Scene before(nullptr);
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(rig.engine.start()) << i;
                const sdk::Scene bound = rig.core();
                EXPECT_FALSE(bound == before) << i;
                EXPECT_EQ(hv::Path::canonical(bound.findNode(String("tex")).asPath()),
                    hv::Path::canonical(String(found.c_str())))
                    << i;
                EXPECT_EQ(tex.asPath(), stored) << i;
                before = bound;
                rig.engine.stop(true, false);
            }
        }
        fs::remove_all(dir);
    });
}

// Starts whose scenes hold fewer, then more instances than the one before: each renders just
// its own, each where its transform puts it and with its own material (what an earlier start's
// instances held is gone before the next build takes them).
TEST(EngineStart, InstancesOfAnEarlierStartCarryNothingIntoTheNext)
{
    runWithWatchdog(120, [] {
        Rig rig;
        const sdk::Node mesh = rig.world.mesh("m");
        const sdk::Node red = rig.world.make("lambert", "red");
        sdk::Input children = rig.world.s.world(true)[String("children")];
        struct Case {
            int count;
            bool material;
        };
        for (const Case c : {Case {3, true}, Case {1, false}, Case {4, false}, Case {2, true}}) {
            while (children.inputCount() > 1) children.removeLastInput(); // the camera's stays
            for (int i = 0; i < c.count; ++i) {
                sdk::Node x = rig.world.place(mesh);
                x[String("steps")][0ul][String("xform")].set(
                    hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3.0 * i, 0, 0, 1}});
                if (c.material) x[String("material")].set(red);
            }
            ASSERT_TRUE(rig.engine.start()) << c.count;
            const hv::didod::Scene* rs = rig.impl()->renderScene();
            std::vector<float> lows;
            for (uint64_t i = hv::didod::Scene::kReservedInstances; i < rs->instances.size; ++i) {
                const hv::didod::Instance* inst = rs->instances[i];
                if (!inst) continue;
                float box[6] = {0, 0, 0, 0, 0, 0};
                inst->worldBounds(box);
                lows.push_back(box[0]);
                EXPECT_NEAR(box[3] - box[0], 1.0f, 1e-5f) << c.count;
                EXPECT_EQ(inst->material && inst->material->node.name() == "red", c.material) << c.count;
                EXPECT_EQ(inst->lightRecord, nullptr) << c.count;
            }
            std::sort(lows.begin(), lows.end());
            ASSERT_EQ(lows.size(), size_t(c.count));
            for (int i = 0; i < c.count; ++i) EXPECT_NEAR(lows[i], 3.0f * i, 1e-5f) << c.count;
            rig.engine.stop(true, false);
        }
    });
}

// Loading another scene after a render leaves no node of the render's copy alive: the node
// count is that of an engine that never rendered (the copies of the definitions and of the two
// scenes are the same in both).
TEST(EngineLoad, AnotherSceneAfterARenderLeavesNoNodeOfTheRenderCopy)
{
    runWithWatchdog(120, [] {
        {
            Rig first;
        } // makes the scenes that last as long as the program
        long counts[2] = {0, 0};
        for (const bool render : {false, true}) {
            Rig rig;
            const sdk::Node mesh = rig.world.mesh("m");
            for (int i = 0; i < 3; ++i) rig.world.place(mesh);
            if (render) {
                ASSERT_TRUE(rig.engine.start());
                EXPECT_EQ(liveInstances(rig), 3u);
                rig.engine.stop(true, false);
            }
            sdk::Scene next;
            ASSERT_TRUE(next.loadDefs(String("")));
            next.createNode(String("xform"), String("other"), String());
            ASSERT_TRUE(rig.engine.loadScene(next));
            rig.impl()->awaitCopyRelease(); // the copy the start replaced
            counts[render] = ::impl_nodeInstanceCount();
        }
        EXPECT_EQ(counts[1], counts[0]);
    });
}

// A scene's hash computed afresh: another exclusion list drops what it kept.
unsigned long hashAfresh(sdk::Scene s)
{
    s.hash(hv::StringVector {String("noInputHasThisName")});
    return s.hash(hv::StringVector());
}

TEST(EngineStart, AnEditBetweenStartsChangesTheHashesAndReachesTheRender)
{
    for (const bool shared : {false, true}) {
        runWithWatchdog(120, [&] {
            Rig rig;
            sdk::Scene s = rig.engine.scene();
            if (shared) s.defineNode(String("__cli__shared__scene__"));
            const sdk::Node cube = rig.world.mesh("cube");
            rig.world.place(cube);
            unsigned long userBefore = 0, boundBefore = 0, instancesBefore = 0;
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(rig.engine.start()) << i;
                const sdk::Scene bound = rig.core();
                // What the scene keeps after the preparation (which adds nodes to a copy) is
                // what it computes from nothing.
                const unsigned long user = s.hash(hv::StringVector());
                const unsigned long boundHash = bound.hash(hv::StringVector());
                EXPECT_EQ(user, hashAfresh(s)) << i << " shared " << shared;
                EXPECT_EQ(boundHash, hashAfresh(bound)) << i << " shared " << shared;
                const unsigned long instances = liveInstances(rig);
                if (i > 0) {
                    EXPECT_NE(user, userBefore) << i << " shared " << shared;
                    EXPECT_NE(boundHash, boundBefore) << i << " shared " << shared;
                    EXPECT_EQ(instances, instancesBefore + 1) << i << " shared " << shared;
                }
                userBefore = user;
                boundBefore = boundHash;
                instancesBefore = instances;
                rig.engine.stop(true, false);
                rig.world.place(cube); // one more instance for the next start
            }
        });
    }
}

TEST(EngineStart, ObserversCallBackIntoTheEngineFromEventsRaisedUnderItsLock)
{
    struct CallingBack : EventLog {
        sdk::Engine* engine = nullptr;
        int calls = 0;
        void callBack()
        {
            (void)engine->scene();
            (void)engine->running();
            engine->stop(true, false);
            ++calls;
        }
        void onSceneUnloading(sdk::Scene) override { callBack(); }
        void onSceneLoaded(sdk::Scene) override { callBack(); }
        void onEngineStarting() override { callBack(); }
        void onStopped(String p) override
        {
            if (p.isEmpty()) callBack();
        }
    };
    runWithWatchdog(240, [] { // a deadlock guard: the sanitizer tree under load needs the room
        SceneFile file("engine-callback");
        Rig rig;
        CallingBack observer;
        observer.engine = &rig.engine;
        rig.engine.subscribe(&observer);
        EXPECT_TRUE(rig.engine.start());
        rig.engine.scene().settings(true).input(String("camera")).set(sdk::Node());
        EXPECT_FALSE(rig.engine.start()); // its onStopped too
        EXPECT_TRUE(rig.engine.loadScene(String(file.path.c_str()), nullptr));
        EXPECT_EQ(observer.calls, 5);
    });
}

// An observer's idle call comes from the refresh timer's thread while it waits for a picture request;
// a start made there waits for that request, not for the refresh it is called from, and the refresh
// ends when the observer returns.
TEST(EngineStart, AnObserverStartsTheRenderFromTheRefreshWait)
{
    struct StartsWhenIdle : EventLog {
        sdk::Engine* engine = nullptr;
        std::atomic<bool> idle {false}, started {false}, returned {false};
        void onIdle() override
        {
            if (idle.exchange(true)) return;
            started.store(engine->start());
            returned.store(true);
        }
    };
    runWithWatchdog(60, [] {
        Rig rig;
        rig.startRender();
        StartsWhenIdle observer;
        observer.engine = &rig.engine;
        rig.engine.subscribe(&observer);
        sdk::impl::Engine* e = rig.impl();
        {
            // The refresh's request waits for the solver's picture lock, held here, until the
            // refresh thread has called the observer.
            std::lock_guard<std::recursive_mutex> picture(rig.solver(0)->imageMutex);
            e->refreshRequests.fetch_add(1);
            e->wakeTimers();
            ASSERT_TRUE(waitFor([&] { return observer.idle.load(); }, 30s));
        }
        const bool returned = waitFor([&] { return observer.returned.load(); }, 20s);
        // A start that waits for the refresh it was called from is let go, and fails the test.
        if (!returned) e->refreshing.store(false);
        ASSERT_TRUE(waitFor([&] { return observer.returned.load(); }, 20s));
        EXPECT_TRUE(returned) << "the start waited for the refresh it was called from";
        EXPECT_TRUE(observer.started.load());
        EXPECT_TRUE(waitFor([&] { return !e->refreshing.load(); }, 20s));
        EXPECT_TRUE(rig.engine.running());
        rig.engine.unsubscribe(&observer);
        rig.engine.stop(true, false);
    });
}

} // namespace
