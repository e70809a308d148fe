// One scene used from several threads: node creation and removal beside writers, iterators,
// hashes, node counts and clones; undo and redo beside another thread's edits; several readers at once.
// Run under ThreadSanitizer by `make test-tsan`: no race on the scene's own structures and no
// deadlock may be reported. (Input values stay the callers' to order: no thread here writes
// an input that another reads.)
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/didod_sdk/SceneFileTestSupport.h"

namespace {

using namespace scenefiles;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

// The scene text without its time line.
std::string timeless(const hv::String& text)
{
    std::string t = text.buf();
    const size_t at = t.find("# time:");
    if (at != std::string::npos) t.erase(at, t.find('\n', at) - at);
    return t;
}

constexpr int kRounds = 150;

Scene populated(int n)
{
    Scene scene = fixtureScene();
    for (int i = 0; i < n; ++i)
        scene.createNode("sensor", S("base" + std::to_string(i)), "")["size"].setVec2({{0.03, 0.02}});
    return scene;
}

// Creates and removes nodes of its own until told to stop.
void churn(Scene scene, const std::string& prefix, std::atomic<bool>& stop)
{
    for (int i = 0; !stop.load(); ++i) {
        const hv::String name = S(prefix + std::to_string(i % 8));
        if (scene.findNode(name).isNullHandle())
            scene.createNode("bumpMap", name, "");
        else
            scene.removeNode(name);
    }
}

class SceneThreads : public SceneFileTest { };

TEST_F(SceneThreads, CreateAndRemoveWhileOthersWriteIterateHashAndClone)
{
    Scene scene = populated(20);
    std::atomic<bool> stop {false};
    std::thread editor(churn, scene, "churn", std::ref(stop));
    std::atomic<int> done {0};
    std::vector<std::thread> users;
    users.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) EXPECT_FALSE(scene.serialize(false, nullptr).isEmpty());
        ++done;
    });
    users.emplace_back([&] {
        const std::string path = work("concurrent.qsx");
        for (int i = 0; i < kRounds / 5; ++i) EXPECT_TRUE(scene.write(S(path), nullptr));
        ++done;
    });
    users.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            unsigned long named = 0;
            for (Node n : scene.nodes(hv::String(), i % 2 == 0)) named += n.id().isEmpty() ? 0 : 1;
            EXPECT_GE(named, 20u);
        }
        ++done;
    });
    users.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) scene.hash(hv::StringVector());
        ++done;
    });
    users.emplace_back([&] {
        // The count is read while the editor's creations grow the node list.
        for (int i = 0; i < kRounds * 20; ++i) EXPECT_GE(scene.nodeCount(), 20u);
        ++done;
    });
    users.emplace_back([&] {
        for (int i = 0; i < kRounds / 5; ++i) {
            Scene copy = scene.clone();
            EXPECT_GE(copy.nodeCount(), 20u);
        }
        ++done;
    });
    for (std::thread& t : users) t.join();
    stop.store(true);
    editor.join();
    EXPECT_EQ(done.load(), 6);
    EXPECT_FALSE(scene.findNode("base7").isNullHandle());
}

TEST_F(SceneThreads, UndoAndRedoWhileAnotherThreadEdits)
{
    Scene scene = populated(5);
    scene.enableUndo();
    std::atomic<bool> stop {false};
    std::thread editor(churn, scene, "edit", std::ref(stop));
    for (int i = 0; i < kRounds; ++i) {
        {
            Scene::UndoScope group(scene, "Add", "Remove");
            scene.createNode("sensor", S("mine" + std::to_string(i % 4)), "");
        }
        scene.undo(1);
        scene.redo(1);
        scene.undoList();
        scene.redoList();
    }
    stop.store(true);
    editor.join();
    while (scene.undo(1)) { }
    EXPECT_FALSE(scene.findNode("base0").isNullHandle());
}

TEST_F(SceneThreads, SeveralThreadsReadOneScene)
{
    Scene scene = populated(40);
    const std::string text = timeless(scene.serialize(false, nullptr));
    const unsigned long hash = scene.hash(hv::StringVector());
    std::vector<std::thread> readers;
    std::atomic<int> mismatches {0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < kRounds / 3; ++i) {
                if (timeless(scene.serialize(false, nullptr)) != text) ++mismatches;
                if (scene.hash(hv::StringVector()) != hash) ++mismatches;
                if (scene.nodes(hv::String(), true).size() != scene.nodeCount()) ++mismatches;
                if (scene.findNode("base3").isNullHandle()) ++mismatches;
            }
        });
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
