#include "didod_sdk/codec/CodecLimits.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/AttrValue.h"

namespace hv::didod_sdk::impl {

bool bufferByteSize(uint64_t count, uint64_t elemSize, uint64_t& bytes)
{
    if (elemSize == 0) return false;
    if (count > kMaxBufferBytes / elemSize) return false;
    bytes = count * elemSize;
    return true;
}

bool parseArrayIndex(const hv::String& text, uint64_t& index)
{
    if (text.isEmpty()) return false;
    uint64_t value = 0;
    for (unsigned long i = 0; i < text.len(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
        if (value > kMaxArrayIndex) return false;
    }
    index = value;
    return true;
}

namespace {

template <class T>
bool parseRealImpl(hv::String text, T& out)
{
    if (text.endsWith(hv::String("f"), true) && !text.endsWith(hv::String("inf"), true))
        text = text.left(text.len() - 1);
    else if (text.endsWith(hv::String("inff"), true))
        text = text.left(text.len() - 1);
    bool flip = false;
    if (text.startsWith(hv::String("--"))) {
        flip = true;
        text = text.substring(1);
    }
    T v;
    if (!hv::String::parse(text, v)) return false;
    if (flip) v = -v;
    out = v;
    return true;
}

// Digits, one leading sign, points and exponents only, then a full parse: true when the text
// was read here. Anything else (words, "--", a second sign in front) is left to the text parser.
template <class T>
bool parsePlainReal(const char* b, const char* e, T& out)
{
    if (e > b && (e[-1] == 'f' || e[-1] == 'F')) --e;
    if (e > b && *b == '+') {
        ++b;
        if (e > b && (*b == '+' || *b == '-')) return false;
    }
    if (e == b || (*b == '-' && e - b >= 2 && b[1] == '-')) return false;
    for (const char* p = b; p < e; ++p) {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    }
    T v;
    const std::from_chars_result r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

template <class T>
bool parseRealSpan(const char* text, unsigned long n, T& out)
{
    if (parsePlainReal(text, text + n, out)) return true;
    return parseRealImpl(n ? hv::String(text, n) : hv::String(), out);
}

} // namespace

bool parseRealText(const hv::String& text, double& out) { return parseRealImpl(text, out); }
bool parseRealText(const hv::String& text, float& out) { return parseRealImpl(text, out); }
bool parseRealText(const char* text, unsigned long n, double& out) { return parseRealSpan(text, n, out); }
bool parseRealText(const char* text, unsigned long n, float& out) { return parseRealSpan(text, n, out); }

hv::String realToSceneText(double value)
{
    if (std::isnan(value)) return hv::String(std::signbit(value) ? "-nanf" : "--nanf");
    if (std::isinf(value)) return hv::String(value < 0 ? "-inf" : "1e999f");
    return valueToSceneText(AttrValue::fromReal(value));
}

bool rangeChecked(AttrType type) { return attrTypeTraits(type).kind != AttrKind::Matrix; }

bool outsideHardRange(const AttrInfo* info, const AttrValue& value)
{
    return info && rangeChecked(value.type()) && !info->withinHardRange(value);
}

hv::String outsideRangeText(
    const AttrInfo& info, const hv::String& shown, const hv::String& type, const hv::String& path)
{
    return hv::String::format("%s is outside the range of %s @ %s (%s)", shown.buf(), type.buf(), path.buf(),
        info.hardRangeText().buf());
}

const char* integerMisfit(const AttrValue& v, AttrType target, bool whole)
{
    if (target != AttrType::Int && target != AttrType::UInt) return nullptr;
    constexpr double kTwo63 = 9223372036854775808.0, kTwo64 = 18446744073709551616.0;
    switch (v.type()) {
    case AttrType::Int:
        return target == AttrType::UInt && v.p.intValue < 0 ? "a negative number" : nullptr;
    case AttrType::UInt:
        return target == AttrType::Int && v.p.uintValue > uint64_t(INT64_MAX) ? "beyond the largest int"
                                                                              : nullptr;
    case AttrType::Real: {
        const double x = v.p.realValue;
        if (!std::isfinite(x)) return "not a finite number";
        if (target == AttrType::UInt && x < 0) return "a negative number";
        if (whole && x != std::trunc(x)) return "not a whole number";
        const double r = std::round(x);
        if (target == AttrType::UInt) return r >= kTwo64 ? "beyond the largest uint" : nullptr;
        return r < -kTwo63 || r >= kTwo63 ? "beyond the range of int" : nullptr;
    }
    default:
        return nullptr;
    }
}

hv::String misfitText(
    const char* misfit, const hv::String& shown, const hv::String& type, const hv::String& path)
{
    return hv::String::format("cannot store %s (%s) in %s @ %s", shown.buf(), misfit, type.buf(), path.buf());
}

bool numberAs(const AttrValue& v, AttrType target, AttrValue& out)
{
    const AttrType V = v.type();
    if (V != AttrType::Int && V != AttrType::UInt && V != AttrType::Real) return false;
    if (V == AttrType::Real) {
        const double x = v.p.realValue;
        if (target == AttrType::Int)
            out = AttrValue::fromInt(realToInt(x));
        else if (target == AttrType::UInt)
            out = AttrValue::fromUInt(realToUInt(x));
        else if (target == AttrType::Real)
            out = AttrValue::fromReal(x);
        else
            return false;
        return true;
    }
    const uint64_t bits = v.p.uintValue;
    if (target == AttrType::Int)
        out = AttrValue::fromInt(static_cast<long>(bits));
    else if (target == AttrType::UInt)
        out = AttrValue::fromUInt(bits);
    else if (target == AttrType::Real)
        out = AttrValue::fromReal(V == AttrType::Int ? double(static_cast<int64_t>(bits)) : double(bits));
    else
        return false;
    return true;
}

int64_t realToInt(double x)
{
    if (std::isnan(x)) return 0;
    double r = std::trunc(x + std::copysign(0.49999999999999994, x));
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

uint64_t realToUInt(double x)
{
    if (!(x > 0)) return 0;
    const double r = std::trunc(x + 0.49999999999999994);
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

} // namespace hv::didod_sdk::impl
