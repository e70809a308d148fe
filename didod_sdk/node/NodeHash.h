#pragma once
// Memo of node hashes. A node value hashes the node it refers to in full, so without a memo a chain
// of references costs quadratic time. A session keeps the hashes computed on this thread until it
// ends; without an open session the memo lives for one outermost Node::hash call.

namespace hv::didod_sdk::impl {

class NodeHashSession {
public:
    NodeHashSession();
    ~NodeHashSession();
    NodeHashSession(const NodeHashSession&) = delete;
    NodeHashSession& operator=(const NodeHashSession&) = delete;
};

} // namespace hv::didod_sdk::impl
