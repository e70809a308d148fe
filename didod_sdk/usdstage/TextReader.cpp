#include "didod_sdk/usdstage/TextReader.h"
#include "didod_sdk/usdstage/Stop.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>
#include <unordered_set>

namespace hvusd {

bool isTextLayer(const char* data, size_t size) { return size >= 5 && std::memcmp(data, "#usda", 5) == 0; }

namespace {

constexpr int kMaxDepth = 200;

struct Fault { };

bool validUtf8(const unsigned char* s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        // Fast path over ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        if (!len || (c >= 0xf0 && len != 4) || i + len > n) return false;
        uint32_t cp = c & (0x7f >> len);
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff)))
            || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
            return false;
        i += len;
    }
    return true;
}

// How often an array's read looks at the stop: every so many elements (a power of two).
constexpr size_t kElementsPerStopLook = 4096;

class Reader {
public:
    Reader(const char* d, size_t n, const std::string& name, SdfLayer& layer)
        : b_(d), p_(d), e_(d + n), name_(name), layer_(layer)
    { }

    bool run(std::string* error)
    {
        try {
            if (!validUtf8(reinterpret_cast<const unsigned char*>(b_), size_t(e_ - b_)))
                fail(b_, "the text is not valid UTF-8");
            header();
            SdfSpec& root = layer_.specAt(SdfPath::AbsoluteRootPath(), SdfSpecType::PseudoRoot);
            ws();
            if (peek('(')) metadata(root, Ctx::Layer);
            TfTokenVector children;
            std::unordered_set<std::string> seen;
            for (;;) {
                ws();
                if (p_ >= e_) break;
                primSpec(SdfPath::AbsoluteRootPath(), children, seen, 0);
            }
            if (!children.empty())
                layer_.specAt(SdfPath::AbsoluteRootPath(), SdfSpecType::PseudoRoot)
                    .set("primChildren", children);
            return true;
        } catch (const Fault&) {
            if (error) *error = error_;
            return false;
        }
    }

private:
    enum class Ctx { Layer, Prim, Attribute, Relationship, Variant };

    const char* b_;
    const char* p_;
    const char* e_;
    const std::string& name_;
    SdfLayer& layer_;
    std::string error_;
    int depth_ = 0;

    [[noreturn]] void fail(const char* at, const std::string& why)
    {
        int line = 1, col = 1;
        for (const char* q = b_; q < at && q < e_; ++q) {
            if (*q == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        error_ = name_ + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + why;
        throw Fault();
    }
    [[noreturn]] void fail(const std::string& why) { fail(p_, why); }

    struct Depth {
        Reader& r;
        explicit Depth(Reader& rr) : r(rr)
        {
            if (++r.depth_ > kMaxDepth)
                r.fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        ~Depth() { --r.depth_; }
    };

    // --- lexing -------------------------------------------------------------------------------

    void header()
    {
        const char* h = "#usda ";
        size_t n = std::strlen(h);
        if (size_t(e_ - p_) < n || std::memcmp(p_, h, n) != 0)
            fail("not a text layer: the first line must be \"#usda 1.0\"");
        p_ += n;
        const char* v = p_;
        while (p_ < e_ && *p_ != '\n' && *p_ != '\r') ++p_;
        std::string ver(v, p_);
        while (!ver.empty() && (ver.back() == ' ' || ver.back() == '\t')) ver.pop_back();
        if (ver != "1.0") fail(v, "unsupported text layer version \"" + ver + "\"");
    }

    // White space, newlines and comments.
    void ws()
    {
        while (p_ < e_ && *p_ == ' ') ++p_;
        if (p_ < e_) {
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c > ' ' && c != '#' && c != '/') return;
        }
        wsSlow();
    }
    void wsSlow()
    {
        while (p_ < e_) {
            char c = *p_;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++p_;
            } else if (c == '#') {
                while (p_ < e_ && *p_ != '\n') ++p_;
            } else if (c == '/' && p_ + 1 < e_ && p_[1] == '/') {
                while (p_ < e_ && *p_ != '\n') ++p_;
            } else if (c == '/' && p_ + 1 < e_ && p_[1] == '*') {
                const char* s = p_;
                p_ += 2;
                while (p_ + 1 < e_ && !(p_[0] == '*' && p_[1] == '/')) ++p_;
                if (p_ + 1 >= e_) fail(s, "unterminated comment");
                p_ += 2;
            } else {
                break;
            }
        }
    }
    bool peek(char c) const { return p_ < e_ && *p_ == c; }
    bool eat(char c)
    {
        ws();
        if (peek(c)) {
            ++p_;
            return true;
        }
        return false;
    }
    void expect(char c)
    {
        ws();
        if (p_ >= e_) fail(std::string("unexpected end of text, expected '") + c + "'");
        if (*p_ != c) fail(std::string("expected '") + c + "'");
        ++p_;
    }
    static bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

    // An identifier, with ':' namespaces when allowed.
    std::string ident(bool namespaced)
    {
        ws();
        const char* s = p_;
        if (p_ >= e_ || !identStart(*p_))
            fail(p_ >= e_ ? "unexpected end of text, expected a name" : "expected a name");
        for (;;) {
            while (p_ < e_ && identChar(*p_)) ++p_;
            if (namespaced && p_ + 1 < e_ && *p_ == ':' && identStart(p_[1])) {
                ++p_;
                continue;
            }
            break;
        }
        return std::string(s, p_);
    }
    bool keyword(const char* k)
    {
        ws();
        size_t n = std::strlen(k);
        if (size_t(e_ - p_) >= n && std::memcmp(p_, k, n) == 0 && (p_ + n == e_ || !identChar(p_[n]))
            && (p_ + n == e_ || p_[n] != ':')) {
            p_ += n;
            return true;
        }
        return false;
    }
    bool atKeyword(const char* k)
    {
        const char* s = p_;
        bool r = keyword(k);
        p_ = s;
        return r;
    }

    std::string quoted()
    {
        ws();
        if (p_ >= e_) fail("unexpected end of text, expected a string");
        char q = *p_;
        if (q != '"' && q != '\'') fail("expected a string");
        const char* s = p_;
        bool triple = e_ - p_ >= 3 && p_[1] == q && p_[2] == q;
        p_ += triple ? 3 : 1;
        std::string out;
        for (;;) {
            if (p_ >= e_) fail(s, "unterminated string");
            char c = *p_;
            if (triple) {
                if (c == q && e_ - p_ >= 3 && p_[1] == q && p_[2] == q) {
                    p_ += 3;
                    break;
                }
            } else {
                if (c == q) {
                    ++p_;
                    break;
                }
                if (c == '\n') fail(s, "unterminated string");
            }
            if (c == '\\') {
                if (++p_ >= e_) fail(s, "unterminated string");
                char x = *p_++;
                switch (x) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case '0':
                    out += '\0';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case 'x': {
                    int v = 0, k = 0;
                    while (k < 2 && p_ < e_ && std::isxdigit((unsigned char)*p_)) {
                        char h = *p_++;
                        v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                        ++k;
                    }
                    if (!k) fail("bad escape in string");
                    out += char(v);
                    break;
                }
                default:
                    out += x;
                    break;
                }
                continue;
            }
            out += c;
            ++p_;
        }
        return out;
    }
    bool atString()
    {
        ws();
        return p_ < e_ && (*p_ == '"' || *p_ == '\'');
    }

