#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/didod_sdk/SceneTestKit.h"

using namespace scenekit;

namespace {

// Every node with its type and its top-level inputs' values and connections, by name.
std::string snapshot(Scene* s)
{
    std::vector<std::string> lines;
    for (INode* node : s->nodeListSnapshot()) {
        std::string line = std::string(node->name().buf()) + ":" + node->type().buf();
        for (unsigned long i = 0; i < node->inputCount(); ++i) {
            IInput* input = hv::didod_sdk::impl::inputAt(node, i);
            line += " " + std::string(input->name().buf()) + "=" + input->valueToString().buf();
            for (unsigned long k = 0; k < input->inputCount(); ++k)
                line
                    += std::string("[") + hv::didod_sdk::impl::inputAt(input, k)->valueToString().buf() + "]";
            if (input->connected()) line += std::string("<-") + input->output()->path().buf();
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// A stage with a camera, a mesh under the world with a material fed by a texture.
struct Fixture {
    SceneRef s;
    Stage stage {};
    INode* mesh = nullptr;
    INode* material = nullptr;
    INode* texture = nullptr;

    Fixture()
    {
        defineCoreKinds(s.get());
        define(s.get(), "plastic", {"material"}, {{"color", AttrType::Rgba}, {"roughness", AttrType::Real}},
            {{"outColor", AttrType::Rgba}});
        stage = makeStage(s.get());
        INode* cam = s->createNode("camera", "cam", "");
        in(stage.settings, "camera")->setNode(cam);
        mesh = s->createNode("mesh", "mesh", "");
        material = s->createNode("material", "mat", "");
        texture = s->createNode("texture", "tex", "");
        addChild(stage.world, mesh);
        in(mesh, "material")->setNode(material);
        in(material, "roughness")->setReal(0.5);
        s->enableUndo();
    }
};

hv::math::Rgbad rgba(double r) { return hv::math::Rgbad {r, 0.25, 0.5, 1.0}; }

} // namespace

TEST(UndoHistory, UndoAllAndRedoAllRestoreTheSceneForEveryEditScript)
{
    struct Script {
        const char* name;
        std::function<void(Fixture&)> edit;
    };
    const Script scripts[] = {
        {"create",
            [](Fixture& f) {
                INode* extra = f.s->createNode("mesh", "extra", "");
                addChild(f.stage.world, extra);
                f.s->createNode("texture", "tex", "");
            }},
        {"set values",
            [](Fixture& f) {
                in(f.material, "roughness")->setReal(0.1);
                in(f.material, "roughness")->setReal(0.2);
                in(f.material, "color")->setRgba(rgba(0.9));
                in(f.mesh, "renderAs")->setString("mesh");
            }},
        {"connect",
            [](Fixture& f) {
                ASSERT_TRUE(out(f.texture, "outColor")->connect(in(f.material, "color")));
                INode* other = f.s->createNode("texture", "tex", "");
                ASSERT_TRUE(in(f.material, "color")->connect(out(other, "outColor")));
                in(f.material, "color")->disconnect();
                ASSERT_TRUE(out(f.texture, "outColor")->connect(in(f.material, "color")));
            }},
        {"remove",
            [](Fixture& f) {
                ASSERT_TRUE(out(f.texture, "outColor")->connect(in(f.material, "color")));
                ASSERT_TRUE(f.s->removeNode("tex"));
                ASSERT_TRUE(f.s->removeNode("mesh"));
                hv::StringVector gone {"mat"};
                EXPECT_EQ(f.s->removeNodes(gone).size(), 1u);
            }},
        {"convert",
            [](Fixture& f) {
                ASSERT_TRUE(out(f.texture, "outColor")->connect(in(f.material, "color")));
                INode* plastic = f.s->convertNode(f.material, "plastic");
                ASSERT_NE(plastic, nullptr);
                in(plastic, "roughness")->setReal(0.75);
            }},
        {"grouped mix",
            [](Fixture& f) {
                f.s->pushUndoGroup();
                INode* t = f.s->createNode("texture", "t", "");
                ASSERT_TRUE(out(t, "outColor")->connect(in(f.material, "color")));
                in(f.material, "roughness")->setReal(0.9);
                f.s->popUndoGroup("Redo mix", "Undo mix");
                ASSERT_TRUE(f.s->removeNode("t"));
                in(f.mesh, "renderAs")->setString("points");
            }},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        Fixture f;
        const unsigned long startHash = f.s->hash(hv::StringVector());
        const std::string start = snapshot(f.s.get());
        script.edit(f);
        const unsigned long endHash = f.s->hash(hv::StringVector());
        const std::string end = snapshot(f.s.get());
        EXPECT_NE(start, end);
        EXPECT_NE(startHash, endHash);
        ASSERT_TRUE(f.s->canUndo());
        EXPECT_TRUE(f.s->undo(0));
        EXPECT_FALSE(f.s->canUndo());
        EXPECT_EQ(f.s->hash(hv::StringVector()), startHash);
        EXPECT_EQ(snapshot(f.s.get()), start);
        EXPECT_TRUE(f.s->redo(0));
        EXPECT_EQ(f.s->hash(hv::StringVector()), endHash);
        EXPECT_EQ(snapshot(f.s.get()), end);
        // And back once more: the replay itself left nothing to redo twice.
        EXPECT_TRUE(f.s->undo(0));
        EXPECT_EQ(snapshot(f.s.get()), start);
    }
}

TEST(UndoHistory, GroupsMergeChangesOfOneInputAndDescribeThem)
{
    Fixture f;
    f.s->pushUndoGroup();
    EXPECT_TRUE(f.s->canUndo());
    EXPECT_STREQ(f.s->undoList()[0].buf(), "(no description)");
    f.s->popUndoGroup("", "");
    EXPECT_FALSE(f.s->canUndo());

    f.s->pushUndoGroup();
    f.s->pushUndoGroup();
    in(f.material, "roughness")->setReal(1.0);
    in(f.material, "roughness")->setReal(2.0);
    in(f.material, "roughness")->setReal(3.0);
    f.s->popUndoGroup("inner", "inner");
    f.s->popUndoGroup("", "");
    ASSERT_EQ(f.s->undoList().size(), 1u);
    const std::string undoText = f.s->undoList()[0].buf();
    EXPECT_NE(undoText.find("0.5"), std::string::npos) << undoText;
    EXPECT_TRUE(f.s->undo(1));
    double value = 0;
    in(f.material, "roughness")->asReal(value, false, nullptr);
    EXPECT_EQ(value, 0.5);
    const std::string redoText = f.s->redoList()[0].buf();
    EXPECT_NE(redoText.find("3"), std::string::npos) << redoText;
    EXPECT_TRUE(f.s->redo(1));
    in(f.material, "roughness")->asReal(value, false, nullptr);
    EXPECT_EQ(value, 3.0);
}

TEST(UndoHistory, LimitsTrimOldestEntriesAndNewChangesDropTheRedoList)
{
    Fixture f;
    for (int i = 0; i < 5; ++i) in(f.material, "roughness")->setReal(i);
    EXPECT_EQ(f.s->undoList().size(), 5u);
    f.s->setUndoLimit(2);
    EXPECT_EQ(f.s->undoList().size(), 2u);
    in(f.material, "roughness")->setReal(9);
    EXPECT_EQ(f.s->undoList().size(), 3u);
    EXPECT_TRUE(f.s->undo(5));
    EXPECT_FALSE(f.s->undo(1));
    EXPECT_TRUE(f.s->canRedo());
    f.s->pushUndoGroup();
    f.s->popUndoGroup("", "");
    EXPECT_TRUE(f.s->canRedo());
    in(f.material, "roughness")->setReal(4);
    EXPECT_FALSE(f.s->canRedo());
    f.s->setUndoLimit(0);
    in(f.material, "roughness")->setReal(5);
    EXPECT_FALSE(f.s->canUndo());
}

TEST(UndoHistory, UndoAndRedoRefuseAnOpenGroupAndClearKeepsIt)
{
    Fixture f;
    in(f.material, "roughness")->setReal(1.0);
    f.s->pushUndoGroup();
    in(f.material, "roughness")->setReal(2.0);
    EXPECT_FALSE(f.s->undo(0));
    EXPECT_FALSE(f.s->redo(0));
    f.s->clearUndo();
    in(f.material, "roughness")->setReal(3.0);
    f.s->popUndoGroup("Set", "Unset");
    ASSERT_EQ(f.s->undoList().size(), 1u);
    EXPECT_STREQ(f.s->undoList()[0].buf(), "Unset");
    EXPECT_TRUE(f.s->undo(0));
    double value = 0;
    in(f.material, "roughness")->asReal(value, false, nullptr);
    EXPECT_EQ(value, 1.0);
}

TEST(UndoHistory, RemovedNodesComeBackUntilTheHistoryIsCleared)
{
    Fixture f;
    INode* first = f.s->createNode("texture", "spare", "");
    ASSERT_TRUE(f.s->removeNode("$redo_remove$spare"));
    INode* second = f.s->createNode("texture", "spare", "");
    ASSERT_TRUE(f.s->removeNode("spare"));
    EXPECT_EQ(f.s->restoreNode("$undo_remove$spare"), second);
    EXPECT_EQ(f.s->findNode("spare"), second);
    EXPECT_TRUE(f.s->removeNode("spare"));
    EXPECT_EQ(f.s->restoreNode("spare"), second);
    // The older one now meets a live node of its name: it comes back under a unique name
    // where nodes can be renamed, else it stays parked; the live node keeps its name.
    INode* older = f.s->restoreNode("spare");
    if (older) {
        EXPECT_EQ(older, first);
        EXPECT_STRNE(older->name().buf(), "spare");
    }
    EXPECT_EQ(f.s->findNode("spare"), second);
    f.s->removeNode("spare");
    f.s->clearUndo();
    EXPECT_EQ(f.s->restoreNode("spare"), nullptr);
    f.s->disableUndo();
    f.s->createNode("texture", "gone", "");
    EXPECT_TRUE(f.s->removeNode("gone"));
    EXPECT_EQ(f.s->restoreNode("gone"), nullptr);
    EXPECT_FALSE(f.s->removeNode("$redo_remove$gone"));
}

TEST(UndoHistory, RenamesAreUndoneAndRedone)
{
    Fixture f;
    if (!f.s->renameNode(f.texture, "renamed")) GTEST_SKIP() << "nodes cannot be renamed yet";
    EXPECT_EQ(f.s->findNode("renamed"), f.texture);
    EXPECT_TRUE(f.s->undo(1));
    EXPECT_EQ(f.s->findNode("tex"), f.texture);
    EXPECT_EQ(f.s->findNode("renamed"), nullptr);
    EXPECT_TRUE(f.s->redo(1));
    EXPECT_STREQ(f.texture->name().buf(), "renamed");
}

TEST(UndoHistory, ActionsOutliveANodeRemovedWhileUndoWasOff)
{
    Fixture f;
    INode* group = f.s->createNode("xform", "grp", "");
    addChild(group, f.texture);
    in(f.material, "roughness")->setReal(0.25);
    f.s->disableUndo();
    ASSERT_TRUE(f.s->removeNode("grp"));
    EXPECT_EQ(f.s->findNode("grp"), nullptr);
    f.s->enableUndo();
    EXPECT_TRUE(f.s->undo(0));
    EXPECT_TRUE(f.s->redo(0));
    double value = 0;
    in(f.material, "roughness")->asReal(value, false, nullptr);
    EXPECT_EQ(value, 0.25);
}
