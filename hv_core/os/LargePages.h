#pragma once
// Memory for large, short-lived working tables. Blocks of 2 MB and more are aligned to 2 MB and
// marked for transparent huge pages, so that first touches fault once per 2 MB rather than once per
// 4 KB page; smaller blocks come from the ordinary heap.
#include <cstddef>
#include <new>

namespace hv {

// Null when the memory cannot be had. The block may be released with std::free as well.
void* allocateLargePages(size_t bytes);
void freeLargePages(void* block, size_t bytes);

// A standard allocator over the two. Elements made without a value are default-initialised
// (left as they are for plain types): the tables are written before they are read.
template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&)
    { }
    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        void* block = allocateLargePages(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) { freeLargePages(block, n * sizeof(T)); }
    template <class U>
    void construct(U* at)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(static_cast<Args&&>(args)...);
    }
    template <class U>
    bool operator==(const LargePageAllocator<U>&) const
    {
        return true;
    }
};

} // namespace hv
