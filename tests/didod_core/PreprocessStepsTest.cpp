// The steps of the preprocessing pass: smart-node expansion, geometry modifiers, named UV channels
// and context inputs, over core kinds and kinds of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didod/core/surfaces/MeshSettings.h"
#include "didod/core/update/NamedUvChannels.h"
#include "didod/core/update/Preprocess.h"
#include "didod_sdk/graph/TextureSlots.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/interfaces/ModifyFlags.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Node.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/UpdateSceneKit.h"

namespace {
std::vector<std::string>& modifyCalls()
{
    static std::vector<std::string> list;
    return list;
}
} // namespace

#define STEPTEST_INIT_FREE(kind)                                                                             \
    extern "C" bool kind##Init(hv::didod_sdk::interfaces::INode*, void** data)                               \
    {                                                                                                        \
        *data = nullptr;                                                                                     \
        return true;                                                                                         \
    }                                                                                                        \
    extern "C" bool kind##Free(hv::didod_sdk::interfaces::INode*, void** data)                               \
    {                                                                                                        \
        *data = nullptr;                                                                                     \
        return true;                                                                                         \
    }
STEPTEST_INIT_FREE(steptestSmart)
STEPTEST_INIT_FREE(steptestRef)
STEPTEST_INIT_FREE(steptestMod)
#undef STEPTEST_INIT_FREE

// The smart kinds answer their "target" input as "outNode".
static bool answerTarget(hv::didod_sdk::EvalCtx* ctx, void* result)
{
    if (!ctx || !ctx->output || !result) return false;
    hv::didod_sdk::interfaces::IInput* target = ctx->output->node()->findInput(hv::String("target"));
    hv::String text;
    if (target) target->asString(text, false, nullptr);
    *static_cast<hv::String*>(result) = text;
    return true;
}
extern "C" bool steptestSmartEval(hv::didod_sdk::EvalCtx* ctx, void* result)
{
    return answerTarget(ctx, result);
}
extern "C" bool steptestRefEval(hv::didod_sdk::EvalCtx* ctx, void* result)
{
    return answerTarget(ctx, result);
}
extern "C" bool steptestSmartPrep(hv::didod_sdk::interfaces::INode*, void*) { return true; }
extern "C" bool steptestRefPrep(hv::didod_sdk::interfaces::INode*, void*) { return true; }

// Doubles the x of every point of the target's first step; answers the node's "answer".
extern "C" bool steptestModModify(hv::didod_sdk::interfaces::INode* node,
    hv::didod_sdk::interfaces::ModifyFlags*, hv::didod_sdk::interfaces::INode* target)
{
    const hv::didod_sdk::Node self(node);
    modifyCalls().push_back(self.name().buf());
    if (!self[hv::String("answer")].asBool(false, nullptr)) return false;
    hv::didod_sdk::Input points = hv::didod_sdk::Node(target)[hv::String("steps")][0ul][hv::String("points")];
    const hv::BufRef view = hv::didod::typedView(points, hv::DataType::Pos3f);
    if (view.ptr) {
        std::vector<float> doubled(
            static_cast<const float*>(view.at(0)), static_cast<const float*>(view.at(0)) + 3 * view.count);
        for (size_t i = 0; i < doubled.size(); i += 3) doubled[i] *= 2;
        points.setBuffer(hv::BufRef {doubled.data(), hv::DataType::Pos3f, view.count, 12, 0, false});
    }
    return true;
}

namespace {

using namespace hv::didod;
using updatekit::World;
namespace sdk = hv::didod_sdk;
using hv::String;

const char* kKinds = R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
    "steptestSmart": {"bases": ["smart"], "inputs": {"target": {"type": "string", "value": ""}}},
    "steptestRef": {"bases": ["refNode"], "inputs": {"target": {"type": "string", "value": ""}}},
    "steptestMod": {"bases": ["modifier"], "inputs": {"answer": {"type": "bool", "value": true}}},
    "steptestWrap": {"inputs": {"map": {"type": "vec2"}}}})";

void defineKinds(World& w)
{
    ASSERT_TRUE(w.s.parseDefs(String(kKinds)));
    auto* lib = static_cast<sdk::impl::LibInfo*>(w.s.libInfo(String("didod_nodes.qnd")).impl());
    for (const char* kind : {"steptestSmart", "steptestRef", "steptestMod"})
        ASSERT_TRUE(lib->resolveNodeProcs(String(kind)));
    modifyCalls().clear();
}

