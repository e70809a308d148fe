// Copying a whole scene.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "tests/didod_sdk/SceneTestKit.h"

using namespace scenekit;

TEST(SceneClone, CopyIsIndependentWithTheSameNamesAndNoHistory)
{
    SceneRef s;
    defineCoreKinds(s.get());
    s->setLocation("/tmp/scene.qsa");
    s->addFileComment("first");
    s->enableUndo();
    INode* tex = s->createNode("texture", "tex", "");
    INode* mat = s->createNode("material", "mat", "");
    in(mat, "color")->connect(out(tex, "outColor"));
    s->createNode("texture", "gone", "");
    EXPECT_TRUE(s->removeNode(hv::String("gone")));

    auto* copy = static_cast<Scene*>(s->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->refCount(), 0);
    copy->incRef();
    EXPECT_NE(copy->id(), s->id());
    EXPECT_EQ(copy->nodeCount(), s->nodeCount());
    EXPECT_EQ(copy->defCount(), s->defCount());
    EXPECT_EQ(copy->location(false), s->location(false));
    EXPECT_FALSE(copy->canUndo());
    EXPECT_FALSE(copy->isClean());
    INode* copyMat = copy->findNode("mat");
    ASSERT_NE(copyMat, nullptr);
    EXPECT_EQ(in(copyMat, "color")->output()->node(), copy->findNode("tex"));
    EXPECT_NE(copy->restoreNode("gone"), nullptr);

    in(copyMat, "color")->disconnect();
    in(copyMat, "roughness")->setReal(0.5);
    EXPECT_EQ(in(mat, "color")->output(), out(tex, "outColor"));
    double r = -1;
    in(mat, "roughness")->asReal(r, false, nullptr);
    EXPECT_NE(r, 0.5);
    s->addFileComment("later");
    EXPECT_EQ(copy->fileComments().size(), 1ul);
    copy->decRef();
}

TEST(SceneClone, CopiesStillRefuseCyclesAfterwards)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* a = s->createNode("material", "a", "");
    INode* b = s->createNode("material", "b", "");
    in(a, "layer")->setNode(b);
    auto* copy = static_cast<Scene*>(s->clone());
    ASSERT_NE(copy, nullptr);
    copy->incRef();
    INode* copyA = copy->findNode("a");
    INode* copyB = copy->findNode("b");
    ASSERT_TRUE(copyA && copyB);
    INode* held = nullptr;
    ASSERT_TRUE(in(copyA, "layer")->asNode(held, false, nullptr));
    EXPECT_EQ(held, copyB);
    // The copy was made without walking for cycles; edits of it are checked again.
    EXPECT_FALSE(in(copyB, "layer")->setNode(copyA));
    EXPECT_FALSE(in(b, "layer")->setNode(a));
    copy->decRef();
}

TEST(SceneClone, HandleCopyOfAnEmptySceneKeepsDefinitions)
{
    hv::didod_sdk::Scene scene;
    defineCoreKinds(static_cast<Scene*>(scene.impl()));
    hv::didod_sdk::Scene copy = scene.clone();
    ASSERT_FALSE(copy.isNullHandle());
    EXPECT_EQ(copy.nodeCount(), 0ul);
    EXPECT_EQ(copy.defCount(), scene.defCount());
    EXPECT_TRUE(hv::didod_sdk::Scene(static_cast<hv::didod_sdk::interfaces::IScene*>(nullptr))
                    .clone()
                    .isNullHandle());
}