    std::string assetText()
    {
        ws();
        const char* s = p_;
        if (e_ - p_ >= 3 && std::memcmp(p_, "@@@", 3) == 0) {
            p_ += 3;
            std::string out;
            for (;;) {
                if (p_ >= e_) fail(s, "unterminated asset path");
                if (e_ - p_ >= 4 && std::memcmp(p_, "\\@@@", 4) == 0) {
                    out += "@@@";
                    p_ += 4;
                    continue;
                }
                if (e_ - p_ >= 3 && std::memcmp(p_, "@@@", 3) == 0) {
                    p_ += 3;
                    return out;
                }
                out += *p_++;
            }
        }
        if (!peek('@')) fail("expected an asset path");
        ++p_;
        return untilOnLine('@', s, "unterminated asset path");
    }

    // The text up to `close` on the same line, past which the reader then stands; `start` and
    // `what` name the fault when the line or the text ends first.
    std::string untilOnLine(char close, const char* start, const char* what)
    {
        const char* a = p_;
        while (p_ < e_ && *p_ != close) {
            if (*p_ == '\n') fail(start, what);
            ++p_;
        }
        if (p_ >= e_) fail(start, what);
        std::string out(a, p_);
        ++p_;
        return out;
    }

    SdfPath pathRef()
    {
        ws();
        const char* s = p_;
        if (!peek('<')) fail("expected a path");
        ++p_;
        std::string t = untilOnLine('>', s, "unterminated path");
        if (!t.empty() && !validPath(t)) fail(s, "malformed path <" + t + ">");
        return SdfPath(t);
    }
    static bool validPath(const std::string& t)
    {
        for (char c : t)
            if (c == ' ' || c == '\t' || c == '"') return false;
        return t.find("//") == std::string::npos;
    }

    // --- numbers ------------------------------------------------------------------------------

