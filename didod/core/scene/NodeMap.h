#pragma once
// Node-keyed tables of the render scene and its update: 256 buckets chosen by the low byte of
// the address of the key node's implementation (0 for an empty node). Each entry keeps a counted
// reference to its node, so the address stays valid while the entry exists, and a handle value
// (a path vector, a node vector or a scene). Within a bucket the entries keep insertion order;
// a bucket's array starts at 2 entries and doubles when full, and is never shrunk.
#include <cstdint>
#include <new>
#include <utility>

#include "didod_sdk/api/Handles.h"

namespace hv::didod {

// The value an empty entry holds: a new empty vector, or a null scene handle (a default scene
// handle would create a scene).
template <class V>
V emptyNodeMapValue()
{
    return V();
}
template <>
inline hv::didod_sdk::Scene emptyNodeMapValue<hv::didod_sdk::Scene>()
{
    return hv::didod_sdk::Scene(nullptr);
}

// Gives the nodes of a referenced scene back to it (its own owning scene, no outer scene)
// before the render scene lets go of it, so no node keeps a pointer to a scene that is gone.
void untieReferencedScene(const hv::didod_sdk::Scene& scene);

// Releases the value of an entry that leaves the map.
template <class V>
void releaseNodeMapValue(V& value)
{
    value = emptyNodeMapValue<V>();
}
template <>
inline void releaseNodeMapValue<hv::didod_sdk::Scene>(hv::didod_sdk::Scene& value)
{
    untieReferencedScene(value);
    value = hv::didod_sdk::Scene(nullptr);
}

template <class V>
class NodeMap {
public:
    static constexpr unsigned kBucketCount = 256;

    struct Entry {
        uint64_t hash = 0;
        hv::didod_sdk::Node node;
        V value = emptyNodeMapValue<V>();
        // Releases the value, then the node.
        ~Entry()
        {
            releaseNodeMapValue(value);
            node = hv::didod_sdk::Node();
        }
    };

    struct Bucket {
        Entry* entries = nullptr;
        uint64_t count = 0;
        uint64_t capacity = 0;
    };

    NodeMap() = default;
    ~NodeMap()
    {
        for (unsigned b = kBucketCount; b-- > 0;) releaseBucket(buckets[b]);
    }
    NodeMap(const NodeMap&) = delete;
    NodeMap& operator=(const NodeMap&) = delete;

