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

// X(Name, T): the sixteen value types of typed attribute operations, Bool to Buffer.
#define HV_ATTR_VALUE_TYPES(X)                                                                               \
    X(Bool, bool)                                                                                            \
    X(Int, long)                                                                                             \
    X(UInt, unsigned long)                                                                                   \
    X(Real, double)                                                                                          \
    X(Vec2, hv::math::Vec2d)                                                                                 \
    X(Vec3, hv::math::Vec3d)                                                                                 \
    X(Vec4, hv::math::Vec4d)                                                                                 \
    X(Pos2, hv::math::Pos2d)                                                                                 \
    X(Pos3, hv::math::Pos3d)                                                                                 \
    X(Quat, hv::math::Quatd)                                                                                 \
    X(Rgba, hv::math::Rgbad)                                                                                 \
    X(Mat3, hv::math::Mat3d)                                                                                 \
    X(Mat4, hv::math::Mat4d)                                                                                 \
    X(String, hv::String)                                                                                    \
    X(Node, hv::didod_sdk::interfaces::INode*)                                                               \
    X(Buffer, hv::BufRef)

// The fourteen plain value types (Bool to Mat4) of the typed setters and getters.
#define HV_ATTR_PLAIN_TYPES(X)                                                                               \
    X(Bool, bool)                                                                                            \
    X(Int, long)                                                                                             \
    X(UInt, unsigned long)                                                                                   \
    X(Real, double)                                                                                          \
    X(Vec2, hv::math::Vec2d)                                                                                 \
    X(Vec3, hv::math::Vec3d)                                                                                 \
    X(Vec4, hv::math::Vec4d)                                                                                 \
    X(Pos2, hv::math::Pos2d)                                                                                 \
    X(Pos3, hv::math::Pos3d)                                                                                 \
    X(Quat, hv::math::Quatd)                                                                                 \
    X(Rgba, hv::math::Rgbad)                                                                                 \
    X(Mat3, hv::math::Mat3d)                                                                                 \
    X(Mat4, hv::math::Mat4d)

// Y(item, Item, slot): the five metadata items with their value slot, in interface order.
#define HV_ATTR_META_ITEMS(Y)                                                                                \
    Y(default, Default, 0)                                                                                   \
    Y(min, Min, 1)                                                                                           \
    Y(max, Max, 2)                                                                                           \
    Y(softMin, SoftMin, 3)                                                                                   \
    Y(softMax, SoftMax, 4)

// Declares, for one item, the sixteen typed getters (virtual, pure) or setters.
#define HV_DECL_META_GET_ONE(item, Name, T) virtual bool item##Name(T& value) const = 0;
#define HV_DECL_META_SET_ONE(Item, Name, T) virtual bool set##Item##Name(T value) = 0;
#define HV_DECL_META_GETTERS(item, Item, slot)                                                               \
    HV_DECL_META_GET_ONE(item, Bool, bool)                                                                   \
    HV_DECL_META_GET_ONE(item, Int, long)                                                                    \
    HV_DECL_META_GET_ONE(item, UInt, unsigned long)                                                          \
    HV_DECL_META_GET_ONE(item, Real, double)                                                                 \
    HV_DECL_META_GET_ONE(item, Vec2, hv::math::Vec2d)                                                        \
    HV_DECL_META_GET_ONE(item, Vec3, hv::math::Vec3d)                                                        \
    HV_DECL_META_GET_ONE(item, Vec4, hv::math::Vec4d)                                                        \
    HV_DECL_META_GET_ONE(item, Pos2, hv::math::Pos2d)                                                        \
    HV_DECL_META_GET_ONE(item, Pos3, hv::math::Pos3d)                                                        \
    HV_DECL_META_GET_ONE(item, Quat, hv::math::Quatd)                                                        \
    HV_DECL_META_GET_ONE(item, Rgba, hv::math::Rgbad)                                                        \
    HV_DECL_META_GET_ONE(item, Mat3, hv::math::Mat3d)                                                        \
    HV_DECL_META_GET_ONE(item, Mat4, hv::math::Mat4d)                                                        \
    HV_DECL_META_GET_ONE(item, String, hv::String)                                                           \
    HV_DECL_META_GET_ONE(item, Node, hv::didod_sdk::interfaces::INode*)                                      \
    HV_DECL_META_GET_ONE(item, Buffer, hv::BufRef)
#define HV_DECL_META_SETTERS(item, Item, slot)                                                               \
    HV_DECL_META_SET_ONE(Item, Bool, bool)                                                                   \
    HV_DECL_META_SET_ONE(Item, Int, long)                                                                    \
    HV_DECL_META_SET_ONE(Item, UInt, unsigned long)                                                          \
    HV_DECL_META_SET_ONE(Item, Real, double)                                                                 \
    HV_DECL_META_SET_ONE(Item, Vec2, hv::math::Vec2d)                                                        \
    HV_DECL_META_SET_ONE(Item, Vec3, hv::math::Vec3d)                                                        \
    HV_DECL_META_SET_ONE(Item, Vec4, hv::math::Vec4d)                                                        \
    HV_DECL_META_SET_ONE(Item, Pos2, hv::math::Pos2d)                                                        \
    HV_DECL_META_SET_ONE(Item, Pos3, hv::math::Pos3d)                                                        \
    HV_DECL_META_SET_ONE(Item, Quat, hv::math::Quatd)                                                        \
    HV_DECL_META_SET_ONE(Item, Rgba, hv::math::Rgbad)                                                        \
    HV_DECL_META_SET_ONE(Item, Mat3, hv::math::Mat3d)                                                        \
    HV_DECL_META_SET_ONE(Item, Mat4, hv::math::Mat4d)                                                        \
    HV_DECL_META_SET_ONE(Item, String, hv::String)                                                           \
    HV_DECL_META_SET_ONE(Item, Node, hv::didod_sdk::interfaces::INode*)                                      \
    HV_DECL_META_SET_ONE(Item, Buffer, hv::BufRef)

// The 160 typed metadata operations: 80 getters, then 80 setters.
#define HV_DECL_META_OPERATIONS                                                                              \
    HV_ATTR_META_ITEMS(HV_DECL_META_GETTERS)                                                                 \
    HV_ATTR_META_ITEMS(HV_DECL_META_SETTERS)
