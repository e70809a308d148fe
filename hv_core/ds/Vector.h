#pragma once
// Growable array record behind every vector of the core library and the SDK.
// Plain (trivially copyable) elements are raw memory moved by block copies;
// elements with a constructor (String, handles) are constructed in every slot
// and destroyed with the array, last to first.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace hv::ds {

// Element equality of searches: the element type's own matches() when it has one
// (found by argument-dependent lookup: the tolerant matching of the math element
// types), else operator==; floating-point numbers compare numerically (0.0
// matches -0.0) and a NaN matches only a NaN. Specialisations may replace it.
template <typename T>
struct ElementEqual {
    static bool eq(T const& stored, T const& key)
    {
        if constexpr (requires { matches(stored, key); })
            return matches(stored, key);
        else if constexpr (std::is_floating_point_v<T>)
            return stored == key || (stored != stored && key != key);
        else
            return stored == key;
    }
};

template <typename T>
class Vector {
public:
    static constexpr bool kPlain = std::is_trivially_copyable_v<T>;

    T* data = nullptr;
    unsigned long size = 0;
    unsigned long capacity = 0;

    Vector() = default;
    Vector(Vector const& o) { copyFrom(o); }
    Vector(Vector&& o) noexcept : data(o.data), size(o.size), capacity(o.capacity)
    {
        o.data = nullptr;
        o.size = o.capacity = 0;
    }
    Vector& operator=(Vector const& o)
    {
        if (this != &o) copyFrom(o);
        return *this;
    }
    Vector& operator=(Vector&& o) noexcept
    {
        if (this != &o) {
            T* old = data;
            unsigned long oldCapacity = capacity;
            data = o.data;
            size = o.size;
            capacity = o.capacity;
            o.data = nullptr;
            o.size = o.capacity = 0;
            destroy(old, oldCapacity);
        }
        return *this;
    }
    ~Vector() { destroy(data, capacity); }

    // A new array of exactly n elements: plain elements uninitialised, others
    // all copies of one empty element (so an array of strings costs one empty
    // string, not one per slot).
    static T* allocate(unsigned long n)
    {
        if constexpr (kPlain) {
            return new T[n];
        } else {
            if (n > static_cast<unsigned long>(PTRDIFF_MAX) / sizeof(T)) throw std::bad_array_new_length();
            T* p = static_cast<T*>(::operator new[](n * sizeof(T)));
            try {
                T const empty {};
                std::uninitialized_fill_n(p, n, empty);
            } catch (...) {
                ::operator delete[](p);
                throw;
            }
            return p;
        }
    }
    // A new array of exactly n zero (or empty) elements.
    static T* allocateZeroed(unsigned long n)
    {
        if constexpr (kPlain)
            return new T[n]();
        else
            return allocate(n);
    }
    // Releases an array from allocate() of n elements, destroying its slots last to first.
    static void destroy(T* p, unsigned long n)
    {
        if constexpr (kPlain) {
            delete[] p;
        } else if (p) {
            while (n > 0) p[--n].~T();
            ::operator delete[](p);
        }
    }

    // Installs a new array, releasing the old one.
    void replace(T* fresh, unsigned long newSize, unsigned long newCapacity)
    {
        T* old = data;
        unsigned long oldCapacity = capacity;
        data = fresh;
        size = newSize;
        capacity = newCapacity;
        destroy(old, oldCapacity);
    }

    // Reallocates to exactly n elements, keeping the first min(size, n).
    void reserve(unsigned long n)
    {
        if (n == 0) {
            release();
            return;
        }
        if (n == capacity) return;
        unsigned long k = size < n ? size : n;
        T* fresh = allocate(n);
        transfer(fresh, data, k);
        replace(fresh, k, n);
    }

    // Frees the array: data null, size and capacity 0.
    void release() { replace(nullptr, 0, 0); }

    // Makes room for one more element: 2 when empty, else twice the size.
    void grow()
    {
        if (size == capacity) reserve(capacity == 0 ? 2 : 2 * size);
    }

    void push_back(T const& v)
    {
        if (size == capacity) {
            T copy(v); // v may live in the array that grow() replaces
            grow();
            data[size++] = copy;
        } else {
            data[size++] = v;
        }
    }

    Vector& operator<<(T const& v)
    {
        push_back(v);
        return *this;
    }

    // Inserts before index i; i equal to size appends. Indices above size append
    // as well, so nothing is written outside the used part of the array.
    void insert(unsigned long i, T const& v)
    {
        T copy(v);
        grow();
        if (i > size) i = size;
        if constexpr (kPlain) {
            if (size > i)
                std::memmove(static_cast<void*>(data + i + 1), static_cast<void const*>(data + i),
                    (size - i) * sizeof(T));
        } else {
            for (unsigned long j = size; j > i; --j) data[j] = data[j - 1];
        }
        data[i] = copy;
        ++size;
    }

    // Index of the first element for which pred holds; -1 when none does.
    template <typename Pred>
    long findIf(Pred&& pred) const
    {
        for (unsigned long i = 0; i < size; ++i)
            if (pred(data[i])) return static_cast<long>(i);
        return -1;
    }

    long find(T const& key) const
    {
        return findIf([&key](T const& e) { return ElementEqual<T>::eq(e, key); });
    }

    // Removes element i; the vacated last slot becomes the zero (empty) element.
    // False when i is not below size.
    bool removeAt(unsigned long i)
    {
        if (i >= size) return false;
        if constexpr (kPlain) {
            std::memmove(static_cast<void*>(data + i), static_cast<void const*>(data + i + 1),
                (size - i - 1) * sizeof(T));
            std::memset(static_cast<void*>(data + size - 1), 0, sizeof(T));
        } else {
            for (unsigned long j = i + 1; j < size; ++j) data[j - 1] = data[j];
            data[size - 1] = T {};
        }
        --size;
        return true;
    }

    // Removes every element for which pred holds; returns how many.
    template <typename Pred>
    unsigned long eraseIf(Pred&& pred)
    {
        unsigned long count = 0;
        for (long i; size > 0 && (i = findIf(pred)) >= 0; ++count) removeAt(static_cast<unsigned long>(i));
        return count;
    }

    // Removes every element equal to the key; returns how many.
    unsigned long erase(T const& key)
    {
        T k(key); // the key may be an element of this vector
        return eraseIf([&k](T const& e) { return ElementEqual<T>::eq(e, k); });
    }

    // Copies n elements: one block for plain elements, assignment otherwise.
    static void transfer(T* dst, T const* src, unsigned long n)
    {
        if constexpr (kPlain) {
            if (n) std::memcpy(static_cast<void*>(dst), static_cast<void const*>(src), n * sizeof(T));
        } else {
            for (unsigned long i = 0; i < n; ++i) dst[i] = src[i];
        }
    }

private:
    void copyFrom(Vector const& o)
    {
        T* fresh = allocate(o.size);
        transfer(fresh, o.data, o.size);
        replace(fresh, o.size, o.size);
    }
};

} // namespace hv::ds
