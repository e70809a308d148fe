// Nodes made from a definition share its plain and text inputs until one is asked for: what
// the node reads, hashes and finds is what a node with copies of its own gives.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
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
    EXPECT_FALSE(a->inputIsShared(2)); // arrays are copied whole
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

TEST(SharedInputs, ThreadsAskingAtOnceAllGetTheOneInputKept)
{
    Node* def = definition();
    for (int round = 0; round < 20; ++round) {
        Node* n = Node::duplicate(def, nullptr, hv::String("n"), true);
        constexpr int kThreads = 6;
        std::vector<std::vector<Input*>> seen(kThreads);
        std::vector<std::thread> readers;
        for (int t = 0; t < kThreads; ++t)
            readers.emplace_back([&, t] {
                for (unsigned long i = 0; i < n->inputCount(); ++i) seen[t].push_back(n->input(i));
            });
        for (std::thread& r : readers) r.join();
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
        for (unsigned long i = 0; i < n->inputCount(); ++i) EXPECT_EQ(seen[0][i]->ownerNode(), n);
        n->decRef();
    }
    def->decRef();
}
