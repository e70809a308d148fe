#include "hv_core/ds/HashMap.h"
#include "hv_core/text/String.h"

#include <gtest/gtest.h>

#include <string>

using hv::ds::HashMap;

namespace {

// A key whose hash is chosen by the test, to force shared buckets and collisions.
struct ForcedKey {
    unsigned long h = 0;
    std::string name;
    unsigned long hash() const { return h; }
    bool operator==(ForcedKey const& o) const { return name == o.name; }
};

} // namespace

TEST(HashMap, NewTableFindsNothing)
{
    HashMap<unsigned long, int> m;
    EXPECT_EQ(m.find(1), nullptr);
    EXPECT_EQ(m.contains(1), nullptr);
    EXPECT_EQ(m.keys().size, 0u);
    m.erase(1);
    for (auto const& b : m.buckets) EXPECT_EQ(b.capacity, 0u);
}

TEST(HashMap, SetInsertsOrAssignsInTheKeysBucket)
{
    HashMap<unsigned long, int> m;
    int& first = m.set(3, 10);
    EXPECT_EQ(m.buckets[3].capacity, 2u);
    EXPECT_EQ(&m.set(3, 12), &first); // same entry, same stored value
    EXPECT_EQ(first, 12);
    m.set(259, 20); // same low 8 bits
    m.set(515, 30);
    EXPECT_EQ(m.buckets[3].size, 3u);
    EXPECT_EQ(m.buckets[3].capacity, 4u);
    int& again = m.set(3, 11);
    EXPECT_EQ(&again, m.find(3));
    EXPECT_EQ(*m.find(3), 11);
    EXPECT_EQ(m.buckets[3].size, 3u);
    EXPECT_EQ(m.contains(259)->value, 20);
}

TEST(HashMap, IndexOperatorAddsDefaultValue)
{
    HashMap<void*, int*> m;
    int x = 5;
    int*& slot = m[&x];
    EXPECT_EQ(slot, nullptr);
    slot = &x;
    EXPECT_EQ(*m.find(&x), &x);
    EXPECT_EQ(m[&x], &x);
}

TEST(HashMap, EraseKeepsTheOrderOfTheOtherEntries)
{
    HashMap<unsigned long, int> m;
    m.set(7, 1);
    m.set(263, 2);
    m.set(519, 3);
    unsigned long cap = m.buckets[7].capacity;
    m.erase(263);
    ASSERT_EQ(m.buckets[7].size, 2u);
    EXPECT_EQ(m.buckets[7].data[0].key, 7u);
    EXPECT_EQ(m.buckets[7].data[1].key, 519u);
    EXPECT_EQ(m.buckets[7].data[2].hash, 0u);
    EXPECT_EQ(m.buckets[7].capacity, cap);
    m.erase(1000);
    EXPECT_EQ(m.buckets[7].size, 2u);
}

TEST(HashMap, KeysWithEqualHashesStayDistinct)
{
    HashMap<ForcedKey, int> m;
    ForcedKey a {42, "a"}, b {42, "b"}, c {42 + 256 * 9, "c"};
    m.set(a, 1);
    m.set(b, 2);
    m.set(c, 3);
    EXPECT_EQ(m.buckets[42].size, 3u);
    EXPECT_EQ(*m.find(a), 1);
    EXPECT_EQ(*m.find(b), 2);
    m.erase(b);
    EXPECT_EQ(m.find(b), nullptr);
    EXPECT_EQ(*m.find(a), 1);
    EXPECT_EQ(*m.find(c), 3);
}

TEST(HashMap, StringKeysListInBucketThenInsertionOrder)
{
    HashMap<hv::String, hv::String> m {{"one", "1"}, {"two", "2"}, {"", "empty"}};
    ASSERT_NE(m.contains(hv::String("")), nullptr);
    EXPECT_EQ(m.contains(hv::String(""))->hash, 0u); // the empty string lands in bucket 0
    EXPECT_EQ(m.contains(hv::String("")), &m.buckets[0].data[0]);
    EXPECT_TRUE(*m.find(hv::String("")) == "empty");
    EXPECT_TRUE(*m.find(hv::String("two")) == "2");
    EXPECT_EQ(m.find(hv::String("three")), nullptr);
    hv::ds::Vector<hv::String> keys = m.keys();
    ASSERT_EQ(keys.size, 3u);
    unsigned long last = 0;
    for (unsigned long i = 0; i < keys.size; ++i) {
        unsigned long bucket = keys.data[i].hash() & 255;
        EXPECT_GE(bucket, last);
        last = bucket;
    }
    HashMap<hv::String, hv::String> copy = m;
    copy.set("one", "uno");
    EXPECT_TRUE(*m.find(hv::String("one")) == "1");
    EXPECT_TRUE(*copy.find(hv::String("one")) == "uno");
}

TEST(HashMap, HandleKeysHashByTheirImplementation)
{
    // A handle-like key with its own hash(): the implementation address decides.
    struct Handle {
        int* p;
        int* impl() const { return p; }
        unsigned long hash() const { return 1; }
    };
    int a = 0, b = 0;
    HashMap<Handle, int> m;
    m.set(Handle {&a}, 1);
    m.set(Handle {&b}, 2);
    EXPECT_EQ(*m.find(Handle {&a}), 1);
    EXPECT_EQ(m.contains(Handle {&b})->hash, reinterpret_cast<uintptr_t>(&b));
    EXPECT_EQ(m.contains(Handle {nullptr}), nullptr);
    EXPECT_EQ(m[Handle {nullptr}], 0);
    ASSERT_GE(m.buckets[0].size, 1u); // a null handle hashes to 0
    EXPECT_EQ(m.contains(Handle {nullptr}), &m.buckets[0].data[m.buckets[0].size - 1]);
}
