#include "didod_sdk/codec/MathText.h"

#include <cstring>

#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/codec/CodecLimits.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {
namespace {

bool readComponents(
    const char* const* parts, const unsigned long* lengths, unsigned long count, unsigned n, double* out)
{
    if (count < n) return false;
    bool ok = true;
    for (unsigned i = 0; i < n; ++i) {
        double d = 0;
        if (parseRealText(parts[i], lengths[i], d))
            out[i] = d;
        else
            ok = false;
    }
    return ok;
}

// A text split at blanks, its first 16 parts as bytes and lengths.
struct TextParts {
    hv::StringVector split;
    const char* bytes[16];
    unsigned long lengths[16];
    unsigned long count;
    explicit TextParts(const hv::String& text) : split(text.split(' ', true)), count(split.size())
    {
        for (unsigned long i = 0; i < count && i < 16; ++i) {
            bytes[i] = split[i].buf();
            lengths[i] = split[i].len();
        }
    }
};

bool readComponents(const hv::String& text, unsigned n, double* out)
{
    const TextParts p(text);
    return readComponents(p.bytes, p.lengths, p.count, n, out);
}

template <class T>
bool readInto(const hv::String& text, T& out, unsigned n)
{
    static_assert(sizeof(T) >= sizeof(double));
    double c[16];
    std::memcpy(c, &out, sizeof(T) < sizeof(c) ? sizeof(T) : sizeof(c));
    bool ok = readComponents(text, n, c);
    if (ok) std::memcpy(&out, c, n * sizeof(double));
    return ok;
}

} // namespace

bool parseMathParts(
    const char* const* parts, const unsigned long* lengths, unsigned long count, AttrType type, double* out)
{
    if (type == AttrType::Rgba) {
        if (readComponents(parts, lengths, count, 4, out)) return true;
        if (!readComponents(parts, lengths, count, 3, out)) return false;
        out[3] = 1.0;
        return true;
    }
    unsigned n = componentCount(type);
    return n && readComponents(parts, lengths, count, n, out);
}

bool parseMathText(const hv::String& text, AttrType type, double* out)
{
    const TextParts p(text);
    return parseMathParts(p.bytes, p.lengths, p.count, type, out);
}

bool parseMath(const hv::String& text, hv::math::Vec2d& out) { return readInto(text, out, 2); }
bool parseMath(const hv::String& text, hv::math::Vec3d& out) { return readInto(text, out, 3); }
bool parseMath(const hv::String& text, hv::math::Vec4d& out) { return readInto(text, out, 4); }
bool parseMath(const hv::String& text, hv::math::Pos2d& out) { return readInto(text, out, 2); }
bool parseMath(const hv::String& text, hv::math::Pos3d& out) { return readInto(text, out, 3); }
bool parseMath(const hv::String& text, hv::math::Quatd& out) { return readInto(text, out, 4); }
bool parseMath(const hv::String& text, hv::math::Mat3d& out) { return readInto(text, out, 9); }
bool parseMath(const hv::String& text, hv::math::Mat4d& out) { return readInto(text, out, 16); }
bool parseMath(const hv::String& text, hv::math::Rgbad& out)
{
    double c[4] = {};
    if (!parseMathText(text, AttrType::Rgba, c)) return false;
    std::memcpy(&out, c, sizeof(c));
    return true;
}

} // namespace hv::didod_sdk::impl
