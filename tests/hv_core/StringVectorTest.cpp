#include "hv_core/text/StringVector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hv::String;
using hv::StringVector;

namespace {

std::vector<std::string> texts(StringVector const& v)
{
    std::vector<std::string> out;
    for (String const& s : v) out.emplace_back(s.buf());
    return out;
}

using Texts = std::vector<std::string>;

} // namespace

TEST(StringVector, JoinSkipsEmptyElementsAfterTheFirst)
{
    EXPECT_STREQ(StringVector({"a", "", "c"}).join("-").buf(), "a-c");
    EXPECT_STREQ(StringVector({"", "b"}).join("-").buf(), "-b");
    String x("x");
    StringVector one {x};
    EXPECT_EQ(one.join("-").impl(), x.impl());
    EXPECT_TRUE(StringVector().join("-").isEmpty());
}

TEST(StringVector, FindEraseAndContainsHonourTheCaseFlag)
{
    StringVector v {"x", "abc"};
    EXPECT_EQ(v.find("ABC", true), 1);
    EXPECT_EQ(v.find("ABC", false), -1);
    EXPECT_TRUE(v.contains("ABC", true));
    EXPECT_FALSE(v.contains("ABC"));
    StringVector e {"a", "A", "b", "a"};
    unsigned long cap = e.capacity();
    EXPECT_EQ(e.erase("A", true), 3u);
    EXPECT_EQ(texts(e), Texts {"b"});
    EXPECT_EQ(e.capacity(), cap);
    EXPECT_TRUE(e.begin()[1].isEmpty());
}

TEST(StringVector, EqualToComparesOrderedOrAsMultisets)
{
    StringVector ab {"a", "b"}, ba {"b", "a"};
    EXPECT_TRUE(ab.equalTo(ba, false));
    EXPECT_FALSE(ab.equalTo(ba, true));
    EXPECT_FALSE(StringVector({"a", "a", "b"}).equalTo(StringVector({"a", "b", "b"}), false));
    EXPECT_TRUE(StringVector({"a", "b", "a"}).equalTo(StringVector({"a", "a", "b"}), false));
    EXPECT_TRUE(StringVector({"A", "b"}).equalTo(StringVector({"B", "a"}), false, true));
    EXPECT_FALSE(StringVector({"A", "b"}).equalTo(StringVector({"B", "a"}), false, false));
    EXPECT_FALSE(ab.equalTo(StringVector({"a"}), false));
    StringVector same = ab;
    EXPECT_TRUE(ab.equalTo(same, true));
}

TEST(StringVector, HashCombinesElementsInOrder)
{
    EXPECT_EQ(StringVector().hash(), 0u);
    String a("a"), b("b");
    unsigned long s = a.hash() + 0x9e3779b9ul;
    EXPECT_EQ(StringVector({a}).hash(), s);
    unsigned long two = s ^ (b.hash() + 0x9e3779b9ul + (s << 6) + (s >> 2));
    EXPECT_EQ(StringVector({a, b}).hash(), two);
    EXPECT_NE(StringVector({b, a}).hash(), two);
}

TEST(StringVector, SortOrdersIgnoringCaseOrNaturally)
{
    StringVector v {"b", "A", "c"};
    v.sort(true, false);
    EXPECT_EQ(texts(v), (Texts {"A", "b", "c"}));
    v.sort(false, false);
    EXPECT_EQ(texts(v), (Texts {"c", "b", "A"}));
    StringVector n {"item10", "item2"};
    StringVector sorted = n.sorted(true, true);
    EXPECT_EQ(texts(sorted), (Texts {"item2", "item10"}));
    EXPECT_EQ(texts(n), (Texts {"item10", "item2"}));
}

TEST(StringVector, DupMakesAnIndependentListWhileCopiesShare)
{
    StringVector src {"a"};
    StringVector copy = src;
    StringVector d = src.dup();
    d << "b";
    EXPECT_EQ(src.size(), 1u);
    copy << "c";
    EXPECT_EQ(src.size(), 2u);
    EXPECT_EQ(StringVector().dup().begin(), nullptr);
}

