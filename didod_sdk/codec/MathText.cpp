#include "didod_sdk/codec/MathText.h"

#include <cstring>

#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/codec/CodecLimits.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {
namespace {

bool readComponents(const hv::String& text, unsigned n, double* out)
{
    hv::StringVector parts = text.split(' ', true);
    if (parts.size() < n) return false;
    bool ok = true;
    for (unsigned i = 0; i < n; ++i) {
        double d = 0;
        if (parseRealText(parts[i], d))
            out[i] = d;
        else
            ok = false;
    }
    return ok;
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

bool parseMathText(const hv::String& text, AttrType type, double* out)
{
    if (type == AttrType::Rgba) {
        if (readComponents(text, 4, out)) return true;
        if (!readComponents(text, 3, out)) return false;
        out[3] = 1.0;
        return true;
    }
    unsigned n = componentCount(type);
    return n && readComponents(text, n, out);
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
