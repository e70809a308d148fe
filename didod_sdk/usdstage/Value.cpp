#include "didod_sdk/usdstage/Value.h"
#include "hv_core/math/Constants.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_map>

namespace hvusd {

// --- half -------------------------------------------------------------------------------------

GfHalf::GfHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    uint32_t sign = (x >> 16) & 0x8000u;
    int32_t exp = int32_t((x >> 23) & 0xff) - 127 + 15;
    uint32_t mant = x & 0x7fffffu;
    if (((x >> 23) & 0xff) == 0xff) {
        bits = uint16_t(sign | 0x7c00u | (mant ? 0x200u : 0u));
    } else if (exp >= 31) {
        bits = uint16_t(sign | 0x7c00u);
    } else if (exp <= 0) {
        if (exp < -10) {
            bits = uint16_t(sign);
        } else {
            mant |= 0x800000u;
            uint32_t shift = uint32_t(14 - exp);
            uint32_t h = mant >> shift;
            uint32_t rem = mant & ((1u << shift) - 1u);
            uint32_t half = 1u << (shift - 1);
            if (rem > half || (rem == half && (h & 1u))) ++h;
            bits = uint16_t(sign | h);
        }
    } else {
        uint32_t h = sign | (uint32_t(exp) << 10) | (mant >> 13);
        uint32_t rem = mant & 0x1fffu;
        if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;
        bits = uint16_t(h);
    }
}

GfHalf::operator float() const
{
    uint32_t sign = uint32_t(bits & 0x8000u) << 16;
    uint32_t exp = (bits >> 10) & 0x1fu;
    uint32_t mant = bits & 0x3ffu;
    uint32_t x;
    if (exp == 0) {
        if (mant == 0) {
            x = sign;
        } else {
            int e = -1;
            do {
                ++e;
                mant <<= 1;
            } while (!(mant & 0x400u));
            x = sign | (uint32_t(127 - 15 - e) << 23) | ((mant & 0x3ffu) << 13);
        }
    } else if (exp == 31) {
        x = sign | 0x7f800000u | (mant << 13);
    } else {
        x = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

// --- matrices ---------------------------------------------------------------------------------

GfMatrix4d::GfMatrix4d(double d)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? d : 0;
}

GfMatrix4d& GfMatrix4d::SetIdentity() { return *this = GfMatrix4d(1.0); }

GfMatrix4d& GfMatrix4d::SetTranslate(const GfVec3d& t)
{
    SetIdentity();
    m[3][0] = t[0];
    m[3][1] = t[1];
    m[3][2] = t[2];
    return *this;
}

GfMatrix4d& GfMatrix4d::SetScale(const GfVec3d& s)
{
    SetIdentity();
    m[0][0] = s[0];
    m[1][1] = s[1];
    m[2][2] = s[2];
    return *this;
}

GfMatrix4d& GfMatrix4d::SetRotate(const GfVec3d& axisIn, double degrees)
{
    double len = std::sqrt(axisIn[0] * axisIn[0] + axisIn[1] * axisIn[1] + axisIn[2] * axisIn[2]);
    if (len == 0) return SetIdentity();
    double a = degrees * hv::math::kPi / 180.0;
    double s = std::sin(a * 0.5) / len;
    return SetRotate(GfQuatd(std::cos(a * 0.5), axisIn[0] * s, axisIn[1] * s, axisIn[2] * s));
}

GfMatrix4d& GfMatrix4d::SetRotate(const GfQuatd& qIn)
{
    double w = qIn.real, x = qIn.imaginary[0], y = qIn.imaginary[1], z = qIn.imaginary[2];
    double n = std::sqrt(w * w + x * x + y * y + z * z);
    SetIdentity();
    if (n == 0) return *this;
    w /= n, x /= n, y /= n, z /= n;
    // Row-vector form: the transpose of the column-vector rotation.
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y + z * w);
    m[0][2] = 2 * (x * z - y * w);
    m[1][0] = 2 * (x * y - z * w);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z + x * w);
    m[2][0] = 2 * (x * z + y * w);
    m[2][1] = 2 * (y * z - x * w);
    m[2][2] = 1 - 2 * (x * x + y * y);
    return *this;
}

