#pragma once
// Per-channel closeness of two float3 values, with what is compared in the message.
#include <string>

#include <gtest/gtest.h>

#include "didod/core/base/Types.h"

inline void expectNear3(hv::didod::float3 a, hv::didod::float3 b, float tol, std::string const& what = "")
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}
