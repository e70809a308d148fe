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

// Sequence number to the full name that holds it, for one base name.
using NameSeqMap = std::unordered_map<unsigned long, hv::String>;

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
