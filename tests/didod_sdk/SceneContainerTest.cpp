#include <gtest/gtest.h>

#include "didod_sdk/api/Handles.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "didod_sdk/scene/SceneScopes.h"
#include "tests/didod_core/Watchdog.h"

using namespace scenekit;
using hv::didod_sdk::SceneObserver;
using hv::didod_sdk::interfaces::INodeIterator;

namespace {

std::vector<std::string> names(INodeIterator* it)
{
    std::vector<std::string> out;
    for (INode* n = it->first(); n; n = it->next()) out.push_back(n->name().buf());
    it->decRef();
    return out;
}

} // namespace

TEST(SceneContainer, NewSceneStartsEmptyAndCountsInstances)
{
    const long before = impl_sceneInstanceCount();
    {
        SceneRef s;
        EXPECT_EQ(impl_sceneInstanceCount(), before + 1);
        EXPECT_EQ(s->nodeCount(), 0u);
        EXPECT_EQ(s->defCount(), 0u);
        EXPECT_EQ(s->fileVersion(), 20260424ul);
        EXPECT_TRUE(s->fileTime().isEmpty());
        EXPECT_TRUE(s->eventsEnabled());
        EXPECT_FALSE(s->undoEnabled());
        EXPECT_EQ(s->undoLimit(), -1);
        EXPECT_FALSE(s->inEventGroup());
        EXPECT_FALSE(s->isDirty());
    }
    EXPECT_EQ(impl_sceneInstanceCount(), before);
}

TEST(SceneContainer, SceneIdsStayDistinctWhenScenesAreMadeOnManyThreads)
{
    std::vector<unsigned long> ids(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < 8; ++i) {
                SceneRef s;
                ids[t * 8 + i] = s->id();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(std::set<unsigned long>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(SceneContainer, NodeNamesAreLegalAndUniqueByTrailingNumber)
{
    SceneRef s;
    define(s.get(), "mesh", {}, {});
    define(s.get(), "camera", {}, {});
    struct Case {
        const char* type;
        const char* requested;
        const char* expected;
    };
    const Case cases[] = {
        {"mesh", "mesh", "mesh"},
        {"mesh", "mesh", "mesh0"},
        {"mesh", "mesh", "mesh1"},
        {"mesh", "mesh12", "mesh12"},
        {"mesh", "mesh12", "mesh13"},
        {"mesh", "mesh012", "mesh14"},
        {"camera", "", "camera"},
        {"camera", "", "camera0"},
        {"mesh", "3d model", "_3d_model"},
        {"mesh", "3d model", "_3d_model0"},
        {"mesh", "my-node", "my_node"},
        {"mesh", "\xc3\xa9", "___"},
    };
    for (const Case& c : cases) {
        INode* node = s->createNode(c.type, c.requested, hv::String());
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->name().buf(), c.expected) << c.requested;
        EXPECT_EQ(s->findNode(c.expected), node);
    }
    // A freed name is given again.
    ASSERT_TRUE(s->removeNode("mesh0"));
    EXPECT_STREQ(s->createNode("mesh", "mesh", hv::String())->name().buf(), "mesh0");
    EXPECT_EQ(s->findNode(""), nullptr);
}

TEST(SceneContainer, NamesThatShareAHashAreNeverTakenForOneAnother)
{
    SceneRef s;
    define(s.get(), "mesh", {}, {});
    for (int i = 0; i < 2000; ++i) s->createNode("mesh", hv::String("n") + hv::String(i), hv::String());
    for (int i = 0; i < 2000; ++i) {
        INode* node = s->findNode(hv::String("n") + hv::String(i));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->name(), hv::String("n") + hv::String(i));
    }
    EXPECT_EQ(s->findNode("n2000"), nullptr);
}

TEST(SceneContainer, NodeListsFollowCreationOrderAndTypes)
{
    SceneRef s;
    defineCoreKinds(s.get());
    s->createNode("mesh", "a", "");
    s->createNode("material", "m", "");
    s->createNode("mesh", "b", "");
    hv::StringVector all = s->nodeNames(hv::String());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[2].buf(), "b");
    EXPECT_EQ(s->nodeNames(hv::String("geometry")).size(), 2u);
    EXPECT_EQ(s->nodeNames(hv::String("light")).size(), 0u);
    hv::StringVector query {"a", "missing", "a"};
    EXPECT_EQ(names(s->findNodes(query, false, false)), (std::vector<std::string> {"a", "a"}));
}

