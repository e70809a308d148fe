#pragma once
// Reference-counted implementation objects and the handle template that points to them.
#include <atomic>
#include <cstdint>

namespace hv {

// What every shared implementation answers: one reference more, one reference less.
class IRefCounted {
public:
    virtual void incRef() = 0;
    // Gives one reference back; the call that gives back the last one deletes the object.
    virtual void decRef() = 0;
    virtual ~IRefCounted() { }
};

// Base of every implementation object: an atomic count, 0 when built.
class RefCounted : public IRefCounted {
public:
    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1) delete this;
    }
    // Number of references held; for diagnostics and tests.
    int32_t refCount() const { return m_refCount.load(std::memory_order_seq_cst); }

protected:
    RefCounted() : m_refCount(0) { }
    // A copied object starts with no references of its own.
    RefCounted(const RefCounted&) : IRefCounted(), m_refCount(0) { }
    RefCounted& operator=(const RefCounted&) { return *this; }
    ~RefCounted() override { }

private:
    std::atomic<int32_t> m_refCount;
};

// Handle base: one pointer to an implementation, holding exactly one reference when not null.
// There are no moving operations: copies from temporaries take their own reference.
template <class T>
class RefersTo {
public:
    RefersTo() : m_impl(nullptr) { }
    explicit RefersTo(T* impl) : m_impl(impl)
    {
        if (m_impl) m_impl->incRef();
    }
    RefersTo(const RefersTo& other) : m_impl(other.m_impl)
    {
        if (m_impl) m_impl->incRef();
    }
    // Reference on the new object first, release of the old last: self-assignment is safe.
    RefersTo& operator=(const RefersTo& other)
    {
        T* next = other.m_impl;
        if (next) next->incRef();
        T* old = m_impl;
        m_impl = next;
        if (old) old->decRef();
        return *this;
    }
    virtual ~RefersTo()
    {
        if (m_impl) m_impl->decRef();
    }

    T* impl() const { return m_impl; }
    bool isNullHandle() const { return m_impl == nullptr; }

protected:
    // Points the handle at another object (taking a reference on it) and releases the old one.
    void resetImpl(T* impl)
    {
        if (impl) impl->incRef();
        T* old = m_impl;
        m_impl = impl;
        if (old) old->decRef();
    }

    T* m_impl;
};

} // namespace hv
