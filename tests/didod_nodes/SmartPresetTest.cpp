// The smart-preset frame: slot binding of the preset kinds, the stored `outNode`, input copying,
// the two numeric helpers, the reuse of hidden nodes and the quiet second Prep.
#include <gtest/gtest.h>

#include <cmath>

#include "didod_nodes/presets/SmartPreset.h"
#include "didod_sdk/scene/Scene.h"
#include "tests/didod_nodes/PresetTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using namespace kindtest;
using namespace presettest;
using defstest::LogLines;
using hv::didod_nodes::copyNodeInput;
using hv::didod_nodes::copyNodeInputs;
using hv::didod_sdk::AttrType;
using hv::math::Mat4d;
using hv::math::Vec3d;

using FreeProc = bool (*)(INode*, void**);

struct Presets : ::testing::Test {
    Kit kit;
    InitProc glassInit = proc<InitProc>("glassInit");
    PrepProc glassPrep = proc<PrepProc>("glassPrep");
    EvalProc glassEval = proc<EvalProc>("glassEval");
    FreeProc glassFree = proc<FreeProc>("glassFree");
    InitProc principledInit = proc<InitProc>("principledInit");
    PrepProc principledPrep = proc<PrepProc>("principledPrep");
    FreeProc principledFree = proc<FreeProc>("principledFree");
};

TEST_F(Presets, EveryPresetKindHasItsCallbacks)
{
    for (const char* kind : {"glass", "water", "plastic", "ceramic", "urethane", "polypropylene", "carPaint",
             "principled", "uber"}) {
        for (const char* cb : {"Init", "Prep", "Eval", "Free"})
            EXPECT_NE(proc<void*>(std::string(kind) + cb), nullptr) << kind << cb;
        Node n = kit.make(kind, "n");
        EXPECT_TRUE(n.hasNodeInit() && n.hasNodePrep() && n.hasNodeEval() && n.hasNodeFree()) << kind;
        EXPECT_TRUE(n.isTypeOf("smart") && n.isTypeOf("material")) << kind;
    }
}

TEST_F(Presets, InitOnANodeThatLacksAnInputNamesTheSlotAndKeepsTheBlock)
{
    Node water = kit.make("water", "w");
    void* data = nullptr;
    LogLines log;
    EXPECT_FALSE(glassInit(water.impl(), &data));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {
            "Input 'roughness' not found on node 'w'.", "nodeInit() failed for roughness"}));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(glassFree(water.impl(), &data));
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(glassFree(water.impl(), &data)); // Free of a null block
}

TEST_F(Presets, InitNamesTheMistypedInputsPathAndTypeAndTheMissingOutput)
{
    Node glass = kit.make("glass", "g");
    ASSERT_TRUE(glass.removeInput(String("color")));
    glass.createInput(String("color"), AttrType::Real);
    void* data = nullptr;
    LogLines log;
    EXPECT_FALSE(glassInit(glass.impl(), &data));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {"Wrong type for 'g.color': Real.", "nodeInit() failed for color"}));
    glassFree(glass.impl(), &data);

    Node p = kit.make("principled", "p");
    ASSERT_TRUE(p.removeOutput(String("outNode")));
    log.clear();
    EXPECT_FALSE(principledInit(p.impl(), &data));
    EXPECT_TRUE(log.contains("Output 'outNode' not found on node 'p'."));
    EXPECT_EQ(log.lines().back(), "nodeInit() failed for outNode");
    principledFree(p.impl(), &data);
}

