// Limits of input definitions and the number conversions of the definition readers.
#include <cfloat>
#include <climits>
#include <cmath>
#include <string_view>

#include "didod_sdk/defs/DefReaders.h"
#include "didod_sdk/defs/TypeNames.h"

namespace hv::didod_sdk::impl {

namespace {

struct LimitKey {
    std::string_view key;
    int slot;
    int direction;
};

constexpr LimitKey kLimitKeys[] = {
    {"min", 1, 0},
    {"minex", 1, 1},
    {"max", 2, 0},
    {"maxex", 2, -1},
    {"smin", 3, 0},
    {"sminex", 3, 1},
    {"smax", 4, 0},
    {"smaxex", 4, -1},
};

const LimitKey* findLimitKey(const hv::String& key)
{
    const std::string_view text(key.buf(), key.len());
    for (const LimitKey& k : kLimitKeys)
        if (text == k.key) return &k;
    return nullptr;
}

bool limitTypeOf(AttrType input, AttrType& out)
{
    switch (attrTypeTraits(input).kind) {
    case AttrKind::Integer:
    case AttrKind::Real:
        out = input;
        return true;
    case AttrKind::Vector:
    case AttrKind::Matrix:
        out = AttrType::Real;
        return true;
    default:
        return false;
    }
}

constexpr double kHalf = 0.49999999999999994;
constexpr double kTwo63 = 9223372036854775808.0;  // 2^63
constexpr double kTwo64 = 18446744073709551616.0; // 2^64

} // namespace

long saturatingRoundToInt(double v)
{
    if (std::isnan(v)) return 0;
    const double r = std::trunc(v + (v < 0 ? -kHalf : kHalf));
    if (r >= kTwo63) return LONG_MAX;
    if (r <= -kTwo63) return LONG_MIN;
    return static_cast<long>(r);
}

unsigned long saturatingRoundToUInt(double v)
{
    if (std::isnan(v) || v <= 0) return 0;
    const double r = std::trunc(v + kHalf);
    if (r >= kTwo64) return ULONG_MAX;
    return static_cast<unsigned long>(r);
}

long jsonToInt64(const Json& n)
{
    if (n.is_number_unsigned()) {
        const unsigned long u = n.get<unsigned long>();
        return u > static_cast<unsigned long>(LONG_MAX) ? LONG_MAX : static_cast<long>(u);
    }
    if (n.is_number_integer()) return n.get<long>();
    if (n.is_number_float()) return saturatingRoundToInt(n.get<double>());
    return 0;
}

unsigned long jsonToUInt64(const Json& n)
{
    if (n.is_number_unsigned()) return n.get<unsigned long>();
    if (n.is_number_integer()) {
        const long s = n.get<long>();
        return s < 0 ? 0 : static_cast<unsigned long>(s);
    }
    if (n.is_number_float()) return saturatingRoundToUInt(n.get<double>());
    return 0;
}

bool isLimitKey(const hv::String& key) { return findLimitKey(key) != nullptr; }

bool limitValueType(AttrType inputType, AttrValue& limit, const hv::String& key)
{
    if (!findLimitKey(key)) return true;
    AttrType t;
    if (!limitTypeOf(inputType, t)) {
        qndError("Cannot set %s on input of type %s", key.buf(), attrTypeName(inputType));
        return false;
    }
    limit.retag(t);
    return true;
}

bool assignNumber(AttrValue& value, const Json& number, int direction)
{
    if (!number.is_number()) return false;
    const AttrType t = value.type();
    switch (t) {
    case AttrType::Int: {
        long n = jsonToInt64(number);
        if (direction > 0 && n != LONG_MAX)
            ++n;
        else if (direction < 0 && n != LONG_MIN)
            --n;
        value.p.intValue = n;
        return true;
    }
    case AttrType::UInt: {
        unsigned long n = jsonToUInt64(number);
        if (direction > 0 && n != ULONG_MAX)
            ++n;
        else if (direction < 0 && n != 0)
            --n;
        value.p.uintValue = n;
        return true;
    }
    default: {
        if (!isRealBasedType(t)) {
            qndError("cannot assign '%s' to '%s' input", "number", attrTypeName(t));
            return false;
        }
        double x = number.get<double>();
        if (direction > 0)
            x = std::nextafter(x, x + 1.0 > x ? x + 1.0 : HUGE_VAL);
        else if (direction < 0)
            x = std::nextafter(x, x - 1.0 < x ? x - 1.0 : -HUGE_VAL);
        value.p.components[0] = x;
        return true;
    }
    }
}

bool setInputLimit(AttrInfo& info, const hv::String& key, const Json& value)
{
    const LimitKey* k = findLimitKey(key);
    if (!k) return true;
    AttrValue& limit = info.item(k->slot);
    if (!limitValueType(info.type(), limit, key)) return false;
    if (!assignNumber(limit, value, k->direction)) return false;
    info.declareLimit(k->slot);
    return true;
}

void resetAttrValue(AttrValue& value, AttrType type)
{
    value.m_type = type;
    switch (attrTypeTraits(type).kind) {
    case AttrKind::Bool:
    case AttrKind::Integer:
    case AttrKind::Real:
        value.zero();
        break;
    case AttrKind::Vector:
        // Quaternions start as the identity rotation, colours opaque.
        value.zero();
        if (type == AttrType::Quat || type == AttrType::Rgba) value.p.components[3] = 1.0;
        break;
    case AttrKind::Matrix: {
        value.zero();
        const unsigned n = componentCount(type) == 9 ? 3 : 4;
        for (unsigned i = 0; i < n; ++i) value.p.components[i * (n + 1)] = 1.0;
        break;
    }
    default:
        break;
    }
}

} // namespace hv::didod_sdk::impl
