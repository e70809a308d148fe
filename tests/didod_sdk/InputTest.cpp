#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeObserver.h"
#include "tests/didod_sdk/AttrTestSupport.h"

using hv::didod_sdk::AttrType;
using hv::didod_sdk::NodeObserver;
using hv::didod_sdk::SceneObserver;
namespace interfaces = hv::didod_sdk::interfaces;
using namespace hv::didod_sdk::impl;
using didod_test::LogRecorder;

namespace {

struct Changes : NodeObserver {
    int changed = 0;
    void onInputChanged(const hv::didod_sdk::Input&) override { ++changed; }
};

// A node outside any scene, released at the end of the test.
struct NodeFixture : ::testing::Test {
    Node* node = hv::newCounted<Node>(nullptr, hv::String("thing"), hv::String("mat"));
    Changes changes;
    void SetUp() override { node->subscribe(&changes); }
    void TearDown() override
    {
        node->unsubscribe(&changes);
        node->decRef();
    }
};

hv::math::Rgbad rgba(const Input* in)
{
    hv::math::Rgbad c;
    in->asRgba(c, false, nullptr);
    return c;
}

} // namespace

using InputTree = NodeFixture;

TEST_F(InputTree, ReCreatingANameWithAnotherTypeIsRefused)
{
    Input* obj = node->createInput(hv::String("obj"), AttrType::Object);
    Input* x = obj->createInput(hv::String("x"), AttrType::Int);
    ASSERT_NE(x, nullptr);
    LogRecorder log;
    EXPECT_EQ(obj->createInput(hv::String("x"), AttrType::Real), nullptr);
    EXPECT_TRUE(log.contains("Cannot re-create Int input mat.obj.x as Real."));
    EXPECT_EQ(obj->inputCount(), 1u);
    EXPECT_EQ(obj->createInput(hv::String("x"), AttrType::Int), x);
    log.clear();
    EXPECT_EQ(obj->createInput(hv::String("x"), AttrType::Null), x);
    EXPECT_TRUE(log.contains("Cannot re-create Int input mat.obj.x as Null."));
    EXPECT_EQ(node->createInput(hv::String("obj"), AttrType::Real), nullptr);
    EXPECT_EQ(node->inputCount(), 1u);
}

TEST_F(InputTree, NamesAreCheckedAndFoundExactlyFirstThenIgnoringCase)
{
    Input* obj = node->createInput(hv::String("obj"), AttrType::Object);
    LogRecorder log;
    EXPECT_EQ(obj->createInput(hv::String("a b"), AttrType::Real), nullptr);
    EXPECT_TRUE(log.contains("Cannot create illegally-named Input 'a b' at mat.obj."));
    Input* lower = obj->createInput(hv::String("color"), AttrType::Rgba);
    EXPECT_EQ(obj->input(hv::String("Color")), lower);
    EXPECT_FALSE(obj->hasInput(hv::String("missing"), AttrType::Null));
    EXPECT_EQ(obj->inputCount(), 1u);
    Input* adHoc = static_cast<Input*>(obj->input(hv::String("missing")));
    ASSERT_NE(adHoc, nullptr);
    EXPECT_EQ(adHoc->type(), AttrType::Null);
    EXPECT_TRUE(log.contains("Creating ad hoc input 'missing'."));
    log.clear();
    EXPECT_EQ(static_cast<const Input*>(obj)->input(obj->inputCount()), nullptr);
    EXPECT_TRUE(log.contains("Index 2 out of range for Object 'obj' (count=2)."));
    EXPECT_EQ(static_cast<const Input*>(obj)->input(~0ul), nullptr);
}

TEST_F(InputTree, ElementsAreNamedByPositionAfterRemoval)
{
    Input* arr = node->createArray(hv::String("steps"), AttrType::Real);
    for (int i = 0; i < 3; ++i) arr->appendElement()->setReal(i);
    ASSERT_TRUE(arr->removeInput(1ul));
    ASSERT_EQ(arr->inputCount(), 2u);
    EXPECT_EQ(arr->child(1)->name(), "[1]");
    EXPECT_EQ(arr->child(1)->path(), "mat.steps[1]");
    double v;
    arr->child(1)->asReal(v, false, nullptr);
    EXPECT_EQ(v, 2.0);
}

