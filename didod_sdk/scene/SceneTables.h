#pragma once
// Tables of the scene keyed by names. Keys are found by their text hash and then
// compared as text, so two names that share a hash never stand for each other.
#include <unordered_map>

#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

struct StringKeyHash {
    unsigned long operator()(const hv::String& s) const { return s.hash(); }
};

template <class V>
using NameTable = std::unordered_map<hv::String, V, StringKeyHash>;

// Sequence numbers of one base name and the full names that hold them. Every number below
// denseEnd is held, so a search for a free number may start there.
class NameSeqMap {
public:
    bool holds(unsigned long number) const { return m_names.count(number) != 0; }
    void set(unsigned long number, const hv::String& name)
    {
        m_names[number] = name;
        while (m_names.count(m_denseEnd))
            ++m_denseEnd;
    }
    void erase(unsigned long number)
    {
        if (m_names.erase(number) && number < m_denseEnd)
            m_denseEnd = number;
    }
    // The first number from `from` on (wrapping past the top) that no name holds.
    unsigned long firstFree(unsigned long from) const
    {
        unsigned long n = from < m_denseEnd ? m_denseEnd : from;
        while (holds(n))
            ++n;
        return n;
    }

private:
    std::unordered_map<unsigned long, hv::String> m_names;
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