    static uint64_t keyOf(const hv::didod_sdk::Node& node)
    {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node.impl()));
    }
    Bucket& bucketOf(const hv::didod_sdk::Node& node) { return buckets[keyOf(node) & 255]; }

    // The stored value of the node, or null.
    V* find(const hv::didod_sdk::Node& node)
    {
        const uint64_t key = keyOf(node);
        Bucket& b = buckets[key & 255];
        for (uint64_t i = 0; i < b.count; ++i)
            if (b.entries[i].hash == key) return &b.entries[i].value;
        return nullptr;
    }
    const V* find(const hv::didod_sdk::Node& node) const { return const_cast<NodeMap*>(this)->find(node); }
    bool contains(const hv::didod_sdk::Node& node) const { return find(node) != nullptr; }

    // Stores the value for the node (replacing the value of an existing entry); the stored value.
    V* insert(const hv::didod_sdk::Node& node, const V& value)
    {
        if (V* v = find(node)) {
            if constexpr (requires { value.impl(); }) {
                if (v->impl() == value.impl()) return v;
                releaseNodeMapValue(*v);
            }
            *v = value;
            return v;
        }
        const uint64_t key = keyOf(node);
        Bucket& b = buckets[key & 255];
        if (b.count == b.capacity) grow(b);
        Entry& e = b.entries[b.count++];
        e.hash = key;
        e.node = node;
        e.value = value;
        return &e.value;
    }

    // The node's value, an empty one inserted when the node has none.
    V& operator[](const hv::didod_sdk::Node& node)
    {
        if (V* v = find(node)) return *v;
        return *insert(node, V());
    }

    // Removes entry i of a bucket (i below its count): the later entries move down one place in
    // order and the vacated last entry is reset; the bucket keeps its storage. Always true.
    static bool eraseAt(Bucket& b, uint64_t i)
    {
        releaseNodeMapValue(b.entries[i].value);
        for (uint64_t j = i; j + 1 < b.count; ++j) {
            b.entries[j].hash = b.entries[j + 1].hash;
            b.entries[j].node = b.entries[j + 1].node;
            b.entries[j].value = b.entries[j + 1].value;
        }
        Entry& last = b.entries[b.count - 1];
        last.hash = 0;
        last.value = emptyNodeMapValue<V>(); // a copy of the entry before it, which stays
        last.node = hv::didod_sdk::Node();
        --b.count;
        return true;
    }

    // Removes the node's entry; false when it has none.
    bool erase(const hv::didod_sdk::Node& node)
    {
        const uint64_t key = keyOf(node);
        Bucket& b = buckets[key & 255];
        for (uint64_t i = 0; i < b.count; ++i)
            if (b.entries[i].hash == key) return eraseAt(b, i);
        return false;
    }

    // Every key node, bucket 0 to 255, each bucket in stored order: a snapshot.
    hv::didod_sdk::NodeVector keys() const
    {
        hv::didod_sdk::NodeVector out;
        for (const Bucket& b : buckets)
            for (uint64_t i = 0; i < b.count; ++i) out.push_back(b.entries[i].node);
        return out;
    }

    uint64_t size() const
    {
        uint64_t n = 0;
        for (const Bucket& b : buckets) n += b.count;
        return n;
    }

    // Empties every bucket, 0 to 255; each gives its array back.
    void clear()
    {
        for (Bucket& b : buckets) {
            Bucket detached = b;
            b = Bucket();
            releaseBucket(detached);
        }
    }

    Bucket buckets[kBucketCount];

    // Releases the entries from the last to the first (value, then node), then the array; a
    // bucket without an array is left alone.
    static void releaseBucket(Bucket& b)
    {
        if (!b.entries) return;
        for (uint64_t i = b.capacity; i-- > 0;) b.entries[i].~Entry();
        ::operator delete(b.entries);
        b = Bucket();
    }

private:
    // A failed allocation throws before the bucket changes.
    static void grow(Bucket& b)
    {
        const uint64_t capacity = b.capacity ? 2 * b.capacity : 2;
        Entry* fresh = static_cast<Entry*>(::operator new(sizeof(Entry) * capacity));
        for (uint64_t i = 0; i < capacity; ++i) new (&fresh[i]) Entry();
        for (uint64_t i = 0; i < b.count; ++i) {
            fresh[i].hash = b.entries[i].hash;
            fresh[i].node = b.entries[i].node;
            fresh[i].value = b.entries[i].value;
        }
        const uint64_t count = b.count;
        for (uint64_t i = 0; i < count; ++i)
            b.entries[i].value = emptyNodeMapValue<V>(); // moved, not released
        releaseBucket(b);
        b.entries = fresh;
        b.count = count;
        b.capacity = capacity;
    }
};

extern template class NodeMap<hv::didod_sdk::PathVector>;
extern template class NodeMap<hv::didod_sdk::NodeVector>;

// The referenced scene of every reference node: the entry's scene handle is the render scene's
// only owner of that scene.
class SceneReferenceMap : public NodeMap<hv::didod_sdk::Scene> {
public:
    // The node's stored scene; a node without an entry first gets one holding a new, empty scene.
    hv::didod_sdk::Scene& findOrInsert(const hv::didod_sdk::Node& node)
    {
        if (hv::didod_sdk::Scene* s = find(node)) return *s;
        return *insert(node, hv::didod_sdk::Scene());
    }
};

} // namespace hv::didod