sdk::Node bound(World& w, const char* kind, const char* name)
{
    sdk::Node n = w.make(kind, name);
    static_cast<sdk::impl::Node*>(n.impl())->bindNodeProcs(
        static_cast<sdk::impl::LibInfo*>(w.s.libInfo(String("didod_nodes.qnd")).impl()));
    return n;
}

std::vector<std::string> namesOf(const sdk::NodeVector& nodes)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < nodes.size(); ++i) out.push_back(nodes[i].name().buf());
    return out;
}

void connect(sdk::Node target, const char* input, const sdk::Node& source, const char* output)
{
    sdk::Input in = target[String(input)];
    in |= source.output(String(output));
}

TEST(SmartNodes, ExpansionFlagsOutputsAndTheFourMessages)
{
    {
        World w;
        UpdateFlags flags;
        sdk::NodeVector outputs;
        LogCapture log;
        sdk::executeSmartNodes(w.s, flags.materials, outputs);
        EXPECT_FALSE(flags.materials) << "no smart node: nothing touched";
        EXPECT_TRUE(outputs.empty());
        EXPECT_EQ(log.count("smart"), 0);
    }
    // Two glass presets sharing a colour texture: each generated root, then its dependencies.
    {
        World w;
        const sdk::Node tex = w.make("checker", "tex");
        sdk::Node a = w.make("glass", "a"), b = w.make("glass", "b");
        connect(a, "color", tex, "outColor");
        connect(b, "color", tex, "outColor");
        UpdateFlags flags;
        sdk::NodeVector outputs;
        sdk::executeSmartNodes(w.s, flags.materials, outputs);
        EXPECT_TRUE(flags.materials);
        EXPECT_EQ(namesOf(outputs), (std::vector<std::string> {"a_base", "tex", "b_base", "tex"}));
    }
    World w;
    defineKinds(w);
    struct Case {
        const char* kind;
        const char* target;
        const char* path;
        bool referencesNode;
        const char* message; // empty: none
    };
    const Case cases[] = {
        {"steptestSmart", "nowhere", "", false,
            "Smart node 's' failed to produce an output node named 'nowhere'."},
        {"steptestSmart", "", "", false, "Smart node 's' failed to produce an output node."},
        {"steptestRef", "", "/no/such/file.qsx", false,
            "Ref node 's' failed to produce an output node for path /no/such/file.qsx."},
        {"steptestRef", "", "", true,
            "Ref node 's' failed to produce an output node for referenced node other."},
        {"steptestRef", "", "", false, ""},
    };
    const sdk::Node other = w.make("number", "other");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.message);
        sdk::Node s = bound(w, c.kind, "s");
        s[String("target")].set(String(c.target));
        if (*c.path) s.setPath(String(c.path));
        if (c.referencesNode) s[String("node")].set(other);
        UpdateFlags flags;
        sdk::NodeVector outputs;
        LogCapture log;
        sdk::executeSmartNodes(w.s, flags.materials, outputs);
        EXPECT_TRUE(flags.materials);
        EXPECT_TRUE(outputs.empty());
        int lines = 0;
        for (const std::string& l : log.lines()) lines += l.find("failed to produce") != std::string::npos;
        EXPECT_EQ(lines, *c.message ? 1 : 0);
        if (*c.message) {
            EXPECT_EQ(log.count(c.message), 1);
        }
        w.s.removeNode(s);
    }
}

TEST(SmartNodes, PbrGetsItsDefaultTextureTransformOnce)
{
    World w;
    sdk::Node pbr = w.make("pbr", "set");
    sdk::NodeVector outputs;
    bool materials = false;
    sdk::executeSmartNodes(w.s, materials, outputs);
    const sdk::Node texform = w.s.findNode(String("set__deftexform__"));
    ASSERT_FALSE(texform.isNullHandle());
    EXPECT_EQ(texform.type(), "texform");
    EXPECT_EQ(pbr[String("uvCoord")].output().node(), texform);
    const unsigned long before = w.s.nodes(String("texform"), false).size();
    sdk::executeSmartNodes(w.s, materials, outputs);
    EXPECT_EQ(w.s.nodes(String("texform"), false).size(), before) << "connected: no second transform";
    // A "pbr" node whose coordinate is already connected gets none.
    sdk::Node other = w.make("pbr", "other");
    connect(other, "uvCoord", texform, "outUV");
    sdk::executeSmartNodes(w.s, materials, outputs);
    EXPECT_TRUE(w.s.findNode(String("other__deftexform__")).isNullHandle());
}

