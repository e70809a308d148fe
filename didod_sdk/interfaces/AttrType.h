#pragma once
// Attribute types. The numbers are stored in binary scene files and never change.
#include <cstdint>

namespace hv::didod_sdk {

enum class AttrType : int32_t {
    Null = 0,
    Bool = 1,
    Int = 2,
    UInt = 3,
    Real = 4,
    Vec2 = 5,
    Vec3 = 6,
    Vec4 = 7,
    Pos2 = 8,
    Pos3 = 9,
    Quat = 10,
    Rgba = 11,
    Mat3 = 12,
    Mat4 = 13,
    String = 14,
    Node = 15,
    Buffer = 16,
    Array = 17,
    Object = 18,
};

// Number of attribute types (0 to 18).
constexpr int32_t kAttrTypeCount = 19;

// Display name of a type ("Vec3"); "<unknown>" outside 0 to 18.
constexpr const char* attrTypeName(int32_t type)
{
    constexpr const char* names[kAttrTypeCount]
        = {"Null", "Bool", "Int", "UInt", "Real", "Vec2", "Vec3", "Vec4", "Pos2", "Pos3", "Quat", "Rgba",
            "Mat3", "Mat4", "String", "Node", "Buffer", "Array", "Object"};
    return type >= 0 && type < kAttrTypeCount ? names[type] : "<unknown>";
}
constexpr const char* attrTypeName(AttrType type) { return attrTypeName(static_cast<int32_t>(type)); }

} // namespace hv::didod_sdk
