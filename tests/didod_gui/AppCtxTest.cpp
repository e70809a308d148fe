#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/didod_gui/GuiTestSupport.h"
#include "didod_gui/app/AppCtx.h"

namespace {

namespace sdk = hv::didod_sdk;
using guitest::makeNode;
using hv::didod_gui::AppCtx;

std::filesystem::path tempFile(const char* name)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "didod_gui_tests";
    std::filesystem::create_directories(dir);
    return dir / name;
}

TEST(AppCtx, AFreshContextHasNoNodesTheFirstStatusAndItsSceneRecordsAndReports)
{
    AppCtx ctx;
    sdk::Scene scene = ctx.engine.scene();
    EXPECT_TRUE(ctx.nodes().empty());
    EXPECT_EQ(ctx.selection.size, 0u);
    EXPECT_EQ(ctx.backHistory.size, 0u);
    EXPECT_EQ(ctx.nextHistory.size, 0u);
    EXPECT_STREQ(ctx.status.c_str(), "Here is the status.");
    EXPECT_TRUE(scene.undoEnabled());
    EXPECT_TRUE(scene.eventsEnabled());
    EXPECT_FALSE(ctx.canUndo());
    EXPECT_FALSE(scene.subscribe(&ctx)) << "the context is subscribed already";
}

TEST(AppCtx, NodesAreRecordedInOrderAndAnEditCanBeUndoneAndRedone)
{
    AppCtx ctx;
    sdk::Node a = makeNode(ctx.engine.scene(), "lambert", "a");
    sdk::Node b = makeNode(ctx.engine.scene(), "noise", "b");
    ASSERT_EQ(ctx.nodes().size(), 2u);
    EXPECT_EQ(ctx.nodes()[0].impl(), a.impl());
    EXPECT_EQ(ctx.nodes()[1].impl(), b.impl());
    ASSERT_EQ(ctx.selection.size, 2u);
    EXPECT_FALSE(ctx.selection.data[0].selected);
    EXPECT_EQ(ctx.selection.data[1].node.impl(), b.impl());
    EXPECT_TRUE(ctx.canUndo());
    ctx.undo(1);
    EXPECT_EQ(ctx.nodes().size(), 1u) << "undoing the creation removes the node";
    EXPECT_TRUE(ctx.canRedo());
    ctx.redo(1);
    EXPECT_EQ(ctx.nodes().size(), 2u);
}

TEST(AppCtx, ARemovedNodeLeavesTheListTheSelectionAndEverySnapshotOfBothHistories)
{
    AppCtx ctx;
    sdk::Scene scene = ctx.engine.scene();
    sdk::Node a = makeNode(scene, "lambert", "a");
    sdk::Node b = makeNode(scene, "lambert", "b");
    sdk::Node c = makeNode(scene, "lambert", "c");
    ctx.selectOnly(b);
    ctx.selectOnly(a);
    ctx.select(sdk::NodeVector {b, c});
    ctx.goBack(); // one snapshot ahead, two behind
    ASSERT_EQ(ctx.backHistory.size, 2u);
    ASSERT_EQ(ctx.nextHistory.size, 1u);

    ASSERT_TRUE(scene.removeNode(b));
    EXPECT_FALSE(ctx.nodes().contains(b));
    EXPECT_EQ(ctx.nodes().size(), 2u);
    auto holds = [&](const hv::didod_gui::SelectionList& list) {
        for (unsigned long i = 0; i < list.size; ++i)
            if (list.data[i].node.impl() == b.impl()) return true;
        return false;
    };
    EXPECT_FALSE(holds(ctx.selection));
    for (unsigned long i = 0; i < ctx.backHistory.size; ++i)
        EXPECT_FALSE(holds(ctx.backHistory.data[i])) << i;
    EXPECT_FALSE(holds(ctx.nextHistory.data[0]));
    // The others keep their order.
    ASSERT_EQ(ctx.selection.size, 2u);
    EXPECT_EQ(ctx.selection.data[0].node.impl(), a.impl());
    EXPECT_EQ(ctx.selection.data[1].node.impl(), c.impl());
    EXPECT_EQ(ctx.nextHistory.data[0].size, 2u);
}

TEST(AppCtx, ConnectingAndDisconnectingAnInputLogsOneLineEach)
{
    AppCtx ctx;
    sdk::Scene scene = ctx.engine.scene();
    sdk::Node mat = makeNode(scene, "lambert", "mat");
    sdk::Node tex = makeNode(scene, "noise", "tex");
    sdk::Input input = mat[hv::String("reflectance")];
    const std::string inputPath = input.path().c_str();
    const std::string outputPath = tex.output(hv::String("outColor")).path().c_str();
    guitest::LogRecorder log;
    ASSERT_TRUE(input.connect(tex.output(hv::String("outColor"))));
    input.disconnect();
    const std::vector<std::string> expected = {
        "connected " + inputPath + " -> " + outputPath,
        "disconnected " + inputPath,
    };
    std::vector<std::string> connections;
    for (const std::string& line : log.lines())
        if (line.find("connected ") != std::string::npos) connections.push_back(line);
    EXPECT_EQ(connections.size(), 2u);
    for (unsigned i = 0; i < expected.size() && i < connections.size(); ++i)
        EXPECT_NE(connections[i].find(expected[i]), std::string::npos) << connections[i];
}

