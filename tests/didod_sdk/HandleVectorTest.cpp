// Handle vectors: shared storage, identity search, removal, growth and release.
#include <gtest/gtest.h>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/image/Svg.h"
#include "didod_sdk/node/Node.h"

namespace {

using namespace hv::didod_sdk;

// A handle on a new node outside any scene, holding the only reference.
Node newNode()
{
    impl::Node* made = hv::newCounted<impl::Node>();
    const bool heldByCreator = made->refCount() > 0;
    Node handle(made);
    if (heldByCreator) made->decRef();
    return handle;
}

// A node with its reference count in view.
struct Item {
    Node handle = newNode();
    int refs() const { return static_cast<impl::Node*>(handle.impl())->refCount(); }
};

TEST(HandleVector, DefaultVectorIsEmptyWithoutArray)
{
    NodeVector v;
    Item a;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.begin(), v.end());
    EXPECT_EQ(v.find(a.handle), -1);
    EXPECT_FALSE(v.contains(a.handle));
    EXPECT_EQ(v.erase(a.handle), 0u);
    EXPECT_FALSE(v.erase_at(0));
    v.pop_back();
    EXPECT_EQ(v.dup().capacity(), 0u);
}

TEST(HandleVector, FillConstructorSharesTheValue)
{
    Item a;
    const int before = a.refs();
    NodeVector v(3, a.handle);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_EQ(a.refs(), before + 3);
    EXPECT_EQ(v.find(a.handle), 0);
    EXPECT_EQ(v.erase(a.handle), 3u);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_EQ(a.refs(), before);
}

TEST(HandleVector, RemovalKeepsOrderAndCapacity)
{
    Item a, b, c;
    NodeVector v {a.handle, b.handle, a.handle, c.handle, a.handle};
    EXPECT_EQ(v.erase(a.handle), 3u);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[0] == b.handle);
    EXPECT_TRUE(v[1] == c.handle);

    NodeVector w {a.handle, b.handle, c.handle};
    EXPECT_FALSE(w.erase_at(3));
    EXPECT_TRUE(w.erase_at(1));
    ASSERT_EQ(w.size(), 2u);
    EXPECT_TRUE(w[1] == c.handle);

    NodeVector x {a.handle, b.handle};
    Node taken = x.extract(0);
    EXPECT_TRUE(taken == a.handle);
    EXPECT_EQ(x.size(), 1u);
    EXPECT_EQ(x.capacity(), 2u);
    EXPECT_TRUE(x[0] == b.handle);
}

TEST(HandleVector, NullElementsMatchEachOther)
{
    Item a;
    NodeVector v {a.handle, Node(), a.handle};
    EXPECT_EQ(v.find(Node()), 1);
    EXPECT_TRUE(v.contains(Node(a.handle.impl())));
}

TEST(HandleVector, ClearReleasesEveryElement)
{
    Item a, b, c;
    const int before = a.refs();
    NodeVector v;
    v.reserve(8);
    v << a.handle << b.handle << c.handle;
    EXPECT_EQ(a.refs(), before + 1);
    v.clear();
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(a.refs(), before);
    EXPECT_EQ(c.refs(), before);
}

TEST(HandleVector, ElementCopiesDoNotRebindSlots)
{
    Item a, b;
    NodeVector v {a.handle};
    Node copy = v[0];
    copy = b.handle;
    EXPECT_TRUE(v[0] == a.handle);
    v.data()[0] = b.handle;
    EXPECT_TRUE(v[0] == b.handle);
}

TEST(HandleVector, CopiesShareAndDupSeparates)
{
    Item a, b;
    NodeVector v {a.handle};
    NodeVector shared = v;
    NodeVector own = v.dup();
    v.push_back(b.handle);
    EXPECT_EQ(shared.size(), 2u);
    EXPECT_EQ(own.size(), 1u);
    EXPECT_EQ(own.capacity(), 1u);
    EXPECT_TRUE(own[0] == v[0]);
}

TEST(HandleVector, AppendsDoubleFromTwo)
{
    Item a;
    NodeVector v;
    std::vector<unsigned long> caps;
    for (int i = 0; i < 5; ++i) {
        v.push_back(a.handle);
        caps.push_back(v.capacity());
    }
    EXPECT_EQ(caps, (std::vector<unsigned long> {2, 2, 4, 4, 8}));
    Item b;
    NodeVector& same = (v << b.handle << a.handle);
    EXPECT_EQ(&same, &v);
    EXPECT_TRUE(v[5] == b.handle);
    EXPECT_TRUE(v[6] == a.handle);
    v.push_back(Node());
    EXPECT_TRUE(v.back().isNullHandle());
}

