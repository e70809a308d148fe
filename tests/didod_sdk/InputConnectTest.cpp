#include <gtest/gtest.h>

#include "didod_sdk/api/Handles.h"

#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeObserver.h"
#include "didod_sdk/scene/Scene.h"
#include "tests/didod_sdk/AttrTestSupport.h"

using hv::didod_sdk::AttrType;
using hv::didod_sdk::NodeObserver;
using hv::didod_sdk::SceneObserver;
namespace interfaces = hv::didod_sdk::interfaces;
using namespace hv::didod_sdk::impl;
using didod_test::LogRecorder;

namespace {

struct Connections : NodeObserver {
    std::vector<interfaces::IInput*> inputs;
    void onInputConnected(const hv::didod_sdk::Input& in) override { inputs.push_back(in.impl()); }
};

struct InputConnect : ::testing::Test {
    Node* a = hv::newCounted<Node>(nullptr, hv::String("src"), hv::String("a"));
    Node* b = hv::newCounted<Node>(nullptr, hv::String("dst"), hv::String("b"));
    Connections seen;
    void SetUp() override { b->subscribe(&seen); }
    void TearDown() override
    {
        b->unsubscribe(&seen);
        b->decRef();
        a->decRef();
    }
    Output* out(const char* name, AttrType t)
    {
        return static_cast<Output*>(a->createOutput(hv::String(name), t));
    }
};

} // namespace

TEST_F(InputConnect, TypesConnectByTheCompatibilityTable)
{
    struct Row {
        AttrType output, input;
        bool ok;
    };
    const Row rows[] = {
        {AttrType::Int, AttrType::Real, true},
        {AttrType::Real, AttrType::Rgba, true},
        {AttrType::Vec3, AttrType::Quat, true},
        {AttrType::Bool, AttrType::UInt, true},
        {AttrType::Mat3, AttrType::Mat4, true},
        {AttrType::String, AttrType::String, true},
        {AttrType::Real, AttrType::Bool, false},
        {AttrType::Vec3, AttrType::Real, false},
        {AttrType::Mat3, AttrType::Vec3, false},
        {AttrType::String, AttrType::Real, false},
        {AttrType::Int, AttrType::String, false},
        {AttrType::Rgba, AttrType::Mat4, false},
    };
    int i = 0;
    for (const Row& r : rows) {
        hv::String suffix = hv::String::format("%d", i++);
        Output* o = out((hv::String("o") + suffix).buf(), r.output);
        Input* in = b->createInput(hv::String("i") + suffix, r.input);
        SCOPED_TRACE(std::string(attrTypeName(r.output)) + " -> " + attrTypeName(r.input));
        LogRecorder log;
        EXPECT_EQ(in->canConnect(o), r.ok);
        EXPECT_EQ(in->connect(o), r.ok);
        EXPECT_EQ(in->connected(), r.ok);
        EXPECT_EQ(o->inputCount(), r.ok ? 1u : 0u);
        if (!r.ok) {
            EXPECT_TRUE(log.contains("they have incompatible types."));
        }
    }
}

TEST_F(InputConnect, RefusedConnectionsLeaveBothEndsAsTheyWere)
{
    // a.in <- b.out already, so b.in <- a.out would close a cycle.
    Output* aOut = out("outColor", AttrType::Vec3);
    Output* bOut = static_cast<Output*>(b->createOutput(hv::String("value"), AttrType::Real));
    Input* aIn = a->createInput(hv::String("amount"), AttrType::Real);
    ASSERT_TRUE(aIn->connect(bOut));

    Input* untyped = b->createInput(hv::String("loose"), AttrType::Null);
    Input* typed = b->createInput(hv::String("tint"), AttrType::Vec3);
    Output* other = out("spare", AttrType::Vec3);
    Node* c = hv::newCounted<Node>(nullptr, hv::String("src"), hv::String("c"));
    Output* cOut = static_cast<Output*>(c->createOutput(hv::String("spare"), AttrType::Vec3));
    ASSERT_TRUE(typed->connect(cOut));
    seen.inputs.clear();

    LogRecorder log;
    EXPECT_FALSE(untyped->connect(aOut));
    EXPECT_TRUE(log.contains("Cannot connect 'b.loose' to 'a.outColor', it would create a cycle."));
    EXPECT_EQ(untyped->type(), AttrType::Null);
    EXPECT_FALSE(untyped->connected());
    EXPECT_FALSE(typed->connect(other));
    EXPECT_EQ(typed->output(), cOut);
    EXPECT_EQ(cOut->inputCount(), 1u);
    EXPECT_EQ(other->inputCount(), 0u);
    EXPECT_EQ(aOut->inputCount(), 0u);
    EXPECT_TRUE(seen.inputs.empty());

    EXPECT_FALSE(aIn->connect(static_cast<Output*>(a->createOutput(hv::String("self"), AttrType::Real))));
    EXPECT_EQ(aIn->output(), bOut);
    typed->disconnect();
    c->decRef();
}

