#pragma once
// Associative table of 256 fixed buckets, never rehashed. A key's bucket is the
// low 8 bits of its 64-bit hash; within a bucket entries are found by hash and
// then by key, so two different keys with equal hashes stay two entries.

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "hv_core/ds/Vector.h"

namespace hv {
class String;
}

namespace hv::ds {

// Hash and equality of map keys: integers hash to themselves, pointers to their
// address, strings to their kept hash and compare by text, handles to their
// implementation's address and compare by it; other keys bring hash() and ==.
template <typename K>
struct HashMapKey {
    static constexpr bool kHandle = !std::is_same_v<K, String> && requires(K const& k) { k.impl(); };

    static unsigned long hash(K const& k)
    {
        if constexpr (std::is_pointer_v<K>)
            return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(k));
        else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>)
            return static_cast<unsigned long>(k);
        else if constexpr (kHandle)
            return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(k.impl()));
        else
            return k.hash();
    }
    static bool equal(K const& a, K const& b)
    {
        if constexpr (kHandle)
            return a.impl() == b.impl();
        else
            return a == b;
    }
};

template <typename K, typename V>
class HashMap {
public:
    static constexpr unsigned kBucketCount = 256;

    struct Entry {
        unsigned long hash = 0;
        K key {};
        V value {};
    };

    using Bucket = ds::Vector<Entry>;

    // Buckets 0 to 255; entries in insertion order within each.
    Bucket buckets[kBucketCount];

    HashMap() = default;
    HashMap(std::initializer_list<std::pair<K, V>> pairs)
    {
        for (auto const& p : pairs) set(p.first, p.second);
    }
    HashMap(HashMap const&) = default;
    HashMap& operator=(HashMap const&) = default;

    // Inserts the key or assigns the value of its entry (the stored key stays).
    V& set(K const& key, V const& value)
    {
        unsigned long h = Key::hash(key);
        if (Entry* e = lookup(key, h)) {
            e->value = value;
            return e->value;
        }
        return append(h, key, value).value;
    }

    // The key's value, inserted as a default value when absent.
    V& operator[](K const& key)
    {
        unsigned long h = Key::hash(key);
        if (Entry* e = lookup(key, h)) return e->value;
        return append(h, key, V {}).value;
    }

    Entry* contains(K const& key) { return lookup(key, Key::hash(key)); }
    Entry const* contains(K const& key) const { return const_cast<HashMap*>(this)->contains(key); }

    V* find(K const& key)
    {
        Entry* e = contains(key);
        return e ? &e->value : nullptr;
    }
    V const* find(K const& key) const { return const_cast<HashMap*>(this)->find(key); }

    // Removes the key's entry (the later entries of its bucket move down in order); false when
    // the key has none.
    bool erase(K const& key)
    {
        unsigned long h = Key::hash(key);
        Bucket& b = buckets[h & 255];
        long i = b.findIf([&](Entry const& e) { return e.hash == h && Key::equal(e.key, key); });
        if (i < 0) return false;
        b.removeAt(static_cast<unsigned long>(i));
        return true;
    }

    bool empty() const
    {
        for (Bucket const& b : buckets)
            if (b.size != 0) return false;
        return true;
    }

    // Every key, bucket 0 first, in insertion order within a bucket.
    ds::Vector<K> keys() const
    {
        ds::Vector<K> out;
        for (Bucket const& b : buckets)
            for (unsigned long i = 0; i < b.size; ++i) out.push_back(b.data[i].key);
        return out;
    }

private:
    using Key = HashMapKey<K>;

    Entry* lookup(K const& key, unsigned long h)
    {
        Bucket& b = buckets[h & 255];
        for (unsigned long i = 0; i < b.size; ++i)
            if (b.data[i].hash == h && Key::equal(b.data[i].key, key)) return &b.data[i];
        return nullptr;
    }

    Entry& append(unsigned long h, K const& key, V const& value)
    {
        Bucket& b = buckets[h & 255];
        b.push_back(Entry {h, key, value});
        return b.data[b.size - 1];
    }
};

} // namespace hv::ds
