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

    uint32_t uniformUInt();
    // A value in [0, bound); a bound of 0 answers 0 without drawing.
    uint32_t uniformUInt(unsigned int bound);
    double uniformDouble(); // [0, 1)
    float uniformFloat();   // [0, 1)

    // The real-valued mappings of one 32-bit draw.
    static double toDouble(uint32_t draw);
    static float toFloat(uint32_t draw);

private:
    uint64_t m_state;
    uint64_t m_increment;
};

} // namespace hv
