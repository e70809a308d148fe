// Nodes made from a definition share its inputs that hold nothing of a node's own (plain and
// text values, empty references, arrays and objects of those) until one is asked for: what
// the node reads, hashes and finds is what a node with copies of its own gives. They share its
// per-kind data until one changes its own, and make their outputs on first use. A copy's input
// slots live in its own allocation until it outgrows them; its seldom used state (observers,
// point cloud) is one record made on first need.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeObserver.h"
#include "didod_sdk/node/Output.h"
#include "hv_core/base/RefCounted.h"

using hv::didod_sdk::AttrType;
using namespace hv::didod_sdk::impl;

namespace {

// A definition with a real "x" = 2, a text "s" = "a", a connectable array "list" and a colour.
Node* definition()
{
    Node* def = hv::newCounted<Node>(nullptr, hv::String("thing"), hv::String("thing"));
    def->createInput(hv::String("x"), AttrType::Real)->setReal(2);
    def->createInput(hv::String("s"), AttrType::String)->setString(hv::String("a"));
    def->createArray(hv::String("list"), AttrType::Real)->appendElement()->setReal(7);
    def->createInput(hv::String("c"), AttrType::Rgba)->setRgba(hv::math::Rgbad {0.1, 0.2, 0.3, 1.0});
    return def;
}

std::vector<hv::String> inputNames(const Node* n)
{
    std::vector<hv::String> names;
    for (unsigned long i = 0; i < n->inputCount(); ++i) names.push_back(n->peekInput(i)->name());
    return names;
}

double real(Node* n, const char* name)
{
    double v = -1;
    EXPECT_TRUE(n->inputNamed(hv::String(name))->asReal(v, false, nullptr));
    return v;
}

} // namespace

TEST(SharedInputs, ANodeKeepsTheValuesItWasMadeWithAndOwnsAnInputOnceAskedFor)
{
    Node* def = definition();
    Node* a = Node::duplicate(def, nullptr, hv::String("a"), true);
    ASSERT_EQ(a->inputCount(), 4u);
    EXPECT_TRUE(a->inputIsShared(0));
    EXPECT_TRUE(a->inputIsShared(1));
    EXPECT_TRUE(a->inputIsShared(2)); // an array of plain values too
    EXPECT_TRUE(a->hasInput(hv::String("X"), AttrType::Real));
    EXPECT_TRUE(a->hasInput(1ul, AttrType::String));
    EXPECT_TRUE(a->inputIsShared(0)); // asking about names and types makes nothing

    def->inputNamed(hv::String("x"))->setReal(5);
    def->inputNamed(hv::String("s"))->setString(hv::String("b"));
    Node* b = Node::duplicate(def, nullptr, hv::String("b"), true);
    // The definition is gone before its nodes: what they share stays theirs.
    def->decRef();

    EXPECT_EQ(real(a, "x"), 2);
    EXPECT_EQ(real(b, "x"), 5);
    EXPECT_FALSE(a->inputIsShared(0));
    Input* x = a->inputNamed(hv::String("x"));
    EXPECT_EQ(x->ownerNode(), a);
    EXPECT_EQ(x->path(), "a.x");
    EXPECT_EQ(a->input(0ul), x); // the same input from then on
    hv::String s;
    EXPECT_TRUE(b->input(hv::String("s"))->asString(s, false, nullptr));
    EXPECT_EQ(s, "b");
    EXPECT_TRUE(a->input(hv::String("s"))->asString(s, false, nullptr));
    EXPECT_EQ(s, "a");
    // Writing one node's input leaves the other nodes alone.
    x->setReal(9);
    EXPECT_EQ(real(b, "x"), 5);
    EXPECT_EQ(real(a, "x"), 9);
    a->decRef();
    b->decRef();
}

