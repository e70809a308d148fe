#pragma once
// Counting the heap allocations of a test program. Every form of operator new is replaced (with
// malloc, so every replaced delete frees) in the one source file of the program that defines
// HV_REPLACE_OPERATOR_NEW before including this header; the others include it for the counters.
// Two counts: the calling thread's while its count is open (ThreadAllocations), and every thread's
// that a filter accepts (ThreadsAllocations); and a refusal of the calling thread's allocations
// (RefusedAllocations). Under AddressSanitizer, which owns operator new,
// nothing is replaced and HV_COUNTS_ALLOCATIONS is 0.

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HV_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HV_ASAN)
#define HV_COUNTS_ALLOCATIONS 0
#else
#define HV_COUNTS_ALLOCATIONS 1
#endif

namespace alloccount {

inline thread_local bool t_counting = false;
inline thread_local unsigned long t_allocations = 0;
// Which threads the shared count takes (null: none), and that count.
inline std::atomic<bool (*)()> g_filter {nullptr};
inline std::atomic<unsigned long> g_allocations {0};

inline void noteAllocation()
{
    if (t_counting) ++t_allocations;
    if (bool (*f)() = g_filter.load(std::memory_order_relaxed); f && f())
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

// The allocations of the calling thread between construction and count().
struct ThreadAllocations {
    ThreadAllocations()
    {
        t_allocations = 0;
        t_counting = true;
    }
    ~ThreadAllocations() { t_counting = false; }
    unsigned long count() const { return t_allocations; }
};

// The allocations of every thread for which accepted() answers true, while the object lives.
struct ThreadsAllocations {
    explicit ThreadsAllocations(bool (*accepted)())
    {
        g_allocations.store(0);
        g_filter.store(accepted);
    }
    ~ThreadsAllocations() { g_filter.store(nullptr); }
    unsigned long count() const { return g_allocations.load(); }
};

// Refuses (std::bad_alloc) the calling thread's allocations through operator new from its
// nth on, while the object lives (not where nothing is replaced); refused() tells whether one was.
inline thread_local unsigned long t_refuseFrom = 0; // 0: none refused
inline thread_local unsigned long t_seenForRefusal = 0;
inline thread_local bool t_refused = false;
struct RefusedAllocations {
    explicit RefusedAllocations(unsigned long nth)
    {
        t_seenForRefusal = 0;
        t_refused = false;
        t_refuseFrom = nth;
    }
    ~RefusedAllocations() { t_refuseFrom = 0; }
    bool refused() const { return t_refused; }
};

// Whether the allocation being made is refused (counted toward the refusal).
inline bool refusesAllocation()
{
    if (t_refuseFrom == 0 || ++t_seenForRefusal < t_refuseFrom) return false;
    t_refused = true;
    return true;
}

} // namespace alloccount

#if HV_COUNTS_ALLOCATIONS && defined(HV_REPLACE_OPERATOR_NEW)
// Never inlined: inlined into a caller, a delete's free would meet the library's operator new there.
#define HV_REPLACED __attribute__((noinline))
HV_REPLACED void* operator new(std::size_t size)
{
    alloccount::noteAllocation();
    if (alloccount::refusesAllocation()) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
HV_REPLACED void* operator new[](std::size_t size) { return operator new(size); }
// The non-throwing forms too (std::stable_sort's buffer uses them).
HV_REPLACED void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    alloccount::noteAllocation();
    return std::malloc(size ? size : 1);
}
HV_REPLACED void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
HV_REPLACED void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
HV_REPLACED void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
HV_REPLACED void operator delete(void* p) noexcept { std::free(p); }
HV_REPLACED void operator delete[](void* p) noexcept { std::free(p); }
HV_REPLACED void operator delete(void* p, std::size_t) noexcept { std::free(p); }
HV_REPLACED void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#undef HV_REPLACED
#endif
