#include "hv_core/random/PcgRng.h"

namespace hv {

namespace {
constexpr uint64_t kDefaultStream = 0xda3e39cb94b95bdbULL;
constexpr uint64_t kDefaultState = 0x853c49e6748fea9bULL;
constexpr uint64_t kMultiplier = 6364136223846793005ULL;
} // namespace

PcgRng::PcgRng() : PcgRng(kDefaultStream, kDefaultState) { }

PcgRng::PcgRng(unsigned long seed) : PcgRng(seed, kDefaultState) { }

PcgRng::PcgRng(unsigned long stream, unsigned long initialState)
    : m_state(0), m_increment(uint64_t(stream) * 2u + 1u)
{
    uniformUInt();
    m_state += initialState;
    uniformUInt();
}

uint32_t PcgRng::uniformUInt()
{
    uint64_t old = m_state;
    m_state = old * kMultiplier + m_increment;
    uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = uint32_t(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

uint32_t PcgRng::uniformUInt(unsigned int bound)
{
    if (bound == 0) return 0;
    uint32_t threshold = (0u - bound) % bound;
    for (;;) {
        uint32_t r = uniformUInt();
        if (r >= threshold) return r % bound;
    }
}

double PcgRng::toDouble(uint32_t draw) { return double(draw) * 2.328306437080797e-10; }

float PcgRng::toFloat(uint32_t draw) { return float(draw) * 2.3283063e-10f; }

double PcgRng::uniformDouble() { return toDouble(uniformUInt()); }

float PcgRng::uniformFloat() { return toFloat(uniformUInt()); }

} // namespace hv