namespace {

namespace sdk = hv::didod_sdk;

// Every input of the copy has its source's path, type, value and leads to the copy's nodes of the
// same names (node values and connections).
void expectSameInputs(const sdk::Input& source, const sdk::Input& copy, const sdk::Scene& copyScene)
{
    const std::string where = source.path().c_str();
    EXPECT_EQ(copy.path(), source.path()) << where;
    ASSERT_EQ(copy.type(), source.type()) << where;
    if (source.type() == AttrType::Node) {
        const sdk::Node held = source.asNode(false, nullptr), copied = copy.asNode(false, nullptr);
        EXPECT_EQ(copied.isNullHandle(), held.isNullHandle()) << where;
        if (!held.isNullHandle()) {
            EXPECT_EQ(copied, copyScene.findNode(held.name())) << where;
        }
    } else if (source.type() != AttrType::Array && source.type() != AttrType::Object) {
        using hv::didod_sdk::impl::inputValue;
        using hv::didod_sdk::impl::valueDisplayText;
        EXPECT_EQ(valueDisplayText(*inputValue(copy.impl())), valueDisplayText(*inputValue(source.impl())))
            << where;
    }
    const sdk::Output feeding = source.output();
    EXPECT_EQ(copy.output().isNullHandle(), feeding.isNullHandle()) << where;
    if (!feeding.isNullHandle() && !copy.output().isNullHandle()) {
        EXPECT_EQ(copy.output().node(), copyScene.findNode(feeding.node().name())) << where;
        EXPECT_EQ(copy.output().path(), feeding.path()) << where;
    }
    ASSERT_EQ(copy.inputCount(), source.inputCount()) << where;
    for (unsigned long i = 0; i < source.inputCount(); ++i)
        expectSameInputs(source.input(i), copy.input(i), copyScene);
}

} // namespace

TEST(SceneClone, ACopyHasItsSourcesPathsValuesAndConnectionsInDependencyOrder)
{
    sdk::Scene scene;
    defineCoreKinds(static_cast<Scene*>(scene.impl()));
    sdk::Node tex = scene.createNode(hv::String("texture"), hv::String("tex"), hv::String());
    sdk::Node mat = scene.createNode(hv::String("material"), hv::String("mat"), hv::String());
    mat.input(hv::String("color")) |= tex.output(hv::String("outColor"));
    mat.input(hv::String("roughness")).set(0.25);
    sdk::Node mesh = scene.createNode(hv::String("mesh"), hv::String("m"), hv::String());
    // A group of many children, each naming the mesh twice: repeated dependencies, wide fan-out.
    sdk::Node group = scene.createNode(hv::String("xform"), hv::String("group"), hv::String());
    for (int i = 0; i < 40; ++i) {
        sdk::Node x = scene.createNode(hv::String("xform"), hv::String(), hv::String());
        x.input(hv::String("children")).appendElement().set(mesh);
        x.input(hv::String("children")).appendElement().set(mesh);
        x.input(hv::String("material")).set(mat);
        x.input(hv::String("visibility")).setString(hv::String::format("v%d", i));
        group.input(hv::String("children")).appendElement().set(x);
    }

    const sdk::Scene copy = scene.clone();
    ASSERT_EQ(copy.nodeCount(), scene.nodeCount());
    const sdk::NodeVector nodes = scene.nodes(hv::String(), false);
    for (unsigned long n = 0; n < nodes.size(); ++n) {
        const sdk::Node source = nodes[n];
        const sdk::Node copied = copy.findNode(source.name());
        ASSERT_FALSE(copied.isNullHandle()) << source.name().c_str();
        ASSERT_EQ(copied.inputCount(), source.inputCount());
        for (unsigned long i = 0; i < source.inputCount(); ++i)
            expectSameInputs(source.input(i), copied.input(i), copy);
    }

    // The copy's list puts every node after the nodes it names.
    const sdk::NodeVector listed = copy.nodes(hv::String(), false);
    std::map<std::string, unsigned long> at;
    for (unsigned long i = 0; i < listed.size(); ++i) at[listed[i].name().c_str()] = i;
    const auto before = [&](const char* a, const sdk::Node& b) { return at.at(a) < at.at(b.name().c_str()); };
    EXPECT_TRUE(before("tex", copy.findNode(hv::String("mat"))));
    for (unsigned long i = 0; i < listed.size(); ++i)
        if (listed[i].type() == "xform" && listed[i].name() != "group") {
            EXPECT_TRUE(before("m", listed[i]));
            EXPECT_TRUE(before("mat", listed[i]));
            EXPECT_TRUE(before(listed[i].name().c_str(), copy.findNode(hv::String("group"))));
        }

    // A new element of a copied array gets its own path; the source is untouched.
    sdk::Node copiedGroup = copy.findNode(hv::String("group"));
    EXPECT_EQ(copiedGroup.input(hv::String("children")).appendElement().path(), "group.children[40]");
    EXPECT_EQ(group.input(hv::String("children")).inputCount(), 40ul);
}

