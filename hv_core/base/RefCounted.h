#pragma once
// Reference-counted implementation objects and the handle template that points to them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace hv {

// What every shared implementation answers: one reference more, one reference less.
class IRefCounted {
public:
    virtual void incRef() = 0;
    // Gives one reference back; the call that gives back the last one deletes the object.
    virtual void decRef() = 0;
    virtual ~IRefCounted() { }
};

// The one reference count of every implementation object: an atomic count, 0 when built,
// under whichever counted interface the object implements.
template <class Interface>
class Counted : public Interface {
public:
    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1) delete this;
    }
    // Number of references held; for diagnostics and tests.
    int32_t refCount() const { return m_refCount.load(std::memory_order_seq_cst); }

protected:
    Counted() : m_refCount(0) { }
    // A copied object starts with no references of its own.
    Counted(const Counted& other) : Interface(other), m_refCount(0) { }
    Counted& operator=(const Counted&) { return *this; }
    ~Counted() override { }
    // Gives back a reference without deleting at zero: the object goes to a caller who takes
    // its first reference (a copy kept alive while it was filled).
    void handOverUnowned() { m_refCount.fetch_sub(1, std::memory_order_seq_cst); }

private:
    std::atomic<int32_t> m_refCount;
};

// Base of an implementation object that implements no interface of its own.
class RefCounted : public Counted<IRefCounted> {
protected:
    RefCounted() = default;
    RefCounted(const RefCounted&) = default;
    RefCounted& operator=(const RefCounted&) = default;
    ~RefCounted() override { }
};

// A counted object made on the heap with one reference, which the caller owns (and hands on,
// adopts into a Ref, or gives back).
template <class T, class... A>
[[nodiscard]] T* newCounted(A&&... args)
{
    T* object = new T(std::forward<A>(args)...);
    object->incRef();
    return object;
}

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

// One counted reference held by a member or a local: null, or exactly one reference on the
// object. adopt takes over a reference the caller owns (what a creating call hands out);
// retain takes one of its own. Moving hands the reference over and leaves the source null.
// Nothing converts a raw pointer into a Ref, or a Ref into a raw pointer, unseen.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept { }
    [[nodiscard]] static Ref adopt(T* object) noexcept
    {
        Ref r;
        r.m_object = object;
        return r;
    }
    [[nodiscard]] static Ref retain(T* object) noexcept
    {
        if (object) object->incRef();
        return adopt(object);
    }

    Ref(const Ref& other) noexcept : m_object(other.m_object)
    {
        if (m_object) m_object->incRef();
    }
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) noexcept : m_object(other.get())
    {
        if (m_object) m_object->incRef();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : m_object(other.release())
    { }
    // The new reference is taken before the old one is given back: self-assignment is safe.
    Ref& operator=(const Ref& other) noexcept
    {
        Ref(other).swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept
    {
        Ref(std::move(other)).swap(*this);
        return *this;
    }
    Ref& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }
    ~Ref()
    {
        if (m_object) m_object->decRef();
    }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // Gives the reference back (the object is deleted when it was the last one).
    void reset() noexcept { Ref().swap(*this); }
    // Hands the reference to the caller, who gives it back later; the Ref is null after.
    [[nodiscard]] T* release() noexcept { return std::exchange(m_object, nullptr); }
    void swap(Ref& other) noexcept { std::swap(m_object, other.m_object); }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.m_object == b.m_object; }
    friend bool operator==(const Ref& a, const T* b) noexcept { return a.m_object == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.m_object == nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace hv
