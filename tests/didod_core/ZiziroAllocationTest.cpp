// The render threads allocate nothing once the loop runs: operator new is replaced in this test program
// (tests/AllocationCount.h) and counted on the render pool's threads while the pool starts a pass.

#include <gtest/gtest.h>

#define HV_REPLACE_OPERATOR_NEW
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_core/ZiziroRenderRig.h"
#include "tests/AllocationCount.h"

using hv::String;
using renderrig::Rig;

namespace {

bool onPoolThread() { return hv::didod::Thread::current() != nullptr; }

} // namespace

TEST(RenderLoopAllocations, APoolStartAllocatesNothingOnTheRenderThreads)
{
    if (!HV_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns operator new";
    {
        // The count sees allocations at all.
        alloccount::ThreadsAllocations const any([] { return true; });
        int* volatile kept = new int(1); // volatile: the pair may not be elided
        delete kept;
        ASSERT_GE(any.count(), 1u);
    }
    runWithWatchdog(120, [] {
        Rig rig(32, 32, 0.5);
        hv::didod_sdk::Node ball = rig.shape("sphere", "ball", {0.0f, 0.0f, 150.0f});
        ball[String("radius")].set(100.0);
        ASSERT_TRUE(rig.prepare(3, 1.0, 32));
        rig.pass(); // the first start installs the job and runs the threads' one-time set-up
        alloccount::ThreadsAllocations const counting(onPoolThread);
        for (int p = 0; p < 3; ++p) rig.pass();
        EXPECT_EQ(counting.count(), 0u);
        // Every pixel was sampled in the counted passes too.
        for (uint32_t i = 0; i < rig.width * rig.height; ++i) ASSERT_EQ(rig.numSamples.data[i], 32u) << i;
    });
}
