#pragma once
// Seeded, reproducible PCG32 random numbers (64-bit state, XSH RR output).
#include <cstdint>

namespace hv {

class PcgRng {
public:
    PcgRng();
    // Varies the stream; the initial state is the default one.
    explicit PcgRng(unsigned long seed);
    PcgRng(unsigned long stream, unsigned long initialState);

    uint32_t uniformUInt() { return step(m_state, m_increment); }
    // A value in [0, bound); a bound of 0 answers 0 without drawing.
    uint32_t uniformUInt(unsigned int bound) { return stepBelow(m_state, m_increment, bound); }
    double uniformDouble() { return toDouble(uniformUInt()); } // [0, 1)
    float uniformFloat() { return toFloat(uniformUInt()); }    // [0, 1)

    uint64_t state() const { return m_state; }
    uint64_t increment() const { return m_increment; }

    // The one PCG32 step: advances state and returns the output of the old state. Records that keep
    // their own state and (odd) increment draw through this.
    static uint32_t step(uint64_t& state, uint64_t increment)
    {
        uint64_t const old = state;
        state = old * 6364136223846793005ULL + increment;
        uint32_t const xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
        uint32_t const rot = uint32_t(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    // Unbiased draw in [0, bound) by rejection; a bound of 0 answers 0 without drawing.
    static uint32_t stepBelow(uint64_t& state, uint64_t increment, uint32_t bound)
    {
        if (bound == 0) return 0;
        uint32_t const threshold = (0u - bound) % bound;
        for (;;) {
            uint32_t const r = step(state, increment);
            if (r >= threshold) return r % bound;
        }
    }

    // The real-valued mappings of one 32-bit draw, both in [0, 1): the double factor is
    // (1 - 2^-52) / (2^32 - 1), the float one the largest float below 2^-32.
    static double toDouble(uint32_t draw) { return double(draw) * 2.328306437080797e-10; }
    static float toFloat(uint32_t draw) { return float(draw) * 2.3283063e-10f; }

private:
    uint64_t m_state;
    uint64_t m_increment;
};

} // namespace hv
