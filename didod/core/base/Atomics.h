#pragma once
// 32-bit atomics of the renderer's spin locks and counters; all sequentially consistent.

#include <cstdint>

namespace hv::didod {

inline int32_t atomicAddFetch(int32_t* p, int32_t addend)
{
    return __atomic_add_fetch(p, addend, __ATOMIC_SEQ_CST);
}
inline int32_t atomicLoad(int32_t* p) { return __atomic_fetch_add(p, 0, __ATOMIC_SEQ_CST); }
inline int32_t atomicExchange(int32_t* p, int32_t value)
{
    return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
inline bool atomicCompareExchange(int32_t* p, int32_t expected, int32_t desired)
{
    return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
// Release store of a spin lock's free value.
inline void atomicStoreRelease(int32_t* p, int32_t value) { __atomic_store_n(p, value, __ATOMIC_RELEASE); }

} // namespace hv::didod
