#pragma once
// Hashing of nodes, inputs and outputs: the exclusions prepared once per hash, and the memo of node
// hashes. A node value hashes the node it refers to in full, so without a memo a chain of
// references costs quadratic time. A session keeps the hashes computed on this thread until it
// ends; without an open session the memo lives for one outermost Node::hash call.
#include <cstdint>
#include <vector>

#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrValue.h"

namespace hv::didod_sdk::impl {

// The names a hash leaves out, with a case-blind membership test that rejects most names by their
// length and first letter before comparing texts. Answers as StringVector::contains(name, true).
class HashExclusions {
public:
    explicit HashExclusions(hv::StringVector names);

    bool empty() const { return m_list.empty(); }
    // The list's own hash (StringVector::hash), which keys the memo.
    unsigned long key() const { return m_key; }
    bool containsNoCase(const hv::String& name) const;
    // Node::isTypeOf(names) of a node of this type and bases.
    bool coversType(const hv::String& type, const hv::StringVector& bases) const;
    // Whether "name" is among them: nodes then hash by type instead of name.
    bool leavesOutNames() const { return m_name; }

private:
    static unsigned bit(unsigned long v) { return static_cast<unsigned>(v & 63); }
    static unsigned firstBit(const hv::String& s);
    // The exclusion equal to name but for case, or null.
    const hv::String* findNoCase(const hv::String& name) const;

    std::vector<hv::String> m_list;
    unsigned long m_key = 0;
    uint64_t m_lengths = 0; // bit (length mod 64) of each name
    uint64_t m_firsts = 0;  // bit (lower-case first byte mod 64) of each name
    bool m_name = false;
};

// The hash of an input's value with the exclusions of the hash it is part of.
unsigned long hashInputValue(const AttrValue& value, const HashExclusions& skip);

class NodeHashSession {
public:
    NodeHashSession();
    ~NodeHashSession();
    NodeHashSession(const NodeHashSession&) = delete;
    NodeHashSession& operator=(const NodeHashSession&) = delete;
};

} // namespace hv::didod_sdk::impl