TEST(SharedInputs, LookupsHashesAndCopiesMatchANodeWithInputsOfItsOwn)
{
    Node* def = definition();
    Node* shared = Node::duplicate(def, nullptr, hv::String("n"), true);
    Node* own = Node::duplicate(def, nullptr, hv::String("n"), false);
    EXPECT_FALSE(own->inputIsShared(0));
    EXPECT_EQ(shared->hash(hv::StringVector()), own->hash(hv::StringVector()));
    EXPECT_TRUE(shared->inputIsShared(3));

    // A copy of a node that shares inputs shares them too, and reads the same.
    Node* copy = Node::duplicate(shared, nullptr, hv::String("m"));
    EXPECT_TRUE(copy->inputIsShared(0));
    EXPECT_EQ(real(copy, "x"), 2);

    Input* c = shared->findInput(hv::String("c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, shared->inputNamedNoCase("C"));
    EXPECT_EQ(shared->findInput(hv::String("N.X")), shared->input(0ul));
    EXPECT_EQ(shared->findInput(hv::String("n.list[0]")), shared->input(2ul)->input(0ul));
    EXPECT_EQ(shared->findInput(hv::String("x2")), nullptr);
    EXPECT_EQ(shared->hash(hv::StringVector()), own->hash(hv::StringVector()));
    copy->decRef();
    own->decRef();
    shared->decRef();
    def->decRef();
}

namespace {

// A definition of the kind given with inputs that hold nothing of a node's own: an empty node
// reference, an object array whose element holds a real, an empty reference and an empty
// buffer, and a "preview" object.
Node* treeDefinition(const char* kind)
{
    Node* def = hv::newCounted<Node>(nullptr, hv::String(kind), hv::String(kind));
    def->createInput(hv::String("ref"), AttrType::Node);
    Input* step = def->createArray(hv::String("steps"), AttrType::Object)->appendElement();
    step->createInput(hv::String("time"), AttrType::Real)->setReal(0.5);
    step->createInput(hv::String("target"), AttrType::Node);
    step->createInput(hv::String("faces"), AttrType::Buffer);
    def->createInput(hv::String("preview"), AttrType::Object)->createInput(hv::String("k"), AttrType::Real);
    return def;
}

} // namespace

TEST(SharedInputs, EmptyReferencesAndTreesOfThemAreSharedAndReadAsTheirOwnCopies)
{
    for (const char* kind : {"thing", "material"}) {
        SCOPED_TRACE(kind);
        Node* def = treeDefinition(kind);
        Node* shared = Node::duplicate(def, nullptr, hv::String("n"), true);
        Node* own = Node::duplicate(def, nullptr, hv::String("n"), false);
        EXPECT_TRUE(shared->inputIsShared(0));
        EXPECT_TRUE(shared->inputIsShared(1));
        // A material's preview object hashes only under a node of its own.
        EXPECT_EQ(shared->inputIsShared(2), std::string(kind) != "material");
        EXPECT_EQ(shared->hash(hv::StringVector()), own->hash(hv::StringVector()));

        // A path below an array still shared finds the node's own input.
        Input* time = shared->findInput(hv::String("N.steps[0].TIME"));
        ASSERT_NE(time, nullptr);
        EXPECT_FALSE(shared->inputIsShared(1));
        EXPECT_EQ(time->ownerNode(), shared);
        EXPECT_EQ(time->path(), "n.steps[0].time");
        EXPECT_EQ(time, shared->input(1ul)->input(0ul)->input(0ul));
        EXPECT_EQ(shared->findInput(hv::String("n.steps[1].time")), nullptr);
        EXPECT_EQ(shared->findInput(hv::String("n.stepsx")), nullptr);
        double v = 0;
        EXPECT_TRUE(time->asReal(v, false, nullptr));
        EXPECT_EQ(v, 0.5);
        time->setReal(3);
        EXPECT_NE(shared->hash(hv::StringVector()), own->hash(hv::StringVector()));
        for (Node* n : {shared, own, def}) n->decRef();
    }
}

TEST(SharedInputs, InputsHoldingWhatANodeWouldOwnAreCopiedAndChangedTreesShareAgain)
{
    Node* def = treeDefinition("thing");
    Node* target = hv::newCounted<Node>(nullptr, hv::String("thing"), hv::String("t"));
    Node* a = Node::duplicate(def, nullptr, hv::String("a"), true);
    auto* step = static_cast<Input*>(def->inputNamed(hv::String("steps"))->input(0ul));
    // A reference to a node below the array: copied whole, as is the reference itself.
    step->input(hv::String("target"))->setNode(target);
    def->inputNamed(hv::String("ref"))->setNode(target);
    Node* b = Node::duplicate(def, nullptr, hv::String("b"), true);
    EXPECT_FALSE(b->inputIsShared(0));
    EXPECT_FALSE(b->inputIsShared(1));
    // Empty again, with a changed time: shared again, with the new value; a keeps what it had.
    step->input(hv::String("target"))->setNode(nullptr);
    def->inputNamed(hv::String("ref"))->setNode(nullptr);
    step->input(hv::String("time"))->setReal(2);
    Node* c = Node::duplicate(def, nullptr, hv::String("c"), true);
    EXPECT_TRUE(c->inputIsShared(0));
    EXPECT_TRUE(c->inputIsShared(1));
    double v = 0;
    EXPECT_TRUE(c->findInput(hv::String("c.steps[0].time"))->asReal(v, false, nullptr));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(a->findInput(hv::String("a.steps[0].time"))->asReal(v, false, nullptr));
    EXPECT_EQ(v, 0.5);
    // A buffer holding bytes is copied.
    const float bytes[2] = {1, 2};
    step->input(hv::String("faces"))
        ->setBuffer(hv::BufRef {const_cast<float*>(bytes), hv::DataType::Float, 2});
    Node* d = Node::duplicate(def, nullptr, hv::String("d"), true);
    EXPECT_FALSE(d->inputIsShared(1));
    EXPECT_TRUE(d->inputIsShared(0));
    for (Node* n : {a, b, c, d, def, target}) n->decRef();
}

namespace {

constexpr int kReaders = 6;

// What each of kReaders threads asking at once gets: at(i) for every i below count().
template <class Count, class At>
auto readAtOnce(Count count, At at)
{
    std::vector<std::vector<decltype(at(0ul))>> seen(kReaders);
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&, t] {
            for (unsigned long i = 0; i < count(); ++i) seen[t].push_back(at(i));
        });
    for (std::thread& r : readers) r.join();
    return seen;
}

} // namespace