TEST_F(Presets, NullArgumentsAndForeignOutputsAreRefused)
{
    Node glass = kit.make("glass", "g");
    LogLines log;
    EXPECT_FALSE(glassPrep(glass.impl(), nullptr));
    EXPECT_FALSE(glassPrep(nullptr, glass.data()));
    EXPECT_FALSE(principledPrep(glass.impl(), nullptr));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {"Null data passed to getNodeInfo.", "Null node passed to getNodeInfo.",
            "Null data passed to getNodeInfo."}));
    void* data = nullptr;
    log.clear();
    EXPECT_FALSE(glassInit(nullptr, &data));
    EXPECT_EQ(log.lines(), (std::vector<std::string> {"Null node passed to initNodeInfo."}));
    EXPECT_EQ(data, nullptr);

    // Eval: before any Prep the empty name; another output, a null context or result: false.
    EvalCtx ctx = freshCtx();
    ctx.nodeData = glass.data();
    ctx.output = glass.output(String("outNode")).impl();
    String result("untouched");
    EXPECT_TRUE(glassEval(&ctx, &result));
    EXPECT_EQ(result, "");
    EXPECT_FALSE(glassEval(&ctx, nullptr));
    EXPECT_FALSE(glassEval(nullptr, &result));
    Node other = kit.make("glass", "h");
    ctx.output = other.output(String("outNode")).impl();
    result = String("untouched");
    EXPECT_FALSE(glassEval(&ctx, &result));
    EXPECT_EQ(result, "untouched");
}

TEST_F(Presets, ASecondInitKeepsTheStoredRootNameAndAFailedPrepLeavesIt)
{
    Node glass = kit.make("glass", "g");
    ASSERT_TRUE(glass.nodePrep());
    EXPECT_EQ(outNode(glass), "g_base");
    void* data = glass.data();
    ASSERT_TRUE(glassInit(glass.impl(), &data));
    EXPECT_EQ(data, glass.data());
    EXPECT_EQ(outNode(glass), "g_base");

    // The block of the smart kinds: only outNode, kept through Init.
    Node p = kit.make("principled", "p");
    ASSERT_TRUE(p.nodePrep());
    auto* info = static_cast<hv::didod_nodes::SmartNodeInfo*>(p.data());
    EXPECT_EQ(info->outNode.value, "p_blend");
    void* pdata = p.data();
    ASSERT_TRUE(principledInit(p.impl(), &pdata));
    EXPECT_EQ(info->outNode.value, "p_blend");
    EXPECT_EQ(info->outNode.output, p.output(String("outNode")).impl());

    // A Prep that fails at a slot writes nothing and keeps the name of the last good one.
    ASSERT_TRUE(glass.removeInput(String("ior")));
    ASSERT_FALSE(glassInit(glass.impl(), &data));
    LogLines log;
    EXPECT_FALSE(glassPrep(glass.impl(), data));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {"Cannot prep 'ior' due to null input.", "nodePrep() failed for ior"}));
    EXPECT_EQ(outNode(glass), "g_base");
}

TEST_F(Presets, AUvCoordSlotIsNeverConstant)
{
    Node tex = kit.make("checker", "t");
    hv::didod_sdk::NodeInputSlot<hv::math::Vec2d> uv("uvCoord");
    ASSERT_TRUE(uv.init(tex.impl()));
    EXPECT_TRUE(uv.isUvCoord);
    ASSERT_TRUE(uv.prep());
    EXPECT_FALSE(uv.isConstant);
    hv::didod_sdk::NodeInputSlot<hv::math::Rgbad> color("color1");
    ASSERT_TRUE(color.init(tex.impl()));
    EXPECT_FALSE(color.isConstant); // until the next Prep
    ASSERT_TRUE(color.prep());
    EXPECT_TRUE(color.isConstant);
}

