#pragma once
// The cycle test of connections and node values: whether making `target` depend on `from` would
// close a cycle. A copy of a whole scene mirrors a graph that was checked when it was built, so
// inside a TrustedGraphCopy scope (this thread only) the walk is skipped.

namespace hv::didod_sdk::impl {

class Node;

bool wouldCreateCycle(Node* from, Node* target);

class TrustedGraphCopy {
public:
    TrustedGraphCopy();
    ~TrustedGraphCopy();
    TrustedGraphCopy(const TrustedGraphCopy&) = delete;
    TrustedGraphCopy& operator=(const TrustedGraphCopy&) = delete;
};

} // namespace hv::didod_sdk::impl
