#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "didod/core/materials/Material.h"
#include "didod/core/solvers/ziziro/MediaStack.h"

using namespace hv::didod;
namespace zc = hv::didod::ziziro::cpu;

namespace {

struct Fixture {
    std::vector<std::unique_ptr<Material>> materials;
    int objects[16] = {};
    zc::MediaStack stack;
    Material defaultMedium;

    Fixture() { stack.defaultMedium = &defaultMedium; }
    Material* material(int32_t priority, bool overrideFlag = false)
    {
        materials.push_back(std::make_unique<Material>());
        materials.back()->priority = priority;
        materials.back()->interfaceOverride = overrideFlag;
        return materials.back().get();
    }
    void const* obj(int i) const { return &objects[i]; }
    zc::MediaHit hit(int i, Material const* m, uint32_t flags = 0) const
    {
        zc::MediaHit h;
        h.object = obj(i);
        h.material = m;
        h.objectFlags = flags;
        return h;
    }
    // Sets entries 1.. to the given (object, priority) media, the last as the top.
    void fill(std::vector<std::pair<int, int32_t>> const& media)
    {
        for (auto const& [o, p] : media) stack.push(obj(o), 0, material(p), nullptr);
    }
};

} // namespace

TEST(MediaStack, EnteringAndLeavingByPriority)
{
    Fixture f;
    Material* glass = f.material(1);
    Material* water = f.material(2);
    zc::MediumDescription absorbing;
    absorbing.absorbing = true;
    for (float& s : absorbing.sigmaT) s = 0.5f;

    // Outside everything (no priority): the glass is a real interface; its transmission enters it.
    zc::MediaHit h = f.hit(1, glass);
    EXPECT_TRUE(f.stack.interfaceTest(h));
    f.stack.updateMediaOnTransmission(h, absorbing);
    EXPECT_EQ(f.stack.top, 1);
    EXPECT_EQ(f.stack.inside, 0);
    EXPECT_EQ(f.stack.entries[1].flags, zc::kMediumInUse | zc::kMediumSetUp | zc::kMediumAbsorbing);
    EXPECT_EQ(f.stack.entries[1].sigmaT[3], 0.5f);

    // Water (priority 2) inside the glass (1) loses: a false interface that records the water.
    h = f.hit(2, water);
    EXPECT_FALSE(f.stack.interfaceTest(h));
    EXPECT_EQ(f.stack.count, 3);
    EXPECT_EQ(f.stack.top, 1);
    EXPECT_EQ(f.stack.entries[2].flags, zc::kMediumInUse);
    EXPECT_EQ(f.stack.inside, 2); // the outer medium has no material
    // Meeting the water's surface again leaves it: false, and the inside entry falls back.
    h = f.hit(2, water);
    EXPECT_FALSE(f.stack.interfaceTest(h));
    EXPECT_FALSE(f.stack.entries[2].inUse());
    EXPECT_EQ(f.stack.inside, 0);

    // An equal priority is a real interface; leaving the glass goes back to the outer medium.
    h = f.hit(3, f.material(1));
    EXPECT_TRUE(f.stack.interfaceTest(h));
    h = f.hit(1, glass);
    EXPECT_TRUE(f.stack.interfaceTest(h));
    EXPECT_EQ(f.stack.medium, &f.stack.entries[0]);
    f.stack.updateMediaOnTransmission(h, zc::MediumDescription());
    EXPECT_EQ(f.stack.top, 0);
    EXPECT_FALSE(f.stack.entries[1].inUse());
    EXPECT_EQ(f.stack.override, nullptr);
}

TEST(MediaStack, TheInsideEntryMovesToTheSmallestPriorityTiesToTheLater)
{
    struct Case {
        std::vector<std::pair<int, int32_t>> media; // entries 1.., the last is the top
        int removed;                                // object whose surface is met (it is the inside entry)
        uint8_t inside;
    } const cases[] = {
        {{{1, 9}, {2, 5}, {3, 5}, {4, 3}}, 1, 3},
        {{{1, 9}, {2, 5}, {3, 6}, {4, 3}}, 1, 2},
        {{{1, 9}, {2, INT32_MAX}, {4, 3}}, 1, 2}, // no material priority still counts
        {{{1, 9}, {4, 3}}, 1, 0},
    };
    for (auto const& c : cases) {
        Fixture f;
        f.fill(c.media);
        f.stack.inside = 1;
        zc::MediaHit h = f.hit(c.removed, f.material(50));
        EXPECT_FALSE(f.stack.interfaceTest(h));
        EXPECT_EQ(f.stack.inside, c.inside) << c.media.size();
    }
}

