// Display text and scene text of attribute values.
#include <charconv>
#include <cmath>
#include <cstring>

#include <type_traits>

#include "hv_core/fs/Blob.h"
#include "hv_core/hash/Hash.h"
#include "hv_core/text/ScratchText.h"
#include "hv_core/text/StringIO.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"

namespace hv::didod_sdk::impl {

unsigned long hashCombine(unsigned long h, unsigned long x)
{
    return h ^ (x + 0x9e3779b9ul + (h << 6) + (h >> 2));
}

namespace {

hv::String joinComponents(const double* c, unsigned n, const char* sep)
{
    hv::String s;
    for (unsigned i = 0; i < n; ++i) {
        if (i) s += sep;
        s += hv::String::format(c[i]);
    }
    return s;
}

// Shortest text that reads back as the same double.
hv::String exactReal(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return hv::String(buf, static_cast<unsigned long>(r.ptr - buf));
}

// "<type>(<c0> <c1> ...)" with the shortest exact text of each component.
hv::String exactComponents(const char* type, const double* c, unsigned n)
{
    hv::impl::ScratchText t(16 + 25 * n);
    for (const char* k = type ? type : ""; *k; ++k) t.append(hv::String::toLower(*k));
    t.append('(');
    char buf[64];
    for (unsigned i = 0; i < n; ++i) {
        if (i) t.append(' ');
        const auto r = std::to_chars(buf, buf + sizeof(buf), c[i]);
        t.append(buf, static_cast<unsigned long>(r.ptr - buf));
    }
    t.append(')');
    return t.take();
}

hv::BufRef bufferView(const AttrValue& v)
{
    hv::BufRef b;
    v.toBuffer(b);
    return b;
}

// The text both forms give a null, a bool, an int and a node (its id); false for the other kinds.
bool commonText(const AttrValue& v, hv::String& out)
{
    const auto& p = v.p;
    switch (v.type()) {
    case AttrType::Null:
        out = hv::String("null");
        return true;
    case AttrType::Bool:
        out = hv::String(p.boolValue ? "true" : "false");
        return true;
    case AttrType::Int:
        out = hv::String(p.intValue);
        return true;
    case AttrType::Node:
        out = p.node ? p.node->id() : hv::String("null");
        return true;
    default:
        return false;
    }
}

} // namespace

hv::String valueToDisplayText(const AttrValue& v)
{
    const auto& p = v.p;
    hv::String common;
    if (commonText(v, common)) return common;
    switch (v.type()) {
    case AttrType::UInt:
        return hv::String(p.uintValue);
    case AttrType::Real:
        return hv::String::format(p.realValue);
    case AttrType::Rgba: {
        hv::String s;
        for (int i = 0; i < 3; ++i) {
            long c = roundToInt(p.components[i] * 255.0);
            c = c < 0 ? 0 : (c > 255 ? 255 : c); // clamped, never wrapped
            if (i) s += ",";
            s += hv::String(c);
        }
        return s;
    }
    case AttrType::String:
        return hv::String(p.text);
    case AttrType::Buffer:
        return hv::String::format("Buffer(type=%s, count=%llu)",
            hv::typeName(static_cast<hv::DataType>(p.block.elemType)),
            static_cast<unsigned long long>(p.block.count));
    case AttrType::Array:
        return hv::String::format("Array(type=%s, count=%llu)",
            attrTypeName(static_cast<int32_t>(p.block.elemType)),
            static_cast<unsigned long long>(p.block.count));
    case AttrType::Object:
        return hv::String::format("Object(inputs=%llu)", static_cast<unsigned long long>(p.block.count));
    default:
        if (unsigned n = componentCount(v.type())) return joinComponents(p.components, n, ",");
        return hv::String("Unknown attr type");
    }
}

hv::String valueToSceneText(const AttrValue& v)
{
    const auto& p = v.p;
    hv::String s;
    if (commonText(v, s)) return s;
    switch (v.type()) {
    case AttrType::UInt:
        return hv::String(p.uintValue) + "u";
    case AttrType::Real:
        s = exactReal(p.realValue);
        return s.endsWith(hv::String("f")) ? s : s + "f";
    case AttrType::String:
        return hv::String("\"") + hv::String(p.text).escape() + "\"";
    case AttrType::Buffer: {
        hv::BufRef view = bufferView(v);
        s = hv::String(hv::typeName(view.type)).toLower(true);
        s += hv::String::format("[%llu]{", static_cast<unsigned long long>(view.count));
        if (view.ptr && view.count) s += hv::String(hv::StringIO(view, true).buf());
        return s + "}";
    }
    default:
        if (unsigned n = componentCount(v.type()))
            return exactComponents(attrTypeName(v.type()), p.components, n);
        return hv::String();
    }
}

// ---- Reading scene text back -----------------------------------------------------------------

namespace {

bool readDouble(const char*& s, const char* end, double& out)
{
    while (s < end && *s == ' ') ++s;
    if (s >= end) return false;
    auto r = std::from_chars(s, end, out);
    if (r.ec != std::errc()) return false;
    s = r.ptr;
    return true;
}

template <typename T>
bool readInteger(const char* s, const char* end, T& out)
{
    auto r = std::from_chars(s, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// One element read as a real, stored as T at dst (the text form of an integer buffer holds reals).
template <class T>
void storeAs(unsigned char* dst, double d)
{
    const T v = static_cast<T>(d);
    std::memcpy(dst, &v, sizeof v);
}

using ElementStore = void (*)(unsigned char*, double);

// The store of a component type; null for one the text form does not hold as reals.
ElementStore storeOf(hv::DataType type)
{
    // Indexed by the value from Int16 (4) to Double (11).
    static constexpr ElementStore kStores[] = {storeAs<short>, storeAs<int>, storeAs<long>,
        storeAs<unsigned short>, storeAs<unsigned>, storeAs<unsigned long>, storeAs<float>, storeAs<double>};
    const auto i = static_cast<uint32_t>(type);
    return i >= static_cast<uint32_t>(hv::DataType::Int16) && i <= static_cast<uint32_t>(hv::DataType::Double)
        ? kStores[i - static_cast<uint32_t>(hv::DataType::Int16)]
        : nullptr;
}

bool readElements(const char* s, const char* end, hv::DataType type, unsigned long count, unsigned char* out)
{
    const unsigned long es = hv::typeElemSize(type);
    const unsigned long n = count * hv::typeElemCount(type);
    const hv::DataType comp = hv::typeElemType(type);
    if (es == 1) {
        // ".1.<raw length>.<hex length>.<hex zlib block>"
        hv::String text(s, static_cast<unsigned long>(end - s));
        hv::String error;
        hv::ds::Vector<unsigned char> raw = hv::decompress(text, error, n);
        if (raw.size != n) return false;
        std::memcpy(out, raw.data, n);
        return true;
    }
    const ElementStore store = storeOf(comp);
    for (unsigned long i = 0; i < n; ++i) {
        double d;
        if (!readDouble(s, end, d)) return false;
        unsigned char* dst = out + i * es;
        if (!store) return false;
        store(dst, d);
    }
    while (s < end && *s == ' ') ++s;
    return s == end;
}

AttrType typeFromWord(const hv::String& word)
{
    for (int32_t t = static_cast<int32_t>(AttrType::Vec2); t <= static_cast<int32_t>(AttrType::Mat4); ++t)
        if (word == hv::String(attrTypeName(t)).toLower(true)) return static_cast<AttrType>(t);
    return AttrType::Null;
}

hv::String unescapeQuoted(const char* s, const char* end)
{
    hv::String out;
    for (; s < end; ++s) {
        if (*s == '\\' && s + 1 < end) ++s;
        out += *s;
    }
    return out;
}

} // namespace

bool sceneTextToValue(const hv::String& text, AttrType expected, AttrValue& out,
    const std::function<interfaces::INode*(const hv::String&)>& findNode)
{
    out = AttrValue();
    hv::String t = text.trim(true, true);
    const char* s = t.buf();
    const char* end = s + t.len();
    auto want = [&](AttrType type) { return expected == AttrType::Null || expected == type; };

    if (expected == AttrType::Node) {
        AttrValue v(AttrType::Node);
        if (t == "null") {
            out = std::move(v);
            return true;
        }
        interfaces::INode* n = findNode ? findNode(t) : nullptr;
        if (!n) return false;
        n->incRef();
        v.p.node = n;
        out = std::move(v);
        return true;
    }
    if (t == "null") return expected == AttrType::Null; // out stays Null
    if (t == "true" || t == "false") {
        if (!want(AttrType::Bool)) return false;
        out = AttrValue::fromBool(t == "true");
        return true;
    }
    if (t.len() >= 2 && s[0] == '"' && end[-1] == '"') {
        if (!want(AttrType::String)) return false;
        out = AttrValue::fromString(unescapeQuoted(s + 1, end - 1));
        return true;
    }
    int paren = t.find('(');
    if (paren > 0 && end[-1] == ')') {
        AttrType type = typeFromWord(t.left(paren));
        if (type == AttrType::Null || !want(type)) return false;
        AttrValue v(type);
        const char* c = s + paren + 1;
        for (unsigned i = 0; i < componentCount(type); ++i)
            if (!readDouble(c, end - 1, v.p.components[i])) return false;
        while (c < end - 1 && *c == ' ') ++c;
        if (c != end - 1) return false;
        out = std::move(v);
        return true;
    }
    int bracket = t.find('[');
    if (bracket > 0 && end[-1] == '}') {
        if (!want(AttrType::Buffer)) return false;
        hv::String word = t.left(bracket);
        hv::DataType type = hv::DataType::Null;
        for (uint32_t d = 0; d < hv::kDataTypeCount; ++d)
            if (word == hv::String(hv::typeName(static_cast<hv::DataType>(d))).toLower(true))
                type = static_cast<hv::DataType>(d);
        int close = t.find(']');
        if (close < bracket || close + 1 >= static_cast<int>(t.len()) || s[close + 1] != '{') return false;
        unsigned long count = 0;
        if (!readInteger(s + bracket + 1, s + close, count)) return false;
        AttrValue v(AttrType::Buffer);
        v.p.block.elemType = static_cast<uint32_t>(type);
        if (count) {
            unsigned long size = hv::typeSize(type);
            if (size == 0 || count > (1ul << 40) / size) return false;
            void* data = std::malloc(count * size + 32);
            if (!data
                || !readElements(s + close + 2, end - 1, type, count, static_cast<unsigned char*>(data))) {
                std::free(data);
                return false;
            }
            v.p.block.data = data;
            v.p.block.count = count;
            v.p.block.byteSize = count * size;
        }
        out = std::move(v);
        return true;
    }
    if (t.isEmpty()) return false;
    char last = end[-1];
    if (last == 'u') {
        unsigned long u;
        if (!want(AttrType::UInt) || !readInteger(s, end - 1, u)) return false;
        out = AttrValue::fromUInt(u);
        return true;
    }
    if (last == 'f') {
        double d;
        const char* c = s;
        if (!want(AttrType::Real)) return false;
        // "inf" and "-inf" carry their own final letter.
        const char* stop = (t.endsWith(hv::String("inf")) && !t.endsWith(hv::String("inff"))) ? end : end - 1;
        auto r = std::from_chars(c, stop, d);
        if (r.ec != std::errc() || r.ptr != stop) return false;
        out = AttrValue::fromReal(d);
        return true;
    }
    long i;
    if (readInteger(s, end, i) && want(AttrType::Int)) {
        out = AttrValue::fromInt(i);
        return true;
    }
    return false;
}

} // namespace hv::didod_sdk::impl
