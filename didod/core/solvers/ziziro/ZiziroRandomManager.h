#pragma once
// The path tracer's random manager: the first N values of every camera sample come from the
// scrambled Halton sequence (one dimension per value, counted here), everything after them and every
// independent (Pcg) value from the manager's own PCG32 stream. The integrator calls these members
// directly on the final type, without virtual dispatch.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "didod/core/sampling/RandomManager.h"
#include "didod/core/solvers/ziziro/HaltonSampleTables.h"
#include "hv_core/random/PcgRng.h"

namespace hv::didod {

// The largest float below 1: single-precision sequence values are kept below it.
constexpr float kBelowOneFloat = 0x1.fffffep-1f;

template <uint32_t N>
class ZiziroRandomManager final : public RandomManager {
public:
    static_assert(N <= kHaltonDimensions);

    // PcgRng's default stream; no sample, no tables.
    ZiziroRandomManager()
    {
        hv::PcgRng const d;
        state = d.state();
        increment = d.increment();
    }

    uint64_t state = 0;
    uint64_t increment = 1; // always odd
    uint64_t index = 0;     // the current sample's index in the sequence
    uint32_t dimension = 0; // the next dimension; from N on the sequence is used up for this sample
    HaltonSampleTables const* tables = nullptr; // not owned; without tables every value is PCG32

    uint32_t nextUInt32() override { return hv::PcgRng::step(state, increment); }
    // Uniform in [0, n); 0 answers 0 without drawing.
    uint32_t nextUIntBelow(uint32_t n) override { return hv::PcgRng::stepBelow(state, increment, n); }

    double nextDouble() override
    {
        if (dimension < N && tables) return sequence();
        return nextDoublePcg();
    }
    double2 nextDouble2() override
    {
        double const first = nextDouble();
        double const second = nextDouble();
        return {second, first};
    }
    float nextFloat() override
    {
        if (dimension < N && tables) return toFloat(sequence());
        return nextFloatPcg();
    }
    float2 nextFloat2() override
    {
        float const first = nextFloat();
        float const second = nextFloat();
        return {second, first};
    }

    float nextFloatPcg() override { return hv::PcgRng::toFloat(nextUInt32()); }
    float2 nextFloat2Pcg() override { return pcgVector<float2>(); }
    float3 nextFloat3Pcg() override { return pcgVector<float3>(); }
    float4 nextFloat4Pcg() override { return pcgVector<float4>(); }
    double nextDoublePcg() override { return hv::PcgRng::toDouble(nextUInt32()); }
    double2 nextDouble2Pcg() override { return pcgVector<double2>(); }
    double3 nextDouble3Pcg() override { return pcgVector<double3>(); }
    double4 nextDouble4Pcg() override { return pcgVector<double4>(); }

private:
    double sequence() { return scrambledRadicalInverse(tables->digitTables, dimension++, index); }
    // Rounded to nearest, then kept below 1: dimension 0 reaches 1.0f for indices whose 25 lowest bits
    // are all ones.
    static float toFloat(double v) { return std::min(float(v), kBelowOneFloat); }
    // PCG32 values into a vector, the last component first.
    template <class V>
    V pcgVector()
    {
        auto draw = [this] {
            if constexpr (std::is_same_v<decltype(V::x), float>)
                return nextFloatPcg();
            else
                return nextDoublePcg();
        };
        V r;
        if constexpr (requires { r.w; }) r.w = draw();
        if constexpr (requires { r.z; }) r.z = draw();
        r.y = draw();
        r.x = draw();
        return r;
    }
};

} // namespace hv::didod