TEST(SharedInputs, ThreadsAskingAtOnceAllGetTheOneInputKept)
{
    Node* def = definition();
    for (int round = 0; round < 20; ++round) {
        Node* n = Node::duplicate(def, nullptr, hv::String("n"), true);
        const auto seen
            = readAtOnce([n] { return n->inputCount(); }, [n](unsigned long i) { return n->input(i); });
        for (int t = 1; t < kReaders; ++t) EXPECT_EQ(seen[t], seen[0]);
        for (unsigned long i = 0; i < n->inputCount(); ++i) EXPECT_EQ(seen[0][i]->ownerNode(), n);
        n->decRef();
    }
    def->decRef();
}

// Read values: what a scene reader keeps for an input still the definition's reads, hashes,
// finds and copies as that input given the value would.
TEST(ReadValues, AnInputKeptAsAReadValueActsAsTheInputGivenThatValue)
{
    const long before = impl_inputInstanceCount();
    Node* def = definition();
    Node* kept = Node::duplicate(def, nullptr, hv::String("n"), true);
    Node* own = Node::duplicate(def, nullptr, hv::String("n"), true);
    const long made = impl_inputInstanceCount();
    {
        AttrValue x = AttrValue::fromReal(4);
        AttrValue s = AttrValue::fromString(hv::String("zz"));
        AttrValue c = AttrValue::fromReal(0.5);
        AttrValue list = AttrValue::fromReal(1);
        EXPECT_TRUE(kept->storeReadValue(0, x));
        EXPECT_TRUE(kept->storeReadValue(1, s));
        EXPECT_EQ(s.p.text, nullptr); // the text went to the node
        // Another type, an array, an input already read or made: refused, the value left as it was.
        EXPECT_FALSE(kept->storeReadValue(3, c));
        EXPECT_EQ(c.p.realValue, 0.5);
        EXPECT_FALSE(kept->storeReadValue(2, list));
        EXPECT_FALSE(kept->storeReadValue(0, list));
        EXPECT_FALSE(kept->storeReadValue(9, list));
    }
    EXPECT_EQ(impl_inputInstanceCount(), made); // values kept make no input
    own->input(0ul)->setReal(4);
    own->input(1ul)->setString(hv::String("zz"));
    EXPECT_TRUE(kept->inputIsDeferred(0));
    EXPECT_FALSE(kept->inputIsShared(0));
    EXPECT_TRUE(kept->hasInput(hv::String("S"), AttrType::String));
    EXPECT_EQ(kept->hash(hv::StringVector()), own->hash(hv::StringVector()));
    EXPECT_TRUE(kept->inputIsDeferred(0)); // names, types and hashes make nothing

    // A copy of the node copies the values read; the node's own inputs are made on the way.
    Node* copy = Node::duplicate(kept, nullptr, hv::String("m"));
    EXPECT_EQ(real(copy, "x"), 4);
    EXPECT_FALSE(kept->inputIsDeferred(0));
    Input* x = kept->inputNamed(hv::String("x"));
    EXPECT_EQ(x->ownerNode(), kept);
    EXPECT_EQ(x->path(), "n.x");
    EXPECT_EQ(x->attrInfo(), def->inputNamed(hv::String("x"))->attrInfo());
    EXPECT_EQ(kept->findInput(hv::String("n.s")), kept->input(1ul));
    hv::String text;
    EXPECT_TRUE(kept->input(1ul)->asString(text, false, nullptr));
    EXPECT_EQ(text, "zz");
    EXPECT_EQ(kept->hash(hv::StringVector()), own->hash(hv::StringVector()));
    // An input held past its node keeps its value.
    x->incRef();
    for (Node* n : {kept, own, copy}) n->decRef();
    double v = 0;
    EXPECT_TRUE(x->asReal(v, false, nullptr));
    EXPECT_EQ(v, 4);
    x->decRef();
    def->decRef();
    EXPECT_EQ(impl_inputInstanceCount(), before);
}

