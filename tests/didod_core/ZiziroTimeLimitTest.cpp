// The stop of a time-limited render: at the cycle end nearest the limit, whatever the cycles take.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "didod/core/solvers/ziziro/TimeLimit.h"

namespace {

using hv::didod::ziziro::cpu::timeLimitReached;

// The render time at which a render of cycles of the given lengths (the last repeated) stops.
double stopTime(const std::vector<double>& cycles, double limit)
{
    double elapsed = 0.0, previous = 0.0;
    for (size_t i = 0;; ++i) {
        elapsed += cycles[std::min(i, cycles.size() - 1)];
        if (timeLimitReached(elapsed, limit, elapsed - previous)) return elapsed;
        previous = elapsed;
    }
}

} // namespace

TEST(ZiziroTimeLimit, TheRenderStopsAtTheCycleEndNearestTheLimit)
{
    const struct {
        const char* what;
        double elapsed, limit, lastCycle;
        bool stops;
    } cases[] = {
        {"at the limit", 60.0, 60.0, 1.0, true},
        {"past the limit", 61.0, 60.0, 0.0, true},
        {"the next cycle would end nearer", 57.0, 60.0, 4.0, false},
        {"stopping now is nearer", 58.5, 60.0, 4.0, true},
        {"halfway between", 58.0, 60.0, 4.0, false},
        {"no cycle measured yet", 59.9, 60.0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(timeLimitReached(c.elapsed, c.limit, c.lastCycle), c.stops);
    }
}

// Renders whose cycles grow or stay long, as at a large picture on a busy machine, end within half a
// cycle of a one-minute limit (the last cycle length repeats to the end); stopping at the first cycle
// end past the limit overruns these by 4 to 5 seconds.
TEST(ZiziroTimeLimit, LongCyclesEndWithinHalfACycleOfTheLimit)
{
    const std::vector<std::vector<double>> renders = {
        {0.3, 0.6, 1.2, 2.4, 4.8},
        {6.5},
        {1.0, 8.0},
        {2.0, 7.0, 5.0},
        {0.05},
    };
    for (const std::vector<double>& cycles : renders) {
        const double stop = stopTime(cycles, 60.0);
        EXPECT_LE(std::fabs(stop - 60.0), 0.5 * cycles.back() + 1e-9) << stop;
    }
}