TEST_F(InputConnect, MovingAConnectionSendsOneNotification)
{
    Output* p = out("p", AttrType::Real);
    Output* q = out("q", AttrType::Real);
    Input* in = b->createInput(hv::String("x"), AttrType::Real);
    ASSERT_TRUE(in->connect(p));
    seen.inputs.clear();
    EXPECT_TRUE(in->connect(q));
    EXPECT_EQ(seen.inputs.size(), 1u);
    EXPECT_EQ(p->inputCount(), 0u);
    EXPECT_EQ(q->inputCount(), 1u);
    EXPECT_TRUE(in->connect(q));
    EXPECT_EQ(seen.inputs.size(), 1u);
    EXPECT_TRUE(in->connect(nullptr));
    EXPECT_FALSE(in->connected());
    EXPECT_EQ(q->inputCount(), 0u);
}

TEST_F(InputConnect, AnUntypedInputTakesTheOutputsType)
{
    Output* o = out("v", AttrType::Vec3);
    Input* in = b->createInput(hv::String("x"), AttrType::Null);
    ASSERT_TRUE(in->connect(o));
    EXPECT_EQ(in->type(), AttrType::Vec3);
    in->disconnect();
    EXPECT_EQ(in->type(), AttrType::Vec3);
}

TEST_F(InputConnect, DisablingMovesTheConnectionIntoTheRecordAndBack)
{
    Output* o = out("v", AttrType::Real);
    Input* in = b->createInput(hv::String("amount"), AttrType::Real);
    ASSERT_TRUE(in->connect(o));
    ASSERT_TRUE(in->disableOutput(true));
    EXPECT_FALSE(in->connected());
    EXPECT_TRUE(in->outputDisabled());
    EXPECT_EQ(in->disabledOutput(), o);
    Input* record = in->odInput(false);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isDisabledOutputMeta());
    EXPECT_EQ(record->disabledInput(), in);
    EXPECT_FALSE(in->disableOutput(true));
    ASSERT_TRUE(in->disableOutput(false));
    EXPECT_EQ(in->output(), o);
    EXPECT_FALSE(in->outputDisabled());

    Input* unconnected = b->createInput(hv::String("other"), AttrType::Real);
    EXPECT_FALSE(unconnected->disableOutput(true));
    Input* nodeIn = b->createInput(hv::String("ref"), AttrType::Node);
    EXPECT_FALSE(nodeIn->disableOutput(true));
}

TEST_F(InputConnect, EvaluatingReadsTheOwnValueWhenTheOutputCannotAnswer)
{
    // The output's node has no Eval callback: evaluation fails and plain reads keep the own value.
    Output* o = out("v", AttrType::Real);
    Input* in = b->createInput(hv::String("x"), AttrType::Int);
    in->setInt(4);
    ASSERT_TRUE(in->connect(o));
    long v = 0;
    EXPECT_FALSE(in->asInt(v, true, nullptr));
    EXPECT_TRUE(in->asInt(v, false, nullptr));
    EXPECT_EQ(v, 4);
}

TEST_F(InputConnect, RemovingAnInputDisconnectsItFirst)
{
    Output* o = out("v", AttrType::Real);
    Input* in = b->createInput(hv::String("x"), AttrType::Real);
    ASSERT_TRUE(in->connect(o));
    ASSERT_TRUE(b->removeInput(hv::String("x")));
    EXPECT_EQ(o->inputCount(), 0u);
}

TEST(InputConnectScenes, InputsAndOutputsOfDifferentScenesNeverConnect)
{
    auto* s1 = new Scene();
    auto* s2 = new Scene();
    s1->incRef();
    s2->incRef();
    Node* a = hv::newCounted<Node>(s1, hv::String("src"), hv::String("a"));
    Node* b = hv::newCounted<Node>(s2, hv::String("dst"), hv::String("b"));
    interfaces::IOutput* o = a->createOutput(hv::String("o"), AttrType::Real);
    Input* in = b->createInput(hv::String("x"), AttrType::Null);
    LogRecorder log;
    EXPECT_FALSE(in->canConnect(o));
    EXPECT_FALSE(in->connect(o));
    EXPECT_TRUE(log.contains("Cannot connect Null 'b.x' to Real 'a.o', they are in different scenes."));
    EXPECT_EQ(in->type(), AttrType::Null);
    EXPECT_EQ(o->inputCount(), 0u);
    Input* ref = b->createInput(hv::String("ref"), AttrType::Node);
    EXPECT_FALSE(ref->setNode(a));
    EXPECT_TRUE(log.contains("Cannot assign 'a' to 'b.ref', it is in a different scene."));
    a->decRef();
    b->decRef();
    s1->decRef();
    s2->decRef();
}