GfMatrix4d GfMatrix4d::operator*(const GfMatrix4d& o) const
{
    GfMatrix4d r(0.0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += m[i][k] * o.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

double GfMatrix4d::GetDeterminant() const
{
    double det = 0;
    GetInverse(&det);
    return det;
}

GfMatrix4d GfMatrix4d::GetInverse(double* detOut, double eps) const
{
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? m[r][c] : (c - 4 == r ? 1 : 0);
    double det = 1;
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        if (std::fabs(a[p][c]) <= eps) {
            if (detOut) *detOut = 0;
            return GfMatrix4d(std::numeric_limits<double>::max());
        }
        if (p != c) {
            for (int k = 0; k < 8; ++k) std::swap(a[p][k], a[c][k]);
            det = -det;
        }
        double d = a[c][c];
        det *= d;
        for (int k = 0; k < 8; ++k) a[c][k] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c && a[r][c] != 0) {
                double f = a[r][c];
                for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
            }
    }
    if (detOut) *detOut = det;
    GfMatrix4d inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inv.m[r][c] = a[r][c + 4];
    return inv;
}

GfVec3d GfMatrix4d::Transform(const GfVec3d& p) const
{
    double x = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0];
    double y = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1];
    double z = p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2];
    double w = p[0] * m[0][3] + p[1] * m[1][3] + p[2] * m[2][3] + m[3][3];
    if (w != 0 && w != 1) return GfVec3d(x / w, y / w, z / w);
    return GfVec3d(x, y, z);
}

// --- paths ------------------------------------------------------------------------------------

const SdfPath& SdfPath::AbsoluteRootPath()
{
    static const SdfPath p("/");
    return p;
}

const SdfPath& SdfPath::EmptyPath()
{
    static const SdfPath p;
    return p;
}

namespace {
// Start of the last element: after the last '/' or '}' outside braces.
size_t lastElementStart(const std::string& s)
{
    size_t a = s.rfind('/');
    size_t b = s.rfind('}');
    size_t m = a == std::string::npos ? b : (b == std::string::npos ? a : std::max(a, b));
    return m == std::string::npos ? 0 : m + 1;
}
} // namespace

bool SdfPath::IsPropertyPath() const
{
    if (s_.empty() || s_.back() == '}') return false;
    return s_.find('.', lastElementStart(s_)) != std::string::npos;
}

bool SdfPath::IsPrimPath() const { return !s_.empty() && s_ != "/" && s_.back() != '}' && !IsPropertyPath(); }

std::string SdfPath::GetName() const
{
    if (s_.empty() || s_ == "/") return std::string();
    size_t st = lastElementStart(s_);
    size_t dot = s_.find('.', st);
    if (dot != std::string::npos) return s_.substr(dot + 1);
    return s_.substr(st);
}

SdfPath SdfPath::GetParentPath() const
{
    if (s_.empty() || s_ == "/") return SdfPath();
    if (s_.back() == '}') {
        size_t open = s_.rfind('{');
        return SdfPath(open == std::string::npos ? std::string() : s_.substr(0, open));
    }
    size_t st = lastElementStart(s_);
    size_t dot = s_.find('.', st);
    if (dot != std::string::npos) return SdfPath(s_.substr(0, dot));
    if (st == 0) return SdfPath(".");
    if (st == 1 && s_[0] == '/') return AbsoluteRootPath();
    if (s_[st - 1] == '}') return SdfPath(s_.substr(0, st));
    return SdfPath(s_.substr(0, st - 1));
}

SdfPath SdfPath::GetPrimPath() const
{
    if (IsPropertyPath()) {
        size_t dot = s_.find('.', lastElementStart(s_));
        return SdfPath(s_.substr(0, dot));
    }
    return *this;
}

SdfPath SdfPath::AppendChild(const std::string& name) const
{
    if (s_ == "/") return SdfPath("/" + name);
    if (!s_.empty() && s_.back() == '}') return SdfPath(s_ + name);
    return SdfPath(s_ + "/" + name);
}

SdfPath SdfPath::AppendProperty(const std::string& name) const { return SdfPath(s_ + "." + name); }