namespace {

// A scene with a value of every kind an input holds: strings, a buffer, node references, a link,
// object elements with children, a removed node, and an array wider than one block of copied
// inputs.
sdk::Scene everyKindScene()
{
    sdk::Scene scene;
    defineCoreKinds(static_cast<Scene*>(scene.impl()));
    static_cast<Scene*>(scene.impl())->enableUndo();
    const hv::String none;
    sdk::Node tex = scene.createNode(hv::String("texture"), hv::String("tex"), none);
    tex.input(hv::String("label")).setString(hv::String("wood"));
    tex.input(hv::String("scale")).set(2.5);
    sdk::Node mat = scene.createNode(hv::String("material"), hv::String("mat"), none);
    mat.input(hv::String("color")) |= tex.output(hv::String("outColor"));
    sdk::Node mesh = scene.createNode(hv::String("mesh"), hv::String("m"), none);
    mesh.input(hv::String("material")).set(mat);
    const int polygons[] = {3, 0, 1, 2, 3, 2, 1, 0};
    EXPECT_TRUE(mesh.input(hv::String("polygons"))
                    .setBuffer(hv::BufRef {const_cast<int*>(polygons), hv::DataType::Int32, 8, 0, 0, false}));
    for (int i = 0; i < 3; ++i) {
        sdk::Input step = mesh.input(hv::String("steps")).appendElement();
        step.createInput(hv::String("t"), AttrType::Real).set(0.5 * i);
        step.createInput(hv::String("what"), AttrType::String).setString(hv::String::format("step%d", i));
    }
    sdk::Node group = scene.createNode(hv::String("xform"), hv::String("group"), none);
    for (int i = 0; i < 300; ++i)
        group.input(hv::String("children")).appendElement().set(i % 2 ? mat : mesh); // [299] names mat
    scene.createNode(hv::String("texture"), hv::String("gone"), none);
    EXPECT_TRUE(scene.removeNode(hv::String("gone")));
    return scene;
}

std::string valueText(const sdk::Input& input)
{
    return hv::didod_sdk::impl::valueDisplayText(*hv::didod_sdk::impl::inputValue(input.impl())).c_str();
}

std::vector<int> bufferInts(const sdk::Input& input)
{
    const hv::BufRef view = input.asBuffer(false, nullptr);
    std::vector<int> ints;
    for (unsigned long i = 0; i < view.count; ++i) ints.push_back(*static_cast<const int*>(view.at(i)));
    return ints;
}

} // namespace