TEST_F(InputTree, AppendingToAnObjectArrayCopiesStructureWithDefaults)
{
    Input* arr = node->createArray(hv::String("layers"), AttrType::Object);
    Input* first = arr->appendElement();
    ASSERT_NE(first, nullptr);
    Input* w = first->createInput(hv::String("weight"), AttrType::Real);
    w->setDefaultReal(0.5);
    w->setReal(0.9);
    int before = changes.changed;
    Input* second = arr->appendElement();
    EXPECT_EQ(changes.changed, before); // the copy is reset quietly
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name(), "[1]");
    ASSERT_EQ(second->inputCount(), 1u);
    double v;
    second->child(0)->asReal(v, false, nullptr);
    EXPECT_EQ(v, 0.5);
    EXPECT_EQ(second->child(0)->path(), "mat.layers[1].weight");
    EXPECT_TRUE(arr->clearInputs());
    EXPECT_EQ(arr->inputCount(), 1u);
    first->child(0)->asReal(v, false, nullptr);
    EXPECT_EQ(v, 0.5);
}

TEST_F(InputTree, MetaRecordsLiveUnderTheNodesMetaObject)
{
    Input* color = node->createInput(hv::String("color"), AttrType::Rgba);
    Input* note = color->meta(hv::String("note"), AttrType::String);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->path(), "mat._meta.color.note");
    EXPECT_TRUE(note->isMeta());
    EXPECT_FALSE(color->isMeta());
    EXPECT_EQ(color->findMeta(hv::String("note"), AttrType::String), note);
}

TEST_F(InputTree, RemovedElementsAreDetachedFromNodeAndParent)
{
    Input* arr = node->createArray(hv::String("items"), AttrType::Real);
    Input* e = arr->appendElement();
    e->incRef();
    ASSERT_TRUE(arr->removeLastInput());
    EXPECT_EQ(e->node(), nullptr);
    EXPECT_EQ(e->parent(), nullptr);
    e->decRef();
}

TEST(InputCount, CountsLiveInputs)
{
    long before = impl_inputInstanceCount();
    Node* node = hv::newCounted<Node>(nullptr, hv::String("thing"), hv::String("n"));
    Input* obj = node->createInput(hv::String("obj"), AttrType::Object);
    obj->createInput(hv::String("a"), AttrType::Real);
    obj->createInput(hv::String("b"), AttrType::String);
    EXPECT_EQ(impl_inputInstanceCount(), before + 3);
    node->decRef();
    EXPECT_EQ(impl_inputInstanceCount(), before);
}

// ---- Setters -------------------------------------------------------------------------------

using InputSetters = NodeFixture;

TEST_F(InputSetters, ConvertIntoTheInputsType)
{
    Input* rgbaIn = node->createInput(hv::String("c"), AttrType::Rgba);
    LogRecorder log;
    EXPECT_TRUE(rgbaIn->setVec2({1, 2}));
    EXPECT_TRUE(log.contains("Setting Rgba 'mat.c' to Vec2 [1 2]."));
    hv::math::Rgbad c = rgba(rgbaIn);
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.g, 2);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 1); // a source without alpha gives alpha 1
    EXPECT_TRUE(rgbaIn->setReal(0.25));
    c = rgba(rgbaIn);
    EXPECT_EQ(c.r, 0.25);
    EXPECT_EQ(c.b, 0.25);
    EXPECT_EQ(c.a, 1);

    Input* v3 = node->createInput(hv::String("v"), AttrType::Vec3);
    EXPECT_TRUE(v3->setReal(2));
    hv::math::Vec3d v;
    v3->asVec3(v, false, nullptr);
    EXPECT_EQ(v.c[0], 2);
    EXPECT_EQ(v.c[2], 2);

    Input* q = node->createInput(hv::String("q"), AttrType::Quat);
    EXPECT_TRUE(q->setPos3({1, 2, 3}));
    hv::math::Quatd qv;
    q->asQuat(qv, false, nullptr);
    EXPECT_EQ(qv.w, 1);

    Input* m4 = node->createInput(hv::String("m"), AttrType::Mat4);
    hv::math::Mat3d m3 {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    EXPECT_TRUE(m4->setMat3(m3));
    hv::math::Mat4d m;
    m4->asMat4(m, false, nullptr);
    EXPECT_EQ(m.m[4], 4);
    EXPECT_EQ(m.m[3], 0);
    EXPECT_EQ(m.m[15], 1);

    Input* u = node->createInput(hv::String("u"), AttrType::UInt);
    EXPECT_TRUE(u->setInt(-1));
    unsigned long uv;
    u->asUInt(uv, false, nullptr);
    EXPECT_EQ(uv, ~0ul);
    Input* i = node->createInput(hv::String("i"), AttrType::Int);
    EXPECT_TRUE(i->setReal(-0.5));
    long iv;
    i->asInt(iv, false, nullptr);
    EXPECT_EQ(iv, 0);
    Input* r = node->createInput(hv::String("r"), AttrType::Real);
    EXPECT_TRUE(r->setBool(true));
    double rv;
    r->asReal(rv, false, nullptr);
    EXPECT_EQ(rv, 1.0);

    Input* s = node->createInput(hv::String("s"), AttrType::String);
    log.clear();
    EXPECT_FALSE(s->setBool(true));
    EXPECT_TRUE(log.contains("Cannot set String 'mat.s' to Bool [true]."));
}

