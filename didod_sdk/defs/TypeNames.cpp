#include "didod_sdk/defs/TypeNames.h"

namespace hv::didod_sdk::impl {

const AttrTypeTable& attrTypeNames()
{
    static const AttrTypeTable table {
        {"null", AttrType::Null},
        {"bool", AttrType::Bool},
        {"int", AttrType::Int},
        {"uint", AttrType::UInt},
        {"real", AttrType::Real},
        {"vec2", AttrType::Vec2},
        {"vec3", AttrType::Vec3},
        {"vec4", AttrType::Vec4},
        {"pos2", AttrType::Pos2},
        {"pos3", AttrType::Pos3},
        {"quat", AttrType::Quat},
        {"rgba", AttrType::Rgba},
        {"mat3", AttrType::Mat3},
        {"mat4", AttrType::Mat4},
        {"node", AttrType::Node},
        {"string", AttrType::String},
        {"buffer", AttrType::Buffer},
        {"array", AttrType::Array},
        {"object", AttrType::Object},
    };
    return table;
}

const DataTypeTable& scalarTypeNames()
{
    using D = hv::DataType;
    static const DataTypeTable table {
        {"char", D::Char},
        {"byte", D::Byte},
        {"int16", D::Int16},
        {"int32", D::Int32},
        {"int64", D::Int64},
        {"uint16", D::UInt16},
        {"uint32", D::UInt32},
        {"uint64", D::UInt64},
        {"float", D::Float},
        {"double", D::Double},
    };
    return table;
}

const DataTypeTable& mathTypeNames()
{
    using D = hv::DataType;
    static const DataTypeTable table {
        {"vec2f", D::Vec2f},
        {"vec3f", D::Vec3f},
        {"vec4f", D::Vec4f},
        {"pos2f", D::Pos2f},
        {"pos3f", D::Pos3f},
        {"quatf", D::Quatf},
        {"mat3f", D::Mat3f},
        {"mat4f", D::Mat4f},
        {"rgbf", D::Rgbf},
        {"rgbaf", D::Rgbaf},
        {"hsvf", D::Hsvf},
        {"hslf", D::Hslf},
        {"vec2d", D::Vec2d},
        {"vec3d", D::Vec3d},
        {"vec4d", D::Vec4d},
        {"pos2d", D::Pos2d},
        {"pos3d", D::Pos3d},
        {"quatd", D::Quatd},
        {"mat3d", D::Mat3d},
        {"mat4d", D::Mat4d},
        {"rgbd", D::Rgbd},
        {"rgbad", D::Rgbad},
        {"hsvd", D::Hsvd},
        {"hsld", D::Hsld},
        {"vec2i", D::Vec2i},
        {"vec3i", D::Vec3i},
        {"vec4i", D::Vec4i},
        {"pos2i", D::Pos2i},
        {"pos3i", D::Pos3i},
        {"mat3i", D::Mat3i},
        {"mat4i", D::Mat4i},
        {"vec2u", D::Vec2u},
        {"vec3u", D::Vec3u},
        {"vec4u", D::Vec4u},
        {"rgb8", D::Rgb8},
        {"rgba8", D::Rgba8},
    };
    return table;
}

namespace {
// Built before main, in the order attribute, scalar, math.
[[maybe_unused]] const bool g_typeTablesBuilt = (attrTypeNames(), scalarTypeNames(), mathTypeNames(), true);
} // namespace

AttrType attrTypeFromName(const hv::String& name)
{
    const AttrType* t = attrTypeNames().find(name);
    return t ? *t : AttrType::Null;
}

bool isAttrTypeName(const hv::String& name) { return attrTypeNames().contains(name) != nullptr; }

bool isDataTypeName(const hv::String& name)
{
    return scalarTypeNames().contains(name) || mathTypeNames().contains(name);
}

hv::DataType dataTypeFromName(const hv::String& name)
{
    if (const hv::DataType* t = scalarTypeNames().find(name)) return *t;
    if (const hv::DataType* t = mathTypeNames().find(name)) return *t;
    return hv::DataType::Null;
}

} // namespace hv::didod_sdk::impl