TEST(SceneClone, ACopyOfEveryKindOfValueEqualsItsSourceAndSharesNothingWithIt)
{
    const long inputsBefore = sdk::Input::instanceCount();
    {
        sdk::Scene scene = everyKindScene();
        sdk::Scene copy = scene.clone();
        ASSERT_EQ(copy.nodeCount(), scene.nodeCount());
        ASSERT_EQ(copy.defCount(), scene.defCount());
        const sdk::NodeVector nodes = scene.nodes(hv::String(), false),
                              copied = copy.nodes(hv::String(), false);
        for (unsigned long n = 0; n < nodes.size(); ++n) {
            ASSERT_EQ(copied[n].name(), nodes[n].name()); // the same order
            ASSERT_EQ(copied[n].inputCount(), nodes[n].inputCount());
            for (unsigned long i = 0; i < nodes[n].inputCount(); ++i)
                expectSameInputs(nodes[n].input(i), copied[n].input(i), copy);
        }
        const hv::StringVector fresh {hv::String("unusedName")};
        EXPECT_EQ(copy.hash(fresh), scene.hash(fresh));
        EXPECT_EQ(copy.hash(hv::StringVector()), scene.hash(hv::StringVector()));
        EXPECT_FALSE(static_cast<Scene*>(copy.impl())->restoreNode("gone") == nullptr);
        const sdk::Input polygons = scene.findNode(hv::String("m")).input(hv::String("polygons"));
        const sdk::Input copiedPolygons = copy.findNode(hv::String("m")).input(hv::String("polygons"));
        EXPECT_EQ(bufferInts(copiedPolygons), (std::vector<int> {3, 0, 1, 2, 3, 2, 1, 0}));
        EXPECT_NE(copiedPolygons.asBuffer(false, nullptr).ptr, polygons.asBuffer(false, nullptr).ptr);

        // Edits of either side leave the other as it was.
        struct Side {
            sdk::Scene& edited;
            sdk::Scene& other;
        };
        for (Side side : {Side {copy, scene}, Side {scene, copy}}) {
            sdk::Node m = side.edited.findNode(hv::String("m")),
                      otherM = side.other.findNode(hv::String("m"));
            const std::vector<int> polygons = bufferInts(otherM.input(hv::String("polygons")));
            const std::string step
                = valueText(otherM.input(hv::String("steps")).input(1).input(hv::String("what")));
            const unsigned long children
                = side.other.findNode(hv::String("group")).input(hv::String("children")).inputCount();
            const int other[] = {4, 0, 1, 2, 3};
            ASSERT_TRUE(
                m.input(hv::String("polygons"))
                    .setBuffer(hv::BufRef {const_cast<int*>(other), hv::DataType::Int32, 5, 0, 0, false}));
            ASSERT_TRUE(
                m.input(hv::String("steps")).input(1).input(hv::String("what")).setString(hv::String("x")));
            ASSERT_TRUE(
                side.edited.findNode(hv::String("group")).input(hv::String("children")).clearInputs());
            side.edited.findNode(hv::String("tex")).input(hv::String("label")).setString(hv::String("stone"));
            EXPECT_EQ(bufferInts(otherM.input(hv::String("polygons"))), polygons);
            EXPECT_EQ(bufferInts(m.input(hv::String("polygons"))), (std::vector<int> {4, 0, 1, 2, 3}));
            EXPECT_EQ(valueText(otherM.input(hv::String("steps")).input(1).input(hv::String("what"))), step);
            EXPECT_EQ(side.other.findNode(hv::String("group")).input(hv::String("children")).inputCount(),
                children);
            EXPECT_EQ(children, side.edited == copy ? 300ul : 0ul);
            EXPECT_EQ(
                side.other.findNode(hv::String("tex")).input(hv::String("label")).asString(false, nullptr),
                side.edited == copy ? "wood" : "stone");
        }
    }
    EXPECT_EQ(sdk::Input::instanceCount(), inputsBefore);
}

TEST(SceneClone, InputHandlesOfACopyStayAnswerableAfterTheirNodeAndSceneGo)
{
    const long inputsBefore = sdk::Input::instanceCount();
    sdk::Input label, element, stepChild;
    {
        sdk::Scene scene = everyKindScene();
        sdk::Scene copy = scene.clone();
        label = copy.findNode(hv::String("tex")).input(hv::String("label"));
        element = copy.findNode(hv::String("group")).input(hv::String("children")).input(299);
        stepChild = copy.findNode(hv::String("m")).input(hv::String("steps")).input(2).input(hv::String("t"));
        // The element's array is cleared and the node removed while the handles hold them.
        ASSERT_TRUE(copy.findNode(hv::String("group")).input(hv::String("children")).clearInputs());
        ASSERT_TRUE(copy.removeNode(hv::String("tex")));
    }
    struct Case {
        const sdk::Input& input;
        const char* path;
        AttrType type;
        const char* value;
    };
    for (const Case& c : {Case {label, "tex.label", AttrType::String, "wood"},
             Case {element, "group.children[299]", AttrType::Node, ""},
             Case {stepChild, "m.steps[2].t", AttrType::Real, "1"}}) {
        EXPECT_EQ(c.input.path(), c.path);
        EXPECT_EQ(c.input.type(), c.type) << c.path;
        EXPECT_TRUE(c.input.node().isNullHandle()) << c.path;
        EXPECT_TRUE(c.input.parent().isNullHandle()) << c.path;
        if (c.type == AttrType::String) {
            EXPECT_EQ(c.input.asString(false, nullptr), c.value);
        } else if (c.type == AttrType::Real) {
            EXPECT_EQ(c.input.asReal(false, nullptr), 1.0);
        }
    }
    label = element = stepChild = sdk::Input();
    EXPECT_EQ(sdk::Input::instanceCount(), inputsBefore);
}

