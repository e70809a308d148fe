// Capture of scene edits during a render: the structural records and their gate, the watched
// input-path nodes, the path index of scatter nodes, and the outcome of every input edit (ignored,
// copied into the core scene, a picture refresh, or a record for the apply step).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/didod_core/EngineRig.h"
#include "tests/didod_core/Watchdog.h"

namespace {

using namespace enginerig;
using Outcome = sdk::impl::EditOutcome;
using Kinds = std::vector<int>;

sdk::Node make(sdk::Scene s, const char* kind, const char* name)
{
    sdk::Node n = s.createNode(String(kind), String(name), String());
    EXPECT_FALSE(n.isNullHandle()) << kind;
    return n;
}

// Structural edits of one kind each: an xform and a dome added, three connections, an input added
// and removed, the dome removed.
void structuralEdits(sdk::Scene s)
{
    make(s, "xform", "");
    sdk::Node dome = make(s, "colorDome", "dome");
    sdk::Node mat = make(s, "lambert", "mat");
    sdk::Node tex = make(s, "noise", "tex");
    sdk::Input r = mat[String("reflectance")];
    EXPECT_TRUE(r.connect(tex.output(String("outColor"))));
    r.disconnect();
    EXPECT_TRUE(r.connect(tex.output(String("outColorInv"))));
    mat.createInput(String("extra"), sdk::AttrType::Real);
    mat.removeInput(String("extra"));
    s.removeNode(dome);
}

TEST(EngineCapture, StructuralEditsAreRecordedOnlyDuringARunningInteractiveRender)
{
    runWithWatchdog(120, [] {
        enum class State { NoRender, Interactive, NotInteractive, Stopped };
        struct Case {
            const char* name;
            State state;
            Kinds want;
        };
        const Kinds none;
        for (const Case& c : {Case {"no render", State::NoRender, none},
                 Case {"interactive", State::Interactive,
                     Kinds {sdk::impl::NodeAdded, sdk::impl::InputConnected, sdk::impl::InputConnected,
                         sdk::impl::InputConnected, sdk::impl::InputAdded, sdk::impl::InputRemoved,
                         sdk::impl::NodeRemoved}},
                 Case {"interactive mode off", State::NotInteractive, none},
                 Case {"stopped", State::Stopped, none}}) {
            Rig rig;
            if (c.state == State::Interactive || c.state == State::Stopped) rig.startInteractive();
            if (c.state == State::NotInteractive) {
                ASSERT_TRUE(rig.engine.start());
            }
            if (c.state == State::Stopped) rig.engine.stop(true, false);
            const sdk::Scene s = rig.engine.scene();
            HoldApply hold(s);
            structuralEdits(s);
            Kinds got;
            for (int k : rig.recordKinds())
                if (k != sdk::impl::InputChanged) got.push_back(k);
            EXPECT_EQ(got, c.want) << c.name;
            rig.engine.stop(true, false);
        }
    });
}

TEST(EngineCapture, InputPathNodesAreWatchedOnceWithOrWithoutARender)
{
    runWithWatchdog(120, [] {
        for (const bool render : {false, true}) {
            Rig rig;
            if (render) rig.startInteractive();
            sdk::Scene s = rig.engine.scene();
            sdk::impl::Engine* e = rig.impl();
            const sdk::Node path = make(s, "inputPath", "tex");
            sdk::Node(path).setPath(String("/nowhere/tex.png"));
            e->onNodeAdded(path); // a second notice of the same node
            const sdk::Node other = make(s, "xform", "");
            e->onNodeRemoved(other); // not watched
            {
                std::lock_guard<std::recursive_mutex> lock(e->fileMutex);
                EXPECT_EQ(e->watchedNodes.size(), 1u) << render;
                EXPECT_EQ(e->watchedFiles.size, 1u) << render;
            }
            s.removeNode(path);
            {
                std::lock_guard<std::recursive_mutex> lock(e->fileMutex);
                EXPECT_EQ(e->watchedNodes.size(), 0u) << render;
                EXPECT_EQ(e->watchedFiles.size, 0u) << render;
            }
            rig.engine.stop(true, false);
        }
    });
}

// ---- Path index ------------------------------------------------------------------------------

struct IndexScene {
    Rig rig;
    sdk::Scene s = rig.engine.scene();
    sdk::impl::PathIndex rebuild()
    {
        std::lock_guard<std::mutex> lock(rig.impl()->pendingMutex);
        rig.impl()->rebuildPathIndex();
        return rig.impl()->pathIndex;
    }
    // Places node in a new xform under parent (the world when empty).
    sdk::Node put(sdk::Node node, sdk::Node parent = sdk::Node()) { return rig.world.place(node, parent); }
    static bool holds(const sdk::NodeVector& v, const sdk::Node& n) { return v.contains(n); }
    static bool once(const sdk::NodeVector& v)
    {
        for (unsigned long i = 0; i < v.size(); ++i)
            for (unsigned long j = i + 1; j < v.size(); ++j)
                if (v[i] == v[j]) return false;
        return true;
    }
};

TEST(EnginePathIndex, WithoutScatterNodesOnlyThePathsAreListed)
{
    IndexScene x;
    x.put(x.rig.world.mesh("plain"));
    const sdk::impl::PathIndex index = x.rebuild();
    EXPECT_EQ(index.paths.size(), x.s.paths(String(), false).size());
    EXPECT_GT(index.paths.size(), 0u);
    EXPECT_TRUE(index.scatterDependencies.empty());
    EXPECT_TRUE(index.surfaceDependencies.empty());
}

TEST(EnginePathIndex, TheFirstScatterNodeOfAPathContributesEachNodeOnce)
{
    IndexScene x;
    // ground <- scatter A (child: pebble, and scatter B nested below A with its own child).
    const sdk::Node ground = x.rig.world.mesh("ground");
    const sdk::Node groundX = x.put(ground);
    const sdk::Node pebble = x.rig.world.mesh("pebble");
    const sdk::Node inner = x.rig.world.mesh("inner");
    sdk::Node a = make(x.s, "scatter", "scatterA");
    sdk::Node b = make(x.s, "scatter", "scatterB");
    a[String("children")].appendElement().set(pebble);
    a[String("children")].appendElement(); // an entry that refers to no node
    a[String("children")].appendElement().set(b);
    b[String("children")].appendElement().set(inner);
    a[String("surfaces")].appendElement().set(ground);
    a[String("surfaces")].appendElement();             // empty
    b[String("surfaces")].appendElement().set(ground); // a shared dependency
    x.put(a);

    const sdk::impl::PathIndex index = x.rebuild();
    EXPECT_TRUE(IndexScene::holds(index.scatterDependencies, pebble));
    EXPECT_TRUE(IndexScene::holds(index.scatterDependencies, ground));
    EXPECT_TRUE(IndexScene::holds(index.scatterDependencies, b)) << "B is a child of A";
    EXPECT_TRUE(IndexScene::once(index.scatterDependencies));
    // The surface paths: every node on a path to the ground.
    EXPECT_TRUE(IndexScene::holds(index.surfaceDependencies, ground));
    EXPECT_TRUE(IndexScene::holds(index.surfaceDependencies, groundX));
    EXPECT_TRUE(IndexScene::once(index.surfaceDependencies));
    EXPECT_FALSE(IndexScene::holds(index.surfaceDependencies, pebble));
}

TEST(EnginePathIndex, OnlyAnEditUnderAnXformsChildrenRebuildsABuiltIndex)
{
    runWithWatchdog(120, [] {
        Rig rig;
        sdk::Scene s = rig.engine.scene();
        const sdk::Node m = rig.world.mesh("m");
        const sdk::Node x = rig.world.place(m);
        rig.startInteractive();
        HoldApply hold(s);
        auto pathsImpl = [&] {
            std::lock_guard<std::mutex> lock(rig.impl()->pendingMutex);
            return rig.impl()->pathIndex.paths.impl();
        };
        EXPECT_EQ(rig.impl()->pathIndex.paths.size(), 0u) << "reset at start";
        m[String("smoothAngle")].set(12.0); // the first scene edit builds the index
        const auto* built = pathsImpl();
        EXPECT_NE(rig.impl()->pathIndex.paths.size(), 0u);
        x[String("visibility")].setString(String("hidden"));
        EXPECT_EQ(pathsImpl(), built) << "another input of the xform";
        x[String("children")].appendElement().set(rig.world.mesh("m2"));
        EXPECT_NE(pathsImpl(), built) << "the hierarchy changed";
        rig.engine.stop(true, false);
    });
}

// ---- Input-change classification ---------------------------------------------------------

// An interactive render of a scene with an active camera (sensor, lens, region), an inactive
// camera alone under its xform, a sun, live lights and a tone mapper.
struct ClassifyScene {
    Rig rig;
    sdk::Scene s;
    sdk::Node settings, beauty, cam, sensor, lens, region, cam2, cam2X, sensor2, sun, lights, tonemap, filter,
        mat;
    // A legacy solver renders only outside interactive mode.
    explicit ClassifyScene(const char* solver = "ziziro") : rig(solver)
    {
        s = rig.engine.scene();
        settings = s.settings(true);
        beauty = s.findNode(String("beauty"));
        cam = s.findNode(String("cam"));
        sensor = s.findNode(String("sensor"));
        lens = s.findNode(String("lens"));
        region = make(s, "region", "region");
        cam[String("region")].set(region);
        cam2 = make(s, "camera", "cam2");
        sensor2 = make(s, "sensor", "sensor2");
        cam2[String("sensor")].set(sensor2);
        cam2X = rig.world.place(cam2);
        sun = make(s, "sun", "sun");
        settings[String("sun")].set(sun);
        lights = make(s, "liveLights", "lights");
        settings[String("liveLights")].set(lights);
        tonemap = make(s, "reinhard", "tm");
        filter = make(s, "ndFilter", "nd");
        lens[String("filters")].appendElement().set(filter);
        mat = make(s, "lambert", "mat");
        if (String(solver) == "ziziro") {
            rig.startInteractive();
        } else {
            EXPECT_TRUE(rig.engine.start());
        }
    }
    ~ClassifyScene() { rig.engine.stop(true, false); }
    Outcome of(const sdk::Node& n, const char* path)
    {
        const sdk::Input in = n.findInput(String(path));
        EXPECT_FALSE(in.isNullHandle()) << path;
        return rig.impl()->classifyInputChange(in);
    }
};

const char* text(Outcome o)
{
    switch (o) {
    case Outcome::Ignored:
        return "ignored";
    case Outcome::MirrorOnly:
        return "mirror";
    case Outcome::ImageRefresh:
        return "refresh";
    case Outcome::SceneEdit:
        return "scene";
    }
    return "?";
}

TEST(EngineInputChange, EveryRowOfTheTableGivesItsOutcome)
{
    runWithWatchdog(120, [] {
        ClassifyScene c;
        c.cam[String("exposureMode")].setString(String("aperture"));
        struct Row {
            int row;
            sdk::Node node;
            const char* input;
            Outcome want;
        };
        const sdk::Node xformAlone = c.rig.world.place(c.rig.world.mesh("lone"));
        const std::vector<Row> rows {
            {1, c.settings, "outputName", Outcome::MirrorOnly},
            {1, c.settings, "threads", Outcome::MirrorOnly},
            {2, c.beauty, "solver", Outcome::MirrorOnly},
            {2, c.beauty, "saveImage", Outcome::MirrorOnly},
            {3, c.cam2, "ev", Outcome::MirrorOnly},
            {3, c.sensor2, "iso", Outcome::MirrorOnly},
            {3, c.cam2X, "visibility", Outcome::MirrorOnly},
            {4, c.settings, "colorSpace", Outcome::ImageRefresh},
            {4, c.settings, "iprDenoise", Outcome::ImageRefresh},
            {6, c.settings, "iprScale", Outcome::SceneEdit},
            {7, c.beauty, "targetNoise", Outcome::ImageRefresh},
            {7, c.beauty, "denoiseImage", Outcome::ImageRefresh},
            {8, c.beauty, "bouncesDiffuse", Outcome::SceneEdit},
            {9, c.cam, "exposureMode", Outcome::ImageRefresh},
            {11, c.cam, "ev", Outcome::SceneEdit}, // exposure mode "aperture"
            {11, c.cam, "zoom", Outcome::SceneEdit},
            {12, c.sensor, "iso", Outcome::ImageRefresh},
            {12, c.sensor, "tonemapping", Outcome::ImageRefresh},
            {13, c.sensor, "bloom.uniform", Outcome::SceneEdit}, // a ziziro solver renders
            {14, c.sensor, "size", Outcome::SceneEdit},
            {16, c.tonemap, "burn", Outcome::ImageRefresh},
            {18, c.lens, "filters[0]", Outcome::ImageRefresh},
            {19, c.lens, "aperture", Outcome::SceneEdit},
            {20, c.filter, "ndNumber", Outcome::ImageRefresh},
            {21, c.mat, "reflectance", Outcome::SceneEdit},
            {21, xformAlone, "visibility", Outcome::SceneEdit},
        };
        for (const Row& r : rows)
            EXPECT_STREQ(text(c.of(r.node, r.input)), text(r.want)) << "row " << r.row << " " << r.input;
        // Row 10: "ev" is a refresh only in the exposure mode "both".
        c.cam[String("exposureMode")].setString(String("both"));
        EXPECT_EQ(c.of(c.cam, "ev"), Outcome::ImageRefresh);
        // Row 17 and 21: the live lights' multiplier refreshes, their other inputs are scene edits.
        sdk::Input group = c.lights[String("groups")].appendElement();
        EXPECT_EQ(c.rig.impl()->classifyInputChange(group[String("multiplier")]), Outcome::ImageRefresh);
        group[String("elements")].appendElement().set(c.sun);
        EXPECT_EQ(c.rig.impl()->classifyInputChange(group[String("elements")][0ul]), Outcome::SceneEdit);
        // Row 13 without a ziziro solver (a render outside interactive mode).
        ClassifyScene legacy("dudiv");
        EXPECT_EQ(legacy.of(legacy.sensor, "bloom.uniform"), Outcome::ImageRefresh);
    });
}

TEST(EngineInputChange, FilteredInputsAreIgnored)
{
    runWithWatchdog(120, [] {
        ClassifyScene c;
        sdk::impl::Engine* e = c.rig.impl();
        EXPECT_EQ(e->classifyInputChange(c.mat.meta()), Outcome::Ignored) << "meta";
        EXPECT_EQ(e->classifyInputChange(c.mat.createInput(String("_hidden"), sdk::AttrType::Real)),
            Outcome::Ignored);
        EXPECT_EQ(e->classifyInputChange(c.mat[String("name")]), Outcome::Ignored) << "the node's name";
        EXPECT_EQ(c.of(c.mat, "preview"), Outcome::SceneEdit) << "preview itself is not under preview";
        sdk::Input preview = c.mat[String("preview")];
        sdk::Input under = preview.createInput(String("shade"), sdk::AttrType::Real);
        ASSERT_FALSE(under.isNullHandle());
        EXPECT_EQ(e->classifyInputChange(under), Outcome::Ignored) << "under preview";
        c.rig.engine.setFilter(sdk::NodeVector {c.cam});
        EXPECT_EQ(c.of(c.mat, "reflectance"), Outcome::Ignored) << "outside the filter";
        EXPECT_EQ(c.of(c.cam, "zoom"), Outcome::SceneEdit) << "inside the filter";
        c.rig.engine.setFilter(sdk::NodeVector());
        // Before any render (no solver) every edit is ignored.
        Rig idle;
        EXPECT_EQ(
            idle.impl()->classifyInputChange(idle.engine.scene().findNode(String("cam"))[String("zoom")]),
            Outcome::Ignored);
    });
}

TEST(EngineInputChange, LiveLightGroupsDecideBetweenRefreshAndSceneEdit)
{
    runWithWatchdog(120, [] {
        struct Case {
            const char* name;
            std::vector<std::vector<const char*>> groups; // member names per group of the new node
            Outcome want;
        };
        for (const Case& k : {Case {"same members", {{"sun"}, {}}, Outcome::ImageRefresh},
                 Case {"another member", {{"mat"}}, Outcome::SceneEdit},
                 Case {"one more group", {{"sun"}, {"mat"}}, Outcome::SceneEdit},
                 Case {"a longer group", {{"sun", "mat"}}, Outcome::SceneEdit}}) {
            ClassifyScene c;
            // The core scene's live lights hold one group with the sun; they were copied at start.
            c.rig.engine.stop(true, false);
            c.lights[String("groups")].appendElement()[String("elements")].appendElement().set(c.sun);
            c.rig.startInteractive();
            // The new node is built inside the event group, so the apply timer cannot copy it while
            // its groups are being filled.
            HoldApply hold(c.s);
            sdk::Node next = make(c.s, "liveLights", "next");
            for (const auto& members : k.groups) {
                sdk::Input g = next[String("groups")].appendElement();
                for (const char* m : members)
                    g[String("elements")].appendElement().set(c.s.findNode(String(m)));
            }
            c.settings[String("liveLights")].set(next);
            EXPECT_EQ(c.rig.impl()->classifyInputChange(c.settings[String("liveLights")]), k.want) << k.name;
        }
    });
}

// ---- Outcomes carried out -------------------------------------------------------------------

TEST(EngineInputChange, OutcomesReachTheCoreSceneOrTheRecordsAsTheyShould)
{
    runWithWatchdog(120, [] {
        ClassifyScene c;
        sdk::impl::Engine* e = c.rig.impl();
        const sdk::Scene core = c.rig.core();
        ASSERT_NE(core, c.s) << "the render works from a copy";
        auto coreValue = [&](const char* node, const char* input) {
            return core.findNode(String(node)).findInput(String(input)).asReal(false, nullptr);
        };
        HoldApply hold(c.s);
        // Mirror only: copied, no refresh, no record.
        const int64_t refreshBefore = e->refreshRequests.load();
        c.cam2[String("ev")].set(3.5);
        EXPECT_EQ(coreValue("cam2", "ev"), 3.5);
        EXPECT_EQ(e->refreshRequests.load(), refreshBefore);
        // Image refresh: copied and counted.
        c.sensor[String("iso")].set(400.0);
        EXPECT_EQ(coreValue("sensor", "iso"), 400.0);
        EXPECT_TRUE(c.rig.recordKinds().empty());
        // Scene edit: one record however often the input changes; the core waits for the apply step.
        const double before = coreValue("cam", "zoom");
        c.cam[String("zoom")].set(2.0);
        c.cam[String("zoom")].set(3.0);
        EXPECT_EQ(c.rig.recordKinds(), Kinds {sdk::impl::InputChanged});
        EXPECT_EQ(e->pendingEdits.load(), 2);
        EXPECT_EQ(coreValue("cam", "zoom"), before);
        // A cleared node reference clears the counterpart's.
        ASSERT_FALSE(core.findNode(String("cam2"))[String("sensor")].asNode(false, nullptr).isNullHandle());
        c.cam2[String("sensor")].set(sdk::Node());
        EXPECT_TRUE(core.findNode(String("cam2"))[String("sensor")].asNode(false, nullptr).isNullHandle());
        // A reference to a node the core lacks creates it there.
        const sdk::Node sensor3 = make(c.s, "sensor", "sensor3");
        c.cam2[String("sensor")].set(sensor3);
        EXPECT_EQ(
            core.findNode(String("cam2"))[String("sensor")].asNode(false, nullptr).id(), String("sensor3"));
    });
}

TEST(EngineInputChange, SceneEditsWithInteractiveModeOffAndSharedScenesChangeNothingHere)
{
    runWithWatchdog(120, [] {
        {
            // A render that is not interactive: the scene edit is dropped, nothing is mirrored.
            Rig rig;
            ASSERT_TRUE(rig.engine.start());
            const sdk::Scene core = rig.core();
            sdk::Node cam = rig.engine.scene().findNode(String("cam"));
            const double zoom = core.findNode(String("cam"))[String("zoom")].asReal(false, nullptr);
            cam[String("zoom")].set(zoom + 1.0);
            EXPECT_TRUE(rig.recordKinds().empty());
            EXPECT_EQ(rig.impl()->pendingEdits.load(), 0);
            EXPECT_EQ(core.findNode(String("cam"))[String("zoom")].asReal(false, nullptr), zoom);
            rig.engine.stop(true, false);
        }
        {
            // A shared scene is its own core scene: refresh and mirror edits copy nothing, count nothing.
            Rig rig;
            sdk::Scene s = rig.engine.scene();
            s.defineNode(String("__cli__shared__scene__"));
            rig.startInteractive();
            ASSERT_EQ(rig.core(), s);
            s.findNode(String("sensor"))[String("iso")].set(800.0);
            EXPECT_EQ(rig.impl()->refreshRequests.load(), 0);
            rig.engine.stop(true, false);
        }
    });
}

} // namespace