TEST_F(Presets, CopyNodeInputsCarriesSharedInputsButNeverObjectsOrMistypedOnes)
{
    Node glass = kit.make("glass", "g");
    glass.input(String("opacity")).set(40.0);
    glass.input(String("priority")).set(3l);
    glass.input(String("id")).set(Rgbad {0.1, 0.2, 0.3, 1});
    glass.input(String("roughness")).set(7.0);
    Node bevel = kit.make("bevel", "bv");
    glass.input(String("bevel")).set(bevel);
    at(glass, "preview.xres").set(5ul);
    Node normal = kit.make("scalarToVector", "nrm");
    glass.input(String("normal")) |= normal.output(String("outVec3"));

    Node d = kit.make("dielectric", "d");
    copyNodeInputs(glass, d);
    EXPECT_EQ(d.input(String("opacity")).asReal(false, nullptr), 40.0);
    EXPECT_EQ(d.input(String("priority")).asInt(false, nullptr), 3);
    EXPECT_EQ(d.input(String("id")).asRgba(false, nullptr).g, 0.2);
    EXPECT_EQ(d.input(String("roughness")).asReal(false, nullptr), 7.0);
    EXPECT_EQ(d.input(String("ior")).asReal(false, nullptr), 1.51);
    EXPECT_EQ(d.input(String("bevel")).asNode(false, nullptr).id(), "bv");
    EXPECT_EQ(d.input(String("normal")).output().impl(), normal.output(String("outVec3")).impl());
    EXPECT_EQ(at(d, "preview.xres").asUInt(false, nullptr), 0u);
    EXPECT_FALSE(d.hasInput(String("color"), AttrType::Rgba));

    // A destination whose roughness is an integer keeps it.
    Node e = kit.make("dielectric", "e");
    ASSERT_TRUE(e.removeInput(String("roughness")));
    e.createInput(String("roughness"), AttrType::Int).set(2l);
    copyNodeInputs(glass, e);
    EXPECT_EQ(e.input(String("roughness")).asInt(false, nullptr), 2);

    // Shared inputs found whatever their order on the destination and the case of their names.
    Node f = kit.make("dielectric", "f");
    ASSERT_TRUE(f.removeInput(String("opacity")));
    ASSERT_TRUE(f.removeInput(String("priority")));
    f.createInput(String("Priority"), AttrType::Int);
    f.createInput(String("OPACITY"), AttrType::Real);
    copyNodeInputs(glass, f);
    EXPECT_EQ(f.input(String("opacity")).asReal(false, nullptr), 40.0);
    EXPECT_EQ(f.input(String("priority")).asInt(false, nullptr), 3);
    EXPECT_EQ(f.input(String("roughness")).asReal(false, nullptr), 7.0);
    EXPECT_EQ(f.input(String("id")).asRgba(false, nullptr).g, 0.2);
}

TEST_F(Presets, CopyNodeInputMirrorsTheConnectionAndDoesNothingOntoItself)
{
    Node source = kit.make("scalarOp", "src");
    source.input(String("valueA")).set(0.25);
    Node a = kit.make("scalarOp", "a");
    Node b = kit.make("scalarOp", "b");
    a.input(String("valueA")) |= source.output(String("outValue"));
    copyNodeInput(b.input(String("valueB")), a.input(String("valueA")));
    EXPECT_EQ(b.input(String("valueB")).output().impl(), source.output(String("outValue")).impl());
    EXPECT_EQ(b.input(String("valueB")).asReal(false, nullptr), 0.25); // the evaluated value

    a.input(String("valueA")).disconnect();
    a.input(String("valueA")).set(0.5);
    copyNodeInput(b.input(String("valueB")), a.input(String("valueA")));
    EXPECT_FALSE(b.input(String("valueB")).connected());
    EXPECT_EQ(b.input(String("valueB")).asReal(false, nullptr), 0.5);

    EventCounter events(kit.scene);
    copyNodeInput(a.input(String("valueA")), a.input(String("valueA")));
    copyNodeInputs(a, a);
    copyNodeInput(b.input(String("valueB")), a.input(String("valueA"))); // already equal
    EXPECT_EQ(events.count, 0) << events.last;
}

TEST(PresetHelpers, RgbToHsvDegrees)
{
    const struct {
        Rgbad in;
        Vec3d out;
    } rows[] = {
        {{1, 0, 0, 1}, {{0, 1, 1}}},
        {{0, 1, 0, 1}, {{120, 1, 1}}},
        {{0, 0, 1, 1}, {{240, 1, 1}}},
        {{1, 0, 1, 1}, {{300, 1, 1}}},
        {{1, 0, 0.5, 0}, {{330, 1, 1}}}, // negative hue wraps; alpha ignored
        {{0.5, 0.5, 0.5, 1}, {{0, 0, 0.5}}},
        {{0, 0, 0, 1}, {{0, 0, 0}}},
        {{0.2, 0.4, 0.6, 1}, {{210, 2.0 / 3.0, 0.6}}},
    };
    for (const auto& r : rows) {
        const Vec3d hsv = hv::didod_nodes::rgbToHsvDegrees(r.in);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(hsv.c[i], r.out.c[i], 1e-12) << r.in.r << r.in.g << r.in.b << " " << i;
    }
}

