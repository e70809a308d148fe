#include "hv_core/random/PcgRng.h"

namespace hv {

namespace {
constexpr uint64_t kDefaultStream = 0xda3e39cb94b95bdbULL;
constexpr uint64_t kDefaultState = 0x853c49e6748fea9bULL;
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

} // namespace hv