TEST(MediaStack, ObjectFlagsAndTheOverride)
{
    Fixture f;
    Material* m = f.material(5);
    Material* inner = f.material(3);
    struct Case {
        uint32_t flags;
        bool onTop;
        int expect; // 0 the default medium, 1 the hit's material, 2 the inside entry's material
        bool keepsInterface;
    } const cases[] = {
        {0x400, false, 0, false},
        {0x800, false, 0, false},
        {0x400, true, 0, false},
        {0x800 | 0x2000, true, 1, false},
        {0x800 | 0x2000 | 0x1000, true, 2, false},
        {0x800, true, 2, true},
        {0, true, 2, false},
    };
    for (auto const& c : cases) {
        Fixture g;
        g.fill({{1, 3}, {2, 4}});
        g.stack.inside = 1;
        g.stack.entries[1].material = inner;
        zc::MediaHit h = g.hit(c.onTop ? 2 : 7, m, c.flags);
        EXPECT_TRUE(g.stack.interfaceTest(h)) << c.flags;
        Material const* want = c.expect == 0 ? &g.defaultMedium : c.expect == 1 ? m : inner;
        EXPECT_EQ(h.material, want) << std::hex << c.flags << " top " << c.onTop;
        EXPECT_EQ(h.interfaceEntry, c.keepsInterface ? 1 : -1) << c.flags;
    }

    // The override replaces the next hit's material once.
    Material* o = f.material(7);
    f.stack.override = o;
    zc::MediaHit h = f.hit(1, m);
    EXPECT_TRUE(f.stack.interfaceTest(h));
    EXPECT_EQ(h.material, o);
    EXPECT_EQ(f.stack.override, nullptr);
    h = f.hit(1, m);
    EXPECT_TRUE(f.stack.interfaceTest(h));
    EXPECT_EQ(h.material, m);
}

TEST(MediaStack, TheLightSampleFormDecidesByTheTopEntryAndKeepsNoOverride)
{
    // Leaving the top medium, a light-sample ray's copy reads the top entry's own flags (as it was
    // entered), not the hit object's, and keeps no reference to the inside entry.
    Material* m = nullptr;
    Material* inner = nullptr;
    struct Case {
        uint32_t entered;   // the object flags the top entry was pushed with
        bool bit2000;       // the top entry noted object flag 0x2000
        bool innerMaterial; // the inside entry has a material
        int expect;         // 0 the default medium, 1 the hit's material, 2 the inside entry's material
    } const cases[] = {
        {0x400, false, true, 0},
        {0x800, false, false, 0},
        {0x800, false, true, 2},
        {0x800, true, true, 1},
        {0, false, true, 2},
    };
    for (auto const& c : cases) {
        Fixture g;
        m = g.material(5);
        inner = g.material(3);
        g.fill({{1, 3}});
        g.stack.push(g.obj(2), c.entered, g.material(4), nullptr);
        if (c.bit2000) g.stack.entries[2].flags |= zc::kMediumObject2000;
        g.stack.inside = 1;
        g.stack.entries[1].material = c.innerMaterial ? inner : nullptr;
        zc::MediaHit h = g.hit(2, m, 0x800); // the hit's own flags do not decide
        EXPECT_TRUE(g.stack.interfaceTest(h, true)) << c.entered;
        Material const* want = c.expect == 0 ? &g.defaultMedium : c.expect == 1 ? m : inner;
        EXPECT_EQ(h.material, want) << std::hex << c.entered << " 2000 " << c.bit2000;
        EXPECT_EQ(h.interfaceEntry, -1);
    }

    // No override; an entry pushed for an object with flag 0x2000 notes it.
    Fixture f;
    f.fill({{1, 3}});
    Material* o = f.material(7);
    f.stack.override = o;
    Material* later = f.material(5);
    zc::MediaHit h = f.hit(4, later, 0x2000);
    EXPECT_FALSE(f.stack.interfaceTest(h, true)); // 5 against 3: entered, a false interface
    EXPECT_EQ(h.material, later);
    EXPECT_EQ(f.stack.override, o);
    EXPECT_EQ(f.stack.count, 3);
    EXPECT_EQ(f.stack.entries[2].flags, 1 | zc::kMediumObject2000);
    // The path's own form pushes the same object without the note.
    Fixture p;
    p.fill({{1, 3}});
    h = p.hit(4, later, 0x2000);
    EXPECT_FALSE(p.stack.interfaceTest(h));
    EXPECT_EQ(p.stack.entries[2].flags, 1);
}