TEST(SceneContainer, DefinitionsAreGroupedByCategoryAndSortedByName)
{
    SceneRef s;
    define(s.get(), "zoom", {"camera"}, {});
    define(s.get(), "camera", {}, {});
    define(s.get(), "Lens", {"lens"}, {});
    define(s.get(), "widget", {}, {});
    define(s.get(), "lampMaterial", {"light", "material"}, {});
    EXPECT_EQ(names(s->defs(hv::String("camera"))), (std::vector<std::string> {"Lens", "camera", "zoom"}));
    EXPECT_EQ(names(s->defs(hv::String("light"))), (std::vector<std::string> {"lampMaterial"}));
    EXPECT_EQ(names(s->defs(hv::String("material"))), (std::vector<std::string> {"widget"}));
    EXPECT_EQ(names(s->defs(hv::String("misc."))), (std::vector<std::string> {"widget"}));
    EXPECT_EQ(s->defCategories().size(), 10u);
    EXPECT_EQ(s->findDef(s->defCount()), nullptr);
    EXPECT_STREQ(s->findDef(s->defCount() - 1)->type().buf(), "lampMaterial");
    EXPECT_EQ(s->defineNode("CAMERA"), nullptr);
    EXPECT_EQ(s->defineNode("not valid"), nullptr);
    EXPECT_EQ(s->clearDefs(), 5u);
    EXPECT_EQ(s->clearDefs(), 0u);
    EXPECT_EQ(s->findDef(hv::String("camera")), nullptr);
}

namespace {

struct Recorder : SceneObserver {
    std::vector<std::string> events;
    void onNodeAdded(const hv::didod_sdk::Node& n) override
    {
        events.push_back("added " + std::string(n.name().buf()));
    }
    void onNodeRemoved(const hv::didod_sdk::Node& n) override
    {
        events.push_back("removed " + std::string(n.name().buf()));
    }
    void onInputChanged(const hv::didod_sdk::Input& i) override
    {
        events.push_back("changed " + std::string(i.path().buf()));
    }
    void onEventGroupBegin() override { events.push_back("begin"); }
    void onEventGroupEnd() override { events.push_back("end"); }
};

// Unsubscribes itself from inside its first event.
struct SelfRemover : SceneObserver {
    Scene* scene;
    int calls = 0;
    explicit SelfRemover(Scene* s) : scene(s) { }
    void onNodeAdded(const hv::didod_sdk::Node&) override
    {
        ++calls;
        scene->unsubscribe(this);
    }
};

// Edits the scene from inside an event, once.
struct Editor : SceneObserver {
    Scene* scene;
    bool done = false;
    explicit Editor(Scene* s) : scene(s) { }
    void onNodeAdded(const hv::didod_sdk::Node& n) override
    {
        if (done || n.name() != "first") return;
        done = true;
        scene->createNode("mesh", "fromObserver", hv::String());
        in(n.impl(), "renderAs")->setString("mesh");
    }
};

} // namespace