SdfPath SdfPath::AppendVariantSelection(const std::string& set, const std::string& sel) const
{
    return SdfPath(s_ + "{" + set + "=" + sel + "}");
}

bool SdfPath::HasPrefix(const SdfPath& p) const
{
    if (p.s_.empty()) return false;
    if (p.s_ == "/") return IsAbsolutePath();
    if (s_.size() < p.s_.size() || s_.compare(0, p.s_.size(), p.s_) != 0) return false;
    if (s_.size() == p.s_.size()) return true;
    char c = s_[p.s_.size()];
    return c == '/' || c == '.' || c == '{' || p.s_.back() == '}';
}

SdfPath SdfPath::ReplacePrefix(const SdfPath& oldPrefix, const SdfPath& newPrefix) const
{
    if (!HasPrefix(oldPrefix)) return *this;
    std::string rest = s_.substr(oldPrefix.s_ == "/" ? 1 : oldPrefix.s_.size());
    if (rest.empty()) return newPrefix;
    if (oldPrefix.s_ == "/") return newPrefix.AppendChild(rest);
    if (rest[0] == '/' && (newPrefix.s_ == "/" || (!newPrefix.s_.empty() && newPrefix.s_.back() == '}')))
        rest.erase(0, 1);
    return SdfPath(newPrefix.s_ + rest);
}

SdfPath SdfPath::StripAllVariantSelections() const
{
    if (s_.find('{') == std::string::npos) return *this;
    std::string out;
    out.reserve(s_.size());
    for (size_t i = 0; i < s_.size(); ++i) {
        if (s_[i] == '{') {
            size_t close = s_.find('}', i);
            if (close == std::string::npos) break;
            i = close;
            if (i + 1 < s_.size() && s_[i + 1] != '.' && s_[i + 1] != '{') out += '/';
            continue;
        }
        out += s_[i];
    }
    return SdfPath(out);
}

SdfPath SdfPath::MakeAbsolutePath(const SdfPath& anchor) const
{
    if (IsAbsolutePath() || s_.empty()) return *this;
    SdfPath base = anchor;
    std::string rest = s_;
    while (rest.rfind("../", 0) == 0) {
        base = base.GetParentPath();
        rest.erase(0, 3);
    }
    if (rest == "..") return base.GetParentPath();
    if (rest == ".") return base;
    if (rest.rfind("./", 0) == 0) rest.erase(0, 2);
    if (!rest.empty() && rest[0] == '.') return SdfPath(base.s_ + rest);
    return base.AppendChild(rest);
}

// --- list operations --------------------------------------------------------------------------

template <class T>
void SdfListOp<T>::ApplyOperations(std::vector<T>* v) const
{
    if (isExplicit) {
        *v = explicitItems;
        return;
    }
    auto erase = [&](const T& x) { v->erase(std::remove(v->begin(), v->end(), x), v->end()); };
    for (const T& d : deletedItems) erase(d);
    for (const T& a : addedItems)
        if (std::find(v->begin(), v->end(), a) == v->end()) v->push_back(a);
    if (!prependedItems.empty()) {
        for (const T& p : prependedItems) erase(p);
        v->insert(v->begin(), prependedItems.begin(), prependedItems.end());
    }
    for (const T& a : appendedItems) {
        erase(a);
        v->push_back(a);
    }
    if (!orderedItems.empty()) {
        std::vector<T> ordered;
        for (const T& o : orderedItems)
            if (std::find(v->begin(), v->end(), o) != v->end()
                && std::find(ordered.begin(), ordered.end(), o) == ordered.end())
                ordered.push_back(o);
        // Unordered items keep their places after the ordered run, as in the weaker list.
        std::vector<T> rest;
        for (const T& x : *v)
            if (std::find(ordered.begin(), ordered.end(), x) == ordered.end()) rest.push_back(x);
        ordered.insert(ordered.end(), rest.begin(), rest.end());
        *v = std::move(ordered);
    }
}

template struct SdfListOp<TfToken>;
template struct SdfListOp<std::string>;
template struct SdfListOp<SdfPath>;
template struct SdfListOp<SdfReference>;
template struct SdfListOp<SdfPayload>;
template struct SdfListOp<int>;
template struct SdfListOp<uint32_t>;
template struct SdfListOp<int64_t>;
template struct SdfListOp<uint64_t>;