TEST(HandleVector, ReserveSetsExactCapacity)
{
    Item a, b, c, d, e;
    NodeVector v {a.handle, b.handle, c.handle, d.handle, e.handle};
    const int before = a.refs();
    v.reserve(v.capacity());
    EXPECT_EQ(a.refs(), before);
    v.reserve(9);
    EXPECT_EQ(v.capacity(), 9u);
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(a.refs(), before);
    v.reserve(2);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 2u);
    EXPECT_EQ(c.refs(), before - 1);
    v.reserve(0);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(a.refs(), before - 1);

    NodeVector w;
    w.reserve(8);
    w << a.handle << b.handle << c.handle;
    w.reserve(5);
    EXPECT_EQ(w.size(), 3u);
    EXPECT_EQ(w.capacity(), 5u);
}

TEST(HandleVector, ResizeLeavesNoSpareSlots)
{
    Item a, b, c, v;
    const int before = v.refs();
    NodeVector x;
    x.reserve(4);
    x << a.handle << b.handle << c.handle;
    x.resize(3, v.handle);
    EXPECT_EQ(x.capacity(), 4u) << "the current size changes nothing";
    Node* array = x.data();
    x.resize(4, v.handle);
    EXPECT_EQ(x.data(), array) << "a count equal to the capacity keeps the array";
    EXPECT_TRUE(x[3] == v.handle);
    x.resize(5, v.handle);
    EXPECT_EQ(x.capacity(), 5u);
    EXPECT_EQ(v.refs(), before + 2);
    x.resize(1, v.handle);
    EXPECT_EQ(x.size(), 1u);
    EXPECT_EQ(x.capacity(), 1u);
    EXPECT_EQ(v.refs(), before);
    x.resize(0, v.handle);
    EXPECT_EQ(x.capacity(), 0u);

    NodeVector y;
    y.reserve(8);
    y << a.handle << b.handle << c.handle;
    y.resize(5, v.handle);
    EXPECT_EQ(y.size(), 5u);
    EXPECT_EQ(y.capacity(), 5u);
}

TEST(HandleVector, InsertShiftsAndGrows)
{
    Item a, b, c, v;
    NodeVector x {a.handle, b.handle};
    const int before = a.refs();
    x.insert(0, v.handle);
    EXPECT_EQ(x.capacity(), 4u);
    EXPECT_TRUE(x[0] == v.handle && x[1] == a.handle && x[2] == b.handle);
    EXPECT_EQ(a.refs(), before);
    NodeVector y {a.handle, b.handle, c.handle};
    y.insert(1, v.handle);
    EXPECT_TRUE(y[0] == a.handle && y[1] == v.handle && y[2] == b.handle && y[3] == c.handle);
    NodeVector z;
    z.insert(0, a.handle);
    EXPECT_EQ(z.capacity(), 2u);
}

TEST(HandleVector, LastHandleReleasesElements)
{
    const long before = Node::instanceCount();
    {
        NodeVector v;
        v.push_back(newNode());
        v.push_back(newNode());
        EXPECT_EQ(Node::instanceCount(), before + 2);
    }
    EXPECT_EQ(Node::instanceCount(), before);
}

TEST(HandleVector, SvgSlotsEachHoldTheirOwnImage)
{
    SvgVector v;
    v.reserve(4);
    ASSERT_EQ(v.capacity(), 4u);
    const Svg* slots = v.begin();
    EXPECT_FALSE(slots[0].isNullHandle());
    EXPECT_FALSE(slots[0] == slots[1]);
    EXPECT_FALSE(slots[2] == slots[3]);
    Svg mine;
    v.push_back(mine);
    EXPECT_TRUE(v[0] == mine);
    v.push_back(Svg());
    Svg removed = v[1];
    v.pop_back();
    EXPECT_EQ(v.size(), 1u);
    EXPECT_FALSE(v.begin()[1].isNullHandle());
    EXPECT_FALSE(v.begin()[1] == removed);
    v.push_back(Svg(nullptr));
    EXPECT_TRUE(v[1].isNullHandle());
}

} // namespace