TEST_F(InputSetters, UnchangedValuesReportNothing)
{
    Input* v = node->createInput(hv::String("v"), AttrType::Vec3);
    ASSERT_TRUE(v->setVec3({1, 2, 3}));
    int before = changes.changed;
    EXPECT_TRUE(v->setVec3({1, 2, 3 + 1e-13}));
    EXPECT_EQ(changes.changed, before);
    EXPECT_TRUE(v->setVec3({1, 2, 3.1}));
    EXPECT_EQ(changes.changed, before + 1);
}

TEST_F(InputSetters, AnUntypedInputTakesTheFirstType)
{
    Input* x = node->createInput(hv::String("x"), AttrType::Null);
    LogRecorder log;
    int before = changes.changed;
    EXPECT_TRUE(x->setReal(0.0));
    EXPECT_TRUE(log.contains("Setting ad hoc input 'mat.x' to type Real."));
    EXPECT_EQ(x->type(), AttrType::Real);
    EXPECT_EQ(changes.changed, before + 1);

    Input* y = node->createInput(hv::String("y"), AttrType::Null);
    before = changes.changed;
    EXPECT_TRUE(y->setValue(AttrValue::fromReal(0.0)));
    EXPECT_EQ(y->type(), AttrType::Real);
    EXPECT_EQ(changes.changed, before);
}

