#pragma once
// A set of intersectors by pointer identity, and the removal of its members from the render
// scene's typed lists. Membership goes through a hash set, so removing n intersectors from a
// list of m costs O(n + m), with the same result as scanning the set for every element.
#include <cstdint>
#include <unordered_set>

#include "didod/core/base/Vector.h"

namespace hv::didod {

class Intersector;

class IntersectorSet {
public:
    IntersectorSet() = default;
    IntersectorSet(Intersector* const* set, uint64_t count) : m_members(set, set + count) { }

    bool contains(const Intersector* p) const { return m_members.count(p) != 0; }
    bool empty() const { return m_members.empty(); }

private:
    std::unordered_set<const Intersector*> m_members;
};

// Removes from the list every element the set contains, keeping the order of the rest. A list
// that loses nothing is left untouched; one that loses everything is released; otherwise it is
// resized to the staying elements. False (list unchanged) when memory runs short.
template <class T>
bool eraseContained(const IntersectorSet& set, Vector<T*>& list)
{
    uint64_t staying = 0;
    for (T* entry : list) staying += set.contains(entry) ? 0 : 1;
    if (staying == list.size) return true;
    if (staying == 0) {
        list.release();
        return true;
    }
    Vector<T*> kept;
    if (!kept.allocate(staying)) return false;
    uint64_t k = 0;
    for (T* entry : list)
        if (!set.contains(entry)) kept[k++] = entry;
    list = std::move(kept);
    return true;
}

} // namespace hv::didod