TEST(AppCtx, LoadReplacesTheNodesInQueryOrderAndKeepsBothHistories)
{
    const std::filesystem::path path = tempFile("load.qsa");
    {
        sdk::Scene source;
        source.loadDefs("");
        makeNode(source, "lambert", "first");
        makeNode(source, "noise", "second");
        makeNode(source, "xform", "third");
        ASSERT_TRUE(source.write(hv::String(path.c_str()), nullptr));
    }
    AppCtx ctx;
    sdk::Node old = makeNode(ctx.engine.scene(), "lambert", "old");
    ctx.selectOnly(old);
    ctx.clearSelection(false);
    ctx.commitSelection();
    ctx.goBack();
    ASSERT_EQ(ctx.backHistory.size, 1u);
    ASSERT_EQ(ctx.nextHistory.size, 1u);

    ASSERT_TRUE(ctx.load(hv::String(path.c_str())));
    const sdk::NodeVector query = ctx.engine.scene().nodes(hv::String(), false);
    ASSERT_EQ(ctx.nodes().size(), query.size());
    ASSERT_EQ(ctx.selection.size, query.size());
    for (unsigned long i = 0; i < query.size(); ++i) {
        EXPECT_EQ(ctx.nodes()[i].impl(), query[i].impl());
        EXPECT_EQ(ctx.selection.data[i].node.impl(), query[i].impl());
        EXPECT_FALSE(ctx.selection.data[i].selected);
    }
    EXPECT_EQ(ctx.backHistory.size, 1u);
    EXPECT_EQ(ctx.nextHistory.size, 1u);
    // Subscribed again: a new node arrives, and the scene records and reports.
    makeNode(ctx.engine.scene(), "lambert", "added");
    EXPECT_EQ(ctx.nodes().size(), query.size() + 1);
    EXPECT_TRUE(ctx.engine.scene().undoEnabled());
    EXPECT_TRUE(ctx.engine.scene().eventsEnabled());
}

TEST(AppCtx, LoadOfAnUnreadableFileFailsAndLeavesTheContextEmptyAndUnsubscribed)
{
    const std::filesystem::path truncated = tempFile("truncated.qsa");
    const std::filesystem::path junk = tempFile("junk.qsa");
    {
        sdk::Scene source;
        source.loadDefs("");
        makeNode(source, "lambert", "first");
        ASSERT_TRUE(source.write(hv::String(truncated.c_str()), nullptr));
        std::ifstream in(truncated, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // Cut inside a quoted value, as a write that stopped part way leaves it.
        const size_t cut = text.find('"');
        ASSERT_NE(cut, std::string::npos);
        std::ofstream(truncated, std::ios::binary).write(text.data(), static_cast<std::streamsize>(cut + 4));
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919 + 13) & 0xFF));
    }
    for (const std::string& path :
        {std::string("/nonexistent/scene.qsa"), truncated.string(), junk.string()}) {
        AppCtx ctx;
        makeNode(ctx.engine.scene(), "lambert", "before");
        ctx.selectOnly(ctx.nodes()[0]);
        ASSERT_FALSE(ctx.load(hv::String(path.c_str()))) << path;
        EXPECT_TRUE(ctx.nodes().empty()) << path;
        EXPECT_EQ(ctx.selection.size, 0u) << path;
        EXPECT_EQ(ctx.backHistory.size, 1u) << path;
        makeNode(ctx.engine.scene(), "lambert", "after");
        EXPECT_TRUE(ctx.nodes().empty()) << "unsubscribed after a failed load: " << path;
    }
}

TEST(AppCtx, SetStatusReplacesTheWholeText)
{
    AppCtx ctx;
    ctx.setStatus("%d nodes in %s", 12, "scene.qsa");
    EXPECT_STREQ(ctx.status.c_str(), "12 nodes in scene.qsa");
    ctx.setStatus("ready");
    EXPECT_STREQ(ctx.status.c_str(), "ready");
}

TEST(AppCtx, TeardownEmptiesTheSceneUnrecordedAndUnobserved)
{
    auto ctx = std::make_unique<AppCtx>();
    sdk::Scene scene = ctx->engine.scene();
    makeNode(scene, "lambert", "a");
    makeNode(scene, "noise", "b");
    AppCtx* address = ctx.get();
    ctx.reset();
    EXPECT_EQ(scene.nodes(hv::String(), false).size(), 0u);
    EXPECT_FALSE(scene.undoEnabled());
    EXPECT_FALSE(scene.eventsEnabled());
    EXPECT_FALSE(scene.unsubscribe(address)) << "the observer was removed";
}

} // namespace
