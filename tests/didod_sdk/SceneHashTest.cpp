#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/NodeHash.h"
#include "hv_core/hash/Hash.h"

using namespace scenekit;

namespace {

// A fixed scene: a camera, two meshes under the world sharing a material fed by a texture.
struct HashScene {
    SceneRef s;
    Stage stage {};
    INode* material = nullptr;
    INode* texture = nullptr;
    INode* mesh = nullptr;
    std::vector<IInput*> forced; // node values set past the cycle check, cleared before the scene goes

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
    ~HashScene()
    {
        for (IInput* input : forced) forceNodeValue(input, nullptr); // a cycle keeps its nodes alive
    }
    void force(IInput* input, INode* node)
    {
        forced.push_back(input);
        forceNodeValue(input, node);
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
        {"connection", true,
            [](HashScene& x) { out(x.texture, "outAlpha")->connect(in(x.material, "roughness")); }},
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

namespace {

using hv::didod_sdk::AttrType;
using hv::didod_sdk::interfaces::IInput;
using hv::didod_sdk::interfaces::IOutput;

// The scene hash by a plain recursive walk: every rule spelled out, no memo, the exclusions compared
// one by one.
struct ReferenceHash {
    std::vector<hv::String> skip;
    std::vector<const INode*> active;

    static unsigned long mix(unsigned long h, unsigned long x)
    {
        return h ^ (x + 0x9e3779b9ul + (h << 6) + (h >> 2));
    }
    static unsigned long text(const std::string& t) { return hv::String(t.c_str()).hash(); }
    static std::string real(double v)
    {
        std::string t = fmt::format("{:.12f}", v);
        while (t.back() == '0' || t.back() == '.') {
            const bool point = t.back() == '.';
            t.pop_back();
            if (point) break;
        }
        return t;
    }
    bool skipped(const hv::String& name) const
    {
        for (const hv::String& e : skip)
            if (name.compareNoCase(e) == 0) return true;
        return false;
    }
    bool kindSkipped(const INode* n) const
    {
        const hv::String type = n->type();
        const hv::StringVector bases = n->bases();
        for (const hv::String& e : skip) {
            if (type == e) return true;
            for (const hv::String& base : bases)
                if (base.compareNoCase(e) == 0) return true;
        }
        return false;
    }
    static bool isKind(const INode* n, const char* kind)
    {
        return n->type() == kind || n->bases().contains(hv::String(kind), true);
    }

    unsigned long node(const INode* n)
    {
        if (kindSkipped(n)) return 0;
        for (const INode* a : active)
            if (a == n) return 0;
        active.push_back(n);
        unsigned long h = skipped(hv::String("name")) ? n->type().hash() : n->id().hash();
        for (unsigned long i = 0; i < n->inputCount(); ++i) {
            const IInput* in = n->input(i);
            if (isKind(n, "path") && in->name() == "dir") continue;
            if (unsigned long x = input(in)) h = mix(h, x);
        }
        active.pop_back();
        return h;
    }
    unsigned long output(const IOutput* o)
    {
        if (skipped(o->name())) return 0;
        unsigned long h = o->name().hash();
        if (unsigned long x = o->node() ? node(o->node()) : 0) h = mix(h, x);
        return h;
    }
    unsigned long input(const IInput* in)
    {
        const hv::String name = in->name();
        if (skipped(name) || in->isMeta() || name.startsWith(hv::String("_"))) return 0;
        if (in->parent() && in->parent()->name() == "preview" && isKind(in->node(), "material")) return 0;
        unsigned long h = name.hash();
        if (unsigned long x = value(in)) h = mix(h, x);
        if (in->output())
            if (unsigned long x = output(in->output())) h = mix(h, x);
        return h;
    }
    unsigned long value(const IInput* in)
    {
        const auto& v = static_cast<const hv::didod_sdk::impl::Input*>(in)->value();
        const auto& p = v.p;
        unsigned long h = text(std::to_string(static_cast<int>(v.type())));
        switch (v.type()) {
        case AttrType::Bool:
            return mix(h, text(p.boolValue ? "true" : "false"));
        case AttrType::Int:
            return mix(h, text(std::to_string(p.intValue)));
        case AttrType::UInt:
            return mix(h, text(std::to_string(p.uintValue)));
        case AttrType::Real:
            return mix(h, text(real(p.realValue)));
        case AttrType::String:
            return mix(h, text(p.text ? p.text : ""));
        case AttrType::Node:
            if (!p.node) return h;
            return mix(h, skip.empty() ? p.node->id().hash() : node(p.node));
        case AttrType::Buffer:
            for (unsigned long n : {p.block.count, p.block.byteSize,
                     static_cast<unsigned long>(p.block.elemType), p.block.bufExtra})
                h = mix(h, text(std::to_string(n)));
            return mix(h, hv::hash(static_cast<const char*>(p.block.data), p.block.byteSize));
        case AttrType::Array:
        case AttrType::Object:
            for (unsigned long i = 0; i < in->inputCount(); ++i)
                if (unsigned long x = input(in->input(i))) h = mix(h, x);
            return h;
        default: {
            std::string joined;
            for (unsigned i = 0; i < hv::didod_sdk::componentCount(v.type()); ++i)
                joined += (i ? " " : "") + real(p.components[i]);
            return joined.empty() ? h : mix(h, text(joined));
        }
        }
    }
    unsigned long scene(Scene* s, const hv::StringVector& exclusions)
    {
        for (unsigned long i = 0; i < exclusions.size(); ++i) skip.push_back(exclusions[i]);
        for (const char* e : {"settings", "renderPass", "tonemapping", "lensFilter", "colorSpace",
                 "iprDenoise", "denoise", "denoiseImage", "denoiserTextureStrength", "bloom", "diffraction",
                 "iso", "ev", "exposureMode", "sharpness", "filters"})
            skip.push_back(hv::String(e));
        unsigned long h = 0;
        const auto deps = hv::Ref<hv::didod_sdk::interfaces::INodeIterator>::adopt(
            s->state(false)->dependencies(true, false));
        for (INode* n = deps->first(); n; n = deps->next())
            if (!n->isAbstract() && !n->isInternal())
                if (unsigned long x = node(n)) h = mix(h, x);
        for (const char* name : {"camera", "environment", "defaultMaterial", "overrideMaterial"}) {
            const IInput* in = ::in(s->settings(false), name);
            h = mix(h, in ? input(in) : 0);
        }
        return h;
    }
};

} // namespace

// The hash of scenes that use every rule equals the plain walk's, with and without exclusions.
TEST(SceneHash, EqualsAPlainWalkOfEveryRule)
{
    struct Case {
        const char* what;
        std::function<void(HashScene&)> build;
    };
    const Case cases[] = {
        {"plain values, a link, a shared material", [](HashScene&) {}},
        {"values of every kind",
            [](HashScene& x) {
                INode* t = x.texture;
                t->createInput(hv::String("count"), AttrType::Int)->setInt(-42);
                t->createInput(hv::String("seed"), AttrType::UInt)->setUInt(18446744073709551615ul);
                in(t, "flag")->setBool(true);
                t->createInput(hv::String("offset"), AttrType::Vec3)->setVec3({{0.1, -2.0, 1e-13}});
                t->createInput(hv::String("turn"), AttrType::Mat4)
                    ->setMat4({{1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1.0 / 3.0, 0, 12.25, -7, 1e9, 1}});
                in(x.material, "roughness")->setReal(999999999999999.9);
                float data[] = {1.5f, -2.0f, 3.25f};
                hv::BufRef view;
                view.ptr = data;
                view.type = hv::DataType::Float;
                view.count = 3;
                in(x.mesh, "polygons")->setBuffer(view);
                t->createInput(hv::String("nothing"), AttrType::Null);
            }},
        {"compound inputs",
            [](HashScene& x) {
                IInput* steps = in(x.mesh, "steps");
                for (double k : {1.0, 2.5}) {
                    IInput* step = steps->appendElement();
                    step->createInput(hv::String("time"), AttrType::Real)->setReal(k);
                    step->createInput(hv::String("_hidden"), AttrType::Real)->setReal(k);
                    step->createArray(hv::String("weights"), AttrType::Real)->appendElement()->setReal(k / 7);
                }
            }},
        {"a reference cycle",
            [](HashScene& x) {
                INode* other = x.s->createNode("material", "other", "");
                in(other, "layer")->setNode(x.material);
                x.force(in(x.material, "layer"), other);
            }},
        {"hidden, meta and preview inputs",
            [](HashScene& x) {
                IInput* preview = x.material->createInput(hv::String("preview"), AttrType::Object);
                preview->createInput(hv::String("size"), AttrType::Real)->setReal(3.0);
                IInput* texPreview = x.texture->createInput(hv::String("preview"), AttrType::Object);
                texPreview->createInput(hv::String("size"), AttrType::Real)->setReal(4.0);
                in(x.texture, "scale")->meta(hv::String("note"), AttrType::String)->setString("meta");
                x.texture->createInput(hv::String("_cache"), AttrType::Real)->setReal(5.0);
            }},
        {"a path node's folder",
            [](HashScene& x) {
                define(x.s.get(), "path", {}, {{"dir", AttrType::String}, {"file", AttrType::String}});
                define(x.s.get(), "imagePath", {"path"},
                    {{"dir", AttrType::String}, {"file", AttrType::String}});
                for (const char* kind : {"path", "imagePath"}) {
                    INode* p = x.s->createNode(kind, "", "");
                    in(p, "dir")->setString("/somewhere");
                    in(p, "file")->setString("bricks.png");
                    x.texture->createInput(hv::String(kind), AttrType::Node)->setNode(p);
                }
            }},
        {"abstract and internal nodes",
            [](HashScene& x) {
                INode* def = define(x.s.get(), "helper", {}, {{"amount", AttrType::Real}});
                static_cast<hv::didod_sdk::impl::Node*>(def)->setKind(hv::StringVector {"node"}, false, true);
                INode* helper = x.s->createNode("helper", "h", "");
                in(helper, "amount")->setReal(0.75);
                addChild(x.stage.world, helper);
                x.texture->createInput(hv::String("helper"), AttrType::Node)->setNode(helper);
            }},
    };
    const hv::StringVector lists[] = {hv::StringVector(), hv::StringVector {"name"},
        hv::StringVector {"Roughness", "TEXTURE"}, hv::StringVector {"GEOMETRY", "outColor", "label"},
        hv::StringVector {"mat", "imagepath", "PATH"}};
    for (const Case& c : cases)
        for (const hv::StringVector& list : lists) {
            HashScene x;
            c.build(x);
            ReferenceHash reference;
            const unsigned long expected = reference.scene(x.s.get(), list);
            hv::StringVector copy;
            for (unsigned long i = 0; i < list.size(); ++i) copy.push_back(list[i]);
            EXPECT_EQ(x.s->hash(copy), expected)
                << c.what << " excluding " << list.join(hv::String(",")).buf();
            // A node hashed alone follows the same rules.
            ReferenceHash alone;
            for (unsigned long i = 0; i < list.size(); ++i) alone.skip.push_back(list[i]);
            EXPECT_EQ(x.texture->hash(list), alone.node(x.texture)) << c.what;
        }
}

namespace {

// The nodes the scene hash combines, in its order.
std::vector<const hv::didod_sdk::impl::Node*> hashedNodes(Scene* s)
{
    std::vector<const hv::didod_sdk::impl::Node*> nodes;
    const auto deps = hv::Ref<hv::didod_sdk::interfaces::INodeIterator>::adopt(
        s->state(false)->dependencies(true, false));
    for (INode* n = deps->first(); n; n = deps->next())
        if (!n->isAbstract() && !n->isInternal())
            nodes.push_back(static_cast<const hv::didod_sdk::impl::Node*>(n));
    return nodes;
}

// Scenes of more nodes than one thread hashes alone.
struct LargeCase {
    const char* what;
    std::function<void(HashScene&)> build;
};

const LargeCase kLargeCases[] = {
    {"meshes sharing a material and its texture",
        [](HashScene& x) {
            for (int i = 0; i < 600; ++i) {
                INode* m = x.s->createNode("mesh", "", "");
                in(m, "renderAs")->setString(i % 3 ? "mesh" : "points");
                in(m, "material")->setNode(x.material);
                addChild(x.stage.world, m);
            }
        }},
    {"materials of their own over shared textures, with reference cycles",
        [](HashScene& x) {
            INode* previous = nullptr;
            for (int i = 0; i < 320; ++i) {
                INode* mat = x.s->createNode("material", "", "");
                in(mat, "roughness")->setReal(i / 7.0);
                if (i % 2 == 0) {
                    INode* tex = x.s->createNode("texture", "", "");
                    in(tex, "scale")->setReal(i);
                    out(tex, "outColor")->connect(in(mat, "color"));
                } else {
                    out(x.texture, "outColor")->connect(in(mat, "color"));
                }
                if (i % 5 == 1) {
                    x.force(in(mat, "layer"), previous);
                    x.force(in(previous, "layer"), mat);
                }
                INode* m = x.s->createNode("mesh", "", "");
                in(m, "material")->setNode(mat);
                addChild(x.stage.world, m);
                previous = mat;
            }
        }},
    {"a chain of references deeper than the threads follow",
        [](HashScene& x) {
            INode* previous = x.material;
            for (int i = 0; i < 150; ++i) {
                INode* mat = x.s->createNode("material", "", "");
                in(mat, "roughness")->setReal(i);
                in(mat, "layer")->setNode(previous);
                previous = mat;
            }
            for (int i = 0; i < 450; ++i) {
                INode* m = x.s->createNode("mesh", "", "");
                in(m, "material")->setNode(i % 50 ? x.material : previous);
                addChild(x.stage.world, m);
            }
        }},
};

const hv::StringVector kLargeLists[]
    = {hv::StringVector(), hv::StringVector {"name"}, hv::StringVector {"Roughness", "TEXTURE", "outColor"}};

} // namespace

// Hashed on several threads, a large scene hashes as the plain walk does and each node as in order.
TEST(SceneHash, OnSeveralThreadsEqualsThePlainWalk)
{
    using hv::didod_sdk::impl::HashExclusions;
    using hv::didod_sdk::impl::hashNodes;
    for (const LargeCase& c : kLargeCases) {
        HashScene x;
        c.build(x);
        const auto nodes = hashedNodes(x.s.get());
        ASSERT_GE(nodes.size(), 2 * hv::didod_sdk::impl::kMinNodesPerHashThread) << c.what;
        // Last first: every node's references come after it, so threads meet deep chains.
        const std::vector<const hv::didod_sdk::impl::Node*> reversed(nodes.rbegin(), nodes.rend());
        for (const hv::StringVector& list : kLargeLists) {
            const std::string label = std::string(c.what) + " excluding " + list.join(hv::String(",")).buf();
            ReferenceHash reference;
            const unsigned long expected = reference.scene(x.s.get(), list);
            EXPECT_EQ(x.s->hash(list.dup()), expected) << label;
            const HashExclusions skip(list);
            const std::vector<unsigned long> inOrder = hashNodes(nodes, skip, 1);
            const std::vector<unsigned long> backwards(inOrder.rbegin(), inOrder.rend());
            EXPECT_EQ(hashNodes(reversed, skip, 1), backwards) << label;
            for (unsigned threads : {2u, 5u}) {
                EXPECT_EQ(hashNodes(nodes, skip, threads), inOrder)
                    << label << " on " << threads << " threads";
                EXPECT_EQ(hashNodes(reversed, skip, threads), backwards)
                    << label << " on " << threads << " threads";
            }
        }
    }
}

// Hashes of one large scene asked for on several threads at once, each with its own exclusions.
TEST(SceneHash, ConcurrentHashesOfALargeSceneAgree)
{
    HashScene x;
    kLargeCases[1].build(x);
    std::vector<unsigned long> expected;
    for (const hv::StringVector& list : kLargeLists)
        expected.push_back(ReferenceHash().scene(x.s.get(), list));
    std::vector<unsigned long> got(3 * std::size(kLargeLists), 0);
    std::vector<std::thread> threads;
    for (unsigned long t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] { got[t] = x.s->hash(kLargeLists[t % std::size(kLargeLists)].dup()); });
    for (std::thread& t : threads) t.join();
    for (unsigned long t = 0; t < got.size(); ++t)
        EXPECT_EQ(got[t], expected[t % std::size(kLargeLists)]) << t;
}