TEST(ReadValues, ThreadsAskingAtOnceAllGetTheOneInputMadeFromTheValue)
{
    Node* def = definition();
    for (int round = 0; round < 20; ++round) {
        Node* n = Node::duplicate(def, nullptr, hv::String("n"), true);
        AttrValue x = AttrValue::fromReal(round);
        AttrValue s = AttrValue::fromString(hv::String("t"));
        ASSERT_TRUE(n->storeReadValue(0, x));
        ASSERT_TRUE(n->storeReadValue(1, s));
        const auto seen
            = readAtOnce([n] { return n->inputCount(); }, [n](unsigned long i) { return n->input(i); });
        for (int t = 1; t < kReaders; ++t) EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(real(n, "x"), round);
        n->decRef();
    }
    def->decRef();
}

TEST(SharedKind, NodesKeepTheKindDataTheyWereMadeWithAndChangeOnlyTheirOwn)
{
    Node* def = definition();
    def->setKind(hv::StringVector {hv::String("base")}, false, false);
    def->labels().set(hv::String("en"), hv::String("Thing"));
    def->setSvgIcon(hv::String("<svg>1</svg>"));
    Node* a = Node::duplicate(def, nullptr, hv::String("a"), true);
    Node* b = Node::duplicate(def, nullptr, hv::String("b"), true);

    // The definition changes after a was made: a keeps what it had, c made after sees the change.
    def->labels().set(hv::String("en"), hv::String("Other"));
    def->setKind(hv::StringVector {hv::String("base"), hv::String("more")}, true, false);
    Node* c = Node::duplicate(def, nullptr, hv::String("c"), true);
    EXPECT_EQ(a->label(hv::String("en")), "Thing");
    EXPECT_FALSE(a->isTypeOf(hv::String("more")));
    EXPECT_FALSE(a->isAbstract());
    EXPECT_EQ(c->label(hv::String("en")), "Other");
    EXPECT_TRUE(c->isTypeOf(hv::String("more")));
    EXPECT_TRUE(c->isAbstract());

    // One node's own change leaves its definition and the nodes it shared with alone.
    a->helps().set(hv::String("en"), hv::String("Help of a"));
    a->setSvgIcon(hv::String("<svg>a</svg>"));
    EXPECT_EQ(a->help(hv::String("en")), "Help of a");
    EXPECT_EQ(b->help(hv::String("en")), "");
    EXPECT_EQ(def->help(hv::String("en")), "");
    EXPECT_EQ(a->type(), "thing");
    EXPECT_EQ(b->label(hv::String("en")), "Thing");
    EXPECT_TRUE(b->isTypeOf(hv::String("base")));
    def->decRef();
    for (Node* n : {a, b, c}) n->decRef();
}

