#pragma once
// Element types of typed buffers and typed vectors. The numeric values are
// stored in binary scene files and never change.

#include <cstdint>

namespace hv {

enum class DataType : uint32_t {
    Null = 0,
    Bool = 1,
    Char = 2,
    Byte = 3,
    Int16 = 4,
    Int32 = 5,
    Int64 = 6,
    UInt16 = 7,
    UInt32 = 8,
    UInt64 = 9,
    Float = 10,
    Double = 11,
    Ptr = 12,
    Vec2f = 13,
    Vec2d = 14,
    Vec2i = 15,
    Vec2u = 16,
    Vec3f = 17,
    Vec3d = 18,
    Vec3i = 19,
    Vec3u = 20,
    Vec4f = 21,
    Vec4d = 22,
    Vec4i = 23,
    Vec4u = 24,
    Pos2f = 25,
    Pos2d = 26,
    Pos2i = 27,
    Pos3f = 28,
    Pos3d = 29,
    Pos3i = 30,
    Quatf = 31,
    Quatd = 32,
    Rgbf = 33,
    Rgbd = 34,
    Rgb8 = 35,
    Rgbaf = 36,
    Rgbad = 37,
    Rgba8 = 38,
    Mat3f = 39,
    Mat3d = 40,
    Mat3i = 41,
    Mat4f = 42,
    Mat4d = 43,
    Mat4i = 44,
    Xformf = 45,
    Xformd = 46,
    Xformi = 47,
    Aabbf = 48,
    Aabbd = 49,
    Aabbi = 50,
    Obbf = 51,
    Obbd = 52,
    Obbi = 53,
    Hsvf = 54,
    Hsvd = 55,
    Hslf = 56,
    Hsld = 57,
    Argb8 = 58,
    ColorRef = 59,
};

// Number of DataType values (0 to 59).
constexpr uint32_t kDataTypeCount = 60;

namespace detail {

struct DataTypeInfo {
    char const* name;
    DataType elemType; // component type
    uint8_t elemCount; // components per element (0 for Null)
};

// Indexed by the DataType value.
inline constexpr DataTypeInfo kDataTypeInfo[kDataTypeCount] = {
    {"Null", DataType::Null, 0},
    {"Bool", DataType::Bool, 1},
    {"Char", DataType::Char, 1},
    {"Byte", DataType::Byte, 1},
    {"Int16", DataType::Int16, 1},
    {"Int32", DataType::Int32, 1},
    {"Int64", DataType::Int64, 1},
    {"UInt16", DataType::UInt16, 1},
    {"UInt32", DataType::UInt32, 1},
    {"UInt64", DataType::UInt64, 1},
    {"Float", DataType::Float, 1},
    {"Double", DataType::Double, 1},
    {"Ptr", DataType::Ptr, 1},
    {"Vec2f", DataType::Float, 2},
    {"Vec2d", DataType::Double, 2},
    {"Vec2i", DataType::Int32, 2},
    {"Vec2u", DataType::UInt32, 2},
    {"Vec3f", DataType::Float, 3},
    {"Vec3d", DataType::Double, 3},
    {"Vec3i", DataType::Int32, 3},
    {"Vec3u", DataType::UInt32, 3},
    {"Vec4f", DataType::Float, 4},
    {"Vec4d", DataType::Double, 4},
    {"Vec4i", DataType::Int32, 4},
    {"Vec4u", DataType::UInt32, 4},
    {"Pos2f", DataType::Float, 2},
    {"Pos2d", DataType::Double, 2},
    {"Pos2i", DataType::Int32, 2},
    {"Pos3f", DataType::Float, 3},
    {"Pos3d", DataType::Double, 3},
    {"Pos3i", DataType::Int32, 3},
    {"Quatf", DataType::Float, 4},
    {"Quatd", DataType::Double, 4},
    {"Rgbf", DataType::Float, 3},
    {"Rgbd", DataType::Double, 3},
    {"Rgb8", DataType::Byte, 3},
    {"Rgbaf", DataType::Float, 4},
    {"Rgbad", DataType::Double, 4},
    {"Rgba8", DataType::Byte, 4},
    {"Mat3f", DataType::Float, 9},
    {"Mat3d", DataType::Double, 9},
    {"Mat3i", DataType::Int32, 9},
    {"Mat4f", DataType::Float, 16},
    {"Mat4d", DataType::Double, 16},
    {"Mat4i", DataType::Int32, 16},
    {"Xformf", DataType::Float, 10},
    {"Xformd", DataType::Double, 10},
    {"Xformi", DataType::Int32, 10},
    {"Aabbf", DataType::Float, 6},
    {"Aabbd", DataType::Double, 6},
    {"Aabbi", DataType::Int32, 6},
    {"Obbf", DataType::Float, 19},
    {"Obbd", DataType::Double, 19},
    {"Obbi", DataType::Int32, 19},
    {"Hsvf", DataType::Float, 3},
    {"Hsvd", DataType::Double, 3},
    {"Hslf", DataType::Float, 3},
    {"Hsld", DataType::Double, 3},
    {"Argb8", DataType::Byte, 4},
    {"ColorRef", DataType::Byte, 4},
};

constexpr bool isKnown(DataType t) { return static_cast<uint32_t>(t) < kDataTypeCount; }

// Size of one component of a scalar type.
constexpr unsigned long scalarSize(DataType t)
{
    switch (t) {
    case DataType::Bool:
    case DataType::Char:
    case DataType::Byte:
        return 1;
    case DataType::Int16:
    case DataType::UInt16:
        return 2;
    case DataType::Int32:
    case DataType::UInt32:
    case DataType::Float:
        return 4;
    case DataType::Int64:
    case DataType::UInt64:
    case DataType::Double:
    case DataType::Ptr:
        return 8;
    default:
        return 0;
    }
}

} // namespace detail

// Text name of a type ("Vec3d"); "<unknown>" outside 0 to 59.
constexpr char const* typeName(DataType t)
{
    return detail::isKnown(t) ? detail::kDataTypeInfo[static_cast<uint32_t>(t)].name : "<unknown>";
}

// Component type: the type itself for scalars, Float/Double/Int32/UInt32/Byte for math types;
// Null outside 0 to 59.
constexpr DataType typeElemType(DataType t)
{
    return detail::isKnown(t) ? detail::kDataTypeInfo[static_cast<uint32_t>(t)].elemType : DataType::Null;
}

// Size of one component in bytes; 0 for Null and outside 0 to 59.
constexpr unsigned long typeElemSize(DataType t) { return detail::scalarSize(typeElemType(t)); }

// Size of one element in bytes; Null elements are pointer-sized; 0 outside 0 to 59.
constexpr unsigned long typeSize(DataType t)
{
    if (t == DataType::Null) return 8;
    return detail::isKnown(t) ? typeElemSize(t) * detail::kDataTypeInfo[static_cast<uint32_t>(t)].elemCount
                              : 0;
}

// Components per element: typeSize / typeElemSize, 0 when typeElemSize is 0.
constexpr unsigned long typeElemCount(DataType t)
{
    unsigned long es = typeElemSize(t);
    return es ? typeSize(t) / es : 0;
}

} // namespace hv
