#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "SceneTestKit.h"

using namespace scenekit;

namespace {

// A fixed scene: a camera, two meshes under the world sharing a material fed by a texture.
struct HashScene {
    SceneRef s;
    Stage stage {};
    INode* material = nullptr;
    INode* texture = nullptr;
    INode* mesh = nullptr;

    HashScene()
    {
        defineCoreKinds(s.get());
        stage = makeStage(s.get());
        INode* cam = s->createNode("camera", "cam", "");
        in(cam, "fov")->setReal(45.0);
        in(stage.settings, "camera")->setNode(cam);
        material = s->createNode("material", "mat", "");
        texture = s->createNode("texture", "tex", "");
        in(texture, "scale")->setReal(2.0);
        in(texture, "label")->setString("bricks");
        out(texture, "outColor")->connect(in(material, "color"));
        for (const char* name : {"a", "b"}) {
            mesh = s->createNode("mesh", name, "");
            in(mesh, "renderAs")->setString("mesh");
            in(mesh, "material")->setNode(material);
            addChild(stage.world, mesh);
        }
    }
    unsigned long hash() { return s->hash(hv::StringVector()); }
};

} // namespace

TEST(SceneHash, DISABLED_PrintHashOfTheFixedScene)
{
    // Run by SameSceneHashesAlikeInAnotherProcess in a child process; heap noise first so
    // that no object lands where it did in the parent.
    std::vector<void*> noise;
    for (int i = 0; i < 1 + int(getpid() % 97); ++i) noise.push_back(std::malloc(16 * (i + 1)));
    HashScene h;
    std::printf("HASH=%lu\n", h.hash());
    for (void* p : noise) std::free(p);
}

TEST(SceneHash, SameSceneHashesAlikeInAnotherProcess)
{
    HashScene h;
    const unsigned long here = h.hash();
    ASSERT_NE(here, 0u);
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string command = std::string("'") + exe
        + "' --gtest_also_run_disabled_tests "
          "--gtest_filter=SceneHash.DISABLED_PrintHashOfTheFixedScene 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[512];
    unsigned long there = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "HASH=%lu", &there) == 1) found = true;
    pclose(child);
    ASSERT_TRUE(found);
    EXPECT_EQ(there, here);
    // And again in this process, from a second copy of the scene.
    HashScene again;
    EXPECT_EQ(again.hash(), here);
}

TEST(SceneHash, ChangesWithRenderedInputsOnly)
{
    HashScene h;
    const unsigned long base = h.hash();
    struct Change {
        const char* what;
        bool changesHash;
        std::function<void(HashScene&)> apply;
    };
    const Change changes[] = {
        {"texture value", true, [](HashScene& x) { in(x.texture, "scale")->setReal(3.0); }},
        {"texture text", true, [](HashScene& x) { in(x.texture, "label")->setString("tiles"); }},
        {"connection", true, [](HashScene& x) { in(x.material, "color")->disconnect(); }},
        {"camera", true, [](HashScene& x) { in(x.s->camera(), "fov")->setReal(50.0); }},
        {"mesh removed from world", true, [](HashScene& x) { x.s->removeNode("a"); }},
        {"excluded input", false, [](HashScene& x) { in(x.material, "ev")->setReal(2.0); }},
        {"settings input not hashed", false,
            [](HashScene& x) { in(x.stage.settings, "threads")->setInt(4); }},
        {"unreferenced node", false, [](HashScene& x) { x.s->createNode("texture", "loose", ""); }},
    };
    for (const Change& c : changes) {
        HashScene x;
        ASSERT_EQ(x.hash(), base);
        c.apply(x);
        if (c.changesHash)
            EXPECT_NE(x.hash(), base) << c.what;
        else
            EXPECT_EQ(x.hash(), base) << c.what;
    }
}

TEST(SceneHash, CachesPerExclusionListAndExtendsTheList)
{
    HashScene h;
    hv::StringVector list;
    const unsigned long first = h.s->hash(list);
    EXPECT_EQ(list.size(), 16u);
    EXPECT_EQ(h.s->hash(hv::StringVector()), first);
    hv::StringVector withIso {"ISO"};
    h.s->hash(withIso);
    EXPECT_EQ(withIso.size(), 16u);
    EXPECT_FALSE(withIso.contains("iso", false));

    SceneRef empty;
    EXPECT_EQ(empty->hash(hv::StringVector()), 0u);
}