TEST_F(InputSetters, TextAgainstEnumItems)
{
    Input* mode = node->createInput(hv::String("mode"), AttrType::String);
    mode->writableAttrInfo(AttrType::String)
        ->addEnumItem(hv::String("linear"), hv::String(), hv::String(), hv::String());
    LogRecorder log;
    EXPECT_TRUE(mode->set("LINEAR"));
    EXPECT_FALSE(log.contains("non-existent enum value"));
    EXPECT_TRUE(mode->set("cubic"));
    EXPECT_TRUE(log.contains("Setting String 'mat.mode' to non-existent enum value 'cubic'."));
    Input* n = node->createInput(hv::String("n"), AttrType::Int);
    log.clear();
    EXPECT_FALSE(n->set(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(log.contains("Cannot set Int 'mat.n' to '<null>'."));
}

TEST_F(InputSetters, NodeReferencesRefuseSelfAndCycles)
{
    Node* other = hv::newCounted<Node>(nullptr, hv::String("thing"), hv::String("other"));
    Input* ref = node->createInput(hv::String("ref"), AttrType::Node);
    Input* back = other->createInput(hv::String("ref"), AttrType::Node);
    LogRecorder log;
    EXPECT_FALSE(ref->setNode(node));
    EXPECT_TRUE(log.contains("Cannot assign 'mat' to itself at 'mat.ref'."));
    EXPECT_TRUE(ref->setNode(other));
    EXPECT_FALSE(back->setNode(node));
    EXPECT_TRUE(log.contains("Cannot assign 'mat' to 'other.ref', as it would create a cycle."));
    int refs = other->refCount();
    EXPECT_TRUE(ref->setNode(nullptr));
    EXPECT_EQ(other->refCount(), refs - 1);
    other->decRef();
}

TEST_F(InputSetters, BuffersAreCopiedPackedAndNeverReadPastTheirBlock)
{
    Input* b = node->createInput(hv::String("b"), AttrType::Buffer);
    float src[9] = {0, 1, 2, 10, 11, 12, 20, 21, 22};
    hv::BufRef strided {src, hv::DataType::Float, 3, 12, 4, false};
    ASSERT_TRUE(b->setBuffer(strided));
    hv::BufRef view;
    ASSERT_TRUE(b->asBuffer(view, false, nullptr));
    ASSERT_EQ(view.count, 3u);
    const float* got = static_cast<const float*>(view.ptr);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 11);
    EXPECT_EQ(got[2], 21);

    int before = changes.changed;
    EXPECT_TRUE(b->setBuffer(view)); // its own block: kept, nothing reported
    EXPECT_EQ(changes.changed, before);
    hv::BufRef grown = view;
    grown.count = 1000;
    LogRecorder log;
    EXPECT_FALSE(b->setBuffer(grown));
    b->asBuffer(view, false, nullptr);
    EXPECT_EQ(view.count, 3u);

    EXPECT_FALSE(b->setBuffer(hv::BufRef {src, hv::DataType::Float, 2, 2, 0, false}));
    EXPECT_TRUE(log.contains("cannot use stride=2 with Float buffer (elemSize=4)."));
    void* owned = std::malloc(64);
    EXPECT_FALSE(b->setBuffer(hv::BufRef {owned, hv::DataType::Float, 2, 8, 0, true}));
    EXPECT_FALSE(b->setBuffer(hv::BufRef {owned, hv::DataType::Float, 2, 0, 4, true}));
    EXPECT_TRUE(b->setBuffer(hv::BufRef {owned, hv::DataType::Float, 2, 0, 0, true}));
    b->asBuffer(view, false, nullptr);
    EXPECT_EQ(view.ptr, owned);
}

TEST_F(InputSetters, ArrayValuesTakenWholeRelinkTheirChildren)
{
    Input* holder = node->createInput(hv::String("holder"), AttrType::Null);
    AttrValue arr(AttrType::Array);
    arr.p.block.elemType = static_cast<uint32_t>(AttrType::Real);
    arr.p.block.data = std::malloc(2 * sizeof(Input*));
    for (int i = 0; i < 2; ++i)
        arr.children()[i] = hv::newCounted<Input>(
            nullptr, nullptr, hv::String::format("[%d]", i), AttrType::Real, AttrType::Null);
    arr.p.block.count = 2;
    arr.p.block.byteSize = 2 * sizeof(Input*);
    ASSERT_TRUE(holder->setValue(std::move(arr)));
    ASSERT_EQ(holder->inputCount(), 2u);
    EXPECT_EQ(holder->child(1)->parent(), holder);
    EXPECT_EQ(holder->child(1)->node(), node);
    EXPECT_EQ(holder->child(1)->path(), "mat.holder[1]");
    Input* real = node->createInput(hv::String("real"), AttrType::Real);
    LogRecorder log;
    EXPECT_FALSE(real->setValue(AttrValue(AttrType::Array)));
    EXPECT_TRUE(log.contains("Input::set does not support type Array on non-null node."));
    EXPECT_FALSE(real->setValue(AttrValue::fromString(hv::String("x"))));
    EXPECT_TRUE(log.contains("Cannot change type of Input 'mat.real' from Real to String."));
}

// ---- Getters -------------------------------------------------------------------------------

TEST_F(NodeFixture, PlainReadsReportConversions)
{
    Input* r = node->createInput(hv::String("r"), AttrType::Real);
    r->setReal(2.5);
    LogRecorder log;
    long i;
    EXPECT_TRUE(r->asInt(i, false, nullptr));
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(log.contains("Reading Real 'r' as Int."));
    bool b = true;
    EXPECT_FALSE(r->asBool(b, false, nullptr));
    EXPECT_FALSE(b);
    EXPECT_TRUE(log.contains("Cannot read Real 'r' as Bool."));
    log.clear();
    EXPECT_FALSE(r->asBool(b, true, nullptr));
    EXPECT_EQ(log.count(), 0u);
    interfaces::INode* n = nullptr;
    EXPECT_FALSE(r->asNode(n, true, nullptr));
    EXPECT_TRUE(log.contains("Cannot read Real 'r' as Node."));
}

// ---- Metadata ------------------------------------------------------------------------------

TEST_F(NodeFixture, ElementsReadTheirArraysMetadataUntilTheyHaveTheirOwn)
{
    Input* arr = node->createArray(hv::String("names"), AttrType::String);
    AttrInfo* info = new AttrInfo(AttrType::String);
    info->setDefaultString(hv::String("x"));
    arr->setAttrInfo(info);
    Input* e = arr->appendElement();
    hv::String d;
    EXPECT_TRUE(e->defaultString(d));
    EXPECT_EQ(d, "x");
    e->setMaxString(hv::String("z"));
    EXPECT_TRUE(e->defaultString(d)); // from its own record now
    EXPECT_TRUE(d.isEmpty());
    EXPECT_EQ(e->label(hv::String("en")), "[0]");
    Input* plain = node->createInput(hv::String("baseColor"), AttrType::Rgba);
    EXPECT_EQ(plain->label(hv::String("en")), "Base Color");
}

TEST_F(NodeFixture, MetadataWritesNeverReachNodesSharingTheInformation)
{
    Input* size = node->createInput(hv::String("size"), AttrType::Real);
    size->setLabel(hv::String("Size"), hv::String());
    Node* copy = Node::duplicate(node, nullptr, hv::String("copy"));
    Input* copied = copy->inputNamed(hv::String("size"));
    EXPECT_EQ(copied->attrInfo(), size->attrInfo()); // shared until written
    EXPECT_TRUE(copied->setLabel(hv::String("Width"), hv::String("en")));
    EXPECT_TRUE(copied->setMaxReal(10));
    EXPECT_EQ(size->label(hv::String("en")), "Size");
    EXPECT_EQ(copied->label(hv::String("en")), "Width");
    double m;
    size->maxReal(m);
    EXPECT_EQ(m, 0.0);
    copied->maxReal(m);
    EXPECT_EQ(m, 10.0);
    copy->decRef();
}

// ---- Copy, reset, stash ------------------------------------------------------------------------

TEST_F(NodeFixture, ResetAndStash)
{
    Input* x = node->createInput(hv::String("x"), AttrType::Real);
    x->setDefaultReal(1.5);
    x->setReal(4);
    EXPECT_TRUE(x->stashValue());
    Input* stash = node->inputNamed(hv::String("x_stash"));
    ASSERT_NE(stash, nullptr);
    double v;
    stash->asReal(v, false, nullptr);
    EXPECT_EQ(v, 4);
    x->resetToDefault();
    x->asReal(v, false, nullptr);
    EXPECT_EQ(v, 1.5);
    x->setReal(7);
    EXPECT_TRUE(x->stashValue());
    stash->asReal(v, false, nullptr);
    EXPECT_EQ(v, 7);

    Input* arr = node->createArray(hv::String("list"), AttrType::Real);
    arr->appendElement();
    arr->appendElement();
    int before = changes.changed;
    arr->resetToDefault();
    EXPECT_EQ(arr->inputCount(), 0u);
    EXPECT_EQ(changes.changed, before);

    Input* i = node->createInput(hv::String("i"), AttrType::Int);
    LogRecorder log;
    EXPECT_FALSE(i->assignValue(AttrValue::fromReal(2)));
    EXPECT_TRUE(log.contains("Cannot assign Real 2f to Int mat.i."));
}

TEST_F(NodeFixture, HashSkipsHiddenAndListedInputs)
{
    Input* a = node->createInput(hv::String("a"), AttrType::Real);
    Input* hidden = node->createInput(hv::String("_h"), AttrType::Real);
    hv::StringVector none;
    EXPECT_EQ(hidden->hash(none), 0u);
    hv::StringVector skip;
    skip.push_back(hv::String("A"));
    EXPECT_EQ(a->hash(skip), 0u);
    Node* twin = hv::newCounted<Node>(nullptr, hv::String("thing"), hv::String("twin"));
    Input* b = twin->createInput(hv::String("a"), AttrType::Real);
    EXPECT_EQ(a->hash(none), b->hash(none));
    b->setReal(1);
    EXPECT_NE(a->hash(none), b->hash(none));
    twin->decRef();
}

TEST_F(InputSetters, DefaultTextIsTheSceneTextOfTheDefaultItem)
{
    Input* r = node->createInput(hv::String("r"), AttrType::Real);
    Input* v = node->createInput(hv::String("v"), AttrType::Vec3);
    Input* m = node->createInput(hv::String("m"), AttrType::Mat3);
    Input* s = node->createInput(hv::String("s"), AttrType::String);
    Input* b = node->createInput(hv::String("b"), AttrType::Buffer);
    ASSERT_TRUE(r->setDefaultReal(0.5));
    ASSERT_TRUE(v->setDefaultVec3({{1, 0.5, 2}}));
    ASSERT_TRUE(s->setDefaultString(hv::String("a\"b")));
    EXPECT_STREQ(r->defaultToString().buf(), "0.5f");
    EXPECT_STREQ(v->defaultToString().buf(), "vec3(1 0.5 2)");
    EXPECT_STREQ(s->defaultToString().buf(), "\"a\\\"b\"");
    // An input created with its zero value records that value as its default.
    AttrValue zero3(AttrType::Mat3);
    EXPECT_STREQ(m->defaultToString().buf(), valueToSceneText(zero3).buf());
    EXPECT_STREQ(b->defaultToString().buf(), "null"); // no plain default for a buffer
}