// --- values -----------------------------------------------------------------------------------

bool VtValue::IsArrayValued() const
{
    switch (GetKind()) {
#define HVUSD_K(n, t)                                                                                        \
    case VtKind::n##Array:                                                                                   \
        return true;
        HVUSD_ELEMENT_TYPES(HVUSD_K)
#undef HVUSD_K
    default:
        return false;
    }
}

size_t VtValue::GetArraySize() const
{
    switch (GetKind()) {
#define HVUSD_K(n, t)                                                                                        \
    case VtKind::n##Array:                                                                                   \
        return UncheckedGet<VtArray<t>>().size();
        HVUSD_ELEMENT_TYPES(HVUSD_K)
#undef HVUSD_K
    default:
        return 0;
    }
}

bool VtValue::GetNumber(double* out) const
{
    switch (GetKind()) {
    case VtKind::Bool:
        *out = UncheckedGet<bool>() ? 1 : 0;
        return true;
    case VtKind::UChar:
        *out = UncheckedGet<uint8_t>();
        return true;
    case VtKind::Int:
        *out = UncheckedGet<int>();
        return true;
    case VtKind::UInt:
        *out = UncheckedGet<uint32_t>();
        return true;
    case VtKind::Int64:
        *out = double(UncheckedGet<int64_t>());
        return true;
    case VtKind::UInt64:
        *out = double(UncheckedGet<uint64_t>());
        return true;
    case VtKind::Half:
        *out = float(UncheckedGet<GfHalf>());
        return true;
    case VtKind::Float:
        *out = UncheckedGet<float>();
        return true;
    case VtKind::Double:
        *out = UncheckedGet<double>();
        return true;
    case VtKind::TimeCode:
        *out = UncheckedGet<SdfTimeCode>().value;
        return true;
    default:
        return false;
    }
}

// --- type names -------------------------------------------------------------------------------

struct SdfValueTypeName::Entry {
    std::string name;    // "point3f" or "point3f[]"
    std::string cppName; // "Vec3f" or "Vec3f[]"
    std::string role;
    VtKind kind;
    bool array;
    const Entry* scalar;
    const Entry* arrayType;
};

