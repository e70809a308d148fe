#include "didod/core/qsi/FpErrors.h"

#include <cfenv>

#include "didod/core/devlog/DevLog.h"

namespace hv::didod {

void clearFpErrors(ThreadOld& t)
{
    std::feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT);
    t.fpFlags = 0;
}

bool checkFpErrors(ThreadOld& t)
{
    // The level is read by the other workers (`ThreadOld::stopped`) while this one counts.
    int32_t level = __atomic_load_n(&t.level, __ATOMIC_SEQ_CST);
    int32_t const before = level;
    if (std::fetestexcept(FE_OVERFLOW)) {
        t.fpFlags |= 4;
        level = __atomic_add_fetch(&t.level, 1, __ATOMIC_SEQ_CST);
    }
    if (std::fetestexcept(FE_DIVBYZERO)) {
        t.fpFlags |= 8;
        level = __atomic_add_fetch(&t.level, 1, __ATOMIC_SEQ_CST);
    }
    if (level == before) return true;
    logInfoDev("FP errors increased to %d on thread %d", level, t.index);
    return level < 7;
}

hv::String reportFpErrors(ThreadOld const& t)
{
    if (t.fpFlags == 0) return hv::String();
    static char const* const tags[]
        = {"[FE_INEXACT]", "[FE_UNDERFLOW]", "[FE_OVERFLOW]", "[FE_DIVBYZERO]", "[FE_INVALID]"};
    hv::String list;
    for (int b = 0; b < 5; ++b)
        if (t.fpFlags & (1u << b)) list << tags[b];
    return hv::String::format(
        "thread %llu reports floating point error(s): %s", (unsigned long long)uint32_t(t.index), list.buf());
}

} // namespace hv::didod
