#pragma once
// The plain PCG32 random manager of the legacy solver's render threads: every slot draws from one
// PCG32 stream. Pair results give the later draw first.
#include <cstdint>

#include "didod/core/sampling/RandomManager.h"
#include "hv_core/random/PcgRng.h"

namespace hv::didod {

// The double and float mappings of one PCG32 output that the legacy managers share: the double
// includes 1, the float stays below 1.
inline double legacyUnitDouble(uint32_t u) { return double(u) * (1.0 / 4294967295.0); }
inline float legacyUnitFloat(uint32_t u) { return float(u) * 2.3283063e-10f; }

// Two PCG32 steps u1, u2 converted, the later draw first: (convert(u2), convert(u1)).
template <class Pair, class Convert>
Pair pcgPairLaterFirst(uint64_t& state, uint64_t increment, Convert convert)
{
    const uint32_t u1 = hv::PcgRng::step(state, increment), u2 = hv::PcgRng::step(state, increment);
    return {convert(u2), convert(u1)};
}

class StandardRandomManager final : public RandomManager {
public:
    static constexpr uint64_t kInitialState = 0x94a4fa4e892363ull;
    static constexpr uint64_t kInitialIncrement = 0xe40738bbull;

    uint32_t nextUInt32() override { return step(); }
    uint32_t nextUIntBelow(uint32_t n) override { return hv::PcgRng::stepBelow(state, increment, n); }
    double nextDouble() override { return legacyUnitDouble(step()); }
    double2 nextDouble2() override { return pcgPairLaterFirst<double2>(state, increment, legacyUnitDouble); }
    float nextFloat() override { return legacyUnitFloat(step()); }
    float2 nextFloat2() override { return pcgPairLaterFirst<float2>(state, increment, legacyUnitFloat); }
    float nextFloatPcg() override { return nextFloat(); }
    float2 nextFloat2Pcg() override { return nextFloat2(); }
    double nextDoublePcg() override { return nextDouble(); }
    double2 nextDouble2Pcg() override { return nextDouble2(); }

    uint64_t state = kInitialState;
    uint64_t increment = kInitialIncrement;

private:
    uint32_t step() { return hv::PcgRng::step(state, increment); }
};

} // namespace hv::didod