TEST(StringVector, CapacitiesFollowTheGrowthRule)
{
    StringVector three(3);
    EXPECT_EQ(three.capacity(), 3u);
    EXPECT_TRUE(three[2].isEmpty());
    three.push_back("x");
    EXPECT_EQ(three.capacity(), 6u);
    StringVector v;
    unsigned long caps[5];
    for (int i = 0; i < 5; ++i) {
        v.push_back("s");
        caps[i] = v.capacity();
    }
    EXPECT_EQ(caps[1], 2u);
    EXPECT_EQ(caps[2], 4u);
    EXPECT_EQ(caps[4], 8u);
    StringVector r {"a", "b"};
    r.resize(5);
    EXPECT_EQ(r.capacity(), 5u);
    EXPECT_TRUE(r[4].isEmpty());
    StringVector s {"a", "b"};
    s.reserve(4);
    s.resize(2);
    EXPECT_EQ(s.capacity(), 4u);
    StringVector f {"1", "2", "3", "4", "5"};
    f.reserve(3);
    EXPECT_EQ(texts(f), (Texts {"1", "2", "3"}));
    hv::ds::Vector<String> record;
    record << String("p") << String("q") << String("r");
    StringVector fromRecord(record);
    EXPECT_EQ(fromRecord.capacity(), 4u);
}

TEST(StringVector, RemovalsReleaseElements)
{
    StringVector v {"a", "b", "c"};
    EXPECT_STREQ(v.extract(1).buf(), "b");
    EXPECT_EQ(texts(v), (Texts {"a", "c"}));
    EXPECT_FALSE(v.erase_at(v.size()));
    v.pop_back();
    EXPECT_TRUE(v.begin()[1].isEmpty());
    StringVector empty;
    empty.pop_back();
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_TRUE(empty.front().isEmpty()); // outside the list: the empty string
    EXPECT_TRUE(empty.back().isEmpty());
    EXPECT_TRUE(v[5].isEmpty());
    EXPECT_TRUE(v.extract(9).isEmpty());

    String held("held");
    {
        StringVector w {held};
        EXPECT_EQ(static_cast<hv::RefCounted*>(held.impl())->refCount(), 2);
        w.pop_back();
        EXPECT_EQ(static_cast<hv::RefCounted*>(held.impl())->refCount(), 1);
    }
}

TEST(StringVector, ElementAccessCopiesButIteratorsReplace)
{
    StringVector v {"a", "b"};
    String got = v[0];
    got = "z";
    EXPECT_STREQ(v[0].buf(), "a");
    *v.begin() = "z";
    EXPECT_STREQ(v[0].buf(), "z");
}

TEST(StringVector, InsertingOwnElementIntoFullListKeepsItsValue)
{
    StringVector v {"a", "b"};
    v.insert(0, v.back());
    EXPECT_EQ(texts(v), (Texts {"b", "a", "b"}));
    v.insert(3, "end");
    EXPECT_EQ(v.size(), 4u);
}

TEST(StringVector, SplitCutsAtEverySeparator)
{
    struct Case {
        char const* text;
        char sep;
        bool skipEmpty;
        Texts expected;
    } cases[] = {
        {"a,,b", ',', true, {"a", "b"}},
        {"a,,b", ',', false, {"a", "", "b"}},
        {"a,", ',', false, {"a", ""}},
        {",a", ',', false, {"", "a"}},
        {"abc", ',', false, {"abc"}},
        {"", ',', true, {}},
        {"", ',', false, {""}},
        {"xyz", '\0', false, {"x", "y", "z"}},
        {"aXbxc", 'x', false, {"aXb", "c"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(texts(String(c.text).split(c.sep, c.skipEmpty, false)), c.expected) << c.text;
    EXPECT_EQ(texts(String("aXbxc").split('x', false, true)), (Texts {"a", "b", "c"}));
}