TEST(SceneContainer, ObserversMayUnsubscribeAndEditFromInsideAnEvent)
{
    SceneRef s;
    defineCoreKinds(s.get());
    SelfRemover remover(s.get());
    Editor editor(s.get());
    Recorder recorder;
    EXPECT_TRUE(s->subscribe(&remover));
    EXPECT_FALSE(s->subscribe(&remover));
    EXPECT_TRUE(s->subscribe(&editor));
    EXPECT_TRUE(s->subscribe(&recorder));
    std::thread worker([&] { s->createNode("mesh", "first", hv::String()); });
    worker.join();
    EXPECT_EQ(remover.calls, 1);
    EXPECT_FALSE(s->unsubscribe(&remover));
    EXPECT_NE(s->findNode("fromObserver"), nullptr);
    // The nested changes were heard by the recorder before the outer one reached it.
    std::vector<std::string> changes;
    for (const std::string& e : recorder.events)
        if (e != "begin" && e != "end") changes.push_back(e);
    EXPECT_EQ(
        changes, (std::vector<std::string> {"added fromObserver", "changed first.renderAs", "added first"}));
    s->createNode("mesh", "second", hv::String());
    EXPECT_EQ(remover.calls, 1);
    EXPECT_TRUE(s->unsubscribeAll());
}

namespace {

// On its first input change, waits until another thread has begun a node creation, then looks a
// node up: the lookup takes the nodes mutex, which that creation holds while it raises its events.
struct LookingObserver : SceneObserver {
    Scene* scene;
    std::atomic<bool> inside {false}, creating {false}, found {false};
    explicit LookingObserver(Scene* s) : scene(s) { }
    void onInputChanged(const hv::didod_sdk::Input&) override
    {
        if (inside.exchange(true)) return;
        while (!creating.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the creation takes its lock
        found.store(scene->findNode("probe") != nullptr);
    }
};

} // namespace

// An observer that takes the nodes mutex on one thread while another thread creates a node (nodes
// mutex, then its events): with the observer list's lock held over the calls, each thread would
// wait for the other's lock for ever.
TEST(SceneContainer, AnObserverMayLookUpNodesWhileAnotherThreadCreatesOne)
{
    runWithWatchdog(60, [] {
        SceneRef s;
        defineCoreKinds(s.get());
        INode* probe = s->createNode("mesh", "probe", hv::String());
        ASSERT_NE(probe, nullptr);
        LookingObserver observer(s.get());
        ASSERT_TRUE(s->subscribe(&observer));
        std::thread editor([&] { in(probe, "renderAs")->setString("none"); });
        while (!observer.inside.load()) std::this_thread::yield();
        observer.creating.store(true);
        EXPECT_NE(s->createNode("mesh", "other", hv::String()), nullptr);
        editor.join();
        EXPECT_TRUE(observer.found.load());
        EXPECT_TRUE(s->unsubscribe(&observer));
    });
}

TEST(SceneContainer, EventsOffAreLostAndCountBalances)
{
    SceneRef s;
    defineCoreKinds(s.get());
    Recorder recorder;
    s->subscribe(&recorder);
    s->enableUndo();
    s->enableEvents(); // without a matching disable: stays at 0
    EXPECT_TRUE(s->eventsEnabled());
    s->disableEvents();
    s->disableEvents();
    s->enableEvents();
    EXPECT_FALSE(s->eventsEnabled());
    s->createNode("mesh", "quiet", "");
    EXPECT_FALSE(s->isClean());
    s->enableEvents();
    EXPECT_TRUE(s->eventsEnabled());
    EXPECT_FALSE(s->canUndo());
    // Group begin and end reach the observers even while events are off.
    for (std::string& e : recorder.events) EXPECT_NE(e.rfind("added", 0), 0u) << e;
    recorder.events.clear();
    s->pushEventGroup();
    s->pushEventGroup();
    s->popEventGroup();
    s->popEventGroup();
    EXPECT_EQ(recorder.events, (std::vector<std::string> {"begin", "end"}));
    s->unsubscribe(&recorder);
}

TEST(SceneContainer, ScopesBracketUndoGroupsAndLoads)
{
    SceneRef s;
    defineCoreKinds(s.get());
    s->enableUndo();
    {
        hv::didod_sdk::impl::DisableEvents off(s.get());
        {
            hv::didod_sdk::impl::LoadScope load(s.get());
            EXPECT_FALSE(s->undoEnabled());
        }
        EXPECT_TRUE(s->undoEnabled());
        EXPECT_FALSE(s->eventsEnabled());
    }
    EXPECT_TRUE(s->eventsEnabled());
    {
        hv::didod_sdk::impl::UndoScope group(s.get(), "Make two", "Drop two");
        s->createNode("mesh", "a", "");
        s->createNode("mesh", "b", "");
    }
    ASSERT_EQ(s->undoList().size(), 1u);
    EXPECT_STREQ(s->undoList()[0].buf(), "Drop two");
}

TEST(SceneContainer, LibrariesAreRegisteredOncePerPath)
{
    SceneRef s;
    hv::didod_sdk::interfaces::ILibInfo* lib = nullptr;
    EXPECT_FALSE(s->loadLibInfo("", "", lib));
    EXPECT_EQ(lib, nullptr);
    EXPECT_EQ(s->libIDs().size(), 0u);
    EXPECT_EQ(s->libInfo("anything"), nullptr);
    s->loadLibInfo("not a library", "/tmp/none/b_lib.qnd", lib);
    hv::didod_sdk::interfaces::ILibInfo* again = nullptr;
    EXPECT_TRUE(s->loadLibInfo("", "/tmp/none/b_lib.qnd", again));
    EXPECT_EQ(again, lib);
}

TEST(SceneContainer, AttributePathsResolveOrFailWithoutHarm)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* world = s->createNode("xform", "world", "");
    INode* mesh = s->createNode("mesh", "m", "");
    addChild(world, mesh);
    EXPECT_EQ(s->parseInputPath("world.children[0]"), hv::didod_sdk::impl::inputAt(in(world, "children"), 0));
    EXPECT_EQ(s->parseInputPath("world.visibility"), in(world, "visibility"));
    EXPECT_EQ(s->parseInputPath("WORLD.visibility"), nullptr); // node names are exact
    const char* bad[] = {"", "world", "nobody.visibility", "world.children[-1]", "world.children[-7]",
        "world.children[99999999999999999999]", "world.children[1048577]", "world.]", "world.[0]", "]", "[0]",
        "world..visibility"};
    for (const char* path : bad) EXPECT_EQ(s->parseInputPath(path), nullptr) << path;
    EXPECT_EQ(in(world, "children")->inputCount(), 1u);
}

