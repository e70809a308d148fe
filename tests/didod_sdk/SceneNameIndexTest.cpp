// The scene's name index against an ordered map, through inserts, replacements and removals
// that leave long runs of deleted slots behind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <random>
#include <string>

#include "didod_sdk/scene/SceneTables.h"

using hv::didod_sdk::impl::NameIndex;

TEST(SceneNameIndex, AgreesWithAMapThroughInsertsReplacementsAndRemovals)
{
    int objects[8] = {};
    NameIndex<int> index;
    std::map<std::string, int*> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 60000; ++step) {
        // Few names, so most operations hit names already filed or removed before.
        const std::string name = "n" + std::to_string(random() % 3000);
        int* object = &objects[random() % 8];
        switch (random() % 3) {
        case 0:
            index.set(hv::String(name.c_str()), object);
            reference[name] = object;
            break;
        case 1: {
            const auto it = reference.find(name);
            const bool held = it != reference.end() && it->second == object;
            EXPECT_EQ(index.erase(hv::String(name.c_str()), object), held) << name;
            if (held) reference.erase(it);
            break;
        }
        default:
            EXPECT_EQ(index.erase(hv::String(name.c_str())), reference.erase(name) == 1) << name;
            break;
        }
        ASSERT_EQ(index.size(), reference.size());
    }
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "n" + std::to_string(i);
        const auto it = reference.find(name);
        EXPECT_EQ(index.find(hv::String(name.c_str())), it == reference.end() ? nullptr : it->second) << name;
    }
    EXPECT_EQ(index.find(hv::String()), nullptr);
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(hv::String("n1")), nullptr);
}

TEST(SceneNameIndex, SequenceNumbersOnBothSidesOfTheDenseRange)
{
    using hv::didod_sdk::impl::NameSeqMap;
    NameSeqMap seq;
    const unsigned long none = ~0ul;
    for (unsigned long n : {0ul, 1ul, 2ul, 65535ul, 65536ul, 65537ul, 1ul << 40, none}) seq.set(n);
    EXPECT_EQ(seq.firstFree(0), 3u);
    EXPECT_EQ(seq.firstFree(65535), 65538u);
    EXPECT_EQ(seq.firstFree(1ul << 40), (1ul << 40) + 1);
    // "No number" is followed by 0, which is held, so the search goes on from the dense end.
    EXPECT_EQ(seq.firstFree(none), 3u);
    seq.erase(1);
    seq.erase(65536);
    seq.erase(none);
    EXPECT_FALSE(seq.holds(1));
    EXPECT_FALSE(seq.holds(65536));
    EXPECT_FALSE(seq.holds(none));
    EXPECT_TRUE(seq.holds(65537));
    EXPECT_EQ(seq.firstFree(0), 1u);
    EXPECT_EQ(seq.firstFree(65535), 65536u);
    seq.erase(12345); // never held
    EXPECT_EQ(seq.firstFree(2), 3u);
}

// Searches above the dense range that pass over many held numbers answer what a plain walk
// from the asked number answers, through names taken one after another, given up, taken again
// and past the top, where "no number" and then 0 follow.
TEST(SceneNameIndex, FreeNumbersAboveTheDenseRangeAgreeWithAPlainWalk)
{
    using hv::didod_sdk::impl::NameSeqMap;
    const unsigned long none = ~0ul, top = ~0ul - 1, big = 38479846ul;
    NameSeqMap seq;
    std::set<unsigned long> held;
    auto expected = [&](unsigned long from) {
        unsigned long n = from;
        while (held.count(n)) ++n;
        return n;
    };
    auto take = [&](unsigned long asked) {
        const unsigned long got = seq.holds(asked) ? seq.firstFree(asked + 1) : asked;
        EXPECT_EQ(got, held.count(asked) ? expected(asked + 1) : asked) << asked;
        seq.set(got);
        held.insert(got);
    };
    auto giveUp = [&](unsigned long n) {
        seq.erase(n);
        held.erase(n);
    };
    for (int i = 0; i < 300; ++i) take(big); // every copy asks for the same number
    for (int i = 0; i < 50; ++i) take(big + 100);
    giveUp(big + 7);
    giveUp(big + 120);
    for (int i = 0; i < 5; ++i) take(big);
    take(big + 299);
    for (unsigned long n : {top - 1, top, none, 0ul, 1ul}) {
        seq.set(n);
        held.insert(n);
    }
    // From below the top the walk passes it, "no number" and the dense numbers held.
    EXPECT_EQ(seq.firstFree(top - 1), 2ul);
    for (unsigned long from : {big, big + 1, big + 250, big + 300, big + 400})
        EXPECT_EQ(seq.firstFree(from), expected(from)) << from;
}