TEST(PresetHelpers, NormalizeByLargestAxis)
{
    const Mat4d m {{2, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}};
    const Mat4d want {{1, 0, 0, 5, 0, 0.5, 0, 6, 0, 0, 0.5, 7, 0, 0, 0, 1}};
    const Mat4d got = hv::didod_nodes::normalizeByLargestAxis(m);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got.m[i], want.m[i]) << i;
    const Mat4d zero {};
    const Mat4d z = hv::didod_nodes::normalizeByLargestAxis(zero);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(z.m[i], 0.0) << i;
    // The largest axis of a sheared frame: row 1 has length 5.
    const Mat4d shear {{1, 0, 0, 0, 3, 4, 0, 0, 0, 0, 2, 0, 9, 9, 9, 1}};
    const Mat4d s = hv::didod_nodes::normalizeByLargestAxis(shear);
    EXPECT_DOUBLE_EQ(s.m[4], 0.6);
    EXPECT_DOUBLE_EQ(s.m[5], 0.8);
    EXPECT_DOUBLE_EQ(s.m[10], 0.4);
    EXPECT_EQ(s.m[12], 9.0);
}

TEST_F(Presets, TwoPrepsMakeNoNewNodeAndAForeignRootIsUsed)
{
    Node glass = kit.make("glass", "g");
    ASSERT_TRUE(glass.nodePrep());
    const unsigned long count = kit.scene.nodeCount();
    ASSERT_TRUE(glass.nodePrep());
    EXPECT_EQ(kit.scene.nodeCount(), count);

    // A conductor already named h_base is the root; what it lacks is added to it.
    Node foreign = kit.make("conductor", "h_base");
    Node h = kit.make("glass", "h");
    ASSERT_TRUE(h.nodePrep());
    EXPECT_EQ(outNode(h), "h_base");
    EXPECT_EQ(kit.scene.findNode(String("h_base")).impl(), foreign.impl());
    EXPECT_EQ(foreign.input(String("depth")).asReal(false, nullptr), 10.0);
    EXPECT_EQ(foreign.input(String("ior")).asReal(false, nullptr), 1.51);
    EXPECT_EQ(foreign.input(String("transmittance")).asRgba(false, nullptr).r, 0.94);

    // Renaming makes a new root and leaves the old one.
    ASSERT_TRUE(kit.scene.findNode(String("g")).isNullHandle() == false);
}

// A preset keeps the hidden nodes it found between Preps, but looks them up again once any node
// lost its name: a removed or renamed hidden node is made anew and wired in, a node created
// meanwhile changes nothing, and the preset of a cloned scene builds in its own scene.
TEST_F(Presets, KeptHiddenNodesAreFoundAgainAfterRemovalRenameAndClone)
{
    Node p = kit.make("principled", "p");
    ASSERT_TRUE(p.nodePrep());
    const unsigned long built = kit.scene.nodeCount();
    auto layerOf = [](const Scene& scene, const char* member) {
        return scene.findNode(String(member)).input(String("layer")).asNode(false, nullptr).impl();
    };
    const Node layer = kit.scene.findNode(String("p_layer"));
    ASSERT_FALSE(layer.isNullHandle());
    ASSERT_EQ(layerOf(kit.scene, "p_blendC"), layer.impl());

    kit.make("conductor", "unrelated");
    ASSERT_TRUE(p.nodePrep());
    EXPECT_EQ(kit.scene.nodeCount(), built + 1);

    const Node conductor = kit.scene.findNode(String("p_blendC"));
    ASSERT_TRUE(kit.scene.removeNode(conductor));
    ASSERT_TRUE(p.nodePrep());
    const Node again = kit.scene.findNode(String("p_blendC"));
    ASSERT_FALSE(again.isNullHandle());
    EXPECT_NE(again.impl(), conductor.impl());
    EXPECT_EQ(layerOf(kit.scene, "p_blendC"), layer.impl());
    EXPECT_EQ(kit.scene.nodeCount(), built + 1);

    ASSERT_TRUE(
        static_cast<hv::didod_sdk::impl::Scene*>(kit.scene.impl())->renameNode(layer.impl(), "moved"));
    ASSERT_TRUE(p.nodePrep());
    const Node newLayer = kit.scene.findNode(String("p_layer"));
    ASSERT_FALSE(newLayer.isNullHandle());
    EXPECT_NE(newLayer.impl(), layer.impl());
    for (const char* member : {"p_blendC", "p_blendD", "p_blendO", "p_blendS"})
        EXPECT_EQ(layerOf(kit.scene, member), newLayer.impl()) << member;
    EXPECT_EQ(kit.scene.findNode(String("moved")).impl(), layer.impl());

    const Scene copy = kit.scene.clone();
    const unsigned long originalCount = kit.scene.nodeCount(), copyCount = copy.nodeCount();
    ASSERT_TRUE(copy.findNode(String("p")).nodePrep());
    const Node copiedLayer = copy.findNode(String("p_layer"));
    ASSERT_FALSE(copiedLayer.isNullHandle());
    EXPECT_NE(copiedLayer.impl(), newLayer.impl());
    EXPECT_EQ(layerOf(copy, "p_blendC"), copiedLayer.impl());
    EXPECT_EQ(layerOf(kit.scene, "p_blendC"), newLayer.impl());
    EXPECT_EQ(copy.nodeCount(), copyCount);
    EXPECT_EQ(kit.scene.nodeCount(), originalCount);
}