TEST(SceneContainer, FileKindsAndStepsOfLaterSubsystemsAnswerClearly)
{
    SceneRef s;
    const hv::StringVector kinds = s->supportedFileTypes();
    ASSERT_EQ(kinds.size(), 14u);
    EXPECT_STREQ(kinds[0].buf(), ".qsa");
    EXPECT_STREQ(kinds[13].buf(), ".stl");
    EXPECT_TRUE(hv::didod_sdk::impl::isModelFile("car.FBX"));
    EXPECT_FALSE(hv::didod_sdk::impl::isSceneFile("noext"));
    EXPECT_FALSE(s->canRead("/definitely/missing.qsa"));
    EXPECT_FALSE(s->canRead("noext"));
    EXPECT_FALSE(s->read("/tmp/x.qsa", false, nullptr));
    EXPECT_EQ(s->fileVersion(), 20260424ul);
}

TEST(SceneContainer, MergingEditsFindNodesByTheNameThatWasAskedFor)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* light = s->createNode("texture", "light", "");
    {
        hv::didod_sdk::impl::EditScope outer(s.get(), "Merge", "Unmerge");
        INode* merged = s->createNode("texture", "light", "");
        EXPECT_STREQ(merged->name().buf(), "light0");
        EXPECT_EQ(s->findNode("light"), merged);
        {
            hv::didod_sdk::impl::EditScope inner(s.get(), "", "");
        }
        EXPECT_TRUE(s->isMerging());
        EXPECT_EQ(s->findNode("light"), merged);
    }
    EXPECT_FALSE(s->isMerging());
    EXPECT_EQ(s->findNode("light"), light);
}
