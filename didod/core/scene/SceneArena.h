#pragma once
// The arena of one render scene: where its intersectors, instances and materials are made and
// freed. The arena holds every object it made, or took over, through an owning pointer keyed by
// the object's address, until the object is freed or the arena goes; the scene's lists only
// point at them. An object placed in a list without the arena (tests do) is taken over when the
// scene frees it.
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace hv::didod {

class SceneArena {
public:
    SceneArena() = default;
    SceneArena(const SceneArena&) = delete;
    SceneArena& operator=(const SceneArena&) = delete;

    // A new object held by the arena; null when memory runs short.
    template <class T, class... Args>
    T* make(Args&&... args)
    {
        std::unique_ptr<T> object(new (std::nothrow) T(std::forward<Args>(args)...));
        return object && hold(object.get()) ? object.release() : nullptr;
    }

    // Frees the object (nothing for null) and nulls the pointer.
    template <class T>
    void free(T*& object)
    {
        if (!object) return;
        Owned held = take(object);
        if (!held) held = Owned(const_cast<std::remove_const_t<T>*>(object), &destroy<T>);
        object = nullptr;
    }
    template <class T>
    void free(T* const& object)
    {
        T* p = object;
        free(p);
    }

    // Objects held now.
    size_t size() const { return m_objects.size(); }
    // Frees every object held.
    void clear() { m_objects.clear(); }

private:
    using Owned = std::unique_ptr<void, void (*)(const void*)>;

    template <class T>
    static const void* mostDerived(const T* object)
    {
        if constexpr (std::is_polymorphic_v<T>)
            return dynamic_cast<const void*>(object);
        else
            return object;
    }
    // Deletes through the class the object was made as (taken over: the class it is freed as).
    template <class T>
    static void destroy(const void* object)
    {
        delete static_cast<const T*>(object);
    }

    template <class T>
    bool hold(T* object)
    {
        try {
            const auto [at, fresh] = m_objects.try_emplace(mostDerived(object), nullptr, &destroy<T>);
            if (fresh) at->second.reset(object);
            return fresh;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    template <class T>
    Owned take(T* object)
    {
        const auto at = m_objects.find(mostDerived(object));
        if (at == m_objects.end()) return Owned(nullptr, &destroy<T>);
        Owned held = std::move(at->second);
        m_objects.erase(at);
        return held;
    }

    std::unordered_map<const void*, Owned> m_objects;
};

} // namespace hv::didod
