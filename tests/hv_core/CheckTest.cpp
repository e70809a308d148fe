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

TEST(Check, AlwaysOnFormsHoldInEveryBuild)
{
    int calls = 0;
    HV_CHECK(++calls == 1);
    HV_CHECK_LE(++calls, 2); // each operand is evaluated once
    EXPECT_EQ(calls, 2);
    EXPECT_DEATH(HV_CHECK(calls == 3), "Check failed: calls == 3 \\(.*CheckTest\\.cpp:[0-9]+\\)");
}

TEST(Check, ComparisonsPrintBothOperands)
{
    const unsigned count = 12, capacity = 8;
    EXPECT_DEATH(HV_CHECK_LE(count, capacity),
        "Check failed: count <= capacity \\(12 vs\\. 8\\) \\(.*CheckTest\\.cpp:[0-9]+\\)");
    const double weight = 0.5;
    EXPECT_DEATH(HV_CHECK_GT(weight, 1.0), "weight > 1.0 \\(0.5 vs\\. 1\\)");
    EXPECT_DEATH(HV_CHECK_EQ(-3, 4), "-3 == 4 \\(-3 vs\\. 4\\)");
    const char* name = "crate";
    EXPECT_DEATH(
        HV_CHECK_EQ(std::string_view(name), std::string_view("usda")), "\\(\"crate\" vs\\. \"usda\"\\)");
    enum class Kind { a = 1, b = 7 };
    EXPECT_DEATH(HV_CHECK_NE(Kind::b, Kind::b), "\\(7 vs\\. 7\\)");
}

#if HV_DCHECK_ON
TEST(Check, DebugComparisonsPrintBothOperands)
{
    EXPECT_DEATH(HV_DCHECK_LT(5, 5), "Check failed: 5 < 5 \\(5 vs\\. 5\\)");
}
#else
TEST(Check, DebugComparisonsAreNotEvaluatedWhenChecksAreOff)
{
    int calls = 0;
    HV_DCHECK_EQ(++calls, 9);
    EXPECT_EQ(calls, 0);
}
#endif
