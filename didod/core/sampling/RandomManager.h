#pragma once
// The per-path source of random numbers of a sampler: uniform integers and uniform reals in [0, 1),
// singly or as small vectors. Slots nextDouble to nextFloat2 hand out values of the current sample
// (and may advance its dimension); the Pcg operations hand out independent values and never touch the
// sequence. In every vector result the last component is drawn first.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "hv_core/random/PcgRng.h"

namespace hv::didod {

class RandomManager {
public:
    virtual uint32_t nextUInt32() = 0;
    // Uniform in [0, n); n at least 1.
    virtual uint32_t nextUIntBelow(uint32_t n) = 0;
    virtual double nextDouble() = 0;
    virtual double2 nextDouble2() = 0;
    virtual float nextFloat() = 0;
    virtual float2 nextFloat2() = 0;
    virtual float nextFloatPcg() = 0;
    virtual float2 nextFloat2Pcg() = 0;
    virtual float3 nextFloat3Pcg()
    {
        return lastFirst<float3>([this] { return nextFloatPcg(); });
    }
    virtual float4 nextFloat4Pcg()
    {
        return lastFirst<float4>([this] { return nextFloatPcg(); });
    }
    virtual double nextDoublePcg() = 0;
    virtual double2 nextDouble2Pcg() = 0;
    virtual double3 nextDouble3Pcg()
    {
        return lastFirst<double3>([this] { return nextDoublePcg(); });
    }
    virtual double4 nextDouble4Pcg()
    {
        return lastFirst<double4>([this] { return nextDoublePcg(); });
    }

protected:
    // Managers live inside larger records and are never deleted through the interface.
    ~RandomManager() = default;

private:
    // Three or four draws into a vector, the last component first.
    template <class V, class Draw>
    static V lastFirst(Draw draw)
    {
        V r;
        if constexpr (requires(V v) { v.w; }) r.w = draw();
        r.z = draw();
        r.y = draw();
        r.x = draw();
        return r;
    }
};

// A manager over one PCG32 stream: every slot, sequence or not, draws from it.
class PcgRandomManager final : public RandomManager {
public:
    explicit PcgRandomManager(unsigned long seed) : m_rng(seed) { }
    uint32_t nextUInt32() override { return m_rng.uniformUInt(); }
    uint32_t nextUIntBelow(uint32_t n) override { return m_rng.uniformUInt(n); }
    double nextDouble() override { return m_rng.uniformDouble(); }
    double2 nextDouble2() override
    {
        double y = m_rng.uniformDouble();
        return {m_rng.uniformDouble(), y};
    }
    float nextFloat() override { return m_rng.uniformFloat(); }
    float2 nextFloat2() override
    {
        float y = m_rng.uniformFloat();
        return {m_rng.uniformFloat(), y};
    }
    float nextFloatPcg() override { return nextFloat(); }
    float2 nextFloat2Pcg() override { return nextFloat2(); }
    double nextDoublePcg() override { return nextDouble(); }
    double2 nextDouble2Pcg() override { return nextDouble2(); }

private:
    hv::PcgRng m_rng;
};

} // namespace hv::didod
