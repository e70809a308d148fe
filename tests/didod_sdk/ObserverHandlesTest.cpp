#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeObserver.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "tests/didod_sdk/SceneTestKit.h"

namespace {

namespace sdk = hv::didod_sdk;
using namespace scenekit;

std::string text(const hv::String& s) { return std::string(s.buf()); }

// Observers written against the SDK's handles only: each call is recorded with its subjects.
struct SceneLog : sdk::SceneObserver {
    std::vector<std::string> calls;
    void onNodeAdded(const sdk::Node& n) override { calls.push_back("added " + text(n.name())); }
    void onNodeRemoved(const sdk::Node& n) override { calls.push_back("removed " + text(n.name())); }
    void onNodeRenamed(const sdk::Node& n, const hv::String& previous) override
    {
        calls.push_back("renamed " + text(previous) + " " + text(n.name()));
    }
    void onNodeConverted(const sdk::Node& from, const sdk::Node& to) override
    {
        calls.push_back("converted " + text(from.type()) + " " + text(to.type()));
    }
    void onInputAdded(const sdk::Input& i) override { calls.push_back("input added " + text(i.path())); }
    void onInputRemoved(const sdk::Input& i) override { calls.push_back("input removed " + text(i.name())); }
    void onInputChanged(const sdk::Input& i) override { calls.push_back("changed " + text(i.path())); }
    void onInputConnected(const sdk::Input& i) override { calls.push_back("connected " + text(i.path())); }
    void onEventGroupBegin() override { calls.push_back("event group begin"); }
    void onEventGroupEnd() override { calls.push_back("event group end"); }
    void onUndoGroupBegin() override { calls.push_back("undo group begin"); }
    void onUndoGroupEnd() override { calls.push_back("undo group end"); }
};

struct NodeLog : sdk::NodeObserver {
    std::vector<std::string> calls;
    void onNodeRemoved() override { calls.push_back("removed"); }
    void onNodeRenamed(const hv::String& name) override { calls.push_back("renamed " + text(name)); }
    void onNodeConverted(const sdk::Node& to) override { calls.push_back("converted " + text(to.type())); }
    void onInputChanged(const sdk::Input& i) override { calls.push_back("changed " + text(i.path())); }
    void onInputConnected(const sdk::Input& i) override { calls.push_back("connected " + text(i.path())); }
};

bool logged(const std::vector<std::string>& calls, const std::string& call)
{
    for (const std::string& c : calls)
        if (c == call) return true;
    return false;
}

} // namespace

TEST(ObserverHandles, EveryHandlerOfAnObserverWrittenAgainstTheHandlesIsCalled)
{
    SceneRef s;
    defineCoreKinds(s.get());
    SceneLog sceneLog;
    NodeLog nodeLog;
    ASSERT_TRUE(s->subscribe(&sceneLog));
    s->enableUndo(); // edits open undo groups

    INode* mat = s->createNode("material", "mat", hv::String());
    INode* tex = s->createNode("texture", "tex", hv::String());
    ASSERT_TRUE(mat && tex);
    ASSERT_TRUE(mat->subscribe(&nodeLog));

    in(mat, "roughness")->setReal(0.5);
    ASSERT_TRUE(out(tex, "outColor")->connect(in(mat, "color")));
    ASSERT_TRUE(mat->createInput("extra", AttrType::Real));
    ASSERT_TRUE(mat->removeInput(hv::String("extra")));
    s->pushEventGroup();
    s->popEventGroup();
    ASSERT_TRUE(s->renameNode(tex, "paper"));
    static_cast<hv::didod_sdk::impl::Node*>(mat)->notifyRenamed("renamedMat");
    INode* conv = s->convertNode(mat, "texture");
    ASSERT_NE(conv, nullptr);
    const std::string convName = text(conv->name());
    ASSERT_TRUE(s->removeNode(conv));

    for (const char* call : {"added mat", "added tex", "changed mat.roughness", "connected mat.color",
             "input added mat.extra", "input removed extra", "event group begin", "event group end",
             "undo group begin", "undo group end", "renamed tex paper", "converted material texture"})
        EXPECT_TRUE(logged(sceneLog.calls, call)) << call;
    EXPECT_TRUE(logged(sceneLog.calls, "removed " + convName));

    for (const char* call : {"changed mat.roughness", "connected mat.color", "renamed renamedMat",
             "converted texture", "removed"})
        EXPECT_TRUE(logged(nodeLog.calls, call)) << call;

    s->unsubscribe(&sceneLog);
}
