#pragma once
// The tagged value of an attribute: a type tag and an in-place payload of sixteen words.
// Owned storage (text, buffer bytes, child inputs, a node reference) moves with the record;
// a moved-from record is left empty, so nothing is released twice.
#include <cstdint>
#include <functional>
#include <type_traits>

#include "hv_core/ds/BufRef.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"
#include "didod_sdk/interfaces/AttrType.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::impl {

class Input;

// Element size of a buffer element type; 0 past the last type.
unsigned long dataTypeSize(uint32_t type);

class AttrValue {
public:
    struct Block {
        void* data;
        unsigned long count;
        unsigned long byteSize;
        uint32_t elemType; // DataType of a Buffer, AttrType of Array elements, 0 for Object
        uint32_t unused;
        unsigned long bufExtra; // offset of the BufRef that set a Buffer, carried unchanged
    };
    union Payload {
        uint64_t words[16];
        bool boolValue;
        long intValue;
        unsigned long uintValue;
        double realValue;
        double components[16];
        char* text;
        interfaces::INode* node;
        Block block;
    };

    AttrValue() : m_type(AttrType::Null) { zero(); }
    explicit AttrValue(AttrType type) : m_type(type) { zero(); }
    AttrValue(AttrValue&& other) noexcept : m_type(other.m_type), p(other.p) { other.zero(); }
    AttrValue& operator=(AttrValue&& other) noexcept;
    AttrValue(const AttrValue&) = delete;
    AttrValue& operator=(const AttrValue&) = delete;
    ~AttrValue() { clear(); }

    AttrType type() const { return m_type; }
    // Retags a record whose payload is zero (an untyped input taking its first type).
    void retag(AttrType type)
    {
        clear();
        m_type = type;
    }

    // Tag String only: replaces the text (null for the empty text).
    bool setString(const hv::String& text);
    bool freeString();
    // Gives back what the tag owns and zeroes the payload; the tag stays.
    void clear();
    void zero()
    {
        for (auto& w : p.words) w = 0;
    }

    // An independent record: String gets its own text, Buffer its own block, Node its own
    // reference; Array and Object copy the tag and element type only (no children).
    AttrValue duplicate() const;

    // Conversions: the target's neutral value first, then the converted value when the tag
    // converts.
    bool toBool(bool& out) const;
    bool toInt(long& out) const;
    bool toUInt(unsigned long& out) const;
    bool toReal(double& out) const;
    bool toVec2(hv::math::Vec2d& out) const;
    bool toVec3(hv::math::Vec3d& out) const;
    bool toVec4(hv::math::Vec4d& out) const;
    bool toPos2(hv::math::Pos2d& out) const;
    bool toPos3(hv::math::Pos3d& out) const;
    bool toQuat(hv::math::Quatd& out) const;
    bool toRgba(hv::math::Rgbad& out) const;
    bool toMat3(hv::math::Mat3d& out) const;
    bool toMat4(hv::math::Mat4d& out) const;
    bool toString(hv::String& out) const;
    bool toNode(interfaces::INode*& out) const;
    bool toBuffer(hv::BufRef& out) const;

    // Child inputs of an Array or Object value, one reference held on each.
    interfaces::IInput** children() const { return static_cast<interfaces::IInput**>(p.block.data); }
    unsigned long childCount() const
    {
        return (m_type == AttrType::Array || m_type == AttrType::Object) ? p.block.count : 0;
    }
    AttrType elementType() const
    {
        return m_type == AttrType::Array ? static_cast<AttrType>(p.block.elemType) : AttrType::Null;
    }

    // Builders of plain values.
    static AttrValue fromBool(bool v);
    static AttrValue fromInt(long v);
    static AttrValue fromUInt(unsigned long v);
    static AttrValue fromReal(double v);
    static AttrValue fromComponents(AttrType type, const double* c);
    static AttrValue fromString(const hv::String& text);

    AttrType m_type;
    Payload p;
};

// Calls read(slot) with the payload of a Bool ... Mat4 record as the plain value it holds
// (bool, long, ..., Mat4d) and answers what it answers; false, without calling it, for the
// other tags.
template <class T>
T& plainPayloadSlot(AttrValue::Payload& p)
{
    if constexpr (std::is_same_v<T, bool>)
        return p.boolValue;
    else if constexpr (std::is_same_v<T, long>)
        return p.intValue;
    else if constexpr (std::is_same_v<T, unsigned long>)
        return p.uintValue;
    else if constexpr (std::is_same_v<T, double>)
        return p.realValue;
    else
        return *reinterpret_cast<T*>(p.components); // the math types are arrays of doubles
}

template <class Read>
bool readPlainPayload(AttrValue& record, Read&& read)
{
    switch (record.type()) {
#define HV_PLAIN_PAYLOAD(Name, T)                                                                            \
    case AttrType::Name:                                                                                     \
        return read(plainPayloadSlot<T>(record.p));
        HV_ATTR_PLAIN_TYPES(HV_PLAIN_PAYLOAD)
#undef HV_PLAIN_PAYLOAD
    default:
        return false;
    }
}

// A math payload is its components: the table's counts match the records.
#define HV_ATTR_COMPONENTS_CHECK(A, Name, number, T, count, ...)                                             \
    static_assert(count == 0 || sizeof(T) == count * sizeof(double));
HV_ATTR_PLAIN_ROWS(HV_ATTR_COMPONENTS_CHECK, _)
#undef HV_ATTR_COMPONENTS_CHECK

// The type traits of AttrType.h.
using hv::didod_sdk::componentCount;
using hv::didod_sdk::isVectorType;

// Writes a vector, position, quaternion or colour value into a record of another of those
// types: components by position, missing ones 0, except a missing fourth component of a
// quaternion or colour (and of anything set from a position of three) which is 1.
void assignComponents(AttrType target, double* out, AttrType source, const double* in);

// Rounds half away from zero as the integer conversions do.
long roundToInt(double value);
unsigned long roundToUInt(double value);

// The neutral values of the typed reads.
extern const hv::math::Quatd kNeutralQuat;
extern const hv::math::Rgbad kNeutralRgba;
extern const hv::math::Mat3d kIdentity3;
extern const hv::math::Mat4d kIdentity4;

// Text forms and hash of values.
hv::String valueToDisplayText(const AttrValue& value);
hv::String valueToSceneText(const AttrValue& value);
// Reads the scene text of a value of the expected type back (Null: the type the text shows).
// Node ids are looked up with findNode, which may be empty (then only "null" reads).
// False, with out left Null, when the text is not a value of that type.
bool sceneTextToValue(const hv::String& text, AttrType expected, AttrValue& out,
    const std::function<interfaces::INode*(const hv::String&)>& findNode = {});
unsigned long hashCombine(unsigned long h, unsigned long x);

} // namespace hv::didod_sdk::impl
