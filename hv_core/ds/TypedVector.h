#pragma once
// The method set shared by every typed vector handle. A handle is a shared
// reference to one impl::Vector of its element type: copies see one array.
// Each handle class derives from TypedVector with itself as Self, so that it is
// a class of its own while all of them share one body.

#include <initializer_list>
#include <memory>
#include <utility>

#include "hv_core/base/Check.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/BufRef.h"
#include "hv_core/ds/Vector.h"

namespace hv::ds {

namespace impl {

// Reference-counted implementation behind a vector handle: the count first,
// then the array record.
template <typename T>
class Vector final : public ds::Vector<T>, public RefCounted {
public:
    Vector() = default;
    ~Vector() override = default;
};

} // namespace impl

template <typename Self, typename E, DataType Code>
class TypedVector : public RefersTo<RefCounted> {
public:
    using value_type = E;
    using Impl = impl::Vector<E>;
    static constexpr DataType kDataType = Code;
    static_assert(sizeof(E) == typeSize(Code), "element size must match its DataType");

    TypedVector() : RefersTo<RefCounted>(new Impl) { }
    TypedVector(std::initializer_list<E> list) : RefersTo<RefCounted>(build(list.size(), false))
    {
        if (list.size()) ds::Vector<E>::transfer(v()->data, list.begin(), list.size());
    }
    // n elements, each set to value when init is true, else zero.
    explicit TypedVector(unsigned long n, bool init = false, E const& value = E {})
        : RefersTo<RefCounted>(build(n, !init))
    {
        if (init) fill(v()->data, n, value);
    }

    void swap(Self& other)
    {
        Impl* a = v();
        Impl* b = other.v();
        std::swap(a->data, b->data);
        std::swap(a->size, b->size);
        std::swap(a->capacity, b->capacity);
    }

    unsigned long size() const { return v()->size; }
    bool empty() const { return v()->size == 0; }
    unsigned long capacity() const { return v()->capacity; }

    E& operator[](unsigned long i)
    {
        HV_DCHECK(i < v()->size);
        return v()->data[i];
    }
    E const& operator[](unsigned long i) const
    {
        HV_DCHECK(i < v()->size);
        return v()->data[i];
    }
    E& front() { return (*this)[0]; }
    E const& front() const { return (*this)[0]; }
    E& back() { return (*this)[v()->size - 1]; }
    E const& back() const { return (*this)[v()->size - 1]; }
    E* begin() { return v()->data; }
    E const* begin() const { return v()->data; }
    E* end() { return v()->data + v()->size; }
    E const* end() const { return v()->data + v()->size; }
    E* data() { return v()->data; }
    E const* data() const { return v()->data; }
    E const* cdata() { return v()->data; }
    E const* cdata() const { return v()->data; }

    operator BufRef() const
    {
        return BufRef {
            const_cast<void*>(static_cast<void const*>(v()->data)), Code, v()->size, sizeof(E), 0, false};
    }

    long find(E const& key) const { return v()->find(key); }
    bool contains(E const& key) const { return v()->find(key) >= 0; }

    void clear() { v()->release(); }

    // A new array of exactly n copies of value replaces the old one.
    void assign(unsigned long n, E const& value)
    {
        E* fresh = ds::Vector<E>::allocate(n);
        fill(fresh, n, value);
        v()->replace(fresh, n, n);
    }

    void reserve(unsigned long n) { v()->reserve(n); }

    // Size n at capacity exactly n; added elements set to value when init is
    // true, else zero.
    void resize(unsigned long n, bool init = false, E const& value = E {})
    {
        Impl* p = v();
        unsigned long old = p->size;
        if (n == old) return;
        if (n == 0) {
            p->release();
            return;
        }
        E copy(value); // value may be an element that the reallocation frees
        p->reserve(n);
        if (n > old) fill(p->data + old, n - old, init ? copy : E {});
        p->size = n;
    }

    void push_back(E const& value) { v()->push_back(value); }
    Self& operator<<(E const& value)
    {
        v()->push_back(value);
        return static_cast<Self&>(*this);
    }
    void pop_back()
    {
        Impl* p = v();
        if (p->size) p->removeAt(p->size - 1);
    }
    void insert(unsigned long i, E const& value) { v()->insert(i, value); }

    // Returns element i and removes it; i must be below size (else the zero element).
    E extract(unsigned long i)
    {
        Impl* p = v();
        if (i >= p->size) return E {};
        E e = p->data[i];
        p->removeAt(i);
        return e;
    }
    bool erase_at(unsigned long i) { return v()->removeAt(i); }
    unsigned long erase(E const& key) { return v()->erase(key); }

protected:
    Impl* v() const { return static_cast<Impl*>(m_impl); }

private:
    static void fill(E* dst, unsigned long n, E const& value)
    {
        for (unsigned long i = 0; i < n; ++i) dst[i] = value;
    }

    // An implementation with an array of exactly n elements, zeroed on request.
    static Impl* build(unsigned long n, bool zero)
    {
        auto p = std::make_unique<Impl>();
        p->data = zero ? ds::Vector<E>::allocateZeroed(n) : ds::Vector<E>::allocate(n);
        p->size = p->capacity = n;
        return p.release();
    }
};

} // namespace hv::ds