    const char* numberEnd()
    {
        const char* q = p_;
        while (q < e_) {
            char c = *q;
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' || c == 'i'
                || c == 'n' || c == 'f' || c == 'a' || c == 'N' || c == 'I')
                ++q;
            else
                break;
        }
        return q;
    }
    template <class T>
    T integer()
    {
        ws();
        // Plain decimal digits first; anything else goes through from_chars for its diagnosis.
        if constexpr (std::is_signed_v<T>) {
            const char* q = p_;
            bool neg = q < e_ && *q == '-';
            if (neg) ++q;
            const char* d0 = q;
            const char* lim = e_ - q > 18 ? q + 18 : e_;
            int64_t acc = 0;
            while (q < lim && unsigned(*q - '0') < 10) acc = acc * 10 + (*q++ - '0');
            if (q > d0
                && (q == e_
                    || (unsigned(*q - '0') >= 10 && *q != '.' && *q != 'e' && *q != 'E' && !identChar(*q)))) {
                acc = neg ? -acc : acc;
                if (acc >= int64_t(std::numeric_limits<T>::min())
                    && acc <= int64_t(std::numeric_limits<T>::max())) {
                    p_ = q;
                    return T(acc);
                }
            }
        }
        T v {};
        const char* s = p_;
        if (p_ < e_ && *p_ == '+') ++s;
        auto r = std::from_chars(s, e_, v);
        if (r.ec != std::errc()
            || (r.ptr < e_ && (*r.ptr == '.' || *r.ptr == 'e' || *r.ptr == 'E' || identChar(*r.ptr))))
            fail(r.ec == std::errc::result_out_of_range ? "integer out of range"
                    : p_ >= e_                          ? "unexpected end of text, expected a value"
                                                        : "bad number");
        p_ = r.ptr;
        return v;
    }
    // Decimal numbers whose digits and power of ten are exact in a double convert with one
    // correctly rounded operation; false sends the rest to from_chars.
    bool fastDouble(double* out)
    {
        static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* q = p_;
        bool neg = q < e_ && *q == '-';
        if (neg) ++q;
        uint64_t m = 0;
        int exp10 = 0;
        const char* d0 = q;
        const char* lim = e_ - q > 19 ? q + 19 : e_; // 18 digits and a point at most
        while (q < lim && unsigned(*q - '0') < 10) m = m * 10 + uint64_t(*q++ - '0');
        if (q < lim && *q == '.') {
            const char* f0 = ++q;
            while (q < lim && unsigned(*q - '0') < 10) m = m * 10 + uint64_t(*q++ - '0');
            exp10 = -int(q - f0);
        }
        if (q == lim && q < e_ && (unsigned(*q - '0') < 10 || *q == '.')) return false;
        if (q == d0 || (q == d0 + 1 && *d0 == '.')) return false;
        if (q < e_ && (*q == 'e' || *q == 'E')) {
            ++q;
            bool eneg = q < e_ && *q == '-';
            if (q < e_ && (*q == '-' || *q == '+')) ++q;
            int e = 0;
            const char* e0 = q;
            while (q < e_ && unsigned(*q - '0') < 10 && q - e0 < 4) e = e * 10 + (*q++ - '0');
            if (q == e0) return false;
            exp10 += eneg ? -e : e;
        }
        if ((q < e_ && (identChar(*q) || *q == '.' || unsigned(*q - '0') < 10)) || m > (uint64_t(1) << 53)
            || exp10 < -22 || exp10 > 22)
            return false;
        double v = double(m);
        v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
        *out = neg ? -v : v;
        p_ = q;
        return true;
    }

    // As fastDouble, for a float: a double on a float rounding midpoint (where rounding twice
    // could differ from rounding once) or outside the normal floats goes to from_chars.
    bool fastFloat(float* out)
    {
        const char* start = p_;
        double d;
        if (!fastDouble(&d)) return false;
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        double a = std::fabs(d);
        if ((bits & ((uint64_t(1) << 29) - 1)) == (uint64_t(1) << 28)
            || (a != 0
                && (a < double(std::numeric_limits<float>::min())
                    || a > double(std::numeric_limits<float>::max())))) {
            p_ = start;
            return false;
        }
        *out = float(d);
        return true;
    }

    template <class T>
    T real()
    {
        ws();
        if constexpr (std::is_same_v<T, float>) {
            if (float f; fastFloat(&f)) return f;
        } else {
            if (double f; fastDouble(&f)) return T(f);
        }
        T v {};
        const char* s = p_;
        if (p_ < e_ && *p_ == '+') ++s;
        bool neg = p_ < e_ && *p_ == '-';
        const char* w = neg ? p_ + 1 : p_;
        if (e_ - w >= 3 && (std::memcmp(w, "inf", 3) == 0 || std::memcmp(w, "nan", 3) == 0)
            && !(e_ - w > 3 && identChar(w[3]))) {
            p_ = w + 3;
            T x = w[0] == 'i' ? std::numeric_limits<T>::infinity() : std::numeric_limits<T>::quiet_NaN();
            return neg ? -x : x;
        }
        auto r = std::from_chars(s, e_, v);
        if (r.ec == std::errc::result_out_of_range) {
            // Over- and underflow give the limits, as written values round.
            double d = 0;
            auto r2 = std::from_chars(s, e_, d);
            if (r2.ec != std::errc()) fail("bad number");
            p_ = r2.ptr;
            return T(d);
        }
        if (r.ec != std::errc() || (r.ptr < e_ && (identChar(*r.ptr) || *r.ptr == '.')))
            fail(p_ >= e_ ? "unexpected end of text, expected a value" : "bad number");
        p_ = r.ptr;
        return v;
    }

    // --- element values -----------------------------------------------------------------------

    void elem(bool& v)
    {
        ws();
        if (keyword("true")) {
            v = true;
        } else if (keyword("false")) {
            v = false;
        } else {
            int64_t i = integer<int64_t>();
            if (i != 0 && i != 1) fail("bad boolean");
            v = i != 0;
        }
    }
    void elem(uint8_t& v)
    {
        int i = integer<int>();
        if (i < 0 || i > 255) fail("integer out of range");
        v = uint8_t(i);
    }
    void elem(int& v) { v = integer<int>(); }
    void elem(uint32_t& v) { v = integer<uint32_t>(); }
    void elem(int64_t& v) { v = integer<int64_t>(); }
    void elem(uint64_t& v) { v = integer<uint64_t>(); }
    void elem(float& v) { v = real<float>(); }
    void elem(double& v) { v = real<double>(); }
    void elem(GfHalf& v) { v = GfHalf(real<float>()); }
    void elem(SdfTimeCode& v) { v = SdfTimeCode(real<double>()); }
    void elem(std::string& v) { v = quoted(); }
    void elem(TfToken& v) { v = TfToken(quoted()); }
    void elem(SdfAssetPath& v) { v = SdfAssetPath(assetText()); }
    template <class T, int N>
    void elem(GfVec<T, N>& v)
    {
        expect('(');
        for (int i = 0; i < N; ++i) {
            if (i) expect(',');
            elem(v[i]);
        }
        expect(')');
    }
    template <class T>
    void elem(GfQuat<T>& q)
    {
        expect('(');
        elem(q.real);
        for (int i = 0; i < 3; ++i) {
            expect(',');
            elem(q.imaginary[i]);
        }
        expect(')');
    }
    template <int N>
    void elem(GfMatrixNd<N>& m)
    {
        expect('(');
        for (int r = 0; r < N; ++r) {
            if (r) expect(',');
            expect('(');
            for (int c = 0; c < N; ++c) {
                if (c) expect(',');
                elem(m.m[r][c]);
            }
            expect(')');
        }
        expect(')');
    }
    void elem(GfMatrix4d& m) { elem(static_cast<GfMatrixNd<4>&>(m)); }

    template <class T>
    VtValue typedArray()
    {
        expect('[');
        std::vector<T> out;
        ws();
        if (!eat(']')) {
            for (;;) {
                if ((out.size() & (kElementsPerStopLook - 1)) == kElementsPerStopLook - 1 && StopRequested())
                    fail(kReadStopped);
                T v {};
                elem(v);
                out.push_back(std::move(v));
                ws();
                if (p_ < e_ && *p_ == ',') {
                    ++p_;
                    ws();
                    if (p_ < e_ && *p_ == ']') {
                        ++p_;
                        break;
                    }
                    continue;
                }
                if (p_ < e_ && *p_ == ']') {
                    ++p_;
                    break;
                }
                fail(p_ >= e_ ? "unexpected end of text, expected ']'" : "expected ',' or ']'");
            }
        }
        return VtValue(VtArray<T>(std::move(out)));
    }
    template <class T>
    VtValue typedScalar()
    {
        T v {};
        elem(v);
        return VtValue(std::move(v));
    }

    // A value of an attribute type; None gives a value block.
    VtValue typedValue(VtKind kind)
    {
        ws();
        if (keyword("None")) return VtValue(SdfValueBlock());
        switch (kind) {
#define HVUSD_K(n, t)                                                                                        \
    case VtKind::n:                                                                                          \
        return typedScalar<t>();                                                                             \
    case VtKind::n##Array:                                                                                   \
        return typedArray<t>();
            HVUSD_ELEMENT_TYPES(HVUSD_K)
#undef HVUSD_K
        default:
            fail("unsupported value type");
        }
    }

    VtKind kindOfType(const std::string& typeName, const char* at)
    {
        SdfValueTypeName t = SdfValueTypeName::Find(typeName);
        if (!t) fail(at, "unknown value type \"" + typeName + "\"");
        return t.GetKind();
    }

    // A type name with an optional "[]".
    std::string typeNameText()
    {
        std::string t = ident(false);
        ws();
        if (e_ - p_ >= 2 && p_[0] == '[' && p_[1] == ']') {
            p_ += 2;
            t += "[]";
        }
        return t;
    }

    // --- untyped values (metadata of no known type) -------------------------------------------

    VtValue untyped()
    {
        Depth d(*this);
        ws();
        if (p_ >= e_) fail("unexpected end of text, expected a value");
        char c = *p_;
        if (c == '"' || c == '\'') return VtValue(quoted());
        if (c == '@') return VtValue(SdfAssetPath(assetText()));
        if (c == '<') return VtValue(pathRef());
        if (c == '{') return VtValue(dictionary());
        if (c == '[' || c == '(') {
            char close = c == '[' ? ']' : ')';
            ++p_;
            VtValueVector items;
            if (!eat(close)) {
                for (;;) {
                    items.push_back(untyped());
                    if (eat(close)) break;
                    expect(',');
                    if (eat(close)) break;
                }
            }
            return VtValue(std::move(items));
        }
        if (keyword("None")) return VtValue(SdfValueBlock());
        if (keyword("true")) return VtValue(true);
        if (keyword("false")) return VtValue(false);
        if (identStart(c) && !atKeyword("inf") && !atKeyword("nan")) return VtValue(TfToken(ident(true)));
        const char* q = numberEnd();
        std::string_view t(p_, size_t(q - p_));
        if (t.find_first_of(".eEna") == std::string_view::npos) {
            int64_t i = 0;
            auto r = std::from_chars(p_, q, i);
            if (r.ec == std::errc() && r.ptr == q) {
                p_ = q;
                return VtValue(i);
            }
            uint64_t u = 0;
            r = std::from_chars(p_, q, u);
            if (r.ec == std::errc() && r.ptr == q) {
                p_ = q;
                return VtValue(u);
            }
        }
        return VtValue(real<double>());
    }

    VtDictionary dictionary()
    {
        Depth d(*this);
        expect('{');
        VtDictionary out;
        for (;;) {
            ws();
            if (eat('}')) break;
            if (p_ >= e_) fail("unexpected end of text, expected '}'");
            const char* at = p_;
            std::string type = typeNameText();
            std::string key = atString() ? quoted() : ident(true);
            expect('=');
            if (type == "dictionary") {
                out[key] = VtValue(dictionary());
            } else {
                out[key] = typedValue(kindOfType(type, at));
            }
            eat(';');
        }
        return out;
    }

    // --- list ops and arcs --------------------------------------------------------------------

    enum class Op { None, Explicit, Add, Prepend, Append, Delete, Reorder };

    Op listOpPrefix()
    {
        if (keyword("prepend")) return Op::Prepend;
        if (keyword("append")) return Op::Append;
        if (keyword("delete")) return Op::Delete;
        if (keyword("add")) return Op::Add;
        if (keyword("reorder")) return Op::Reorder;
        return Op::Explicit;
    }

    template <class T>
    static void applyOp(SdfListOp<T>& op, Op kind, std::vector<T>&& items)
    {
        switch (kind) {
        case Op::Explicit:
        case Op::None:
            op.isExplicit = true;
            op.explicitItems = std::move(items);
            break;
        case Op::Add:
            op.addedItems = std::move(items);
            break;
        case Op::Prepend:
            op.prependedItems = std::move(items);
            break;
        case Op::Append:
            op.appendedItems = std::move(items);
            break;
        case Op::Delete:
            op.deletedItems = std::move(items);
            break;
        case Op::Reorder:
            op.orderedItems = std::move(items);
            break;
        }
    }

    // One item or a bracketed list of items; None gives no items.
    template <class F>
    void itemList(F&& one)
    {
        ws();
        if (keyword("None")) return;
        if (eat('[')) {
            if (eat(']')) return;
            for (;;) {
                one();
                if (eat(']')) break;
                expect(',');
                if (eat(']')) break;
            }
            return;
        }
        one();
    }

    template <class T, class F>
    void listOpField(SdfSpec& spec, const std::string& field, Op op, F&& one)
    {
        std::vector<T> items;
        itemList([&] { items.push_back(one()); });
        SdfListOp<T> lo = spec.get<SdfListOp<T>>(field);
        applyOp(lo, op, std::move(items));
        spec.set(field, VtValue(std::move(lo)));
    }

    SdfLayerOffset layerOffsetItems(VtDictionary* customData)
    {
        SdfLayerOffset o;
        expect('(');
        for (;;) {
            ws();
            if (eat(')')) break;
            std::string key = ident(false);
            expect('=');
            if (key == "offset")
                o.offset = real<double>();
            else if (key == "scale")
                o.scale = real<double>();
            else if (key == "customData" && customData)
                *customData = dictionary();
            else
                fail("unknown layer offset field \"" + key + "\"");
            eat(';');
        }
        return o;
    }

    template <class Arc>
    Arc arcItem()
    {
        Arc a;
        ws();
        if (peek('@')) a.assetPath = assetText();
        ws();
        if (peek('<'))
            a.primPath = pathRef();
        else if (a.assetPath.empty())
            fail("expected an asset path or a prim path");
        ws();
        if (peek('(')) {
            VtDictionary cd;
            a.layerOffset = layerOffsetItems(&cd);
            if constexpr (std::is_same_v<Arc, SdfReference>) {
                if (!cd.empty()) a.customData = std::make_shared<VtDictionary>(std::move(cd));
            }
        }
        return a;
    }

    // --- metadata -----------------------------------------------------------------------------

    void metadata(SdfSpec& spec, Ctx ctx)
    {
        Depth d(*this);
        expect('(');
        for (;;) {
            ws();
            if (eat(')')) break;
            if (p_ >= e_) fail("unexpected end of text, expected ')'");
            if (atString()) {
                spec.set(ctx == Ctx::Layer ? "documentation" : "documentation", VtValue(quoted()));
                eat(';');
                continue;
            }
            metadataItem(spec, ctx);
            eat(';');
        }
    }

    void metadataItem(SdfSpec& spec, Ctx ctx)
    {
        const char* at = p_;
        Op op = listOpPrefix();
        std::string key = ident(true);
        expect('=');
        bool prim = ctx == Ctx::Prim || ctx == Ctx::Variant;
        if (prim && key == "references") {
            listOpField<SdfReference>(spec, "references", op, [&] { return arcItem<SdfReference>(); });
        } else if (prim && key == "payload") {
            listOpField<SdfPayload>(spec, "payload", op, [&] { return arcItem<SdfPayload>(); });
        } else if (prim && (key == "inherits" || key == "specializes")) {
            listOpField<SdfPath>(spec, key, op, [&] { return pathRef(); });
        } else if (prim && key == "variantSets") {
            listOpField<std::string>(spec, "variantSetNames", op, [&] { return quoted(); });
        } else if (prim && key == "apiSchemas") {
            listOpField<TfToken>(spec, "apiSchemas", op, [&] { return TfToken(quoted()); });
        } else if (prim && key == "inactiveIds") {
            listOpField<int64_t>(spec, "inactiveIds", op, [&] { return integer<int64_t>(); });
        } else if (op != Op::Explicit) {
            // A list op of a field no schema knows: its items, by their own form.
            VtValue v = untyped();
            spec.set(key, v);
        } else if (prim && key == "variants") {
            SdfVariantSelectionMap sel;
            VtDictionary dict = dictionary();
            for (auto& [k, v] : dict) {
                if (!v.IsHolding<std::string>()) fail(at, "variant selections must be strings");
                sel[k] = v.UncheckedGet<std::string>();
            }
            spec.set("variantSelection", VtValue(std::move(sel)));
        } else if (ctx == Ctx::Layer && key == "subLayers") {
            std::vector<std::string> paths;
            SdfLayerOffsetVector offsets;
            itemList([&] {
                paths.push_back(assetText());
                ws();
                offsets.push_back(peek('(') ? layerOffsetItems(nullptr) : SdfLayerOffset());
            });
            spec.set("subLayers", VtValue(std::move(paths)));
            spec.set("subLayerOffsets", VtValue(std::move(offsets)));
        } else if (ctx == Ctx::Layer && key == "relocates") {
            // Source and target path pairs.
            VtValueVector pairs;
            expect('{');
            for (;;) {
                if (eat('}')) break;
                SdfPath from = pathRef();
                expect(':');
                SdfPath to = pathRef();
                pairs.push_back(VtValue(SdfPathVector {from, to}));
                if (eat('}')) break;
                expect(',');
            }
            spec.set(key, VtValue(std::move(pairs)));
        } else if (key == "customData" || key == "assetInfo" || key == "customLayerData"
            || key == "sdrMetadata" || key == "clips") {
            spec.set(key, VtValue(dictionary()));
        } else if (key == "kind" || key == "defaultPrim" || key == "upAxis" || key == "interpolation"
            || key == "colorSpace" || key == "connectability" || key == "renderType"
            || key == "bindMaterialAs" || key == "outputName") {
            ws();
            spec.set(key, VtValue(TfToken(atString() ? quoted() : ident(true))));
        } else if (key == "active" || key == "hidden" || key == "instanceable") {
            bool b = false;
            elem(b);
            spec.set(key, VtValue(b));
        } else if (key == "metersPerUnit" || key == "kilogramsPerUnit" || key == "startTimeCode"
            || key == "endTimeCode" || key == "timeCodesPerSecond" || key == "framesPerSecond") {
            spec.set(key, VtValue(real<double>()));
        } else if (key == "elementSize") {
            spec.set(key, VtValue(integer<int>()));
        } else if (key == "doc" || key == "documentation" || key == "comment" || key == "displayName"
            || key == "displayGroup" || key == "renderSettingsPrimPath" || key == "prefix"
            || key == "suffix") {
            spec.set(key == "doc" ? "documentation" : key, VtValue(quoted()));
        } else if (key == "allowedTokens") {
            VtArray<TfToken> toks;
            itemList([&] { toks.push_back(TfToken(quoted())); });
            spec.set(key, VtValue(std::move(toks)));
        } else if (key == "permission") {
            std::string w = ident(false);
            if (w != "public" && w != "private") fail(at, "bad permission \"" + w + "\"");
            spec.set(key, VtValue(w == "private" ? SdfPermissionPrivate : SdfPermissionPublic));
        } else {
            spec.set(key, untyped());
        }
    }

    // --- specs --------------------------------------------------------------------------------

    void primSpec(const SdfPath& parent, TfTokenVector& siblings, std::unordered_set<std::string>& seen, int)
    {
        Depth d(*this);
        if (StopRequested()) fail(kReadStopped);
        const char* at = p_;
        SdfSpecifier spc;
        if (keyword("def"))
            spc = SdfSpecifierDef;
        else if (keyword("over"))
            spc = SdfSpecifierOver;
        else if (keyword("class"))
            spc = SdfSpecifierClass;
        else
            fail(p_ >= e_ ? "unexpected end of text" : "expected \"def\", \"over\" or \"class\"");
        std::string typeName;
        ws();
        if (!atString()) typeName = ident(true);
        const char* nameAt = p_;
        std::string name = quoted();
        if (name.empty() || !identStart(name[0])
            || std::find_if(name.begin(), name.end(), [](char c) { return !identChar(c); }) != name.end())
            fail(nameAt, "invalid prim name \"" + name + "\"");
        if (layer_.primSpecs >= maxLayerPrims()) {
            // Read past, holding nothing of it.
            ++layer_.skippedPrims;
            ws();
            if (peek('(')) {
                SdfSpec scratch;
                metadata(scratch, Ctx::Prim);
                ws();
            }
            skipBraces();
            return;
        }
        ++layer_.primSpecs;
        if (!seen.insert(name).second) fail(at, "duplicate prim \"" + name + "\"");
        siblings.push_back(TfToken(name));
        SdfPath path = parent.AppendChild(name);
        SdfSpec& spec = layer_.specAt(path, SdfSpecType::Prim);
        spec.fields.reserve(4);
        spec.set("specifier", VtValue(spc));
        if (!typeName.empty()) spec.set("typeName", VtValue(TfToken(typeName)));
        ws();
        if (peek('(')) metadata(spec, Ctx::Prim);
        primBody(path, spec);
    }

    // Specs are nodes of the layer's map: references to them stay valid while it grows.
    void primBody(const SdfPath& path, SdfSpec& spec)
    {
        expect('{');
        TfTokenVector children, properties, variantSets;
        std::unordered_set<std::string> seen, seenProps;
        for (;;) {
            ws();
            if (eat('}')) break;
            if (p_ >= e_) fail("unexpected end of text, expected '}'");
            if (eat(';')) continue;
            if (atKeyword("def") || atKeyword("over") || atKeyword("class")) {
                primSpec(path, children, seen, 0);
            } else if (atKeyword("variantSet")) {
                variantSet(path, variantSets);
            } else if (atKeyword("reorder") && reorderStatement(spec)) {
                continue;
            } else {
                propertySpec(path, properties, seenProps);
            }
        }
        if (!children.empty()) spec.set("primChildren", VtValue(std::move(children)));
        if (!properties.empty()) spec.set("properties", VtValue(std::move(properties)));
        if (!variantSets.empty()) spec.set("variantSetChildren", VtValue(std::move(variantSets)));
    }

    bool reorderStatement(SdfSpec& spec)
    {
        const char* s = p_;
        keyword("reorder");
        bool names = keyword("nameChildren");
        bool props = !names && keyword("properties");
        if (!names && !props) {
            p_ = s;
            return false;
        }
        expect('=');
        TfTokenVector order;
        itemList([&] { order.push_back(TfToken(quoted())); });
        spec.set(names ? "primOrder" : "propertyOrder", VtValue(std::move(order)));
        return true;
    }

    void variantSet(const SdfPath& prim, TfTokenVector& sets)
    {
        Depth d(*this);
        keyword("variantSet");
        std::string setName = quoted();
        expect('=');
        expect('{');
        sets.push_back(TfToken(setName));
        SdfPath setPath = prim.AppendVariantSelection(setName, "");
        layer_.specAt(setPath, SdfSpecType::VariantSet);
        TfTokenVector variants;
        for (;;) {
            ws();
            if (eat('}')) break;
            if (p_ >= e_) fail("unexpected end of text, expected '}'");
            std::string v = quoted();
            variants.push_back(TfToken(v));
            SdfPath vp = prim.AppendVariantSelection(setName, v);
            SdfSpec& vspec = layer_.specAt(vp, SdfSpecType::Variant);
            ws();
            if (peek('(')) metadata(vspec, Ctx::Variant);
            primBody(vp, vspec);
        }
        layer_.specAt(setPath, SdfSpecType::VariantSet).set("variantChildren", VtValue(std::move(variants)));
    }

    void propertySpec(const SdfPath& prim, TfTokenVector& props, std::unordered_set<std::string>& seen)
    {
        const char* at = p_;
        Op op = Op::None;
        if (atKeyword("prepend") || atKeyword("append") || atKeyword("delete") || atKeyword("add")
            || atKeyword("reorder"))
            op = listOpPrefix();
        bool custom = keyword("custom");
        SdfVariability variability = SdfVariabilityVarying;
        if (keyword("uniform") || keyword("config"))
            variability = SdfVariabilityUniform;
        else
            keyword("varying");
        if (keyword("rel")) {
            relationship(prim, props, seen, op, custom);
            return;
        }
        const char* typeAt = p_;
        std::string type = typeNameText();
        VtKind kind = kindOfType(type, typeAt);
        std::string name = ident(true);
        SdfSpec* spec = nullptr;
        auto addSpec = [&]() -> SdfSpec& {
            auto [it, fresh] = layer_.specs.try_emplace(prim.AppendProperty(name).GetString());
            SdfSpec& s = it->second;
            spec = &s;
            if (fresh) {
                s.type = SdfSpecType::Attribute;
                s.fields.reserve(3);
            }
            if (s.type != SdfSpecType::Attribute)
                fail(at, "\"" + name + "\" is declared as a relationship and an attribute");
            if (fresh) {
                s.set("typeName", VtValue(TfToken(type)));
                if (custom) s.set("custom", VtValue(true));
                if (variability == SdfVariabilityUniform) s.set("variability", VtValue(variability));
            }
            if (seen.insert(name).second) props.push_back(TfToken(name));
            return s;
        };
        ws();
        if (peek('.')) {
            ++p_;
            std::string what = ident(false);
            if (what == "connect") {
                expect('=');
                SdfSpec& s = addSpec();
                listOpField<SdfPath>(s, "connectionPaths", op == Op::None ? Op::Explicit : op,
                    [&] { return pathRef().MakeAbsolutePath(prim); });
            } else if (what == "timeSamples") {
                if (op != Op::None) fail(at, "a list operation cannot edit time samples");
                expect('=');
                SdfSpec& s = addSpec();
                s.set("timeSamples", VtValue(timeSamples(kind)));
            } else if (what == "spline") {
                // Splines have no value form here: the attribute keeps the spline's text.
                expect('=');
                ws();
                const char* s0 = p_;
                skipBraces();
                SdfSpec& s = addSpec();
                s.set("spline", VtValue(std::string(s0, p_)));
            } else {
                fail(at, "unknown property field \"" + what + "\"");
            }
        } else {
            if (op != Op::None) fail(at, "a list operation needs a relationship or a connection");
            SdfSpec& s = addSpec();
            if (eat('=')) s.set("default", typedValue(kind));
        }
        ws();
        if (peek('('))
            metadata(spec ? *spec : layer_.specAt(prim.AppendProperty(name), SdfSpecType::Attribute),
                Ctx::Attribute);
    }

    void skipBraces()
    {
        const char* s0 = p_;
        expect('{');
        int level = 1;
        while (level > 0) {
            if (p_ >= e_) fail(s0, "unbalanced '{'");
            char c = *p_;
            if (c == '"' || c == '\'') {
                quoted();
                continue;
            }
            if (c == '{' && ++level > kMaxDepth)
                fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
            if (c == '}') --level;
            ++p_;
        }
    }

    SdfTimeSampleMap timeSamples(VtKind kind)
    {
        Depth d(*this);
        expect('{');
        SdfTimeSampleMap m;
        for (;;) {
            ws();
            if (eat('}')) break;
            double t = real<double>();
            expect(':');
            m[t] = typedValue(kind);
            ws();
            if (eat('}')) break;
            expect(',');
        }
        return m;
    }

    void relationship(
        const SdfPath& prim, TfTokenVector& props, std::unordered_set<std::string>& seen, Op op, bool custom)
    {
        const char* at = p_;
        std::string name = ident(true);
        SdfPath pp = prim.AppendProperty(name);
        SdfSpec& s = layer_.specAt(pp, SdfSpecType::Relationship);
        if (s.type != SdfSpecType::Relationship)
            fail(at, "\"" + name + "\" is declared as an attribute and a relationship");
        if (custom) s.set("custom", VtValue(true));
        if (seen.insert(name).second) props.push_back(TfToken(name));
        ws();
        if (peek('.')) {
            ++p_;
            std::string what = ident(false);
            if (what != "default") fail(at, "unknown relationship field \"" + what + "\"");
            expect('=');
            pathRef();
        } else if (eat('=')) {
            listOpField<SdfPath>(s, "targetPaths", op == Op::None ? Op::Explicit : op,
                [&] { return pathRef().MakeAbsolutePath(prim); });
        } else if (op != Op::None) {
            fail(at, "a list operation needs targets");
        }
        ws();
        if (peek('(')) metadata(layer_.specAt(pp, SdfSpecType::Relationship), Ctx::Relationship);
    }
};

} // namespace

bool readTextLayer(
    const char* data, size_t size, const std::string& name, SdfLayer& layer, std::string* error)
{
    Reader r(data, size, name, layer);
    return r.run(error);
}

} // namespace hvusd
