#pragma once
// Table from a path object to a typed buffer view. Paths are keys by identity: two
// handles on one path meet in one entry, two path objects of the same chain are two keys.
// Keys come back bucket by bucket (the low byte of the object's address), then in
// insertion order.
#include <cstdint>
#include <vector>

#include "didod_sdk/interfaces/IPath.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/BufRef.h"

namespace hv::didod_sdk::impl {

class PathBufTable {
public:
    PathBufTable() = default;
    PathBufTable(const PathBufTable&) = delete;
    PathBufTable& operator=(const PathBufTable&) = delete;
    // Keys are released newest first within each bucket.
    ~PathBufTable()
    {
        for (auto& bucket : m_buckets)
            while (!bucket.empty()) bucket.pop_back();
    }

    // Stores the value under the path (a reference is taken on a new key); answers the slot.
    hv::BufRef* set(interfaces::IPath* key, const hv::BufRef& value)
    {
        auto& bucket = m_buckets[bucketOf(key)];
        for (auto& entry : bucket)
            if (entry.key.get() == key) {
                entry.value = value;
                return &entry.value;
            }
        bucket.push_back(Entry {hv::Ref<interfaces::IPath>::retain(key), value});
        return &bucket.back().value;
    }
    const hv::BufRef* find(interfaces::IPath* key) const
    {
        for (const auto& entry : m_buckets[bucketOf(key)])
            if (entry.key.get() == key) return &entry.value;
        return nullptr;
    }
    // Borrowed keys in table order.
    std::vector<interfaces::IPath*> keys() const
    {
        std::vector<interfaces::IPath*> out;
        for (const auto& bucket : m_buckets)
            for (const auto& entry : bucket) out.push_back(entry.key.get());
        return out;
    }

private:
    struct Entry {
        hv::Ref<interfaces::IPath> key;
        hv::BufRef value;
    };
    static unsigned bucketOf(interfaces::IPath* key)
    {
        return static_cast<unsigned>(reinterpret_cast<uintptr_t>(key) & 0xff);
    }
    std::vector<Entry> m_buckets[256];
};

} // namespace hv::didod_sdk::impl
