#pragma once
// Shared, reference-counted arrays of SDK handles. Copies of a vector handle share one
// array; dup() makes an independent one holding the same elements. Every slot of the array
// is a live element handle: slots past the size hold the element class's default handle.
// Where memory has run out an empty vector is made without an array (made by its first change,
// until then shared by no copy), so that an empty answer never throws; a change that finds no
// memory throws std::bad_alloc and leaves the vector as it was.
#include <initializer_list>
#include <new>

#include "hv_core/base/Check.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/Vector.h"

namespace hv::didod_sdk {

// The object behind a handle vector: the element record, then the reference count.
template <class E>
class HandleVectorImpl final : public hv::ds::Vector<E>, public hv::RefCounted {
public:
    HandleVectorImpl() = default;
    ~HandleVectorImpl() override = default;
};

// Self is the derived vector class, so that dup() and operator<< answer it.
template <class Self, class E>
class HandleVector : public hv::RefersTo<hv::RefCounted> {
public:
    using Impl = HandleVectorImpl<E>;
    using Element = E;

    HandleVector() noexcept : RefersTo(new (std::nothrow) Impl) { }
    HandleVector(std::initializer_list<E> list) : HandleVector()
    {
        Impl* p = w();
        p->data = Impl::allocate(list.size());
        p->size = p->capacity = list.size();
        unsigned long i = 0;
        for (const E& e : list) p->data[i++] = e;
    }
    HandleVector(unsigned long count, E value) : HandleVector()
    {
        Impl* p = w();
        p->data = Impl::allocate(count);
        p->size = p->capacity = count;
        for (unsigned long i = 0; i < count; ++i) p->data[i] = value;
    }

    unsigned long size() const { return v()->size; }
    bool empty() const { return v()->size == 0; }
    unsigned long capacity() const { return v()->capacity; }

    // Copies: rebinding one leaves the vector unchanged.
    E operator[](unsigned long i) const
    {
        HV_DCHECK(i < v()->size);
        return v()->data[i];
    }
    E front() const
    {
        HV_DCHECK(v()->size > 0);
        return v()->data[0];
    }
    E back() const
    {
        HV_DCHECK(v()->size > 0);
        return v()->data[v()->size - 1];
    }
    E* begin() { return v()->data; }
    const E* begin() const { return v()->data; }
    E* end() { return v()->data + v()->size; }
    const E* end() const { return v()->data + v()->size; }
    E* data() { return v()->data; }
    const E* data() const { return v()->data; }
    const E* cdata() { return v()->data; }

    // Elements are the same when they refer to the same implementation object.
    long find(E key) const
    {
        const Impl* p = v();
        for (unsigned long i = 0; i < p->size; ++i)
            if (p->data[i].impl() == key.impl()) return static_cast<long>(i);
        return -1;
    }
    bool contains(E key) const { return find(key) >= 0; }

    // Gives the array up: the record is empty before any slot is released.
    void clear()
    {
        if (m_impl) v()->release();
    }
    void pop_back()
    {
        Impl* p = v();
        if (p->size == 0) return;
        --p->size;
        p->data[p->size] = E();
    }
    E extract(unsigned long i)
    {
        HV_DCHECK(i < v()->size);
        E taken = v()->data[i];
        closeGap(i);
        return taken;
    }
    bool erase_at(unsigned long i)
    {
        if (i >= v()->size) return false;
        E taken = v()->data[i]; // released after the size has gone down
        closeGap(i);
        return true;
    }
    unsigned long erase(E key)
    {
        unsigned long count = 0;
        for (long i; !empty() && (i = find(key)) >= 0; ++count) erase_at(static_cast<unsigned long>(i));
        return count;
    }

    Self dup() const
    {
        Self out(size(), E());
        const Impl* p = v();
        for (unsigned long i = 0; i < p->size; ++i) out.data()[i] = p->data[i];
        return out;
    }

    // Sets the capacity to exactly n; 0 frees the array.
    void reserve(unsigned long n) { w()->reserve(n); }
    // Sets the size to exactly n; new elements share the value's implementation.
    void resize(unsigned long n, E value)
    {
        if (n == size()) return;
        if (n == 0) {
            clear();
            return;
        }
        Impl* p = w();
        const unsigned long old = p->size;
        if (n != p->capacity) p->reserve(n);
        for (unsigned long i = old; i < n; ++i) p->data[i] = value;
        p->size = n;
    }
    void push_back(E value) { w()->push_back(value); }
    Self& operator<<(E value)
    {
        w()->push_back(value);
        return static_cast<Self&>(*this);
    }
    // Inserts before position i; i equal to the size appends.
    void insert(unsigned long i, E value) { w()->insert(i, value); }

protected:
    // The array to read: an empty one, never written, for a vector whose array could not be made.
    Impl* v() const { return m_impl ? static_cast<Impl*>(m_impl) : unmade(); }

private:
    static Impl* unmade()
    {
        static Impl none;
        return &none;
    }
    // The array to change, made now for a vector whose array could not be made before.
    Impl* w()
    {
        if (!m_impl) resetImpl(new Impl);
        return v();
    }
    void closeGap(unsigned long i)
    {
        Impl* p = v();
        for (unsigned long j = i; j + 1 < p->size; ++j) p->data[j] = p->data[j + 1];
        p->data[p->size - 1] = E();
        --p->size;
    }
};

} // namespace hv::didod_sdk