// The scene hash as a first computation gives it: another exclusion list drops the kept hash, and
// a name no input has leaves the value alone.
unsigned long hashFromNothing(Scene* s)
{
    s->hash(hv::StringVector {"noInputHasThisName"});
    return s->hash(hv::StringVector());
}

TEST(SceneHash, KeptHashAfterEveryKindOfChangeEqualsOneComputedAfresh)
{
    using hv::didod_sdk::impl::Node;
    struct Edit {
        const char* what;
        bool changesHash;
        std::function<void(HashScene&)> apply;
    };
    const Edit edits[] = {
        {"dirty mark only", false, [](HashScene& x) { x.mesh->setDirty(true); }},
        {"dirty marks of every node", false,
            [](HashScene& x) {
                const auto it = hv::Ref<hv::didod_sdk::interfaces::INodeIterator>::adopt(
                    x.s->nodes(hv::String(), false));
                for (INode* n = it->first(); n; n = it->next()) n->setDirty(true);
            }},
        {"value", true, [](HashScene& x) { in(x.texture, "scale")->setReal(4.0); }},
        {"muted setter, then a dirty mark", true,
            [](HashScene& x) {
                auto* t = static_cast<Node*>(x.texture);
                t->setEventsMuted(true);
                in(x.texture, "scale")->setReal(7.0);
                t->setEventsMuted(false);
                t->setDirty(true);
            }},
        {"muted setter, no report", true,
            [](HashScene& x) {
                auto* t = static_cast<Node*>(x.texture);
                t->setEventsMuted(true);
                in(x.texture, "label")->setString("slate");
                t->setEventsMuted(false);
            }},
        {"disconnection", true, [](HashScene& x) { in(x.material, "color")->disconnect(); }},
        {"connection", true, [](HashScene& x) { out(x.texture, "outAlpha")->connect(in(x.material, "roughness")); }},
        {"node removed", true, [](HashScene& x) { x.s->removeNode("a"); }},
        {"child added", true,
            [](HashScene& x) {
                INode* c = x.s->createNode("mesh", "c", "");
                addChild(x.s->world(false), c);
            }},
        {"node renamed", true, [](HashScene& x) { x.s->renameNode(x.texture, hv::String("stone")); }},
        {"input added", true,
            [](HashScene& x) { x.mesh->createInput(hv::String("extra"), AttrType::Real)->setReal(1.0); }},
        {"undo of a value", false,
            [](HashScene& x) {
                x.s->enableUndo();
                in(x.texture, "scale")->setReal(9.0);
                x.s->hash(hv::StringVector());
                x.s->isDirty();
                x.s->undo(1);
            }},
    };
    for (const Edit& e : edits) {
        HashScene x;
        const unsigned long base = x.hash();
        x.s->isDirty(); // the kept hash and a clean state, as after a render start
        e.apply(x);
        x.s->isDirty();
        const unsigned long kept = x.hash();
        EXPECT_EQ(kept, hashFromNothing(x.s.get())) << e.what;
        if (e.changesHash)
            EXPECT_NE(kept, base) << e.what;
        else
            EXPECT_EQ(kept, base) << e.what;
    }
}

TEST(SceneHash, ACopyKeepsTheHashOfItsSource)
{
    HashScene h;
    const unsigned long source = h.hash();
    auto* copy = static_cast<Scene*>(h.s->clone());
    copy->incRef();
    EXPECT_EQ(copy->hash(hv::StringVector()), source);
    EXPECT_EQ(hashFromNothing(copy), source);
    // An edit of the copy drops what it kept.
    in(copy->findNode(hv::String("tex")), "scale")->setReal(6.0);
    EXPECT_EQ(copy->hash(hv::StringVector()), hashFromNothing(copy));
    EXPECT_NE(copy->hash(hv::StringVector()), source);
    copy->decRef();
}

TEST(SceneHash, DirtyStateIsRecomputedAfterAChange)
{
    HashScene h;
    h.s->isDirty();
    EXPECT_TRUE(h.s->isClean());
    in(h.texture, "scale")->setReal(5.0);
    EXPECT_FALSE(h.s->isClean());
    EXPECT_TRUE(h.s->isDirty());
    EXPECT_TRUE(h.s->isClean());
}
