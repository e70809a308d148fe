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

class Node;

// Nodes hashed on more threads than one: fewer than this many per thread do not pay for starting them.
constexpr unsigned long kMinNodesPerHashThread = 256;
constexpr unsigned long kMaxHashThreads = 8;
// The nesting of node hashes beyond which hashNodes gives up its threads and hashes in order.
constexpr unsigned long kMaxParallelHashDepth = 128;

// The threads hashNodes is worth running on for count nodes, at least 1.
unsigned hashThreadsFor(unsigned long count);

// Node::hashExcluding of each node, as the nodes hashed one after another in one session give it:
// a kept hash never depends on where hashing began. On up to threads threads (each with its own
// memo, the nodes taken in blocks) and in order on this one alone when threads is 1, when a
// thread fails, or when references nest deeper than kMaxParallelHashDepth. The nodes are only
// read: the caller keeps the scene from being changed meanwhile.
std::vector<unsigned long> hashNodes(
    const std::vector<const Node*>& nodes, const HashExclusions& skip, unsigned threads);

class NodeHashSession {
public:
    NodeHashSession();
    ~NodeHashSession();
    NodeHashSession(const NodeHashSession&) = delete;
    NodeHashSession& operator=(const NodeHashSession&) = delete;
};

} // namespace hv::didod_sdk::impl
