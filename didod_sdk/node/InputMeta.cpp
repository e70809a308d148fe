// Input metadata: typed default and limit items, accepted node types, label and help.
#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"

namespace hv::didod_sdk::impl {

// The information the typed getters read: the input's own, else its array's.
const AttrInfo* Input::metaSource() const
{
    if (m_info) return m_info;
    if (m_parent && m_parent->isArray(AttrType::Null)) return m_parent->m_info;
    return nullptr;
}

namespace {
template <typename T>
void neutral(T& v)
{
    v = T {};
}
void neutral(hv::math::Quatd& v) { v = kNeutralQuat; }
void neutral(hv::math::Rgbad& v) { v = kNeutralRgba; }
void neutral(hv::math::Mat3d& v) { v = kIdentity3; }
void neutral(hv::math::Mat4d& v) { v = kIdentity4; }
void neutral(hv::String& v) { v = hv::String(); }
void neutral(hv::BufRef& v) { v = hv::BufRef(); }
} // namespace

#define HV_IN_GET_DEF(item, Name, T)                                                                         \
    bool Input::item##Name(T& value) const                                                                   \
    {                                                                                                        \
        neutral(value);                                                                                      \
        const AttrInfo* info = metaSource();                                                                 \
        return info && info->item##Name(value);                                                              \
    }
#define HV_IN_SET_DEF(Item, Name, T)                                                                         \
    bool Input::set##Item##Name(T value) { return writableAttrInfo(AttrType::Name)->set##Item##Name(value); }

#define HV_IN_ITEM_DEFS(item, Item, slot)                                                                    \
    HV_IN_GET_DEF(item, Bool, bool)                                                                          \
    HV_IN_GET_DEF(item, Int, long)                                                                           \
    HV_IN_GET_DEF(item, UInt, unsigned long)                                                                 \
    HV_IN_GET_DEF(item, Real, double)                                                                        \
    HV_IN_GET_DEF(item, Vec2, hv::math::Vec2d)                                                               \
    HV_IN_GET_DEF(item, Vec3, hv::math::Vec3d)                                                               \
    HV_IN_GET_DEF(item, Vec4, hv::math::Vec4d)                                                               \
    HV_IN_GET_DEF(item, Pos2, hv::math::Pos2d)                                                               \
    HV_IN_GET_DEF(item, Pos3, hv::math::Pos3d)                                                               \
    HV_IN_GET_DEF(item, Quat, hv::math::Quatd)                                                               \
    HV_IN_GET_DEF(item, Rgba, hv::math::Rgbad)                                                               \
    HV_IN_GET_DEF(item, Mat3, hv::math::Mat3d)                                                               \
    HV_IN_GET_DEF(item, Mat4, hv::math::Mat4d)                                                               \
    HV_IN_GET_DEF(item, String, hv::String)                                                                  \
    HV_IN_GET_DEF(item, Node, interfaces::INode*)                                                            \
    HV_IN_GET_DEF(item, Buffer, hv::BufRef)                                                                  \
    HV_IN_SET_DEF(Item, Bool, bool)                                                                          \
    HV_IN_SET_DEF(Item, Int, long)                                                                           \
    HV_IN_SET_DEF(Item, UInt, unsigned long)                                                                 \
    HV_IN_SET_DEF(Item, Real, double)                                                                        \
    HV_IN_SET_DEF(Item, Vec2, hv::math::Vec2d)                                                               \
    HV_IN_SET_DEF(Item, Vec3, hv::math::Vec3d)                                                               \
    HV_IN_SET_DEF(Item, Vec4, hv::math::Vec4d)                                                               \
    HV_IN_SET_DEF(Item, Pos2, hv::math::Pos2d)                                                               \
    HV_IN_SET_DEF(Item, Pos3, hv::math::Pos3d)                                                               \
    HV_IN_SET_DEF(Item, Quat, hv::math::Quatd)                                                               \
    HV_IN_SET_DEF(Item, Rgba, hv::math::Rgbad)                                                               \
    HV_IN_SET_DEF(Item, Mat3, hv::math::Mat3d)                                                               \
    HV_IN_SET_DEF(Item, Mat4, hv::math::Mat4d)                                                               \
    HV_IN_SET_DEF(Item, String, hv::String)                                                                  \
    HV_IN_SET_DEF(Item, Node, interfaces::INode*)                                                            \
    HV_IN_SET_DEF(Item, Buffer, hv::BufRef)

HV_ATTR_META_ITEMS(HV_IN_ITEM_DEFS)

bool Input::accepts(hv::String typeName) const
{
    if (m_parent && m_parent->isArray(AttrType::Null)) {
        if (m_info && !m_info->accepted().empty()) return m_info->accepts(typeName);
        return m_parent->accepts(typeName);
    }
    return m_info && m_info->accepts(typeName);
}

bool Input::accepts(interfaces::INode* node) const
{
    if (m_parent && m_parent->isArray(AttrType::Null)) {
        if (m_info && !m_info->accepted().empty()) return m_info->accepts(node);
        return m_parent->accepts(node);
    }
    return m_info && m_info->accepts(node);
}

hv::StringVector Input::accepted() const
{
    if (m_parent && m_parent->isArray(AttrType::Null)) {
        if (m_info && !m_info->accepted().empty()) return m_info->accepted();
        return m_parent->accepted();
    }
    return m_info ? m_info->accepted() : hv::StringVector();
}

bool Input::setAccepted(hv::StringVector types)
{
    return writableAttrInfo(AttrType::Null)->setAccepted(types);
}

bool Input::setLabel(hv::String text, hv::String lang)
{
    return writableAttrInfo(AttrType::Null)->setLabel(text, lang);
}

bool Input::setHelp(hv::String text, hv::String lang)
{
    return writableAttrInfo(AttrType::Null)->setHelp(text, lang);
}

hv::String Input::label(hv::String lang) const
{
    if (isArrayElement(AttrType::Null) || !m_info) return m_name;
    hv::String l = m_info->label(lang);
    return l.isEmpty() ? m_name.titleCased(true) : l;
}

hv::String Input::help(hv::String lang) const { return m_info ? m_info->help(lang) : hv::String(); }

} // namespace hv::didod_sdk::impl