// A mesh of one quad with UVs, its tangents marked so that a regeneration shows.
sdk::Node markedMesh(World& w, const char* name)
{
    sdk::Node m = w.mesh(name);
    updatekit::setBuffer(m[String("polygons")], hv::DataType::Vec4u, std::vector<uint32_t> {0, 1, 2, 3});
    sdk::Input step = m[String("steps")][0ul];
    updatekit::setBuffer(
        step[String("points")], hv::DataType::Pos3f, std::vector<float> {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    updatekit::setBuffer(step.createInput(String("uvs"), sdk::AttrType::Buffer), hv::DataType::Vec2f,
        std::vector<float> {0, 0, 1, 0, 1, 1, 0, 1});
    updatekit::setBuffer(step.createInput(String("tangents"), sdk::AttrType::Buffer), hv::DataType::Vec4f,
        std::vector<float>(16, 7.0f));
    return m;
}

bool regenerated(const sdk::Node& m)
{
    const hv::BufRef t
        = hv::didod::typedView(m[String("steps")][0ul][String("tangents")], hv::DataType::Vec4f);
    return t.ptr && *static_cast<const float*>(t.at(0)) != 7.0f;
}

TEST(GeoModifiers, ModifiesListsRegenerationFlagsAndTheStash)
{
    struct Case {
        const char* modifies;
        bool regenerates;
    };
    const Case cases[] = {{"normals", false}, {"points,uvs", true}, {"normals, uvs", false},
        {"Points", false}, {"uvs", true}, {",,points", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifies);
        World w;
        defineKinds(w);
        sdk::Node m = markedMesh(w, "m");
        sdk::Node mod = bound(w, "steptestMod", "mod");
        mod[String("modifies")].set(String(c.modifies));
        m[String("modifiers")].appendElement().set(mod);
        m.setDirty(false);
        sdk::NodeVector leaves;
        leaves.push_back(m);
        UpdateFlags flags;
        EXPECT_TRUE(sdk::executeGeoModifiers(leaves, flags));
        EXPECT_TRUE(flags.instances);
        EXPECT_TRUE(m.dirty(false));
        EXPECT_EQ(regenerated(m), c.regenerates);
    }
    // Two passes over one dirty node: the second starts from the stashed points, not its own result.
    World w;
    defineKinds(w);
    sdk::Node m = markedMesh(w, "m");
    sdk::Node mod = bound(w, "steptestMod", "mod");
    mod[String("modifies")].set(String("points"));
    m[String("modifiers")].appendElement().set(mod);
    m[String("modifiers")].appendElement(); // unset: skipped
    sdk::NodeVector leaves;
    leaves.push_back(m);
    UpdateFlags flags;
    for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(sdk::executeGeoModifiers(leaves, flags));
    const hv::BufRef points
        = hv::didod::typedView(m[String("steps")][0ul][String("points")], hv::DataType::Pos3f);
    EXPECT_EQ(static_cast<const float*>(points.at(1))[0], 2.0f) << "doubled once, not twice";
    EXPECT_EQ(modifyCalls().size(), 2u);
}

TEST(GeoModifiers, NoLeavesEmptyArraysFalseModifiersAndNonMeshRegenerations)
{
    UpdateFlags flags;
    EXPECT_TRUE(sdk::executeGeoModifiers(sdk::NodeVector(), flags));
    EXPECT_FALSE(flags.instances);

    World w;
    defineKinds(w);
    sdk::Node plain = markedMesh(w, "plain");
    sdk::Node refusing = markedMesh(w, "refusing");
    sdk::Node no = bound(w, "steptestMod", "no");
    no[String("answer")].set(false);
    no[String("modifies")].set(String("points"));
    refusing[String("modifiers")].appendElement().set(no);
    for (sdk::Node n : {plain, refusing}) n.setDirty(false);
    sdk::NodeVector leaves;
    leaves.push_back(plain);
    leaves.push_back(refusing);
    EXPECT_TRUE(sdk::executeGeoModifiers(leaves, flags));
    EXPECT_FALSE(flags.instances);
    EXPECT_FALSE(plain.dirty(false));
    EXPECT_FALSE(regenerated(refusing)) << "a modifier answering false changes nothing";

    // "points" on a sphere: the regeneration fails, and so does the pass.
    sdk::Node ball = w.make("sphere", "ball");
    sdk::Node yes = bound(w, "steptestMod", "yes");
    yes[String("modifies")].set(String("points"));
    ball[String("modifiers")].appendElement().set(yes);
    sdk::NodeVector one;
    one.push_back(ball);
    LogCapture log;
    EXPECT_FALSE(sdk::executeGeoModifiers(one, flags));
    EXPECT_EQ(log.count("Node 'ball': cannot preprocess sphere as mesh."), 1);
}

// world -> x (channels: texture -> name) -> mesh with channel names.
struct UvRig {
    World w;
    sdk::Node tex = w.make("checker", "tex");
    sdk::Node defaults = w.make("defaultUVs", "");

    sdk::Node mesh(const char* name, std::vector<const char*> channels)
    {
        sdk::Node m = w.mesh(name);
        sdk::Input list = m[String("channels")];
        for (const char* c : channels) list.appendElement().set(String(c));
        return m;
    }
    sdk::Node xform(const std::vector<sdk::Node>& children, const char* channel, const sdk::Node& texture)
    {
        sdk::Node x = w.make("xform");
        for (const sdk::Node& c : children) x[String("children")].appendElement().set(c);
        sdk::Input e = x[String("channels")].appendElement();
        e[String("texture")].set(texture);
        e[String("channel")].set(String(channel));
        w.s.world(true)[String("children")].appendElement().set(x);
        return x;
    }
    void assign(const std::vector<sdk::Node>& list)
    {
        sdk::NodeVector nodes;
        for (const sdk::Node& n : list) nodes.push_back(n);
        sdk::assignUVChannels(w.s, nodes);
    }
    static const uint64_t* channelOf(const sdk::Node& namedUv, const sdk::Node& x)
    {
        const auto* info = static_cast<const sdk::NamedUVNodeInfo*>(namedUv.data());
        return info ? info->channels.find(reinterpret_cast<uintptr_t>(x.impl())) : nullptr;
    }
    sdk::Node source(const sdk::Node& user) const { return user[String("uvCoord")].output().node(); }
};

TEST(NamedUvChannels, AssignmentsBecomeNamedUvNodesWithOneChannelPerTransform)
{
    struct Case {
        const char* why;
        std::vector<const char*> names;
        const char* channel;
        int64_t expected; // -1: no entry
    };
    std::vector<const char*> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(i == 17 ? "far" : "n");
    const Case cases[] = {{"second name", {"a", "b"}, "b", 1}, {"first name", {"a", "b"}, "a", 0},
        {"a name twice", {"a", "b", "b"}, "b", 1}, {"empty names", {"", "x"}, "", 0},
        {"no such name", {"a"}, "z", -1}, {"beyond 16 names", twenty, "far", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        UvRig rig;
        const sdk::Node m = rig.mesh("m", c.names);
        const sdk::Node x = rig.xform({m}, c.channel, rig.tex);
        LogCapture log;
        rig.assign({x});
        if (c.names.size() > 16) {
            EXPECT_EQ(log.count("Too many UV channels on 'm', clamping to maximum of 16."), 1);
        }
        const sdk::Node v = rig.source(rig.tex);
        if (c.expected < 0) {
            EXPECT_TRUE(v.isNullHandle());
            continue;
        }
        ASSERT_EQ(v.type(), "namedUV");
        const uint64_t* k = UvRig::channelOf(v, x);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(*k, uint64_t(c.expected));
    }
}

TEST(NamedUvChannels, DefaultUvSourcesWrappersTwoTransformsAndStaleNodes)
{
    // Already fed by "uv1" and matched at position 1: nothing created, nothing recorded.
    {
        UvRig rig;
        connect(rig.tex, "uvCoord", rig.defaults, "uv1");
        const sdk::Node x = rig.xform({rig.mesh("m", {"a", "b"})}, "b", rig.tex);
        rig.assign({x});
        EXPECT_EQ(rig.source(rig.tex), rig.defaults);
        EXPECT_TRUE(rig.w.s.nodes(String("namedUV"), false).empty());
    }
    // findUVChannel through a texture transform fed by "uv3", and through a wrapper's "map".
    {
        UvRig rig;
        defineKinds(rig.w);
        const sdk::Node tf = rig.w.make("texform", "tf");
        connect(tf, "uvCoord", rig.defaults, "uv3");
        connect(rig.tex, "uvCoord", tf, "outUV");
        int64_t channel = 0;
        EXPECT_EQ(sdk::findUVChannel(rig.tex, channel), tf);
        EXPECT_EQ(channel, 3);
        sdk::Node wrap = rig.w.make("steptestWrap", "wrap");
        sdk::Node bare = rig.w.make("checker", "bare");
        connect(wrap, "map", bare, "outColor");
        EXPECT_EQ(sdk::findUVChannel(wrap, channel), bare);
        EXPECT_EQ(channel, -1);
        EXPECT_TRUE(sdk::findUVChannel(rig.w.make("steptestWrap", "alone"), channel).isNullHandle());
    }
    // Two transforms instancing one mesh at positions 0 and 1: one node, both entries; two
    // children at positions 1 and 2: the later wins.
    UvRig rig;
    const sdk::Node m = rig.mesh("m", {"a", "b"});
    const sdk::Node n = rig.mesh("n", {"x", "y", "b"});
    sdk::Node x0 = rig.xform({m}, "a", rig.tex);
    sdk::Node x1 = rig.xform({m}, "b", rig.tex);
    rig.assign({x0, x1});
    sdk::Node v = rig.source(rig.tex);
    ASSERT_EQ(v.type(), "namedUV");
    EXPECT_EQ(*UvRig::channelOf(v, x0), 0u);
    EXPECT_EQ(*UvRig::channelOf(v, x1), 1u);
    x1[String("children")].appendElement().set(n);
    x1.setDirty(true);
    rig.assign({x1});
    v = rig.source(rig.tex);
    ASSERT_EQ(v.type(), "namedUV");
    EXPECT_EQ(*UvRig::channelOf(v, x1), 2u);
    // A transform that stops naming channels: its entries go; a node left empty goes next pass.
    for (sdk::Node x : {x0, x1}) {
        x[String("channels")].clearInputs();
        x.setDirty(true);
    }
    rig.assign({x0, x1});
    rig.assign({x0, x1});
    EXPECT_TRUE(rig.w.s.nodes(String("namedUV"), false).empty());
}

TEST(ContextInputs, ContextNodesOnceAndTheConnectionRules)
{
    World w;
    const sdk::Node tf = w.make("texform", "tf");
    const sdk::Node chained = w.make("texform", "chained");
    connect(chained, "uvCoord", tf, "outUV");
    const sdk::Node tex = w.make("normalMap", "tex");
    const sdk::Node plain = w.make("number", "plain");
    sdk::NodeVector list;
    for (const sdk::Node& n : {tf, chained, tex, plain}) list.push_back(n);
    sdk::connectContextInputs(w.s, list);
    const sdk::Node uvs = w.s.findNode(String("defaultUVs")), impact = w.s.findNode(String("impactInfo"));
    ASSERT_FALSE(uvs.isNullHandle());
    ASSERT_FALSE(impact.isNullHandle());
    EXPECT_EQ(uvs.type(), "defaultUVs");
    EXPECT_EQ(impact.type(), "impactInfo");
    EXPECT_EQ(tf[String("uvCoord")].output(), uvs.output(String("uv0")));
    EXPECT_EQ(chained[String("uvCoord")].output().node(), tf) << "a connected input is never redirected";
    EXPECT_EQ(tex[String("tangentFrame")].output(), impact.output(String("tangentFrame")));
    EXPECT_FALSE(tex.hasInput(String("localPosition"), sdk::AttrType::Null)
        && tex[String("localPosition")].connected());
    sdk::connectContextInputs(w.s, list);
    EXPECT_EQ(w.s.nodes(String("defaultUVs"), false).size(), 1u);
    EXPECT_EQ(w.s.nodes(String("impactInfo"), false).size(), 1u);
}

} // namespace
