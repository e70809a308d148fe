#pragma once
// Tables of the scene keyed by names. Keys are found by their text hash and then
// compared as text, so two names that share a hash never stand for each other.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hv_core/hash/Hash.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

// Bytes of a name that no string holds: tables keyed by names are searched with it without
// making one.
struct NameText {
    const char* text;
    unsigned long length;
};

struct StringKeyHash {
    using is_transparent = void;
    unsigned long operator()(const hv::String& s) const { return s.hash(); }
    unsigned long operator()(const NameText& s) const { return hv::hash(s.text, s.length); }
};

struct StringKeyEqual {
    using is_transparent = void;
    bool operator()(const hv::String& a, const hv::String& b) const { return a == b; }
    bool operator()(const NameText& a, const hv::String& b) const
    {
        return a.length == b.len() && (a.length == 0 || std::memcmp(a.text, b.buf(), a.length) == 0);
    }
    bool operator()(const hv::String& a, const NameText& b) const { return (*this)(b, a); }
};

template <class V>
using NameTable = std::unordered_map<hv::String, V, StringKeyHash, StringKeyEqual>;

// Objects by unique name, with open addressing over two arrays: a 32-bit tag per slot (empty,
// deleted, or a full slot's mark and the low bits of its name's hash) and the 16-byte entries (the
// name's text, held by the index, and the object). A lookup reads a run of neighbouring tags and
// compares a name's text only when its tag matches, so finding that a name is free touches no
// other memory; a rehash places the entries by their tags without reading a name.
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
        const unsigned long i = slotOf(name);
        return i == kNone ? nullptr : m_entries[i].value;
    }
    // Files value under name, replacing what the name held.
    void set(const hv::String& name, V* value)
    {
        // The table grows once seven eighths of its slots are used (full or deleted): a probe
        // reads four-byte tags, so even a long one reads few cache lines.
        if ((m_used + 1) * 8 > m_tags.size() * 7) rehash(m_size + 1);
        const uint32_t tag = tagOf(name.hash());
        const unsigned long mask = m_tags.size() - 1;
        unsigned long free = ~0ul;
        for (unsigned long i = tag & mask;; i = (i + 1) & mask) {
            const uint32_t t = m_tags[i];
            if (t == tag && m_entries[i].name == name) {
                if (m_entries[i].value != value) m_unbindStamp = m_stamp = nextNameStamp();
                m_entries[i].value = value;
                return;
            }
            if (t == kDeleted && free == ~0ul) free = i;
            if (t == kEmpty) {
                if (free == ~0ul) {
                    free = i;
                    ++m_used;
                }
                break;
            }
        }
        m_tags[free] = tag;
        m_entries[free] = Entry {HeldName(name), value};
        ++m_size;
        m_stamp = nextNameStamp();
    }
    // Removes the entry of that name; with only given, just when it holds only.
    bool erase(const hv::String& name, const V* only = nullptr)
    {
        const unsigned long i = slotOf(name);
        if (i == kNone || (only && m_entries[i].value != only)) return false;
        m_tags[i] = kDeleted;
        m_entries[i] = Entry {};
        --m_size;
        m_unbindStamp = m_stamp = nextNameStamp();
        return true;
    }
    void clear()
    {
        m_tags.clear();
        m_entries.clear();
        m_size = m_used = 0;
        m_unbindStamp = m_stamp = nextNameStamp();
    }
    unsigned long size() const { return m_size; }

private:
    // A name's text with one reference of its own, in half the room of a string handle.
    class HeldName {
    public:
        HeldName() = default;
        explicit HeldName(const hv::String& name) : m_text(static_cast<hv::impl::String*>(name.impl()))
        {
            if (m_text) m_text->incRef();
        }
        HeldName(const HeldName& other) : m_text(other.m_text)
        {
            if (m_text) m_text->incRef();
        }
        HeldName(HeldName&& other) noexcept : m_text(other.m_text) { other.m_text = nullptr; }
        HeldName& operator=(HeldName other) noexcept
        {
            std::swap(m_text, other.m_text);
            return *this;
        }
        ~HeldName()
        {
            if (m_text) m_text->decRef();
        }
        bool operator==(const hv::String& name) const
        {
            const unsigned long n = name.len();
            return m_text == name.impl()
                || (m_text && m_text->length() == n
                    && (n == 0 || std::memcmp(m_text->buffer(), name.buf(), n) == 0));
        }

    private:
        hv::impl::String* m_text = nullptr;
    };
    struct Entry {
        HeldName name;
        V* value = nullptr;
    };
    // Tags: 0 empty, 1 deleted; a full slot's tag has its top bit set over the low 31 bits of the
    // hash, which also place it (so at most 2^31 slots).
    static constexpr uint32_t kEmpty = 0, kDeleted = 1, kFull = 0x80000000u;
    static uint32_t tagOf(unsigned long hash) { return static_cast<uint32_t>(hash & (kFull - 1)) | kFull; }
    static constexpr unsigned long kNone = ~0ul;
    // The slot holding that name, or kNone.
    unsigned long slotOf(const hv::String& name) const
    {
        if (m_tags.empty()) return kNone;
        const uint32_t tag = tagOf(name.hash());
        const unsigned long mask = m_tags.size() - 1;
        for (unsigned long i = tag & mask;; i = (i + 1) & mask) {
            const uint32_t t = m_tags[i];
            if (t == kEmpty) return kNone;
            if (t == tag && m_entries[i].name == name) return i;
        }
    }

    // Room for `entries` at most half full, so the next rehash is three eighths of the slots away;
    // deleted slots are dropped.
    void rehash(unsigned long entries)
    {
        unsigned long capacity = 16;
        while (entries * 2 > capacity) capacity *= 2;
        std::vector<uint32_t> oldTags(capacity, kEmpty);
        std::vector<Entry> oldEntries(capacity);
        oldTags.swap(m_tags);
        oldEntries.swap(m_entries);
        m_used = 0;
        const unsigned long mask = capacity - 1;
        for (unsigned long k = 0; k < oldTags.size(); ++k)
            if (const uint32_t t = oldTags[k]; t >= kFull) {
                unsigned long i = t & mask;
                while (m_tags[i] != kEmpty) i = (i + 1) & mask;
                m_tags[i] = t;
                m_entries[i].name = std::move(oldEntries[k].name);
                m_entries[i].value = oldEntries[k].value;
                ++m_used;
            }
    }

    static unsigned long nextNameStamp()
    {
        static std::atomic<unsigned long> sequence {0};
        return sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::vector<uint32_t> m_tags;
    std::vector<Entry> m_entries;
    unsigned long m_size = 0; // full slots
    unsigned long m_used = 0; // full and deleted slots
    unsigned long m_stamp, m_unbindStamp;
};

