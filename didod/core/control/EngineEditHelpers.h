#pragma once
// Small tests shared by the capture, merge and classification of interactive edits.
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/InputLookup.h"
#include "didod_sdk/interfaces/AttrType.h"

namespace hv::didod_sdk::impl::edits {

inline bool nameIn(const hv::String& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Both exist and are the same object (an absent node or input is the same as nothing).
inline bool same(const hv::didod_sdk::Node& a, const hv::didod_sdk::Node& b)
{
    return !a.isNullHandle() && a == b;
}
inline bool same(const hv::didod_sdk::Input& a, const hv::didod_sdk::Input& b)
{
    return !a.isNullHandle() && a == b;
}

// The node is in the list (found without copying a handle).
inline bool listed(const hv::didod_sdk::NodeVector& list, const hv::didod_sdk::Node& node)
{
    if (node.isNullHandle()) return false;
    for (const hv::didod_sdk::Node& n : list)
        if (n == node) return true;
    return false;
}

// The node's input of that name, empty when it has none.
inline hv::didod_sdk::Input inputOf(const hv::didod_sdk::Node& node, const char* name)
{
    return hv::didod_sdk::inputIfPresent(node, name);
}

// The node that the named input refers to (not evaluated), empty when there is none.
inline hv::didod_sdk::Node refersTo(const hv::didod_sdk::Node& node, const char* name)
{
    return inputOf(node, name).asNode(false, nullptr);
}

inline hv::String parentName(const hv::didod_sdk::Input& input)
{
    const hv::didod_sdk::Input parent = input.isNullHandle() ? hv::didod_sdk::Input() : input.parent();
    return parent.isNullHandle() ? hv::String() : parent.name();
}

// The node kinds the merge and the edit classification test, each found once per node type.
enum NodeKind : uint32_t {
    KindMesh = 1u << 0,
    KindSettings = 1u << 1,
    KindXform = 1u << 2,
    KindSubdivision = 1u << 3,
    KindDisplacementMap = 1u << 4,
    KindGrass = 1u << 5,
    KindBevel = 1u << 6,
    KindQuickMaterial = 1u << 7,
    KindModifier = 1u << 8,
    KindReference = 1u << 9,
    KindGenerator = 1u << 10,
    KindMaterialPart = 1u << 11, // a material, layer, texture ... light or bevel
    KindRefMaterial = 1u << 12,
    KindSolarContext = 1u << 13,
    KindInstanced = 1u << 14, // a geometry, modifier, render-flags or displacement-map node
    KindLight = 1u << 15,
    KindMaterialOrTexture = 1u << 16,
    KindLensFilter = 1u << 17,
};

// The kinds of each node type met so far.
class NodeKinds {
public:
    uint32_t of(const hv::didod_sdk::Node& node) const;

private:
    mutable std::vector<std::pair<hv::String, uint32_t>> m_types;
};

// Where an input lies under its node: one step per level, from the node's own input down.
struct InputStep {
    hv::String name;
    unsigned long index = 0; // among its siblings
    bool element = false;    // an array element, found by its index alone
};
using InputAddress = std::vector<InputStep>;

InputAddress addressOf(const hv::didod_sdk::Input& input);
// The input at that address under node (an array grows to the element's index, a bounded number
// of elements at most), empty when there is none. Each step tries the same index first, then the
// name, so a copy of the node costs no name search.
hv::didod_sdk::Input inputAt(const hv::didod_sdk::Node& node, const InputAddress& address);

// A buffer's elements, packed, as they were when read.
struct BufferCopy {
    hv::DataType type = hv::DataType::Null;
    unsigned long count = 0;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
};

// What the apply step needs of an edited input, read on the editing thread when the edit is
// captured: the merge on the apply timer then never reads an input the editing thread may be
// writing. Array and Object inputs keep their type only.
struct CapturedInput {
#define HV_CAPTURED_TYPE(A, Name, number, T, ...) , T
    using Value = std::variant<std::monostate HV_ATTR_PLAIN_ROWS(HV_CAPTURED_TYPE, _), hv::String,
        hv::didod_sdk::Node, BufferCopy>;
#undef HV_CAPTURED_TYPE

    CapturedInput() = default;
    explicit CapturedInput(const hv::didod_sdk::Input& input);

    // Sets target to the value (as Input::set of the input would); false when it holds none.
    bool assignTo(hv::didod_sdk::Input target) const;
    hv::String text() const;          // a String value, else empty
    hv::didod_sdk::Node node() const; // a Node value, else empty

    hv::String name;
    hv::didod_sdk::AttrType type = hv::didod_sdk::AttrType::Null;
    bool outputDisabled = false;
    bool inArray = false, inObject = false; // what its parent is
    unsigned long siblings = 0;             // its parent's element count
    InputAddress address;
    Value value; // index: the type's number
};

} // namespace hv::didod_sdk::impl::edits