namespace {
struct TypeTable {
    std::deque<SdfValueTypeName::Entry> entries;
    std::unordered_map<std::string, const SdfValueTypeName::Entry*> byName;
    void add(const char* name, const char* cpp, VtKind kind, const char* role = "")
    {
        auto& s
            = entries.emplace_back(SdfValueTypeName::Entry {name, cpp, role, kind, false, nullptr, nullptr});
        auto& a = entries.emplace_back(SdfValueTypeName::Entry {std::string(name) + "[]",
            std::string(cpp) + "[]", role, VtKind(uint8_t(kind) + 1), true, nullptr, nullptr});
        s.scalar = a.scalar = &s;
        s.arrayType = a.arrayType = &a;
        byName[s.name] = &s;
        byName[a.name] = &a;
    }
    TypeTable()
    {
        add("bool", "Bool", VtKind::Bool);
        add("uchar", "UChar", VtKind::UChar);
        add("int", "Int", VtKind::Int);
        add("uint", "UInt", VtKind::UInt);
        add("int64", "Int64", VtKind::Int64);
        add("uint64", "UInt64", VtKind::UInt64);
        add("half", "Half", VtKind::Half);
        add("float", "Float", VtKind::Float);
        add("double", "Double", VtKind::Double);
        add("timecode", "TimeCode", VtKind::TimeCode);
        add("string", "String", VtKind::String);
        add("token", "Token", VtKind::Token);
        add("asset", "Asset", VtKind::Asset);
        add("pathExpression", "PathExpression", VtKind::String);
        add("matrix2d", "Matrix2d", VtKind::Matrix2d);
        add("matrix3d", "Matrix3d", VtKind::Matrix3d);
        add("matrix4d", "Matrix4d", VtKind::Matrix4d);
        add("frame4d", "Matrix4d", VtKind::Matrix4d, "Frame");
        add("quatd", "Quatd", VtKind::Quatd);
        add("quatf", "Quatf", VtKind::Quatf);
        add("quath", "Quath", VtKind::Quath);
        const char* sfx[] = {"d", "f", "h"};
        VtKind v2[] = {VtKind::Vec2d, VtKind::Vec2f, VtKind::Vec2h};
        VtKind v3[] = {VtKind::Vec3d, VtKind::Vec3f, VtKind::Vec3h};
        VtKind v4[] = {VtKind::Vec4d, VtKind::Vec4f, VtKind::Vec4h};
        const char* base[] = {"double", "float", "half"};
        for (int i = 0; i < 3; ++i) {
            std::string s = sfx[i];
            add((std::string(base[i]) + "2").c_str(), ("Vec2" + s).c_str(), v2[i]);
            add((std::string(base[i]) + "3").c_str(), ("Vec3" + s).c_str(), v3[i]);
            add((std::string(base[i]) + "4").c_str(), ("Vec4" + s).c_str(), v4[i]);
            add(("point3" + s).c_str(), ("Vec3" + s).c_str(), v3[i], "Point");
            add(("normal3" + s).c_str(), ("Vec3" + s).c_str(), v3[i], "Normal");
            add(("vector3" + s).c_str(), ("Vec3" + s).c_str(), v3[i], "Vector");
            add(("color3" + s).c_str(), ("Vec3" + s).c_str(), v3[i], "Color");
            add(("color4" + s).c_str(), ("Vec4" + s).c_str(), v4[i], "Color");
            add(("texCoord2" + s).c_str(), ("Vec2" + s).c_str(), v2[i], "TextureCoordinate");
            add(("texCoord3" + s).c_str(), ("Vec3" + s).c_str(), v3[i], "TextureCoordinate");
        }
        add("int2", "Vec2i", VtKind::Vec2i);
        add("int3", "Vec3i", VtKind::Vec3i);
        add("int4", "Vec4i", VtKind::Vec4i);
    }
};
const TypeTable& typeTable()
{
    static const TypeTable t;
    return t;
}
} // namespace

SdfValueTypeName SdfValueTypeName::Find(const std::string& name)
{
    auto& t = typeTable();
    auto it = t.byName.find(name);
    return SdfValueTypeName(it == t.byName.end() ? nullptr : it->second);
}

TfToken SdfValueTypeName::GetAsToken() const { return e_ ? TfToken(e_->name) : TfToken(); }
std::string SdfValueTypeName::GetCPPTypeName() const { return e_ ? e_->cppName : std::string(); }
TfToken SdfValueTypeName::GetRole() const { return e_ ? TfToken(e_->role) : TfToken(); }
bool SdfValueTypeName::IsArray() const { return e_ && e_->array; }
SdfValueTypeName SdfValueTypeName::GetScalarType() const
{
    return SdfValueTypeName(e_ ? e_->scalar : nullptr);
}
SdfValueTypeName SdfValueTypeName::GetArrayType() const
{
    return SdfValueTypeName(e_ ? e_->arrayType : nullptr);
}
VtKind SdfValueTypeName::GetKind() const { return e_ ? e_->kind : VtKind::Empty; }
bool SdfValueTypeName::operator==(const std::string& text) const
{
    return e_ && (e_->name == text || e_->cppName == text);
}

// --- ordering ---------------------------------------------------------------------------------

bool dictionaryLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned char ca = a[i], cb = b[j];
        if (std::isdigit(ca) && std::isdigit(cb)) {
            size_t ie = i, je = j;
            while (ie < a.size() && a[ie] == '0') ++ie;
            while (je < b.size() && b[je] == '0') ++je;
            size_t ds = ie, dt = je;
            while (ds < a.size() && std::isdigit((unsigned char)a[ds])) ++ds;
            while (dt < b.size() && std::isdigit((unsigned char)b[dt])) ++dt;
            size_t la = ds - ie, lb = dt - je;
            if (la != lb) return la < lb;
            int c = a.compare(ie, la, b, je, lb);
            if (c != 0) return c < 0;
            if (ie - i != je - j) return ie - i < je - j;
            i = ds;
            j = dt;
            continue;
        }
        int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb) return la < lb;
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size())) return j < b.size();
    return a < b;
}

} // namespace hvusd
