#include "didod_sdk/attr/AttrValue.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/INode.h"

namespace hv::didod_sdk::impl {

namespace {

hv::math::Mat3d makeIdentity3()
{
    hv::math::Mat3d m {};
    for (int i = 0; i < 3; ++i) m.m[4 * i] = 1.0;
    return m;
}

hv::math::Mat4d makeIdentity4()
{
    hv::math::Mat4d m {};
    for (int i = 0; i < 4; ++i) m.m[5 * i] = 1.0;
    return m;
}

// Largest double below 0.5: adding it rounds halves away from zero without lifting
// 0.49999999999999994 to 1.
constexpr double kHalfDown = 0.49999999999999994;
constexpr double kInv255 = 0.00392156862745098;

// An integer from a bool (0 or 1), an integer (its bits, signed or not as T) or a real (rounded);
// false, with 0, for the other kinds.
template <class T, class Round>
bool integerFrom(const AttrValue& v, T& out, Round round)
{
    out = 0;
    switch (v.type()) {
    case AttrType::Bool:
        out = v.p.boolValue ? 1 : 0;
        return true;
    case AttrType::Int:
    case AttrType::UInt:
        if constexpr (std::is_signed_v<T>)
            out = v.p.intValue;
        else
            out = v.p.uintValue;
        return true;
    case AttrType::Real:
        out = round(v.p.realValue);
        return true;
    default:
        return false;
    }
}

} // namespace

const hv::math::Quatd kNeutralQuat {0.0, 0.0, 0.0, 1.0};
const hv::math::Rgbad kNeutralRgba {0.0, 0.0, 0.0, 1.0};
const hv::math::Mat3d kIdentity3 = makeIdentity3();
const hv::math::Mat4d kIdentity4 = makeIdentity4();

unsigned long dataTypeSize(uint32_t type)
{
    return type < hv::kDataTypeCount ? hv::typeSize(static_cast<hv::DataType>(type)) : 0;
}

void assignComponents(AttrType target, double* out, AttrType source, const double* in)
{
    unsigned n = componentCount(target);
    unsigned m = componentCount(source);
    for (unsigned i = 0; i < n; ++i) out[i] = i < m ? in[i] : 0.0;
    if (n == 4 && m < 4 && (target == AttrType::Quat || target == AttrType::Rgba || source == AttrType::Pos3))
        out[3] = 1.0;
}

long roundToInt(double value) { return static_cast<long>(value + std::copysign(kHalfDown, value)); }

unsigned long roundToUInt(double value)
{
    double r = std::trunc(value + std::copysign(kHalfDown, value));
    if (r >= 9223372036854775808.0)
        return static_cast<unsigned long>(r - 9223372036854775808.0) | (1ul << 63);
    return static_cast<unsigned long>(static_cast<long>(r));
}

AttrValue& AttrValue::operator=(AttrValue&& other) noexcept
{
    if (this != &other) {
        clear();
        m_type = other.m_type;
        p = other.p;
        other.zero();
    }
    return *this;
}

bool AttrValue::setString(const hv::String& text)
{
    if (m_type != AttrType::String) return false;
    std::free(p.text);
    p.text = nullptr;
    if (!text.isEmpty()) {
        unsigned long n = text.len();
        p.text = static_cast<char*>(std::malloc(n + 1));
        if (!p.text) throw std::bad_alloc();
        std::memcpy(p.text, text.buf(), n + 1);
    }
    return true;
}

bool AttrValue::freeString()
{
    if (m_type != AttrType::String) return false;
    std::free(p.text);
    p.text = nullptr;
    return true;
}

void AttrValue::clear()
{
    switch (m_type) {
    case AttrType::String:
        std::free(p.text);
        break;
    case AttrType::Buffer:
        std::free(p.block.data);
        break;
    case AttrType::Node:
        if (p.node) p.node->decRef();
        break;
    case AttrType::Array:
    case AttrType::Object: {
        interfaces::IInput** kids = children();
        unsigned long n = p.block.count;
        zero(); // detach first: releasing a child must never see this list again
        for (unsigned long i = 0; i < n; ++i)
            if (kids[i]) kids[i]->decRef();
        std::free(kids);
        break;
    }
    default:
        break;
    }
    zero();
}

AttrValue AttrValue::duplicate() const
{
    AttrValue copy(m_type);
    switch (m_type) {
    case AttrType::String:
        if (p.text) copy.setString(hv::String(p.text));
        break;
    case AttrType::Node:
        copy.p.node = p.node;
        if (p.node) p.node->incRef();
        break;
    case AttrType::Buffer:
        copy.p.block = p.block;
        copy.p.block.data = nullptr;
        if (p.block.data) {
            copy.p.block.data = std::malloc(p.block.byteSize + 32);
            if (!copy.p.block.data) throw std::bad_alloc();
            std::memcpy(copy.p.block.data, p.block.data, p.block.byteSize);
        }
        break;
    case AttrType::Array:
    case AttrType::Object:
        copy.p.block.elemType = p.block.elemType;
        break;
    default:
        copy.p = p;
        break;
    }
    return copy;
}

AttrValue AttrValue::fromBool(bool v)
{
    AttrValue r(AttrType::Bool);
    r.p.boolValue = v;
    return r;
}

AttrValue AttrValue::fromInt(long v)
{
    AttrValue r(AttrType::Int);
    r.p.intValue = v;
    return r;
}

AttrValue AttrValue::fromUInt(unsigned long v)
{
    AttrValue r(AttrType::UInt);
    r.p.uintValue = v;
    return r;
}

AttrValue AttrValue::fromReal(double v)
{
    AttrValue r(AttrType::Real);
    r.p.realValue = v;
    return r;
}

AttrValue AttrValue::fromComponents(AttrType type, const double* c)
{
    AttrValue r(type);
    for (unsigned i = 0; i < componentCount(type); ++i) r.p.components[i] = c[i];
    return r;
}

AttrValue AttrValue::fromString(const hv::String& text)
{
    AttrValue r(AttrType::String);
    r.setString(text);
    return r;
}

// ---- Conversions -----------------------------------------------------------------------

bool AttrValue::toBool(bool& out) const
{
    out = false;
    switch (m_type) {
    case AttrType::Bool:
        out = p.boolValue;
        return true;
    case AttrType::Int:
    case AttrType::UInt:
        out = p.uintValue != 0;
        return true;
    default:
        return false;
    }
}

bool AttrValue::toInt(long& out) const { return integerFrom(*this, out, roundToInt); }

bool AttrValue::toUInt(unsigned long& out) const { return integerFrom(*this, out, roundToUInt); }

bool AttrValue::toReal(double& out) const
{
    out = 0.0;
    switch (m_type) {
    case AttrType::Bool:
        out = p.boolValue ? 1.0 : 0.0;
        return true;
    case AttrType::Int:
        out = static_cast<double>(p.intValue);
        return true;
    case AttrType::UInt:
        out = static_cast<double>(p.uintValue);
        return true;
    case AttrType::Real:
        out = p.realValue;
        return true;
    default:
        return false;
    }
}

namespace {

// Fills n components from a Real or vector-like source; false when the source does not
// convert. w is the value of a missing fourth component.
bool vectorFrom(const AttrValue& v, double* out, unsigned n, double realW, double missing3, double missing4)
{
    AttrType t = v.type();
    if (t == AttrType::Real) {
        for (unsigned i = 0; i < n; ++i) out[i] = v.p.realValue;
        if (n == 4) out[3] = realW;
        return true;
    }
    if (!isVectorType(t)) return false;
    unsigned m = componentCount(t);
    for (unsigned i = 0; i < n; ++i) out[i] = i < m ? v.p.components[i] : (i == 2 ? missing3 : missing4);
    return true;
}

// An N x N matrix from a 3 x 3 or 4 x 4 one (out starts as the identity): the same size copied whole,
// the other size by its upper-left 3 x 3; false for a value that holds no matrix.
template <int N, class M>
bool matrixFrom(const AttrValue& v, M& out, const M& identity)
{
    out = identity;
    const int have = v.type() == AttrType::Mat3 ? 3 : v.type() == AttrType::Mat4 ? 4 : 0;
    if (have == 0) return false;
    if (have == N) {
        std::memcpy(out.m, v.p.components, sizeof(out.m));
        return true;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[N * i + j] = v.p.components[have * i + j];
    return true;
}

} // namespace

bool AttrValue::toVec2(hv::math::Vec2d& out) const
{
    out = {};
    return vectorFrom(*this, out.c, 2, 0.0, 0.0, 0.0);
}

bool AttrValue::toPos2(hv::math::Pos2d& out) const
{
    out = {};
    return vectorFrom(*this, out.c, 2, 0.0, 0.0, 0.0);
}

bool AttrValue::toVec3(hv::math::Vec3d& out) const
{
    out = {};
    return vectorFrom(*this, out.c, 3, 0.0, 0.0, 0.0);
}

bool AttrValue::toPos3(hv::math::Pos3d& out) const
{
    out = {};
    if (m_type == AttrType::Vec4) {
        double s = 1.0 / p.components[3];
        out.c[0] = p.components[0] * s;
        out.c[1] = p.components[1] * s;
        out.c[2] = p.components[2] * s;
        return true;
    }
    return vectorFrom(*this, out.c, 3, 0.0, 0.0, 0.0);
}

bool AttrValue::toVec4(hv::math::Vec4d& out) const
{
    out = {};
    double w = m_type == AttrType::Pos3 ? 1.0 : 0.0;
    return vectorFrom(*this, out.c, 4, 0.0, 0.0, w);
}

bool AttrValue::toQuat(hv::math::Quatd& out) const
{
    out = kNeutralQuat;
    double c[4];
    if (m_type == AttrType::Rgba) {
        out = {p.components[0], p.components[1], p.components[2], 1.0};
        return true;
    }
    if (!vectorFrom(*this, c, 4, 1.0, 0.0, 1.0)) return false;
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

bool AttrValue::toRgba(hv::math::Rgbad& out) const
{
    out = kNeutralRgba;
    if (m_type == AttrType::Rgba) {
        out = {p.components[0], p.components[1], p.components[2], p.components[3]};
        return true;
    }
    double c[4];
    if (!vectorFrom(*this, c, 4, 1.0, 0.0, 1.0)) return false;
    // A colour component above 1 marks 8-bit colour; alpha is never scaled.
    unsigned colours = m_type == AttrType::Real ? 1 : std::min(3u, componentCount(m_type));
    const double* src = m_type == AttrType::Real ? &p.realValue : p.components;
    bool eightBit = false;
    for (unsigned i = 0; i < colours; ++i) eightBit = eightBit || src[i] > 1.0;
    if (eightBit)
        for (int i = 0; i < 3; ++i) c[i] *= kInv255;
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

bool AttrValue::toMat3(hv::math::Mat3d& out) const { return matrixFrom<3>(*this, out, kIdentity3); }

bool AttrValue::toMat4(hv::math::Mat4d& out) const { return matrixFrom<4>(*this, out, kIdentity4); }

bool AttrValue::toString(hv::String& out) const
{
    out = hv::String();
    if (m_type != AttrType::String) return false;
    out = hv::String(p.text);
    return true;
}

bool AttrValue::toNode(interfaces::INode*& out) const
{
    out = nullptr;
    if (m_type != AttrType::Node) return false;
    out = p.node;
    return true;
}

bool AttrValue::toBuffer(hv::BufRef& out) const
{
    out = hv::BufRef();
    if (m_type != AttrType::Buffer) return false;
    out.ptr = p.block.data;
    out.type = static_cast<hv::DataType>(p.block.elemType);
    out.count = p.block.count;
    out.stride = dataTypeSize(p.block.elemType);
    return true;
}

} // namespace hv::didod_sdk::impl
