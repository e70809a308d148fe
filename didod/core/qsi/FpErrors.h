#pragma once
// Floating-point error record of a legacy render thread, called by the thread on its own record.

#include "didod/core/qsi/ThreadOld.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// Clears the thread's five floating-point exception flags and the record's flags; the count stays.
void clearFpErrors(ThreadOld& t);
// Records raised overflow (4) and division-by-zero (8) flags, one count each. True when this check
// counted nothing new; otherwise logs the new count and answers whether it is still below 7.
bool checkFpErrors(ThreadOld& t);
// "thread N reports floating point error(s): [..]" listing the record's flags; empty when none.
hv::String reportFpErrors(ThreadOld const& t);

} // namespace hv::didod