TEST(SharedOutputs, ACopyMakesItsOutputsOnFirstUseAsTheDefinitionHadThemWhenItWasMade)
{
    const long before = impl_outputInstanceCount();
    Node* def = definition();
    def->createOutput(hv::String("out"), AttrType::Real);
    def->createBufferOutput(hv::String("points"), hv::DataType::Vec3f);
    Node* a = Node::duplicate(def, nullptr, hv::String("a"), true);
    Node* b = Node::duplicate(def, nullptr, hv::String("b"));
    EXPECT_EQ(impl_outputInstanceCount(), before + 2); // the copies made none yet
    EXPECT_EQ(a->outputCount(), 2u);

    def->createOutput(hv::String("late"), AttrType::Int);
    Node* c = Node::duplicate(def, nullptr, hv::String("c"), true);
    def->removeOutput(hv::String("out"));
    def->decRef(); // the copies' outputs outlive it

    EXPECT_EQ(a->outputCount(), 2u);
    EXPECT_EQ(c->outputCount(), 3u);
    EXPECT_TRUE(a->hasOutput(hv::String("POINTS"), AttrType::Buffer));
    auto* out = static_cast<Output*>(a->output(hv::String("out")));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->ownerNode(), a);
    EXPECT_EQ(out->path(), "a.out");
    EXPECT_EQ(out->type(), AttrType::Real);
    EXPECT_EQ(a->output(0ul), out);
    EXPECT_EQ(a->findOutput(hv::String("points"))->bufferType(), hv::DataType::Vec3f);
    EXPECT_EQ(c->output(2ul)->name(), "late");
    EXPECT_EQ(c->output(0ul)->path(), "c.out");

    // A copy of a copy that made none gets the same outputs; one can be connected and removed.
    Node* d = Node::duplicate(b, nullptr, hv::String("d"));
    EXPECT_EQ(d->outputCount(), 2u);
    EXPECT_TRUE(a->input(hv::String("x"))->connect(d->output(hv::String("out"))));
    EXPECT_TRUE(d->output(0ul)->connectedTo(a->input(hv::String("x"))));
    EXPECT_TRUE(d->removeOutput(hv::String("out")));
    EXPECT_EQ(d->outputCount(), 1u);
    Node* e = Node::duplicate(d, nullptr, hv::String("e"));
    EXPECT_EQ(e->outputCount(), 1u);
    EXPECT_EQ(e->output(0ul)->name(), "points");
    for (Node* n : {a, b, c, d, e}) n->decRef();
    EXPECT_EQ(impl_outputInstanceCount(), before);
}

