#pragma once
// Forward declarations shared by the attribute and node interfaces, and the value
// types of typed attribute operations.
#include "hv_core/ds/BufRef.h"
#include "hv_core/math/Types.h"
#include "didod_sdk/interfaces/AttrType.h"
#include "didod_sdk/interfaces/GraphDecls.h"

namespace hv {
class String;
class StringVector;
} // namespace hv

namespace hv::didod_sdk {
class NodeObserver;
namespace interfaces {
class IAttr;
class IAttrInfo;
class IEnumItem;
class IInput;
class IInputContainer;
class INode;
class IOutput;
class ILayout;
class ILibInfo;
class IScene;
class ISvg;
class INodeIterator;
class IPathIterator;
class IPath;
struct ModifyFlags;
} // namespace interfaces
} // namespace hv::didod_sdk

// The value-type lists, HV_ATTR_VALUE_TYPES and HV_ATTR_PLAIN_TYPES, are in AttrType.h.

// Y(item, Item, slot): the five metadata items with their value slot, in interface order.
#define HV_ATTR_META_ITEMS(Y)                                                                                \
    Y(default, Default, 0)                                                                                   \
    Y(min, Min, 1)                                                                                           \
    Y(max, Max, 2)                                                                                           \
    Y(softMin, SoftMin, 3)                                                                                   \
    Y(softMax, SoftMax, 4)

// Declares, for one item, the sixteen typed getters (virtual, pure) or setters.
#define HV_DECL_META_GET_ROW(item, Name, number, T, ...) virtual bool item##Name(T& value) const = 0;
#define HV_DECL_META_SET_ROW(Item, Name, number, T, ...) virtual bool set##Item##Name(T value) = 0;
#define HV_DECL_META_GETTERS(item, Item, slot)           HV_ATTR_VALUE_ROWS(HV_DECL_META_GET_ROW, item)
#define HV_DECL_META_SETTERS(item, Item, slot)           HV_ATTR_VALUE_ROWS(HV_DECL_META_SET_ROW, Item)

// The 160 typed metadata operations: 80 getters, then 80 setters.
#define HV_DECL_META_OPERATIONS                                                                              \
    HV_ATTR_META_ITEMS(HV_DECL_META_GETTERS)                                                                 \
    HV_ATTR_META_ITEMS(HV_DECL_META_SETTERS)