// The change stamp moves with every change a copy of the scene carries and with nothing that
// only reads the scene or marks it dirty; a copy's stamp and its source's move apart.
TEST(SceneClone, TheChangeStampMovesWithWhatACopyCarriesAndWithNothingElse)
{
    SceneRef s;
    defineCoreKinds(s.get());
    s->enableUndo(); // removed nodes are kept for restoring
    INode* tex = s->createNode("texture", "tex", "");
    INode* mat = s->createNode("material", "mat", "");
    s->createNode("texture", "gone", "");
    IInput* roughness = in(mat, "roughness");
    struct Case {
        const char* what;
        std::function<void()> act;
        bool moves;
    };
    const Case cases[] = {
        {"a value", [&] { roughness->setReal(0.25); }, true},
        {"the same value again", [&] { roughness->setReal(0.25); }, false},
        {"a connection", [&] { in(mat, "color")->connect(out(tex, "outColor")); }, true},
        {"a disconnection", [&] { in(mat, "color")->disconnect(); }, true},
        {"a node", [&] { s->createNode("texture", "more", ""); }, true},
        {"a removal", [&] { s->removeNode(hv::String("gone")); }, true},
        {"a restored node", [&] { EXPECT_NE(s->restoreNode(hv::String("gone")), nullptr); }, true},
        {"a rename", [&] { s->renameNode(s->findNode("more"), hv::String("renamed")); }, true},
        {"a meta record", [&] { in(mat, "color")->meta(hv::String("note"), AttrType::String); }, true},
        {"a definition", [&] { s->defineNode(hv::String("laterKind")); }, true},
        {"the location", [&] { s->setLocation("/tmp/elsewhere.qsa"); }, true},
        {"a file comment", [&] { s->addFileComment("later"); }, true},
        {"a value with events off",
            [&] {
                s->disableEvents();
                roughness->setReal(0.75);
                s->enableEvents();
            },
            true},
        {"a dirty mark", [&] { mat->setDirty(true); }, false},
        {"the hash", [&] { s->hash(hv::StringVector()); }, false},
        {"the dirty state", [&] { s->isDirty(); }, false},
        {"lookups and a walk",
            [&] {
                s->findNode("mat");
                const auto it
                    = hv::Ref<hv::didod_sdk::interfaces::INodeIterator>::adopt(s->nodes(hv::String(), true));
                for (INode* n = it->first(); n; n = it->next()) n->name();
            },
            false},
        {"a copy",
            [&] {
                auto* copy = s->clone(); // no reference yet
                copy->incRef();
                copy->decRef();
            },
            false},
    };
    for (const Case& c : cases) {
        const unsigned long before = s->changeStamp();
        c.act();
        EXPECT_EQ(s->changeStamp() != before, c.moves) << c.what;
    }

    auto* copy = static_cast<Scene*>(s->clone());
    copy->incRef();
    const unsigned long source = s->changeStamp(), copied = copy->changeStamp();
    in(copy->findNode("mat"), "roughness")->setReal(0.9);
    EXPECT_NE(copy->changeStamp(), copied);
    EXPECT_EQ(s->changeStamp(), source);
    const unsigned long copyAfter = copy->changeStamp();
    roughness->setReal(0.1);
    EXPECT_NE(s->changeStamp(), source);
    EXPECT_EQ(copy->changeStamp(), copyAfter);
    copy->decRef();
}
