#pragma once
// The instance ids of one geometry step that no path has claimed yet. Filled with the ids of the
// path instances in slot order; removing an id removes every occurrence of it, by hash, so a
// step over many instances stays linear.
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace hv::didod {

class StaleIds {
public:
    void push_back(uint64_t id)
    {
        m_order.push_back(id);
        ++m_count[id];
        ++m_size;
    }
    // Removes every occurrence of id; nothing when it is not held.
    void remove(uint64_t id)
    {
        auto it = m_count.find(id);
        if (it == m_count.end()) return;
        m_size -= it->second;
        m_count.erase(it);
    }
    bool contains(uint64_t id) const { return m_count.count(id) != 0; }
    // Occurrences still held.
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The ids still held, each occurrence in its slot order.
    std::vector<uint64_t> remaining() const
    {
        std::vector<uint64_t> out;
        out.reserve(m_size);
        for (uint64_t id : m_order)
            if (m_count.count(id)) out.push_back(id);
        return out;
    }

private:
    std::vector<uint64_t> m_order;
    std::unordered_map<uint64_t, uint32_t> m_count;
    size_t m_size = 0;
};

} // namespace hv::didod
