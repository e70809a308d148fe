#include "hv_core/base/Check.h"

#include <gtest/gtest.h>

#include "hv_core/ds/ScalarVectors.h"
#include "hv_core/text/String.h"

#if HV_DCHECK_ON

TEST(Check, FailedConditionAbortsWithItsTextAndPlace)
{
    int calls = 0;
    HV_DCHECK(++calls == 1); // a true condition is evaluated once and passes
    EXPECT_EQ(calls, 1);
    EXPECT_DEATH(HV_DCHECK(calls == 2), "Check failed: calls == 2 \\(.*CheckTest\\.cpp:[0-9]+\\)");
}

TEST(Check, ContractsOfTheCoreTypesAreChecked)
{
    char* text = nullptr;
    EXPECT_DEATH(hv::impl::String::reserved(0, text), "Check failed: n > 0");
    EXPECT_DEATH(hv::impl::String::copyOf("a\0b", 3), "Check failed");
    hv::ds::Int32Vector v {1, 2, 3};
    EXPECT_EQ(v[2], 3);
    EXPECT_DEATH((void)v[3], "Check failed: i < v\\(\\)->size");
    hv::ds::Int32Vector none;
    EXPECT_DEATH((void)none.back(), "Check failed");
}

#else

TEST(Check, ConditionIsNotEvaluatedWhenChecksAreOff)
{
    int calls = 0;
    HV_DCHECK(++calls == 5);
    EXPECT_EQ(calls, 0);
}

#endif