TEST(MediaStack, ANinthMediumReusesAFreeEntryOrIsDropped)
{
    Fixture f;
    for (int i = 1; i <= 7; ++i) f.stack.push(f.obj(i), 0, f.material(i), nullptr);
    EXPECT_EQ(f.stack.count, 8);
    f.stack.push(f.obj(8), 0, f.material(8), nullptr); // all eight in use: dropped
    EXPECT_EQ(f.stack.top, 7);
    EXPECT_EQ(f.stack.entries[7].object, f.obj(7));
    EXPECT_FALSE(f.stack.remove(f.obj(7))); // the top is not removed
    EXPECT_TRUE(f.stack.remove(f.obj(3)));
    EXPECT_FALSE(f.stack.remove(f.obj(3)));
    f.stack.push(f.obj(8), 0x400 | 0x800, f.material(8), nullptr);
    EXPECT_EQ(f.stack.count, 8);
    EXPECT_EQ(f.stack.top, 3);
    EXPECT_EQ(f.stack.entries[3].object, f.obj(8));
    EXPECT_EQ(f.stack.entries[3].flags, 3 | 4 | 8);
}

TEST(MediaStack, TransmissionSetsTheMediumOfTheLobe)
{
    Fixture f;
    zc::MediumDescription fog;
    fog.absorbing = fog.scattering = true;
    fog.kind = 1;
    fog.anisotropy = 0.3f;
    for (int k = 0; k < 8; ++k) {
        fog.sigmaT[k] = k == 0 ? 0.0f : 2.0f;
        fog.sigmaS[k] = 1.0f;
    }
    zc::MediaHit h = f.hit(1, f.material(4), 0x400);
    f.stack.updateMediaOnTransmission(h, fog);
    zc::MediumEntry const& e = f.stack.entries[1];
    EXPECT_EQ(e.flags, 1 | 2 | 4 | 0x80 | 0x100 | 0x200);
    EXPECT_EQ(e.ratio[0], 0.0f);
    EXPECT_EQ(e.ratio[1], 0.5f);
    EXPECT_EQ(e.anisotropy, 0.3f);
    EXPECT_EQ(f.stack.inside, 0);

    // Leaving through an override material onto a medium that is not set up keeps the old top and
    // hands the next hit that medium's material.
    Fixture g;
    g.fill({{1, 2}});
    zc::MediaHit loser = g.hit(2, g.material(9));
    EXPECT_FALSE(g.stack.interfaceTest(loser)); // records medium 2
    ASSERT_EQ(g.stack.inside, 2);
    ASSERT_EQ(g.stack.top, 1);
    Material* over = g.material(2, true);
    g.stack.updateMediaOnTransmission(g.hit(1, over), fog);
    EXPECT_EQ(g.stack.top, 1);
    EXPECT_TRUE(g.stack.entries[1].inUse());
    EXPECT_EQ(g.stack.inside, 2);
    EXPECT_EQ(g.stack.override, g.stack.entries[2].material);
    // Without the override flag the recorded medium becomes the top and is set up.
    g.stack.override = nullptr;
    g.stack.updateMediaOnTransmission(g.hit(1, g.material(2)), fog);
    EXPECT_EQ(g.stack.top, 2);
    EXPECT_TRUE(g.stack.entries[2].flags & zc::kMediumSetUp);
    EXPECT_TRUE(g.stack.entries[2].flags & zc::kMediumScattering);
}
