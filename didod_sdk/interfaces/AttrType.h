#pragma once
// Attribute types. The numbers are stored in binary scene files and never change.
//
// Every type is one row of the tables below, R(A, Name, number, T, components, kind, elem):
//   T           the C++ value type of typed operations (void for types without one),
//   components  the number of double components of the math payload (0 for the others),
//   kind        the AttrKind, elem the hv::DataType of one component.
// A is passed through to R untouched, so a row macro can carry an argument of its own.
#include <cstdint>

#include "hv_core/ds/DataType.h"

// The fourteen plain value types, Bool to Mat4, held in the value record itself.
#define HV_ATTR_PLAIN_ROWS(R, A)                                                                             \
    R(A, Bool, 1, bool, 0, Bool, Bool)                                                                       \
    R(A, Int, 2, long, 0, Integer, Int64)                                                                    \
    R(A, UInt, 3, unsigned long, 0, Integer, UInt64)                                                         \
    R(A, Real, 4, double, 0, Real, Double)                                                                   \
    R(A, Vec2, 5, hv::math::Vec2d, 2, Vector, Double)                                                        \
    R(A, Vec3, 6, hv::math::Vec3d, 3, Vector, Double)                                                        \
    R(A, Vec4, 7, hv::math::Vec4d, 4, Vector, Double)                                                        \
    R(A, Pos2, 8, hv::math::Pos2d, 2, Vector, Double)                                                        \
    R(A, Pos3, 9, hv::math::Pos3d, 3, Vector, Double)                                                        \
    R(A, Quat, 10, hv::math::Quatd, 4, Vector, Double)                                                       \
    R(A, Rgba, 11, hv::math::Rgbad, 4, Vector, Double)                                                       \
    R(A, Mat3, 12, hv::math::Mat3d, 9, Matrix, Double)                                                       \
    R(A, Mat4, 13, hv::math::Mat4d, 16, Matrix, Double)

// The two reference types, which hold text or a node, and the buffer, which holds a block.
#define HV_ATTR_TEXT_AND_NODE_ROWS(R, A)                                                                     \
    R(A, String, 14, hv::String, 0, String, Null)                                                            \
    R(A, Node, 15, hv::didod_sdk::interfaces::INode*, 0, Node, Null)
#define HV_ATTR_HELD_ROWS(R, A) HV_ATTR_TEXT_AND_NODE_ROWS(R, A) R(A, Buffer, 16, hv::BufRef, 0, Buffer, Null)

// The fifteen types with a type test of their own (isBool to isNode): all but the buffer.
#define HV_ATTR_TESTED_ROWS(R, A) HV_ATTR_PLAIN_ROWS(R, A) HV_ATTR_TEXT_AND_NODE_ROWS(R, A)

// The sixteen value types of typed attribute operations, Bool to Buffer.
#define HV_ATTR_VALUE_ROWS(R, A) HV_ATTR_PLAIN_ROWS(R, A) HV_ATTR_HELD_ROWS(R, A)

// Every type, in number order.
#define HV_ATTR_ALL_ROWS(R, A)                                                                               \
    R(A, Null, 0, void, 0, None, Null)                                                                       \
    HV_ATTR_VALUE_ROWS(R, A)                                                                                 \
    R(A, Array, 17, void, 0, Container, Null)                                                                \
    R(A, Object, 18, void, 0, Container, Null)

// X(Name, T) over the sixteen value types and over the fourteen plain types.
#define HV_ATTR_NAME_AND_TYPE(X, Name, number, T, components, kind, elem) X(Name, T)
#define HV_ATTR_VALUE_TYPES(X)                                            HV_ATTR_VALUE_ROWS(HV_ATTR_NAME_AND_TYPE, X)
#define HV_ATTR_PLAIN_TYPES(X)                                            HV_ATTR_PLAIN_ROWS(HV_ATTR_NAME_AND_TYPE, X)

namespace hv::didod_sdk {

#define HV_ATTR_ENUM_ROW(A, Name, number, T, components, kind, elem) Name = number,
enum class AttrType : int32_t { HV_ATTR_ALL_ROWS(HV_ATTR_ENUM_ROW, _) };
#undef HV_ATTR_ENUM_ROW

// Number of attribute types (0 to 18).
constexpr int32_t kAttrTypeCount = 19;

// What a type's value is made of.
enum class AttrKind : uint8_t {
    None,      // Null: no value
    Bool,      // a truth value
    Integer,   // Int, UInt
    Real,      // one double
    Vector,    // Vec2 to Rgba: 2 to 4 doubles
    Matrix,    // Mat3, Mat4: 9 or 16 doubles
    String,    // text
    Node,      // a node reference
    Buffer,    // a typed block
    Container, // Array, Object: child inputs
};

struct AttrTypeTraits {
    const char* name;   // display name, "Vec3"
    uint8_t components; // double components of the math payload, 0 for the others
    AttrKind kind;
    hv::DataType elem; // type of one component or number, Null for the others
};

namespace detail {

#define HV_ATTR_TRAITS_ROW(A, Name, number, T, count, kindName, elemName)                                    \
    AttrTypeTraits {#Name, count, AttrKind::kindName, hv::DataType::elemName},
inline constexpr AttrTypeTraits kAttrTypeTraits[kAttrTypeCount] = {HV_ATTR_ALL_ROWS(HV_ATTR_TRAITS_ROW, _)};
#undef HV_ATTR_TRAITS_ROW

#define HV_ATTR_NUMBER_CHECK(A, Name, number, T, count, kindName, elemName)                                  \
    static_assert(static_cast<int32_t>(AttrType::Name) == number                                             \
        && kAttrTypeTraits[number].kind == AttrKind::kindName);
HV_ATTR_ALL_ROWS(HV_ATTR_NUMBER_CHECK, _)
#undef HV_ATTR_NUMBER_CHECK

inline constexpr AttrTypeTraits kUnknownAttrType {"<unknown>", 0, AttrKind::None, hv::DataType::Null};

} // namespace detail

// The traits of a type; a number outside 0 to 18 answers those of "<unknown>" (kind None).
constexpr const AttrTypeTraits& attrTypeTraits(int32_t type)
{
    return type >= 0 && type < kAttrTypeCount ? detail::kAttrTypeTraits[type] : detail::kUnknownAttrType;
}
constexpr const AttrTypeTraits& attrTypeTraits(AttrType type)
{
    return attrTypeTraits(static_cast<int32_t>(type));
}

// Display name of a type ("Vec3"); "<unknown>" outside 0 to 18.
constexpr const char* attrTypeName(int32_t type) { return attrTypeTraits(type).name; }
constexpr const char* attrTypeName(AttrType type) { return attrTypeTraits(type).name; }

// Number of double components of Vec2 ... Mat4; 0 for other types.
constexpr unsigned componentCount(AttrType type) { return attrTypeTraits(type).components; }
// Whether the type is one of Vec2, Vec3, Vec4, Pos2, Pos3, Quat, Rgba.
constexpr bool isVectorType(AttrType type) { return attrTypeTraits(type).kind == AttrKind::Vector; }
// Whether the value is made of doubles: Real, the vectors and the matrices.
constexpr bool isRealBasedType(AttrType type)
{
    const AttrKind k = attrTypeTraits(type).kind;
    return k == AttrKind::Real || k == AttrKind::Vector || k == AttrKind::Matrix;
}

} // namespace hv::didod_sdk