TEST(SharedOutputs, ThreadsAskingAtOnceAllGetTheOneOutputKept)
{
    Node* def = definition();
    def->createOutput(hv::String("out"), AttrType::Real);
    def->createOutput(hv::String("more"), AttrType::Rgba);
    for (int round = 0; round < 20; ++round) {
        Node* n = Node::duplicate(def, nullptr, hv::String("n"), true);
        const auto seen
            = readAtOnce([n] { return n->outputCount(); }, [n](unsigned long i) { return n->output(i); });
        for (int t = 1; t < kReaders; ++t) EXPECT_EQ(seen[t], seen[0]);
        for (auto* o : seen[0]) EXPECT_EQ(static_cast<Output*>(o)->ownerNode(), n);
        n->decRef();
    }
    def->decRef();
}

TEST(NodeSlots, ACopyKeepsItsInputsInOrderWhenItOutgrowsTheRoomItWasMadeWith)
{
    Node* def = definition();
    Node* a = Node::duplicate(def, nullptr, hv::String("a"), true);
    // Within the room: one removed and one added again.
    EXPECT_TRUE(a->removeInput(hv::String("s")));
    a->createInput(hv::String("t"), AttrType::Int)->setInt(-3);
    EXPECT_EQ(inputNames(a), (std::vector<hv::String> {"x", "list", "c", "t"}));
    EXPECT_TRUE(a->inputIsShared(0));
    // Beyond it: the slots move, shared ones with the rest.
    for (int i = 0; i < 9; ++i) a->createInput(hv::String::format("y%d", i), AttrType::Int)->setInt(i);
    ASSERT_EQ(a->inputCount(), 13u);
    EXPECT_TRUE(a->inputIsShared(0));
    EXPECT_EQ(real(a, "x"), 2);
    long v = 0;
    EXPECT_TRUE(a->inputNamed(hv::String("t"))->asInt(v, false, nullptr));
    EXPECT_EQ(v, -3);
    EXPECT_TRUE(a->input(12ul)->asInt(v, false, nullptr));
    EXPECT_EQ(v, 8);
    EXPECT_EQ(a->findInput(hv::String("a.list[0]")), a->input(1ul)->input(0ul));

    // A copy of the grown node gets room for all of them, and the same values.
    Node* b = Node::duplicate(a, nullptr, hv::String("b"));
    EXPECT_EQ(inputNames(b), inputNames(a));
    EXPECT_EQ(b->hash(hv::StringVector {hv::String("name")}), a->hash(hv::StringVector {hv::String("name")}));
    EXPECT_TRUE(b->removeLastInput());
    EXPECT_TRUE(b->clearInputs());
    EXPECT_EQ(b->inputCount(), 0u);
    b->createInput(hv::String("z"), AttrType::Real)->setReal(4);
    EXPECT_EQ(real(b, "z"), 4);
    EXPECT_EQ(inputNames(a).size(), 13u); // the source is left alone
    for (Node* n : {a, b, def}) n->decRef();
}

namespace {
struct CountingObserver : hv::didod_sdk::NodeObserver {
    std::atomic<int> changes {0};
    void onInputChanged(const hv::didod_sdk::Input&) override { changes.fetch_add(1); }
};
} // namespace

TEST(NodeExtras, ThreadsSubscribingAtOnceToAFreshNodeAreAllKept)
{
    Node* def = definition();
    for (int round = 0; round < 20; ++round) {
        Node* n = Node::duplicate(def, nullptr, hv::String("n"), true);
        constexpr int kThreads = 6;
        std::vector<CountingObserver> observers(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] { EXPECT_TRUE(n->subscribe(&observers[t])); });
        for (std::thread& t : threads) t.join();
        // One record holds every subscription: each observer hears the change once.
        EXPECT_EQ(n->pointCloudCount(), 0u);
        n->inputNamed(hv::String("x"))->setReal(3);
        for (const CountingObserver& o : observers) EXPECT_EQ(o.changes.load(), 1);
        EXPECT_TRUE(n->unsubscribe(&observers[0]));
        n->inputNamed(hv::String("x"))->setReal(4);
        EXPECT_EQ(observers[0].changes.load(), 1);
        EXPECT_EQ(observers[1].changes.load(), 2);
        n->decRef();
    }
    def->decRef();
}
