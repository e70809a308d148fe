#include <gtest/gtest.h>

#include <utility>

#include "hv_core/base/RefCounted.h"

namespace {

// Counts its deletions so that a test sees when the last reference went.
struct Counted : hv::RefCounted {
    explicit Counted(int* deleted) : m_deleted(deleted) { }
    ~Counted() override { ++*m_deleted; }
    int* m_deleted;
};

struct Derived : Counted {
    using Counted::Counted;
};

} // namespace

TEST(Ref, AdoptTakesOverRetainAddsAndTheLastReferenceDeletes)
{
    int deleted = 0;
    auto* object = new Counted(&deleted);
    object->incRef(); // the creator's reference
    {
        hv::Ref<Counted> adopted = hv::Ref<Counted>::adopt(object);
        EXPECT_EQ(object->refCount(), 1);
        {
            const hv::Ref<Counted> retained = hv::Ref<Counted>::retain(object);
            EXPECT_EQ(object->refCount(), 2);
            hv::Ref<Counted> copy = retained;
            EXPECT_EQ(object->refCount(), 3);
            const hv::Ref<Counted>& same = copy;
            copy = same; // self-assignment keeps the reference
            EXPECT_EQ(object->refCount(), 3);
        }
        EXPECT_EQ(object->refCount(), 1);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(Ref, MovesHandTheReferenceOverAndLeaveTheSourceNull)
{
    int deleted = 0;
    hv::Ref<Derived> a = hv::Ref<Derived>::retain(new Derived(&deleted));
    Derived* object = a.get();
    hv::Ref<Derived> b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b, object);
    EXPECT_EQ(object->refCount(), 1);
    hv::Ref<Counted> base = std::move(b); // to a base, still one reference
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(object->refCount(), 1);
    hv::Ref<Counted> other;
    other = std::move(base);
    EXPECT_EQ(object->refCount(), 1);
    EXPECT_EQ(deleted, 0);
    other = nullptr;
    EXPECT_EQ(deleted, 1);
}

TEST(Ref, ReleaseHandsTheReferenceToTheCallerAndResetGivesItBack)
{
    int deleted = 0;
    hv::Ref<Counted> r = hv::Ref<Counted>::retain(new Counted(&deleted));
    Counted* raw = r.release();
    EXPECT_FALSE(r);
    EXPECT_EQ(raw->refCount(), 1);
    r = hv::Ref<Counted>::adopt(raw);
    hv::Ref<Counted> second = r;
    r.reset();
    EXPECT_EQ(deleted, 0);
    second.reset();
    EXPECT_EQ(deleted, 1);
    hv::Ref<Counted> none = hv::Ref<Counted>::retain(nullptr);
    EXPECT_FALSE(none);
}
