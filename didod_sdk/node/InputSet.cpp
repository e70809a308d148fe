// Input value setters: typed values, text, node references, buffers, whole values.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/CycleCheck.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"

namespace hv::didod_sdk::impl {

namespace {

hv::String componentsText(const double* c, unsigned n)
{
    hv::String s;
    for (unsigned i = 0; i < n; ++i) {
        if (i) s += " ";
        s += hv::String::format(c[i]);
    }
    return s;
}

bool componentsEqual(const double* a, const double* b, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (!(std::fabs(a[i] - b[i]) < 1e-12)) return false;
    return true;
}

unsigned long truncToUInt(double v)
{
    double t = std::trunc(v);
    if (t >= 9223372036854775808.0)
        return static_cast<unsigned long>(t - 9223372036854775808.0) | (1ul << 63);
    return static_cast<unsigned long>(static_cast<long>(t));
}

} // namespace

void Input::notifyChanged(const AttrValue& previous)
{
    if (m_node) m_node->notifyInputChanged(this, previous);
}

void Input::notifyAdded()
{
    if (m_node) m_node->notifyInputAdded(this);
}

bool Input::adHocType(AttrType t)
{
    hv::logInfo("Setting ad hoc input '%s' to type %s.", path().buf(), attrTypeName(t));
    m_value.retag(t);
    notifyAdded();
    return type() == t;
}

// Bool, Int, UInt and Real.
template <AttrType T, typename V>
bool Input::setPlain(const V& v, const char* word)
{
    bool adHoc = false;
    if (type() == AttrType::Null) {
        adHocType(T);
        adHoc = true;
    }
    AttrType cur = type();
    auto valueText = [&]() -> hv::String {
        if constexpr (T == AttrType::Bool)
            return hv::String(v ? "true" : "false");
        else if constexpr (T == AttrType::Real)
            return hv::String::format(v);
        else
            return hv::String(v);
    };
    if (cur == T) {
        if (!adHoc) {
            bool same;
            if constexpr (T == AttrType::Bool)
                same = m_value.p.boolValue == v;
            else if constexpr (T == AttrType::Int)
                same = m_value.p.intValue == v;
            else if constexpr (T == AttrType::UInt)
                same = m_value.p.uintValue == v;
            else
                same = !(v < m_value.p.realValue) && !(v > m_value.p.realValue);
            if (same) return true;
        }
        AttrValue prev = m_value.duplicate();
        if constexpr (T == AttrType::Bool)
            m_value.p.boolValue = v;
        else if constexpr (T == AttrType::Int)
            m_value.p.intValue = v;
        else if constexpr (T == AttrType::UInt)
            m_value.p.uintValue = v;
        else
            m_value.p.realValue = v;
        notifyChanged(std::move(prev));
        return true;
    }
    AttrValue next(cur);
    bool converts = true;
    switch (cur) {
    case AttrType::Bool:
        if constexpr (T == AttrType::Int || T == AttrType::UInt)
            next.p.boolValue = v != 0;
        else
            converts = false;
        break;
    case AttrType::Int:
    case AttrType::UInt:
        if constexpr (T == AttrType::Bool)
            next.p.uintValue = v ? 1 : 0;
        else if constexpr (T == AttrType::Int || T == AttrType::UInt)
            next.p.uintValue = static_cast<unsigned long>(v);
        else if (cur == AttrType::Int)
            next.p.intValue = static_cast<long>(std::trunc(v));
        else
            next.p.uintValue = truncToUInt(v);
        break;
    case AttrType::Real:
        if constexpr (T == AttrType::Bool)
            next.p.realValue = v ? 1.0 : 0.0;
        else
            next.p.realValue = static_cast<double>(v);
        break;
    default:
        if constexpr (T == AttrType::Real) {
            if (isVectorType(cur)) {
                // A real fills every component; a colour's alpha and a quaternion's w are 1.
                for (unsigned i = 0; i < componentCount(cur); ++i) next.p.components[i] = v;
                if (cur == AttrType::Quat || cur == AttrType::Rgba) next.p.components[3] = 1.0;
                break;
            }
        }
        converts = false;
        break;
    }
    if (!converts) {
        hv::logError(
            "Cannot set %s '%s' to %s [%s].", attrTypeName(cur), path().buf(), word, valueText().buf());
        return false;
    }
    hv::logWarning("Setting %s '%s' to %s [%s].", attrTypeName(cur), path().buf(), word, valueText().buf());
    AttrValue prev = std::move(m_value);
    m_value = std::move(next);
    notifyChanged(std::move(prev));
    return true;
}

bool Input::setComponents(AttrType t, const double* c, const char* word)
{
    bool adHoc = false;
    if (type() == AttrType::Null) {
        adHocType(t);
        adHoc = true;
    }
    AttrType cur = type();
    unsigned n = componentCount(t);
    if (cur == t) {
        if (!adHoc && componentsEqual(m_value.p.components, c, n)) return true;
        AttrValue prev = m_value.duplicate();
        std::memcpy(m_value.p.components, c, n * sizeof(double));
        notifyChanged(std::move(prev));
        return true;
    }
    AttrValue next(cur);
    bool converts = false;
    if (isVectorType(t) && isVectorType(cur)) {
        assignComponents(cur, next.p.components, t, c);
        converts = true;
    } else if (t == AttrType::Mat3 && cur == AttrType::Mat4) {
        hv::math::Mat4d m;
        AttrValue::fromComponents(t, c).toMat4(m);
        std::memcpy(next.p.components, m.m, sizeof(m.m));
        converts = true;
    } else if (t == AttrType::Mat4 && cur == AttrType::Mat3) {
        hv::math::Mat3d m;
        AttrValue::fromComponents(t, c).toMat3(m);
        std::memcpy(next.p.components, m.m, sizeof(m.m));
        converts = true;
    }
    if (!converts) {
        hv::logError("Cannot set %s '%s' to %s [%s].", attrTypeName(cur), path().buf(), word,
            componentsText(c, n).buf());
        return false;
    }
    hv::logWarning(
        "Setting %s '%s' to %s [%s].", attrTypeName(cur), path().buf(), word, componentsText(c, n).buf());
    AttrValue prev = std::move(m_value);
    m_value = std::move(next);
    notifyChanged(std::move(prev));
    return true;
}

bool Input::setBool(bool value) { return setPlain<AttrType::Bool>(value, "Bool"); }
bool Input::setInt(long value) { return setPlain<AttrType::Int>(value, "Int"); }
bool Input::setUInt(unsigned long value) { return setPlain<AttrType::UInt>(value, "UInt"); }
bool Input::setReal(double value) { return setPlain<AttrType::Real>(value, "Real"); }
bool Input::setVec2(hv::math::Vec2d v) { return setComponents(AttrType::Vec2, v.c, "Vec2"); }
bool Input::setVec3(hv::math::Vec3d v) { return setComponents(AttrType::Vec3, v.c, "Vec3"); }
bool Input::setVec4(hv::math::Vec4d v) { return setComponents(AttrType::Vec4, v.c, "Vec4"); }
bool Input::setPos2(hv::math::Pos2d v) { return setComponents(AttrType::Pos2, v.c, "Pos2"); }
bool Input::setPos3(hv::math::Pos3d v) { return setComponents(AttrType::Pos3, v.c, "Pos3"); }
bool Input::setQuat(hv::math::Quatd v)
{
    double c[4] = {v.x, v.y, v.z, v.w};
    return setComponents(AttrType::Quat, c, "Quat");
}
bool Input::setRgba(hv::math::Rgbad v)
{
    double c[4] = {v.r, v.g, v.b, v.a};
    return setComponents(AttrType::Rgba, c, "Rgba");
}
bool Input::setMat3(hv::math::Mat3d v) { return setComponents(AttrType::Mat3, v.m, "Mat3"); }
bool Input::setMat4(hv::math::Mat4d v) { return setComponents(AttrType::Mat4, v.m, "Mat4"); }

bool Input::setString(hv::String value) { return set(value.buf()); }

bool Input::set(const char* text)
{
    if (type() == AttrType::String) {
        const char* old = m_value.p.text ? m_value.p.text : "";
        if (std::strcmp(old, text ? text : "") == 0) return true;
    } else if (type() == AttrType::Null) {
        if (!adHocType(AttrType::String)) {
            hv::logError(
                "Cannot set %s '%s' to '%s'.", attrTypeName(type()), path().buf(), text ? text : "<null>");
            return false;
        }
    } else {
        hv::logError(
            "Cannot set %s '%s' to '%s'.", attrTypeName(type()), path().buf(), text ? text : "<null>");
        return false;
    }
    bool wasEmpty = m_value.p.text == nullptr || m_value.p.text[0] == '\0';
    AttrValue prev = std::move(m_value);
    m_value.retag(AttrType::String);
    if (!text || !*text) {
        if (!wasEmpty) notifyChanged(std::move(prev));
        return true;
    }
    if (isUnknownChoice(hv::String(text)))
        hv::logWarning("Setting %s '%s' to non-existent enum value '%s'.", "String", path().buf(), text);
    m_value.setString(hv::String(text));
    notifyChanged(std::move(prev));
    return true;
}

bool Input::isUnknownChoice(const hv::String& text) const
{
    if (!m_info || !m_info->isEnum() || m_name == "colorSpace") return false;
    if (text.isEmpty() && m_name == "ext") return false;
    return !m_info->findEnumItem(text);
}

bool Input::setNode(interfaces::INode* n)
{
    Node* newNode = static_cast<Node*>(n);
    if (type() == AttrType::Node && m_value.p.node == n) return true;
    if (newNode && m_node) {
        if (m_node->sceneImpl() != newNode->sceneImpl()) {
            hv::logError(
                "Cannot assign '%s' to '%s', it is in a different scene.", newNode->id().buf(), path().buf());
            return false;
        }
        if (newNode == m_node) {
            hv::logError("Cannot assign '%s' to itself at '%s'.", newNode->id().buf(), path().buf());
            return false;
        }
        if (wouldCreateCycle(newNode, m_node)) {
            hv::logError(
                "Cannot assign '%s' to '%s', as it would create a cycle.", newNode->id().buf(), path().buf());
            return false;
        }
    }
    if (type() == AttrType::Null) adHocType(AttrType::Node);
    if (type() != AttrType::Node) {
        hv::logError("Cannot set %s '%s' to Node.", attrTypeName(type()), path().buf());
        return false;
    }
    if (newNode) {
        newNode->incRef();
        newNode->setDirty(true);
    }
    // The previous value keeps the old node's reference until the report is done.
    AttrValue prev = std::move(m_value);
    m_value.retag(AttrType::Node);
    m_value.p.node = n;
    notifyChanged(prev);
    if (prev.p.node) static_cast<Node*>(prev.p.node)->setDirty(true);
    return true;
}

bool Input::setBuffer(hv::BufRef buf)
{
    if (type() == AttrType::Null) adHocType(AttrType::Buffer);
    if (m_node && !m_node->isModifying()) {
        interfaces::IInputContainer* container = m_parent
            ? static_cast<interfaces::IInputContainer*>(m_parent)
            : static_cast<interfaces::IInputContainer*>(m_node);
        hv::String stash = m_name + "_stash";
        if (container->hasInput(stash, type())) container->removeInput(stash);
    }
    const uint32_t et = static_cast<uint32_t>(buf.type);
    if (type() != AttrType::Buffer) {
        hv::logError("Cannot set %s '%s' to  BufRef [type=%s count=%s stride=%s offset=%s takeOwnership=%s].",
            attrTypeName(type()), path().buf(), hv::typeName(buf.type), hv::String(buf.count).buf(),
            hv::String(buf.stride).buf(), hv::String(buf.offset).buf(), buf.takeOwnership ? "true" : "false");
        return false;
    }
    AttrValue::Block& held = m_value.p.block;
    if (buf.count == 0 || buf.ptr == nullptr) {
        void* old = held.data;
        AttrValue prev = m_value.duplicate();
        held = AttrValue::Block {nullptr, 0, 0, et, 0, 0};
        if (!old) return true;
        notifyChanged(std::move(prev));
        std::free(old);
        return true;
    }
    const unsigned long s = dataTypeSize(et);
    if (buf.stride != 0 && buf.stride < s) {
        hv::logError("cannot use stride=%s with %s buffer (elemSize=%zu).", hv::String(buf.stride).buf(),
            hv::typeName(buf.type), static_cast<size_t>(s));
        return false;
    }
    if (buf.takeOwnership && buf.stride != 0 && buf.stride != s) {
        hv::logError("cannot take ownership of %s buffer with elemSize=%zu and stride=%s.",
            hv::typeName(buf.type), static_cast<size_t>(s), hv::String(buf.stride).buf());
        return false;
    }
    if (buf.takeOwnership && buf.offset != 0) {
        hv::logError("cannot take ownership of %s buffer with offset=%s.", hv::typeName(buf.type),
            hv::String(buf.offset).buf());
        return false;
    }
    const unsigned long step = buf.stride ? buf.stride : s;
    const unsigned long byteSize = buf.count * s;
    if (buf.ptr == held.data) {
        // The block held already: reuse it in place when the elements fit, never read past it.
        unsigned long span = buf.offset + (buf.count - 1) * step + s;
        if (span > held.byteSize) {
            hv::logError("cannot set %s buffer '%s' from its own block: %s bytes needed, %s held.",
                hv::typeName(buf.type), path().buf(), hv::String(span).buf(),
                hv::String(held.byteSize).buf());
            return false;
        }
        if (buf.offset == 0 && step == s) {
            held.count = buf.count;
            held.byteSize = byteSize;
            held.elemType = et;
            held.bufExtra = 0;
            return true;
        }
    }
    void* block = nullptr;
    if (buf.takeOwnership)
        block = buf.ptr;
    else {
        block = std::malloc(byteSize + 32);
        if (!block) {
            char what[64], text[192];
            std::snprintf(what, sizeof what, "%llu bytes", (unsigned long long)byteSize);
            hv::logError("Buffer '%s': %s.", path().buf(), hv::os::noMemoryText(text, sizeof text, what));
            return false;
        }
        const char* src = static_cast<const char*>(buf.ptr) + buf.offset;
        if (step == s)
            std::memcpy(block, src, byteSize);
        else
            for (unsigned long i = 0; i < buf.count; ++i)
                std::memcpy(static_cast<char*>(block) + i * s, src + i * step, s);
    }
    AttrValue prev = std::move(m_value);
    m_value.retag(AttrType::Buffer);
    m_value.p.block = AttrValue::Block {block, buf.count, byteSize, et, 0, buf.offset};
    notifyChanged(std::move(prev));
    return true;
}

bool Input::set(interfaces::IInput* other)
{
    if (!other) return false;
    switch (other->type()) {
#define HV_COPY_FROM(Name, T)                                                                                \
    case AttrType::Name: {                                                                                   \
        T v;                                                                                                 \
        return other->as##Name(v, false, nullptr) && set##Name(v);                                           \
    }
        HV_ATTR_PLAIN_TYPES(HV_COPY_FROM)
#undef HV_COPY_FROM
    case AttrType::String: {
        hv::String v;
        return other->asString(v, false, nullptr) && set(v.buf());
    }
    case AttrType::Node: {
        interfaces::INode* v = nullptr;
        return other->asNode(v, false, nullptr) && setNode(v);
    }
    case AttrType::Buffer: {
        hv::BufRef v;
        if (!other->asBuffer(v, false, nullptr)) return false;
        if (v.ptr == nullptr && type() == AttrType::Buffer) {
            hv::BufRef empty;
            empty.type = v.type;
            return setBuffer(empty);
        }
        return setBuffer(v);
    }
    default:
        return false;
    }
}

bool Input::setValue(AttrValue&& v)
{
    AttrType vt = v.type();
    if (vt == AttrType::Array || vt == AttrType::Object) {
        if (type() != AttrType::Null) {
            hv::logError("Input::set does not support type %s on non-null node.", attrTypeName(vt));
            return false;
        }
        takeChildren(std::move(v));
        return true;
    }
    if (type() == AttrType::Null)
        m_value.retag(vt);
    else if (type() != vt) {
        AttrType cur = type();
        bool ok = false;
        switch (vt) {
        case AttrType::Bool:
        case AttrType::Int:
        case AttrType::UInt:
            ok = cur >= AttrType::Bool && cur <= AttrType::Real;
            break;
        case AttrType::Real:
            ok = (cur >= AttrType::Int && cur <= AttrType::Real) || isVectorType(cur);
            break;
        case AttrType::Mat3:
        case AttrType::Mat4:
            ok = cur == AttrType::Mat3 || cur == AttrType::Mat4;
            break;
        default:
            ok = isVectorType(vt) && isVectorType(cur);
            break;
        }
        if (!ok) {
            hv::logError("Cannot change type of Input '%s' from %s to %s.", path().buf(), attrTypeName(cur),
                attrTypeName(vt));
            return false;
        }
    }
    switch (vt) {
    case AttrType::Null:
        return false;
    case AttrType::Bool:
        return setBool(v.p.boolValue);
    case AttrType::Int:
        return setInt(v.p.intValue);
    case AttrType::UInt:
        return setUInt(v.p.uintValue);
    case AttrType::Real:
        return setReal(v.p.realValue);
    case AttrType::String:
        return set(v.p.text);
    case AttrType::Node:
        return setNode(v.p.node);
    case AttrType::Buffer: {
        hv::BufRef b;
        b.ptr = v.p.block.data;
        b.type = static_cast<hv::DataType>(v.p.block.elemType);
        b.count = v.p.block.count;
        b.stride = dataTypeSize(v.p.block.elemType);
        return setBuffer(b);
    }
    default:
        if (componentCount(vt)) return setComponents(vt, v.p.components, attrTypeName(vt));
        return false;
    }
}

hv::String Input::typeString() const
{
    if (type() == AttrType::Buffer) {
        hv::BufRef d;
        defaultBuffer(d);
        return hv::String(hv::typeName(d.type)) + "[]";
    }
    if (type() == AttrType::Array) return hv::String(attrTypeName(arrayType())) + "[]";
    return hv::String(attrTypeName(type()));
}

} // namespace hv::didod_sdk::impl