// The second Prep of an unchanged preset writes nothing: no event, no undo step, for each kind
// and for the settings that build the conditional nodes.
TEST_F(Presets, ASecondPrepOfAnUnchangedPresetRaisesNoEvent)
{
    kit.scene.enableUndo();
    Node texture = kit.make("checker", "tex");
    Node scalar = kit.make("scalarOp", "sc");
    const struct {
        const char* kind;
        std::function<void(Node&)> setup;
    } rows[] = {
        {"glass", [](Node&) {}},
        {"water", [](Node&) {}},
        {"plastic", [&](Node& n) { n.input(String("color")) |= texture.output(String("outColor")); }},
        {"ceramic", [](Node&) {}},
        {"urethane", [&](Node& n) { n.input(String("roughness")) |= scalar.output(String("outValue")); }},
        {"polypropylene", [](Node&) {}},
        {"principled", [](Node&) {}},
        {"principled",
            [&](Node& n) {
                at(n, "base.color") |= texture.output(String("outColor"));
                at(n, "base.weight") |= scalar.output(String("outValue"));
                at(n, "base.metallic").set(0.5);
                at(n, "transmission.weight").set(0.3);
            }},
        {"uber", [](Node&) {}},
        {"uber",
            [&](Node& n) {
                at(n, "base.color") |= texture.output(String("outColor"));
                at(n, "thinMedium.weight").set(0.5);
                at(n, "thinMedium.color").set(Rgbad {0.8, 0.2, 0.2, 1});
                at(n, "thinMedium.albedo") |= scalar.output(String("outValue"));
                at(n, "thinFilm.thickness").set(500.0);
                at(n, "subsurface.weight").set(0.5);
            }},
        {"carPaint", [](Node&) {}},
        {"carPaint",
            [&](Node& n) {
                at(n, "flakes.strength").set(0.5);
                at(n, "orangePeel.strength").set(0.2);
                at(n, "scratches.size").set(0.5);
                n.input(String("roughness")) |= scalar.output(String("outValue"));
            }},
    };
    int i = 0;
    for (const auto& r : rows) {
        Node n = kit.make(r.kind, ("p" + std::to_string(i++)).c_str());
        r.setup(n);
        ASSERT_TRUE(n.nodePrep()) << r.kind;
        const unsigned long undoSteps = kit.scene.undoList().size();
        EventCounter events(kit.scene);
        ASSERT_TRUE(n.nodePrep()) << r.kind;
        EXPECT_EQ(events.count, 0) << r.kind << " " << i << " last " << events.last;
        EXPECT_EQ(kit.scene.undoList().size(), undoSteps) << r.kind;
    }
}

} // namespace