// The sequence numbers that names of one base hold: a bit per number below kDense, a mark for
// "no number" (all ones), a set made on first need for the rest. Every number below denseEnd is
// held, so a search for a free number may start there. Most bases hold one name, without a
// number or with a small one: their entry allocates at most the bits.
class NameSeqMap {
public:
    NameSeqMap() = default;
    NameSeqMap(const NameSeqMap& other)
        : m_bits(other.m_bits),
          m_sparse(other.m_sparse ? std::make_unique<std::unordered_set<unsigned long>>(*other.m_sparse)
                                  : nullptr),
          m_denseEnd(other.m_denseEnd),
          m_bare(other.m_bare)
    { }
    NameSeqMap(NameSeqMap&&) noexcept = default;
    NameSeqMap& operator=(const NameSeqMap& other)
    {
        if (this != &other) *this = NameSeqMap(other);
        return *this;
    }
    NameSeqMap& operator=(NameSeqMap&&) noexcept = default;

    bool holds(unsigned long number) const
    {
        if (number < kDense)
            return (number >> 6) < m_bits.size() && ((m_bits[number >> 6] >> (number & 63)) & 1u);
        if (number == kNoNumber) return m_bare;
        return m_sparse && m_sparse->count(number) != 0;
    }
    void set(unsigned long number)
    {
        if (number < kDense) {
            if ((number >> 6) >= m_bits.size()) m_bits.resize((number >> 6) + 1, 0);
            m_bits[number >> 6] |= uint64_t(1) << (number & 63);
        } else if (number == kNoNumber) {
            m_bare = true;
        } else {
            if (!m_sparse) m_sparse = std::make_unique<std::unordered_set<unsigned long>>();
            m_sparse->insert(number);
        }
        while (holds(m_denseEnd)) ++m_denseEnd;
    }
    void erase(unsigned long number)
    {
        bool held = holds(number);
        if (held && number < kDense)
            m_bits[number >> 6] &= ~(uint64_t(1) << (number & 63));
        else if (held && number == kNoNumber)
            m_bare = false;
        else if (held)
            m_sparse->erase(number);
        if (held && number < m_denseEnd) m_denseEnd = number;
        if (held) m_skip.reset();
    }
    // The first number from `from` on (wrapping past the top) that no name holds. A search over
    // held numbers above the dense range remembers where it ended for each one it passed, so that
    // many names asking for one number (every copy of a node) do not each walk all the copies
    // before them; the memory is dropped when a number is given up.
    unsigned long firstFree(unsigned long from) const
    {
        unsigned long n = from < m_denseEnd ? m_denseEnd : from;
        std::vector<unsigned long> passed;
        while (holds(n)) {
            if (n >= kDense && n != kNoNumber) {
                passed.push_back(n);
                if (m_skip) {
                    const auto it = m_skip->find(n);
                    if (it != m_skip->end()) {
                        n = it->second;
                        continue;
                    }
                }
            }
            ++n;
        }
        if (!passed.empty()) {
            if (!m_skip) m_skip = std::make_unique<std::unordered_map<unsigned long, unsigned long>>();
            for (unsigned long held : passed) (*m_skip)[held] = n;
        }
        return n;
    }

private:
    static constexpr unsigned long kDense = 1ul << 16;
    static constexpr unsigned long kNoNumber = ~0ul;
    std::vector<uint64_t> m_bits;
    std::unique_ptr<std::unordered_set<unsigned long>> m_sparse;
    unsigned long m_denseEnd = 0;
    bool m_bare = false; // a name of the base without a number
    // Held numbers above the dense range and the free number a search from them found: every
    // number between the two is held (no number was given up since).
    mutable std::unique_ptr<std::unordered_map<unsigned long, unsigned long>> m_skip;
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
