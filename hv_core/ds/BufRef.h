#pragma once
// Non-owning typed view of elements in memory.

#include "hv_core/ds/DataType.h"

namespace hv {

struct BufRef {
    void* ptr = nullptr; // base address; not owned
    DataType type = DataType::Null;
    unsigned long count = 0;    // elements
    unsigned long stride = 0;   // bytes between elements; 0 = packed (typeSize of type)
    unsigned long offset = 0;   // bytes from ptr to the first element
    bool takeOwnership = false; // receiver may take the memory over instead of copying

    // Distance between two elements in bytes.
    unsigned long step() const { return stride ? stride : typeSize(type); }
    // Address of element i.
    void* at(unsigned long i) const { return static_cast<char*>(ptr) + offset + i * step(); }
};

} // namespace hv
