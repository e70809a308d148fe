#include "didod/core/solvers/ziziro/Thread.h"

#include <cstdlib>

namespace hv::didod::ziziro::cpu {

bool WidthDivision::set(uint32_t w)
{
    if (w == 0) return false;
    uint32_t const L = bitLength(w / 2);
    uint32_t const f = (w & (w - 1)) ? 1 : 0;
    magic = uint32_t((((unsigned __int128)1 << (32 + L + f)) / w) + 1);
    divisor = w;
    shiftBits = uint8_t(2 * L + f);
    quotientShift = uint8_t(L + f > 0 ? L + f - 1 : 0);
    return true;
}

Thread::~Thread()
{
    if (thread.joinable()) thread.join();
    releasePathSlots();
}

bool Thread::createPathSlots()
{
    if (!reservePathSlots()) return false;
    setUpPathSlots();
    return true;
}

bool Thread::reservePathSlots()
{
    releasePathSlots();
    reservedBlock = PathSlotBlock::reserve();
    if (!reservedBlock) return false;
    if (!reservedScratch.allocate(uint64_t(kPathSlots + 1) * kShadingScratchBytes, 1)) {
        releasePathSlots();
        return false;
    }
    return true;
}

void Thread::setUpPathSlots()
{
    HV_CHECK(reservedBlock && reservedScratch.data);
    pathSlots = PathSlotBlock::place(reservedBlock);
    reservedBlock = nullptr;
    pathSlots->auxiliary = reservedScratch;
    reservedScratch = PathAuxiliaryArray();
    auto* scratch = static_cast<uint8_t*>(pathSlots->auxiliary.data);
    for (uint32_t k = 0; k < kPathSlots; ++k)
        pathSlots->slots[k].scratch = scratch + uint64_t(k) * kShadingScratchBytes;
    shadowScratch = scratch + uint64_t(kPathSlots) * kShadingScratchBytes;
}

void Thread::releasePathSlots()
{
    PathSlotBlock::destroy(pathSlots);
    pathSlots = nullptr;
    shadowScratch = nullptr;
    std::free(reservedBlock);
    reservedBlock = nullptr;
    reservedScratch.release();
}

void accumulateThreadTimers(Timers& solver, hv::didod::ThreadPool<Thread> const& pool)
{
    for (uint64_t i = 0; i < pool.threads.size; ++i) solver.accumulate(pool.threads.data[i].timerTable);
}

} // namespace hv::didod::ziziro::cpu
