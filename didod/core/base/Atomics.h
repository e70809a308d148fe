#pragma once
// 32-bit atomics of the renderer's spin locks and counters (all sequentially consistent), and the relaxed
// accessor of values shared without ordering.

#include <atomic>
#include <cstdint>
#include <type_traits>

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

// A one-byte spin lock taken by atomic exchange: for merging a few per-thread results once per job.
class SpinByte {
public:
    void lock()
    {
        while (m_flag.exchange(1, std::memory_order_acquire) != 0) { }
    }
    void unlock() { m_flag.store(0, std::memory_order_release); }

private:
    std::atomic<uint8_t> m_flag {0};
};

// Relaxed access to a value that another thread reads or writes at the same time without ordering
// (the render threads' sample buffers, read by the control thread during a cycle). Each value has one
// writer at a time, so `accumulate` is a relaxed load and store, not a read-modify-write.
template <class T>
struct Relaxed {
    static_assert(std::is_trivially_copyable_v<T>);
    static T load(T const& v)
    {
        return std::atomic_ref<T>(const_cast<T&>(v)).load(std::memory_order_relaxed);
    }
    static void store(T& v, T x) { std::atomic_ref<T>(v).store(x, std::memory_order_relaxed); }
    static void accumulate(T& v, T x)
    {
        std::atomic_ref<T> r(v);
        r.store(T(r.load(std::memory_order_relaxed) + x), std::memory_order_relaxed);
    }
};

template <class T>
inline T relaxedLoad(T const& v)
{
    return Relaxed<T>::load(v);
}
template <class T>
inline void relaxedStore(T& v, T x)
{
    Relaxed<T>::store(v, x);
}
template <class T>
inline void relaxedAccumulate(T& v, T x)
{
    Relaxed<T>::accumulate(v, x);
}

} // namespace hv::didod
