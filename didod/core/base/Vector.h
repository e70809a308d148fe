#pragma once
// Owned arrays of the renderer.
//
// Vector<T>: one-dimensional, with spare elements behind the valid ones (32 bytes, at least one element)
// so that vector kernels may read a little past the end. A vector may also be a view of storage owned
// elsewhere (`borrowed`); a borrowed vector of zero elements counts as owned (setView never makes one).
// Vector2d<T>: row-major width x height array, exactly width x height elements; `count` is 0 for a view.
// Array<T, N>: N elements stored inline.
// Trivially destructible elements live in blocks of the large-page allocator, others in new[] arrays.
// Failed allocations leave the array empty; none of these types throws except for an impossible
// element count (std::bad_array_new_length).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "didod/core/base/Types.h"
#include "hv_core/base/Check.h"
#include "hv_core/os/LargePages.h"

namespace hv::didod {

// The number of significant bits of v: 0 for 0, 1 for 1, 2 for 2 and 3, ... 32.
constexpr uint32_t bitLength(uint32_t v)
{
    uint32_t n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

namespace detail {
// Test hook: when set to n > 0, the n-th following allocation of this thread through
// allocElements or allocationRefused fails (the counter then stays 0).
inline thread_local uint64_t t_failAllocationAt = 0;
inline bool allocationRefused() { return t_failAllocationAt != 0 && --t_failAllocationAt == 0; }

// Element types whose arrays come from the large-page allocator (hv::allocateLargePages): nothing
// runs at their release. Big blocks then fault once per 2 MB on first touch.
template <class T>
inline constexpr bool kPlainElements
    = std::is_trivially_destructible_v<T> && alignof(T) <= alignof(std::max_align_t);

// Allocates n elements; null when memory is short. An impossible count throws std::bad_array_new_length.
// Elements are default-initialised (a type's member initialisers run, plain scalars keep no value);
// with `construct` false, trivially copyable elements are not initialised at all (for blocks the
// caller overwrites whole).
template <class T>
T* allocElements(uint64_t n, bool construct = true)
{
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (allocationRefused()) return nullptr;
    if constexpr (kPlainElements<T>) {
        T* p = static_cast<T*>(hv::allocateLargePages(static_cast<size_t>(n) * sizeof(T)));
        if constexpr (!std::is_trivially_default_constructible_v<T>) {
            if (p && (construct || !std::is_trivially_copyable_v<T>))
                for (size_t i = 0; i < n; ++i) ::new (static_cast<void*>(p + i)) T;
        }
        return p;
    } else {
        try {
            return new T[static_cast<size_t>(n)];
        } catch (std::bad_array_new_length const&) {
            throw;
        } catch (std::bad_alloc const&) {
            return nullptr;
        }
    }
}

// Releases what allocElements gave for n elements (n only informs the allocator).
template <class T>
void freeElements(T* p, uint64_t n)
{
    if constexpr (kPlainElements<T>) {
        hv::freeLargePages(p, static_cast<size_t>(n) * sizeof(T));
    } else {
        delete[] p;
    }
}
} // namespace detail

template <class T, bool Spare = true>
struct Vector {
    static constexpr uint64_t kSpare = (32 / sizeof(T)) > 0 ? 32 / sizeof(T) : 1;

    T* data = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;
    bool borrowed = false;

    Vector() = default;
    explicit Vector(uint64_t n) { allocate(n); }
    ~Vector() { release(); }
    Vector(Vector const& o) { *this = o; }
    Vector(Vector&& o) noexcept { take(o); }
    Vector& operator=(Vector const& o)
    {
        if (this != &o) {
            if (o.size == 0) {
                release();
            } else if (allocate(o.size)) {
                std::copy(o.data, o.data + o.size, data);
            }
        }
        return *this;
    }
    Vector& operator=(Vector&& o) noexcept
    {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }

    // Makes the vector hold n elements; contents are not preserved unless the capacity already equals n.
    bool allocate(uint64_t n)
    {
        if (borrowed) {
            if (size == 0) detail::freeElements(data, 0);
            clearFields();
        } else if (capacity == n) {
            size = n;
            return true;
        } else {
            release();
        }
        if (n > UINT64_MAX - kSpare) throw std::bad_array_new_length();
        T* p = detail::allocElements<T>(n + kSpare);
        if (!p) return false;
        data = p;
        size = capacity = n;
        return true;
    }

    void release()
    {
        if (data && !(borrowed && size != 0)) detail::freeElements(data, borrowed ? 0 : capacity + kSpare);
        clearFields();
    }
    void clear() { release(); }

    // Makes room for at least n elements, keeping the elements in order. False (vector unchanged)
    // when the memory cannot be had.
    bool reserve(uint64_t n)
    {
        if (n <= capacity && !(borrowed && size != 0)) return true;
        if (n < size) n = size;
        if (n > UINT64_MAX - kSpare) return false;
        T* p = detail::allocElements<T>(n + kSpare);
        if (!p) return false;
        std::move(data, data + size, p);
        const uint64_t kept = size;
        release();
        data = p;
        size = kept;
        capacity = n;
        return true;
    }

    // Appends one element, growing a full array by growCapacity. False (vector unchanged) when the
    // memory cannot be had.
    bool push_back(T const& v)
    {
        T* slot = appendSlot();
        if (!slot) return false;
        *slot = v;
        return true;
    }

    // Adds one element at the end and returns its slot for the caller to fill; null (vector
    // unchanged) when the memory cannot be had.
    T* appendSlot()
    {
        if (size == capacity || (borrowed && size != 0)) {
            if (!reserve(growCapacity(size + 1, capacity))) return nullptr;
        }
        return &data[size++];
    }

    // The capacity after growth of a vector of oldCapacity elements to hold `need`, worked on byte
    // sizes: two elements up to 16 bytes; else the smallest power of two g at or above the need,
    // doubled when the need reaches three quarters of it, as long as that adds at most 4 MiB;
    // beyond, the first multiple of 4 MiB above the old size, 2 MiB more when it lies less than
    // 2 MiB above it.
    static uint64_t growCapacity(uint64_t need, uint64_t oldCapacity)
    {
        constexpr uint64_t kStep = uint64_t(4) << 20;
        if (need > (UINT64_MAX >> 2) / sizeof(T)) return need;
        const uint64_t needed = need * sizeof(T);
        const uint64_t old = oldCapacity * sizeof(T);
        if (needed <= 16 && need <= 2) return 2;
        uint64_t g = 1;
        while (g < needed) g <<= 1;
        if (needed >= (3 * g) / 4) g <<= 1;
        uint64_t bytes;
        if (g <= old || g - old <= kStep) {
            bytes = g + sizeof(T) - 1;
        } else {
            bytes = old / kStep * kStep + kStep;
            if (bytes - old < kStep / 2) bytes += kStep / 2;
        }
        const uint64_t n = bytes / sizeof(T);
        return n > need ? n : need;
    }

    // Points the vector at n elements owned elsewhere (frees owned storage first). A view of no
    // elements holds no pointer, so the storage it names is never freed here.
    void setView(T* p, uint64_t n)
    {
        release();
        data = n != 0 ? p : nullptr;
        size = capacity = n;
        borrowed = true;
    }

    void fill(T const& v) { std::fill(data, data + size, v); }
    bool empty() const { return size == 0; }
    T& operator[](uint64_t i)
    {
        HV_DCHECK(i < size);
        return data[i];
    }
    T const& operator[](uint64_t i) const
    {
        HV_DCHECK(i < size);
        return data[i];
    }
    T* begin() { return data; }
    T* end() { return data + size; }
    T const* begin() const { return data; }
    T const* end() const { return data + size; }

private:
    void clearFields()
    {
        data = nullptr;
        size = capacity = 0;
        borrowed = false;
    }
    void take(Vector& o)
    {
        data = o.data;
        size = o.size;
        capacity = o.capacity;
        borrowed = o.borrowed;
        o.clearFields();
    }
};

template <class T, bool Owned = true>
struct Vector2d {
    T* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t count = 0;

    Vector2d() = default;
    explicit Vector2d(uint2 size) { allocate(size); }
    ~Vector2d() { release(); }
    Vector2d(Vector2d const& o) { *this = o; }
    Vector2d(Vector2d&& o) noexcept { take(o); }
    Vector2d& operator=(Vector2d const& o)
    {
        if (this != &o) {
            allocate(o.dims());
            if (data) std::copy(o.data, o.data + elementCount(), data);
        }
        return *this;
    }
    Vector2d& operator=(Vector2d&& o) noexcept
    {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }

    // Makes the array width x height; earlier contents are not preserved. More than 2^32 - 1 elements,
    // or a failed allocation, leave it empty. Always true: callers that must know test the size.
    bool allocate(uint2 size) { return allocate(size, true); }

    // As allocate, but trivially copyable elements are left uninitialised: for a block the caller
    // overwrites whole before reading it.
    bool allocateForOverwrite(uint2 size)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return allocate(size, false);
    }

    void release()
    {
        if (data && (count != 0 || width == 0 || height == 0)) detail::freeElements(data, count);
        data = nullptr;
        width = height = count = 0;
    }

    // Points the array at width x height elements owned elsewhere. A view of no elements holds no
    // pointer, so the storage it names is never freed here.
    void setView(T* p, uint2 size)
    {
        release();
        data = uint64_t(size.x) * size.y != 0 ? p : nullptr;
        width = size.x;
        height = size.y;
        count = 0;
    }
    uint2 dims() const { return {width, height}; }
    uint64_t elementCount() const { return uint64_t(width) * height; }
    bool empty() const { return elementCount() == 0 || !data; }
    void fill(T const& v) { std::fill(data, data + elementCount(), v); }
    T& operator()(uint32_t x, uint32_t y)
    {
        HV_DCHECK(x < width && y < height);
        return data[uint64_t(y) * width + x];
    }
    T const& operator()(uint32_t x, uint32_t y) const
    {
        HV_DCHECK(x < width && y < height);
        return data[uint64_t(y) * width + x];
    }
    T& operator[](uint64_t i)
    {
        HV_DCHECK(i < elementCount());
        return data[i];
    }
    T const& operator[](uint64_t i) const
    {
        HV_DCHECK(i < elementCount());
        return data[i];
    }

private:
    bool allocate(uint2 size, bool construct)
    {
        release();
        uint64_t n = uint64_t(size.x) * size.y;
        if (n > 0xffffffffull) return true;
        if (n > 0) {
            T* p = detail::allocElements<T>(n, construct);
            if (!p) return true;
            data = p;
        }
        width = size.x;
        height = size.y;
        count = uint32_t(n);
        return true;
    }
    void take(Vector2d& o)
    {
        data = o.data;
        width = o.width;
        height = o.height;
        count = o.count;
        o.data = nullptr;
        o.width = o.height = o.count = 0;
    }
};

template <class T, unsigned N>
struct Array {
    T items[N];
    static constexpr unsigned size() { return N; }
    T& operator[](unsigned i)
    {
        HV_DCHECK(i < N);
        return items[i];
    }
    T const& operator[](unsigned i) const
    {
        HV_DCHECK(i < N);
        return items[i];
    }
    T* begin() { return items; }
    T* end() { return items + N; }
    T const* begin() const { return items; }
    T const* end() const { return items + N; }
};

} // namespace hv::didod
