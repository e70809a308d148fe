#pragma once
// Tables of the scene keyed by names. Keys are found by their text hash and then
// compared as text, so two names that share a hash never stand for each other.
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

struct StringKeyHash {
    unsigned long operator()(const hv::String& s) const { return s.hash(); }
};

template <class V>
using NameTable = std::unordered_map<hv::String, V, StringKeyHash>;

// Objects by unique name, with open addressing over one array of (hash, name, object): a
// lookup reads one or two neighbouring slots and compares a name's text only when its hash
// matches, so finding that a name is free touches no other memory.
// Two stamps tell a cache whether what it found still holds: `stamp` is renewed by every change,
// `unbindStamp` only by a change that takes a name from the object it named (removal,
// replacement, clearing). Stamps come from one process-wide sequence, so no two states of any
// two indexes share one; a copy shares its source's, as it holds the same names.
template <class V>
class NameIndex {
public:
    NameIndex() : m_stamp(nextNameStamp()), m_unbindStamp(m_stamp) { }

    unsigned long stamp() const { return m_stamp; }
    unsigned long unbindStamp() const { return m_unbindStamp; }

    // The object of that name, or null.
    V* find(const hv::String& name) const
    {
        if (m_slots.empty()) return nullptr;
        const unsigned long h = name.hash(), mask = m_slots.size() - 1;
        for (unsigned long i = h & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.state == Empty) return nullptr;
            if (s.state == Full && s.hash == h && s.name == name) return s.value;
        }
    }
    // Files value under name, replacing what the name held.
    void set(const hv::String& name, V* value)
    {
        if ((m_used + 1) * 4 > m_slots.size() * 3) rehash(m_size + 1);
        const unsigned long h = name.hash(), mask = m_slots.size() - 1;
        Slot* free = nullptr;
        for (unsigned long i = h & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.state == Full && s.hash == h && s.name == name) {
                if (s.value != value) m_unbindStamp = m_stamp = nextNameStamp();
                s.value = value;
                return;
            }
            if (s.state == Deleted && !free) free = &s;
            if (s.state == Empty) {
                if (!free) {
                    free = &s;
                    ++m_used;
                }
                break;
            }
        }
        *free = Slot {h, name, value, Full};
        ++m_size;
        m_stamp = nextNameStamp();
    }
    // Removes the entry of that name; with only given, just when it holds only.
    bool erase(const hv::String& name, const V* only = nullptr)
    {
        if (m_slots.empty()) return false;
        const unsigned long h = name.hash(), mask = m_slots.size() - 1;
        for (unsigned long i = h & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.state == Empty) return false;
            if (s.state == Full && s.hash == h && s.name == name) {
                if (only && s.value != only) return false;
                s = Slot {0, hv::String(), nullptr, Deleted};
                --m_size;
                m_unbindStamp = m_stamp = nextNameStamp();
                return true;
            }
        }
    }
    void clear()
    {
        m_slots.clear();
        m_size = m_used = 0;
        m_unbindStamp = m_stamp = nextNameStamp();
    }
    unsigned long size() const { return m_size; }

private:
    enum State : unsigned char { Empty, Full, Deleted };
    struct Slot {
        unsigned long hash = 0;
        hv::String name;
        V* value = nullptr;
        State state = Empty;
    };

    // Room for `entries` at most half full, so the next rehash is a quarter of the slots away;
    // deleted slots are dropped.
    void rehash(unsigned long entries)
    {
        unsigned long capacity = 16;
        while (entries * 2 > capacity) capacity *= 2;
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        m_used = 0;
        const unsigned long mask = capacity - 1;
        for (Slot& s : old)
            if (s.state == Full) {
                unsigned long i = s.hash & mask;
                while (m_slots[i].state != Empty) i = (i + 1) & mask;
                Slot& to = m_slots[i];
                to.hash = s.hash;
                to.name.swap(s.name);
                to.value = s.value;
                to.state = Full;
                ++m_used;
            }
    }

    static unsigned long nextNameStamp()
    {
        static std::atomic<unsigned long> sequence {0};
        return sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::vector<Slot> m_slots;
    unsigned long m_size = 0; // full slots
    unsigned long m_used = 0; // full and deleted slots
    unsigned long m_stamp, m_unbindStamp;
};

// The sequence numbers that names of one base hold: a bit per number below kDense, a set for
// the rest (and for "no number", all ones). Every number below denseEnd is held, so a search
// for a free number may start there.
class NameSeqMap {
public:
    bool holds(unsigned long number) const
    {
        if (number < kDense)
            return (number >> 6) < m_bits.size() && ((m_bits[number >> 6] >> (number & 63)) & 1u);
        return m_sparse.count(number) != 0;
    }
    void set(unsigned long number)
    {
        if (number < kDense) {
            if ((number >> 6) >= m_bits.size()) m_bits.resize((number >> 6) + 1, 0);
            m_bits[number >> 6] |= uint64_t(1) << (number & 63);
        } else {
            m_sparse.insert(number);
        }
        while (holds(m_denseEnd)) ++m_denseEnd;
    }
    void erase(unsigned long number)
    {
        bool held = holds(number);
        if (held && number < kDense)
            m_bits[number >> 6] &= ~(uint64_t(1) << (number & 63));
        else if (held)
            m_sparse.erase(number);
        if (held && number < m_denseEnd) m_denseEnd = number;
    }
    // The first number from `from` on (wrapping past the top) that no name holds.
    unsigned long firstFree(unsigned long from) const
    {
        unsigned long n = from < m_denseEnd ? m_denseEnd : from;
        while (holds(n)) ++n;
        return n;
    }

private:
    static constexpr unsigned long kDense = 1ul << 16;
    std::vector<uint64_t> m_bits;
    std::unordered_set<unsigned long> m_sparse;
    unsigned long m_denseEnd = 0;
};

// A clone's new name and whether the requested name was illegal.
struct CloneName {
    hv::String name;
    bool illegal = false;
};

// Render-image paths of a beauty pass before and after a scene write.
struct NodeWriteInfo {
    hv::String oldQsiPath;
    hv::String oldQsiTempPath;
    hv::String newQsiPath;
    hv::String newQsiTempPath;
};

} // namespace hv::didod_sdk::impl
