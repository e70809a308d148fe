// Scene text parser: statements, paths, values, buffers and the two resolution passes.
#include "didod_sdk/codec/QsaReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/codec/CodecLimits.h"
#include "didod_sdk/codec/DecimalText.h"
#include "didod_sdk/codec/GrownElements.h"
#include "didod_sdk/codec/MathText.h"
#include "didod_sdk/codec/QsaLexer.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "hv_core/ds/DataType.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"
#include "hv_core/os/StopRequest.h"
#include "hv_core/sys/Time.h"

namespace hv::didod_sdk::impl {
namespace {

using K = QsaTokenKind;

struct QsaError {
    std::string text;
};

// A stop asked for during the read (hv::os::stopAsked): the read ends where it is, without an error.
struct QsaStopped { };

// How often the read looks at the stop: every so many statements, and bytes of a buffer's body.
constexpr uint32_t kStatementsPerStopLook = 1024;
constexpr ptrdiff_t kBufferBytesPerStopLook = ptrdiff_t(1) << 20;

struct QsaStatement {
    std::vector<QsaToken> target;
    std::vector<QsaToken> source;
    QsaToken first;
    bool buffer = false;
    bool connection = false;
    bool reference = false;
    bool rangeChecked = false; // the value was held to its input's range before it was stored
    AttrValue value;
};

// A held input with the node it belonged to when the statement was read.
struct Pending {
    hv::Ref<Input> input;
    hv::Ref<Node> node;         // the input's node when the statement was read
    const char* text = nullptr; // the source path of a connection, the node name of a reference
    uint32_t length = 0;
    bool null = false;            // a reference to null
    bool live = true;             // false once a later statement of the same input replaces it
    int64_t line = 0, column = 0; // where the statement ends, for its messages
    GrownElements grown;          // of a reference: the elements its path appended
    hv::String str() const { return length ? hv::String(text, length) : hv::String(); }
};

// The texts of the pending statements, packed in blocks that never move.
class PendingTexts {
public:
    const char* keep(const char* bytes, size_t n)
    {
        if (n == 0) return nullptr;
        if (n > kBlock - m_used) {
            // A new block; a text longer than a block has one of its own, which is full.
            m_blocks.emplace_back(new char[n > kBlock ? n : kBlock]);
            m_used = 0;
            if (n > kBlock) {
                std::memcpy(m_blocks.back().get(), bytes, n);
                m_used = kBlock;
                return m_blocks.back().get();
            }
        }
        char* at = m_blocks.back().get() + m_used;
        std::memcpy(at, bytes, n);
        m_used += n;
        return at;
    }

private:
    static constexpr size_t kBlock = size_t(1) << 16;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_used = kBlock;
};

constexpr uint64_t kNone = ~0ull;
// Bytes of a value's text that a type error shows.
constexpr unsigned long kShownValue = 20;
// The statement words, built once.
const hv::String kRemove("remove"), kDefine("define"), kWith("with");

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

bool isIntegerType(AttrType t) { return t == AttrType::Int || t == AttrType::UInt; }

// Every number of a real-based value is finite; true for the other types.
bool allFinite(const AttrValue& v)
{
    if (!isRealBasedType(v.type())) return true;
    const unsigned n = v.type() == AttrType::Real ? 1 : componentCount(v.type());
    for (unsigned i = 0; i < n; ++i)
        if (!std::isfinite(v.p.components[i])) return false;
    return true;
}

// "1e5", "-2E+3": digits, an exponent letter and digits, without a point.
bool hasDecimalExponent(const hv::String& text)
{
    const char* c = text.buf();
    if (*c == '-' || *c == '+') ++c;
    if (!isDigitChar(*c)) return false;
    while (isDigitChar(*c)) ++c;
    if (*c != 'e' && *c != 'E') return false;
    ++c;
    if (*c == '-' || *c == '+') ++c;
    if (!isDigitChar(*c)) return false;
    while (isDigitChar(*c)) ++c;
    return *c == '\0';
}

// False for a decimal integer whose magnitude passes 64 bits: 2^64 - 1 unsigned, 2^63 - 1 signed
// (2^63 after a minus sign). Other texts are left to the number parser.
bool fitsInt64(const hv::String& text, bool isUnsigned)
{
    const char* c = text.buf();
    const bool negative = *c == '-';
    if (*c == '-' || *c == '+') ++c;
    if (!isDigitChar(*c)) return true;
    uint64_t value = 0;
    for (; *c; ++c) {
        if (!isDigitChar(*c)) return true;
        const uint64_t d = uint64_t(*c - '0');
        if (value > (~0ull - d) / 10) return false;
        value = value * 10 + d;
    }
    const uint64_t limit = isUnsigned && !negative ? ~0ull : negative ? (1ull << 63) : (1ull << 63) - 1;
    return value <= limit;
}

hv::String joinTexts(const std::vector<QsaToken>& tokens)
{
    std::string s;
    for (const auto& t : tokens) s.append(t.text.buf(), t.text.len());
    return hv::String(s.data(), s.size());
}

struct TypeName {
    const char* name;
    uint32_t code;
};

// Lower-case word lookups of typed values and buffer element types.
int lookup(const TypeName* table, unsigned n, const hv::String& word)
{
    hv::String w = word.toLower(true);
    for (unsigned i = 0; i < n; ++i)
        if (std::strcmp(table[i].name, w.buf()) == 0) return static_cast<int>(table[i].code);
    return -1;
}

const TypeName kValueTypes[] = {
    {"vec2", uint32_t(AttrType::Vec2)},
    {"vec3", uint32_t(AttrType::Vec3)},
    {"vec4", uint32_t(AttrType::Vec4)},
    {"pos2", uint32_t(AttrType::Pos2)},
    {"pos3", uint32_t(AttrType::Pos3)},
    {"quat", uint32_t(AttrType::Quat)},
    {"mat3", uint32_t(AttrType::Mat3)},
    {"mat4", uint32_t(AttrType::Mat4)},
    {"rgba", uint32_t(AttrType::Rgba)},
};

int bufferElementType(const hv::String& word)
{
    static const std::vector<TypeName> table = [] {
        std::vector<TypeName> t;
        static const char* scalar[]
            = {"char", "byte", "int16", "int32", "int64", "uint16", "uint32", "uint64", "float", "double"};
        for (uint32_t i = 0; i < 10; ++i) t.push_back({scalar[i], i + 2});
        static const char* math[] = {"vec2f", "vec3f", "vec4f", "pos2f", "pos3f", "quatf", "mat3f", "mat4f",
            "rgbf", "rgbaf", "hsvf", "hslf", "vec2d", "vec3d", "vec4d", "pos2d", "pos3d", "quatd", "mat3d",
            "mat4d", "rgbd", "rgbad", "hsvd", "hsld", "vec2i", "vec3i", "vec4i", "pos2i", "pos3i", "mat3i",
            "mat4i", "vec2u", "vec3u", "vec4u", "rgb8", "rgba8", "argb8", "colorref"};
        for (const char* m : math) {
            for (uint32_t code = 13; code <= 59; ++code) {
                if (hv::String(hv::typeName(static_cast<hv::DataType>(code))).toLower(true)
                    == hv::String(m)) {
                    t.push_back({m, code});
                    break;
                }
            }
        }
        return t;
    }();
    return lookup(table.data(), static_cast<unsigned>(table.size()), word);
}

// The value of a magnitude m of decimal digits (after a minus when negative) when the type holds it.
template <class T>
bool plainIntValue(uint64_t m, bool negative, T& out)
{
    if constexpr (std::is_signed_v<T>) {
        const uint64_t top = uint64_t(1) << (sizeof(T) * 8 - 1);
        if (m > (negative ? top : top - 1)) return false;
        out = static_cast<T>(negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m));
    } else {
        if (negative || m > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(m);
    }
    return true;
}

// Decimal digits after an optional minus, within the type's range: read in place. Anything
// else (suffixes, hexadecimal, narrowing) is left to the text parser.
template <class T>
bool parsePlainInt(const char* b, const char* e, T& out)
{
    bool negative = false;
    if (b < e && *b == '-') {
        negative = true;
        ++b;
    }
    if (e == b || e - b > 18) return false;
    uint64_t m = 0;
    for (const char* p = b; p < e; ++p) {
        if (*p < '0' || *p > '9') return false;
        m = m * 10 + static_cast<uint64_t>(*p - '0');
    }
    return plainIntValue(m, negative, out);
}

bool parseBufferComponent(const hv::String& text, hv::DataType type, unsigned char* out);

// One component given as n bytes of the buffer body.
bool parseBufferComponent(const char* text, unsigned long n, hv::DataType type, unsigned char* out)
{
    auto put = [&](auto v) {
        std::memcpy(out, &v, sizeof(v));
        return true;
    };
    auto plain = [&](auto v) { return parsePlainInt(text, text + n, v) && put(v); };
    auto real = [&](auto v) { return parseRealText(text, n, v) && put(v); };
    switch (type) {
    case hv::DataType::Char:
        if (plain((signed char)0)) return true;
        break;
    case hv::DataType::Byte:
        if (plain((unsigned char)0)) return true;
        break;
    case hv::DataType::Int16:
        if (plain((short)0)) return true;
        break;
    case hv::DataType::Int32:
        if (plain(0)) return true;
        break;
    case hv::DataType::Int64:
        if (plain(0l)) return true;
        break;
    case hv::DataType::UInt16:
        if (plain((unsigned short)0)) return true;
        break;
    case hv::DataType::UInt32:
        if (plain(0u)) return true;
        break;
    case hv::DataType::UInt64:
        if (plain(0ul)) return true;
        break;
    case hv::DataType::Float:
        return real(0.0f);
    case hv::DataType::Double:
        return real(0.0);
    default:
        return false;
    }
    return parseBufferComponent(hv::String(text, n), type, out);
}

bool parseBufferComponent(const hv::String& text, hv::DataType type, unsigned char* out)
{
    auto put = [&](auto v) {
        std::memcpy(out, &v, sizeof(v));
        return true;
    };
    switch (type) {
    case hv::DataType::Char: {
        signed char v;
        return hv::String::parse(text, v) && put(v);
    }
    case hv::DataType::Byte: {
        unsigned char v;
        return hv::String::parse(text, v) && put(v);
    }
    case hv::DataType::Int16: {
        short v;
        return hv::String::parse(text, v) && put(v);
    }
    case hv::DataType::Int32: {
        int v;
        return hv::String::parse(text, v) && put(v);
    }
    case hv::DataType::Int64: {
        long v;
        return hv::String::parse(text, v) && put(v);
    }
    case hv::DataType::UInt16: {
        unsigned short v;
        return hv::String::parse(text, v) && put(v);
    }
    case hv::DataType::UInt32: {
        unsigned int v;
        return hv::String::parse(text, v) && put(v);
    }
    case hv::DataType::UInt64: {
        unsigned long v;
        return hv::String::parse(text, v) && put(v);
    }
    case hv::DataType::Float: {
        float v;
        return parseRealText(text, v) && put(v);
    }
    case hv::DataType::Double: {
        double v;
        return parseRealText(text, v) && put(v);
    }
    default:
        return false;
    }
}

// Reads the parts of a list into components of type T, k bytes apart from data + o while they
// fit in size bytes: plain decimal parts straight from the bytes (as parsePlainInt and the plain
// real parser read them), any other through parseBufferComponent; failed is set for a part that
// does not parse. False with the part that does not fit, o at its place.
template <class T>
bool readComponents(QsaListParts& parts, hv::DataType comp, unsigned long k, unsigned char* data,
    uint64_t size, uint64_t& o, bool& failed, const char*& over, unsigned long& overLength)
{
    const unsigned char* sep = parts.separators();
    const unsigned char* p = parts.cursor();
    const unsigned char* const end = parts.end();
    auto digit = [](unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; };
    // Integer digits one by one, bounded by the count: parts of more than eight digits, and those
    // within 16 bytes of the end.
    auto addIntDigits = [end](const unsigned char* q, uint64_t& w, int& n) {
        for (; q < end && static_cast<unsigned>(*q - '0') < 10u && n <= 19; ++q, ++n)
            w = w * 10 + static_cast<uint64_t>(*q - '0');
        return q;
    };
    // The length of the last number read at once (numbers of the writer's lists run in lengths);
    // none at first.
    unsigned guess = ~0u;
    // The stop is looked at each time the parts pass another stretch of bytes.
    const unsigned char* const first = p;
    ptrdiff_t look = kBufferBytesPerStopLook;
    for (;;) {
        while (p < end && sep[*p]) ++p;
        if (p == end) break;
        if (p - first >= look) {
            if (hv::os::stopAsked()) throw QsaStopped {};
            look = (p - first) + kBufferBytesPerStopLook;
        }
        const unsigned char* q = p;
        bool done = false;
        if (o + k > size) {
            while (q < end && !sep[*q]) ++q;
            over = reinterpret_cast<const char*>(p);
            overLength = static_cast<unsigned long>(q - p);
            parts.moveTo(q);
            return false;
        }
        if constexpr (std::is_integral_v<T>) {
            const bool negative = *q == '-';
            if (negative) ++q;
            T v;
            if (end - q >= 16) {
                unsigned points;
                const unsigned length = static_cast<unsigned>(__builtin_ctz(~decimalBytes16(q, points)));
                if (length == guess) {
                    // The step to the next part is the guess, not the length found from the bytes:
                    // the next part's read need not wait for this one's (opaque to the compiler,
                    // which would otherwise take the equal length).
                    unsigned g = guess;
                    asm volatile("" : "+r"(g));
                    if (sep[q[g]] && plainIntValue(eightDigitsValue(q, g), negative, v)) {
                        std::memcpy(data + o, &v, sizeof v);
                        q += g;
                        done = true;
                    }
                } else if (length - 1 < 8u && sep[q[length]]
                    && plainIntValue(eightDigitsValue(q, length), negative, v)) {
                    std::memcpy(data + o, &v, sizeof v);
                    q += length;
                    guess = length;
                    done = true;
                }
            }
            if (!done) {
                uint64_t m = 0;
                int count = 0;
                q = addIntDigits(q, m, count);
                if (count > 0 && count <= 18 && (q == end || sep[*q]) && plainIntValue(m, negative, v)) {
                    std::memcpy(data + o, &v, sizeof v);
                    done = true;
                }
            }
        } else {
            // Decimal text only (no words): what from_chars takes up to a separator is the part.
            T v;
            const unsigned char* stop = nullptr;
            if ((end - q >= 18 && readShortDecimal(q, sep, v, stop, guess))
                || readPlainDecimal(q, end, sep, v, stop)) {
                std::memcpy(data + o, &v, sizeof v);
                q = stop;
                done = true;
            } else if (digit(*q) || *q == '.' || (*q == '-' && q + 1 < end && (digit(q[1]) || q[1] == '.'))) {
                const auto r = std::from_chars(reinterpret_cast<const char*>(q),
                    reinterpret_cast<const char*>(end), v, std::chars_format::general);
                const unsigned char* to = reinterpret_cast<const unsigned char*>(r.ptr);
                if (r.ec == std::errc() && (to == end || sep[*to])) {
                    std::memcpy(data + o, &v, sizeof v);
                    q = to;
                    done = true;
                }
            }
        }
        if (!done) {
            q = p;
            while (q < end && !sep[*q]) ++q;
            if (!parseBufferComponent(
                    reinterpret_cast<const char*>(p), static_cast<unsigned long>(q - p), comp, data + o))
                failed = true;
        }
        o += k;
        p = q;
    }
    parts.moveTo(p);
    return true;
}

class QsaParser {
public:
    // fromFile: a scene file, in which a node of a kind that nothing defines is an error; a text
    // parsed from memory (fragments of callers) may name new kinds, which are then defined.
    QsaParser(Scene* scene, Lexer& lexer, SceneProgress* progress, uint64_t inputSize, bool fromFile)
        : m_scene(scene),
          m_lexer(lexer),
          m_progress(progress),
          m_gapBudget(kGapAllowance + inputSize),
          m_residentAtStart(hv::os::residentMemory()),
          m_fromFile(fromFile)
    { }
    ~QsaParser()
    {
        releasePending();
        setCurrent(nullptr);
    }

    bool readQsa();

    hv::String headerTime;
    uint64_t headerVersion = kNone;
    uint64_t headerDateVersion = kNone;
    hv::String headerSceneLine;
    hv::String headerForeignLine;

private:
    // ---- token window ----
    const QsaToken& peek(int k) const { return m_ring[(m_head + k - 1) % 3]; }
    K peekKind(int k) const { return peek(k).kind; }
    QsaToken scan()
    {
        QsaToken t = qsaTokenScanner(m_lexer);
        if (t.kind == K::Invalid) throw QsaError {std::string(t.text.buf(), t.text.len())};
        return t;
    }
    void fill()
    {
        for (int i = 0; i < 3; ++i) m_ring[i] = scan();
        m_head = 0;
    }
    void nextToken()
    {
        m_last = std::move(m_ring[m_head]);
        // Past the end the scanner keeps answering EOF; an unexpected end stays as found.
        if (m_ring[(m_head + 2) % 3].kind == K::Eof)
            m_ring[m_head] = m_ring[(m_head + 2) % 3];
        else
            m_ring[m_head] = scan();
        m_head = (m_head + 1) % 3;
    }
    // The first token, moved out, and the step past it (the position of m_last stays its own).
    QsaToken takeToken()
    {
        QsaToken t = std::move(m_ring[m_head]);
        nextToken();
        return t;
    }
    bool acceptToken(K kind)
    {
        if (peekKind(1) != kind) return false;
        nextToken();
        return true;
    }

    // ---- errors ----
    [[noreturn]] void raiseBadToken(const char* expected, const QsaToken& found)
    {
        throw QsaError {std::string(hv::String::format("BAD TOKEN (%lld,%lld): expected '%s', found '%s'.",
            (long long)found.line, (long long)found.column, expected, qsaTokenText(m_lexer, found).buf())
                                        .buf())};
    }
    [[noreturn]] void raise(const char* kind, const hv::String& message)
    {
        throw QsaError {std::string(hv::String::format(
            "%s (%lld,%lld): %s.", kind, (long long)m_last.line, (long long)m_last.column, message.buf())
                                        .buf())};
    }
    [[noreturn]] void raiseTypeError(const char* typeName, bool element, Input* in)
    {
        hv::String m = hv::String::format("cannot assign %s%s to %s @ %s", typeName, element ? "[]" : "",
            in->typeString().buf(), in->path().buf());
        raise("TYPE ERROR", m);
    }
    void logAt(void (*log)(const char*, ...), const char* kind, const hv::String& message)
    {
        log("%s",
            hv::String::format(
                "%s (%lld,%lld): %s.", kind, (long long)m_last.line, (long long)m_last.column, message.buf())
                .buf());
    }
    // A value the input cannot take: raised for a strict read (the parse fails), else a warning
    // while the input keeps its value (the read goes on).
    void logTypeError(const hv::String& found, Input* t)
    {
        const hv::String message = hv::String::format(
            "expected %s @ %s but found %s", t->typeString().buf(), t->path().buf(), found.buf());
        if (m_scene->strictValues()) raise("TYPE ERROR", message);
        logAt(hv::logWarning, "TYPE WARNING", message + "; the input keeps its value");
    }
    // A node of a kind the input does not accept: raised for a strict read, else a warning while
    // the input keeps its value. True when the node is refused.
    bool refusesNode(Input* t, INode* node, int64_t line, int64_t column)
    {
        if (!node || t->type() != AttrType::Node || t->accepts(node)) return false;
        const hv::String message
            = hv::String::format("expected a node of kind %s @ %s but found the node %s (%s)",
                t->accepted().join(hv::String(" or ")).buf(), t->path().buf(), node->name().buf(),
                node->type().buf());
        const int64_t ownLine = std::exchange(m_last.line, line),
                      ownColumn = std::exchange(m_last.column, column);
        if (m_scene->strictValues()) raise("TYPE ERROR", message);
        logAt(hv::logWarning, "TYPE WARNING", message + "; the input keeps its value");
        m_last.line = ownLine;
        m_last.column = ownColumn;
        return true;
    }
    void warnTypeMismatch(const hv::String& found, Input* t)
    {
        logAt(hv::logWarning, "TYPE WARNING",
            hv::String::format(
                "expected %s @ %s but found %s", t->typeString().buf(), t->path().buf(), found.buf()));
    }
    void warnNarrowing(const char* typeName, Input* t)
    {
        logAt(hv::logWarning, "TYPE WARNING",
            hv::String::format("narrowing %s to %s @ %s", typeName, t->typeString().buf(), t->path().buf()));
    }

    // A number as the range messages show it: as written, a typed math value as its type writes it.
    hv::String shownNumber(const QsaStatement& st) const
    {
        const hv::String s = st.first.kind == K::Id && lookup(kValueTypes, 9, st.first.text) >= 0
            ? valueToSceneText(st.value)
            : st.first.text;
        return s.len() > 2 * kShownValue ? s.left(2 * kShownValue) + "..." : s;
    }
    // A value that cannot be stored as read: raised for a strict read (the parse fails), else a
    // warning with its line while the input keeps its value (the read goes on).
    void refuseValue(const hv::String& message)
    {
        if (m_scene->strictValues()) raise("RANGE ERROR", message);
        logAt(hv::logWarning, "RANGE WARNING", message + "; the input keeps its value");
    }
    // False, after refusing it, for a number that an integer input cannot hold: a negative one
    // into an unsigned input, a real that is not finite or (strict read) not whole, or one past
    // the type's range.
    bool fitsInteger(const QsaStatement& st, AttrType target, Input* t)
    {
        const char* misfit = integerMisfit(st.value, target, m_scene->strictValues());
        if (!misfit) return true;
        refuseValue(misfitText(misfit, shownNumber(st), t->typeString(), t->path()));
        return false;
    }
    // A value past its input's declared hard range is kept with a warning that names the range,
    // as stored files may hold it; a strict read fails on it, and on a number that is not finite.
    // The input's type and path texts are made only for a message.
    template <class PathText>
    void checkRange(const QsaStatement& st, const AttrInfo* info, const Input& input, PathText pathOf)
    {
        const bool notFinite
            = m_scene->strictValues() && rangeChecked(st.value.type()) && !allFinite(st.value);
        if (!notFinite && !outsideHardRange(info, st.value)) return;
        const hv::String found = shownNumber(st), type = input.typeString(), path = pathOf();
        if (notFinite)
            raise("RANGE ERROR",
                hv::String::format(
                    "%s is not a finite number, for %s @ %s", found.buf(), type.buf(), path.buf()));
        const hv::String message = outsideRangeText(*info, found, type, path);
        if (m_scene->strictValues()) raise("RANGE ERROR", message);
        logAt(hv::logWarning, "RANGE WARNING", message + "; the value is kept");
    }

    // ---- statements ----
    bool readQsaHeader();
    void parseQsaDateVersion(const hv::String& text);
    bool parseQsaDefine();
    bool parseQsaWith();
    bool parseQsaNodeDecl();
    bool parseQsaPath(std::vector<QsaToken>& out);
    bool parseQsaStatement();
    // Steps of a statement: what follows its path (a connection's source, or a value), the node
    // it sets, a value that a still shared input keeps as read (the input is made when used), and
    // the value or connection taken by the input.
    bool parseQsaStatementSource(QsaStatement& st);
    Node* statementNode(const QsaStatement& st);
    template <class PathText>
    bool keptAsRead(QsaStatement& st, Node* node, PathText pathText);
    void takeStatement(QsaStatement& st, Input* t, Input* container);
    bool parseQsaAssignValue(QsaStatement& st);
    bool parseQsaScalar(QsaStatement& st);
    bool parseQsaBuffer(QsaStatement& st);
    // What reading a buffer's count and body gave: the value, or the error to raise.
    struct BufferRead {
        AttrValue value;
        const char* errorKind = nullptr;
        hv::String error;
        bool failed = false; // a component did not parse
        uint64_t count = 0;  // elements declared
        uint64_t given = 0;  // elements given, when fewer
    };
    void readBufferBody(hv::DataType type, const hv::String& typeWord, const QsaToken& brackets,
        const QsaToken& braces, BufferRead& r);
    hv::String describeQsaValue(const QsaStatement& st) const;
    Input* walk(
        Node* node, const std::vector<const QsaToken*>& parts, const QsaStatement& st, Input*& container);
    void storeQsaValue(QsaStatement& st, Input* t, Input* container);
    bool convert(AttrValue& v, AttrType target, bool& narrowing) const;
    void addPending(std::vector<Pending>& list, Input* in, const QsaStatement& st);
    bool attached(const Pending& p) const;
    bool stillAttached(const Pending& p) const;
    void setCurrent(Node* node);
    void endRemovedWith();
    void resolveQsaConnections();
    void resolveQsaReferences();
    void releasePending();

    Scene* m_scene;
    Lexer& m_lexer;
    SceneProgress* m_progress;
    QsaToken m_ring[3];
    int m_head = 0;
    QsaToken m_last;
    // The 'with' node, held so that a removal inside its block cannot free it under the reader.
    hv::Ref<Node> m_current;
    hv::String m_missingWith; // the name of a 'with' that found no node, while no node is current
    // The name of a 'with' node removed inside its block: later '.input' statements are errors.
    hv::String m_removedWith;
    std::vector<Node*> m_defined;
    // The named parts of the statement's path, reused from one statement to the next.
    std::vector<const QsaToken*> m_parts;
    std::vector<QsaToken> m_target;
    std::vector<Pending> m_connections;
    std::vector<Pending> m_references;
    PendingTexts m_pendingTexts;
    GrownElements m_grown; // the elements the statement's path appended
    uint64_t m_gapBudget;
    // The memory bound: what the nodes read so far took, projected over the rest of the text.
    void checkMemoryBound();
    uint64_t m_residentAtStart;
    uint64_t m_nodesMade = 0;
    bool m_fromFile;
    // Kinds that a text from memory named before anything defined them: their inputs are its own.
    std::vector<hv::String> m_newKinds;
    // A text from memory that sets an input the node's kind does not have is most likely a
    // misspelling: the input is still created, with a warning.
    void warnOfNewInput(Node* node, const hv::String& input) const;
};

void QsaParser::warnOfNewInput(Node* node, const hv::String& input) const
{
    if (m_fromFile) return;
    if (std::find(m_defined.begin(), m_defined.end(), node) != m_defined.end()) return;
    const hv::String type = node->type();
    if (std::find(m_newKinds.begin(), m_newKinds.end(), type) != m_newKinds.end()) return;
    hv::logWarning("Node '%s' (%s) has no input '%s'; the fragment adds it.", node->name().buf(), type.buf(),
        input.buf());
}

// Every this many nodes the reader projects its memory over the rest of the text.
constexpr uint64_t kMemoryCheckNodes = 1ull << 16;

void QsaParser::checkMemoryBound()
{
    const uint64_t resident = hv::os::residentMemory();
    const uint64_t read = m_lexer.pos(), total = m_lexer.len();
    if (resident <= m_residentAtStart || read == 0 || total <= read) return;
    const uint64_t used = resident - m_residentAtStart;
    const double more = double(used) * double(total - read) / double(read);
    const uint64_t available = hv::os::availableToProcess();
    if (more <= double(available)) return;
    constexpr double kMB = 1024.0 * 1024.0;
    raise("MEMORY ERROR",
        hv::String::format("the scene is too large for the memory of this machine: its first %llu nodes, "
                           "%.0f of its %.0f MB, take %.0f MB, and the rest would need about %.0f MB more "
                           "while %.0f MB are available",
            (unsigned long long)m_nodesMade, double(read) / kMB, double(total) / kMB, double(used) / kMB,
            more / kMB, double(available) / kMB));
}

bool QsaParser::readQsa()
{
    try {
        fill();
        const uint64_t length = m_lexer.len();
        const bool big = length >= 20000000ull;
        if (m_progress) m_progress->progress(hv::String("Reading QSA"), big ? 0.0 : -1.0);
        uint64_t pass = 0;
        hv::os::StopLook stop(kStatementsPerStopLook);
        while (peekKind(1) != K::Eof && peekKind(1) != K::Invalid) {
            if (stop()) throw QsaStopped {};
            if (m_progress && big) {
                uint64_t d = length / 20000000ull;
                if (pass % d == 0)
                    m_progress->progress(hv::String("Reading QSA"), double(m_lexer.pos()) / double(length));
                ++pass;
            }
            if (readQsaHeader()) continue;
            if (peekKind(1) == K::Id && peekKind(2) == K::Id && peekKind(3) == K::Semicolon
                && peek(1).text.compareNoCase(kRemove) == 0) {
                hv::String name = peek(2).text;
                nextToken();
                nextToken();
                nextToken();
                if (m_scene->removeNode(name)) endRemovedWith();
                continue;
            }
            if (parseQsaDefine() || parseQsaWith() || parseQsaNodeDecl() || parseQsaStatement()) continue;
            raise("PARSE ERROR",
                hv::String::format("unrecognized token '%s'.", qsaTokenText(m_lexer, peek(1)).buf())
                    .left(~0ul));
        }
        if (m_progress) m_progress->progress(hv::String("Resolving connections"), -1.0);
        resolveQsaConnections();
        if (m_progress) m_progress->progress(hv::String("Resolving references"), -1.0);
        resolveQsaReferences();
    } catch (const QsaError& e) {
        hv::logError("%s", e.text.c_str());
        return false;
    } catch (const QsaStopped&) {
        return false;
    }
    return true;
}

bool QsaParser::readQsaHeader()
{
    if (peekKind(1) != K::Comment) return false;
    nextToken();
    hv::String s = m_last.text.trim();
    auto after = [&](char c) { return s.fromFirst(c).trim(); };
    if (s.startsWith(hv::String("# version:"), true)) {
        unsigned long v = 0;
        if (hv::String::parse(after(':'), v)) {
            headerVersion = v;
            m_scene->setFileVersion(v);
        } else {
            hv::logWarning("Failed to parse QSA version comment: %s", s.buf());
        }
    } else if (s.startsWith(hv::String("# time:"), true)) {
        hv::String t = after(':');
        if (!t.isEmpty()) {
            headerTime = t;
            m_scene->setFileTime(t);
        }
    } else if (s.startsWith(hv::String("# didod scene - "), true)) {
        headerSceneLine = s.toFirst('-').trim();
        hv::String d = s.fromFirst('-');
        int tpos = d.find('T');
        if (tpos >= 0) d = d.left(static_cast<unsigned long>(tpos));
        hv::StringVector parts = d.trim().split('-', true);
        if (parts.size() == 3) parseQsaDateVersion(parts[2] + "-" + parts[1] + "-" + parts[0]);
    } else if (s.startsWith(hv::String("# didod scene"), true)) {
        headerSceneLine = s;
    } else if (s.startsWith(hv::String("# Qorvemod 2017"), true)) {
        headerForeignLine = s;
    } else if (s.startsWith(hv::String("# "), true)) {
        hv::StringVector parts = s.fromFirst('#').trim().split(' ', true);
        if (parts.size() == 2) parseQsaDateVersion(parts[0]);
    }
    m_scene->addFileComment(s);
    return true;
}

void QsaParser::parseQsaDateVersion(const hv::String& text)
{
    hv::StringVector parts = text.split('-', true);
    if (parts.size() != 3) return;
    unsigned long n = 0;
    for (unsigned long i = 0; i < 3; ++i)
        if (!hv::String::parse(parts[i], n)) return;
    unsigned long v = 0;
    if (hv::String::parse(parts[2] + parts[1] + parts[0], v)) headerDateVersion = v;
}

bool QsaParser::parseQsaDefine()
{
    if (!(peekKind(1) == K::Id && peekKind(2) == K::Id && peekKind(3) == K::Semicolon
            && peek(1).text.compareNoCase(kDefine) == 0))
        return false;
    hv::String name = peek(2).text;
    nextToken();
    nextToken();
    nextToken();
    INode* n = m_scene->findNode(name);
    if (!n) n = m_scene->defineNode(name);
    if (n) m_defined.push_back(static_cast<Node*>(n));
    return true;
}

bool QsaParser::parseQsaWith()
{
    if (!(peekKind(1) == K::Id && peekKind(2) == K::Id && peekKind(3) == K::Colon
            && peek(1).text.compareNoCase(kWith) == 0))
        return false;
    hv::String name = peek(2).text;
    nextToken();
    nextToken();
    nextToken();
    Node* found = static_cast<Node*>(m_scene->findNode(name));
    if (!found)
        for (Node* d : m_defined)
            if (d->type() == name) found = d;
    setCurrent(found);
    if (!found) m_missingWith = name;
    return true;
}

bool QsaParser::parseQsaNodeDecl()
{
    if (!(peekKind(1) == K::Id && peekKind(2) == K::Id
            && (peekKind(3) == K::Semicolon || peekKind(3) == K::Colon)))
        return false;
    hv::String type = peek(1).text;
    hv::String name = peek(2).text;
    bool makeCurrent = peekKind(3) == K::Colon;
    nextToken();
    nextToken();
    nextToken();
    INode* n = m_scene->findNode(name);
    // In a scene file or a strict read a node of a kind that neither the definitions nor a define
    // statement give is a mistake (a misspelt kind), not a new kind.
    if (!n && (m_fromFile || m_scene->strictValues()) && !m_scene->findDef(type))
        raise("UNKNOWN NODE KIND",
            hv::String::format("no node kind '%s' for node '%s'", type.buf(), name.buf()));
    if (!n) {
        if (!m_fromFile && !m_scene->findDef(type)
            && std::find(m_newKinds.begin(), m_newKinds.end(), type) == m_newKinds.end())
            m_newKinds.push_back(type);
        n = m_scene->createNode(type, name, hv::String());
        if (n && ++m_nodesMade % kMemoryCheckNodes == 0) checkMemoryBound();
    }
    if (makeCurrent) setCurrent(static_cast<Node*>(n));
    return true;
}

void QsaParser::setCurrent(Node* node)
{
    m_current = hv::Ref<Node>::retain(node);
    m_removedWith = hv::String();
    m_missingWith = hv::String();
}

void QsaParser::endRemovedWith()
{
    if (!m_current || std::find(m_defined.begin(), m_defined.end(), m_current.get()) != m_defined.end())
        return;
    if (m_scene->findNode(m_current->name()) == m_current.get()) return;
    const hv::String name = m_current->name();
    setCurrent(nullptr);
    m_removedWith = name;
}

bool QsaParser::parseQsaPath(std::vector<QsaToken>& out)
{
    if (peekKind(1) == K::Id && peekKind(2) == K::Dot && peekKind(3) == K::Id) {
        for (int i = 0; i < 3; ++i) {
            out.push_back(takeToken());
        }
    } else if (peekKind(1) == K::Dot && peekKind(2) == K::Id) {
        for (int i = 0; i < 2; ++i) {
            out.push_back(takeToken());
        }
    } else {
        return false;
    }
    for (;;) {
        if (peekKind(1) == K::Brackets) {
            out.push_back(takeToken());
        } else if (peekKind(1) == K::Dot && peekKind(2) == K::Id) {
            out.push_back(takeToken());
            out.push_back(takeToken());
        } else {
            return true;
        }
        if (out.size() > 3 * kMaxPathParts)
            raise("PARSE ERROR",
                hv::String::format("input path has more than %llu parts: %s",
                    (unsigned long long)kMaxPathParts, joinTexts(out).buf()));
    }
}

bool QsaParser::parseQsaStatement()
{
    if (peekKind(1) != K::Dot && peekKind(1) != K::Id) return false;
    QsaStatement st;
    // The path's tokens go in the memory of the statement before; a node and an input, or an
    // input of the 'with' node: one allocation for the usual paths, made once.
    struct Reuse {
        std::vector<QsaToken>& used;
        std::vector<QsaToken>& spare;
        ~Reuse()
        {
            used.clear();
            used.swap(spare);
        }
    } reuse {st.target, m_target};
    st.target.swap(m_target);
    st.target.reserve(4);
    if (!parseQsaPath(st.target) || !parseQsaStatementSource(st)) return false;

    Node* node = statementNode(st);
    // The path as messages name it, made only for one.
    auto pathText = [&st, node] {
        const hv::String p = joinTexts(st.target);
        return st.target[0].kind == K::Dot ? node->name() + p : p;
    };
    std::vector<const QsaToken*>& parts = m_parts;
    parts.clear();
    for (size_t i = 1; i < st.target.size(); ++i)
        if (st.target[i].kind == K::Id || st.target[i].kind == K::Brackets) parts.push_back(&st.target[i]);
    if (parts.size() > kMaxPathParts)
        raise("PARSE ERROR",
            hv::String::format("input path has more than %llu parts: %s", (unsigned long long)kMaxPathParts,
                pathText().buf()));
    if (keptAsRead(st, node, pathText)) return true;
    Input* container = nullptr;
    Input* t = walk(node, parts, st, container);
    if (!t) raise("PARSE ERROR", hv::String::format("input '%s' not found.", pathText().buf()));
    takeStatement(st, t, container);
    return true;
}

bool QsaParser::parseQsaStatementSource(QsaStatement& st)
{
    if (!acceptToken(K::Pipe)) return parseQsaAssignValue(st);
    if (!acceptToken(K::Equals)) raiseBadToken("=", peek(1));
    if (peekKind(1) == K::Null) {
        st.source.push_back(takeToken());
    } else if (!parseQsaPath(st.source)) {
        raiseBadToken("(null|path)", peek(1));
    }
    if (!acceptToken(K::Semicolon)) raiseBadToken(";", peek(1));
    st.connection = true;
    return true;
}

Node* QsaParser::statementNode(const QsaStatement& st)
{
    if (st.target[0].kind != K::Dot) {
        Node* node = static_cast<Node*>(m_scene->findNode(st.target[0].text));
        if (!node)
            raise("PARSE ERROR", hv::String::format("node '%s' not found ", joinTexts(st.target).buf()));
        return node;
    }
    Node* node = m_current.get();
    if (!node && !m_removedWith.isEmpty())
        raise("PARSE ERROR",
            hv::String::format(
                "'with' node '%s' was removed (input: %s)", m_removedWith.buf(), joinTexts(st.target).buf()));
    // The file edits a node it does not make: a fragment of another scene, which a reference node
    // (reading into a scene of its own) cannot place.
    if (!node && !m_missingWith.isEmpty() && m_scene->isReferenceScene())
        raise("PARSE ERROR",
            hv::String::format("a reference node cannot place a scene fragment: 'with %s' names a node that "
                               "the file does not make (input: %s)",
                m_missingWith.buf(), joinTexts(st.target).buf()));
    if (!node)
        raise(
            "PARSE ERROR", hv::String::format("'with' node not set (input: %s)", joinTexts(st.target).buf()));
    return node;
}

template <class PathText>
bool QsaParser::keptAsRead(QsaStatement& st, Node* node, PathText pathText)
{
    const std::vector<const QsaToken*>& parts = m_parts;
    if (parts.size() != 1 || parts[0]->kind != K::Id || st.connection || st.reference) return false;
    const long at = node->indexOfInputNoCase(parts[0]->text.buf());
    if (at < 0 || !node->inputIsShared(static_cast<unsigned long>(at))) return false;
    const Input* shared = node->peekInput(static_cast<unsigned long>(at));
    const AttrInfo* info = shared->info();
    const bool enumText = st.value.type() == AttrType::String && info && info->isEnum();
    if (!enumText && st.value.type() == shared->type()) {
        checkRange(st, info, *shared, pathText);
        st.rangeChecked = true;
    }
    if (enumText || !node->storeReadValue(static_cast<unsigned long>(at), st.value)) return false;
    node->markChanged();
    return true;
}

void QsaParser::takeStatement(QsaStatement& st, Input* t, Input* container)
{
    // A strict read takes a word that reads as a number ("nan", "inf") as that number for a
    // numeric input, for the checks of storeQsaValue.
    double word = 0;
    if (st.reference && m_scene->strictValues() && (isIntegerType(t->type()) || isRealBasedType(t->type()))
        && parseRealText(st.first.text, word)) {
        st.reference = false;
        st.value = AttrValue::fromReal(word);
    }
    // A strict read refuses a node name (or null) for an input that holds a value.
    if (st.reference && m_scene->strictValues() && t->type() != AttrType::Node && t->type() != AttrType::Null)
        logTypeError(st.first.kind == K::Null ? hv::String("null")
                : m_scene->findNode(st.first.text)
                ? hv::String::format("the node %s", describeQsaValue(st).buf())
                : hv::String::format("%s, which names no node", describeQsaValue(st).buf()),
            t);
    if (st.connection) {
        addPending(m_connections, t, st);
    } else if (!st.reference) {
        storeQsaValue(st, t, container);
    } else if (refusesNode(t, m_scene->findNode(st.first.text), m_last.line, m_last.column)) {
        // The input keeps its value, and a list the path grew its elements.
        removeGrownElements(m_grown);
    } else {
        addPending(m_references, t, st);
        m_references.back().grown = std::move(m_grown);
    }
}

Input* QsaParser::walk(
    Node* node, const std::vector<const QsaToken*>& parts, const QsaStatement& st, Input*& container)
{
    const AttrType valueType = (st.connection || st.reference) ? AttrType::Null : st.value.type();
    m_grown.clear();
    Input* cur = nullptr;
    const size_t n = parts.size();
    for (size_t v = 0; v < n; ++v) {
        const QsaToken& p = *parts[v];
        AttrType T = valueType, E = AttrType::Null;
        if (v + 1 < n) {
            if (parts[v + 1]->kind == K::Brackets) {
                T = AttrType::Array;
                if (v + 2 < n)
                    E = parts[v + 2]->kind == K::Brackets ? AttrType::Array : AttrType::Object;
                else
                    E = valueType;
            } else {
                T = AttrType::Object;
            }
        }
        Input* next = nullptr;
        bool byName = false;
        if (!cur) {
            if ((next = node->inputNamedNoCase(p.text.buf()))) {
                byName = true;
            } else {
                next = T == AttrType::Array ? node->createArray(p.text, E) : node->createInput(p.text, T);
                if (next) warnOfNewInput(node, p.text);
            }
        } else if (p.kind == K::Id && cur->hasInput(p.text, AttrType::Null)) {
            next = static_cast<Input*>(cur->input(p.text));
            byName = true;
        } else if (cur->type() == AttrType::Array) {
            if (cur->arrayType() == AttrType::Null) {
                AttrValue av(AttrType::Array);
                av.p.block.elemType = static_cast<uint32_t>(T);
                cur->assignValue(std::move(av));
            }
            if (T != AttrType::Null && T != cur->arrayType()) raiseTypeError(attrTypeName(T), false, cur);
            hv::String index = p.text.trimChars(hv::String("[ "), hv::String("] ")).trim();
            uint64_t i = 0;
            if (index == hv::String("*"))
                i = cur->inputCount();
            else if (!parseArrayIndex(index, i))
                raise("PARSE ERROR", hv::String::format("invalid input array index: %s", index.buf()));
            if (i >= cur->inputCount()) {
                uint64_t gap = i - cur->inputCount();
                if (gap > m_gapBudget)
                    raise("PARSE ERROR", hv::String::format("invalid input array index: %s", index.buf()));
                m_gapBudget -= gap;
            }
            const unsigned long before = cur->inputCount();
            while (cur->inputCount() <= i)
                if (!cur->appendElement()) break;
            m_grown.note(cur, before, i);
            next = i < cur->inputCount() ? static_cast<Input*>(cur->input(i)) : nullptr;
        } else if (p.kind == K::Id) {
            next = T == AttrType::Array ? cur->createArray(p.text, E) : cur->createInput(p.text, T);
        }
        if (!next) return nullptr;
        if (byName && v + 1 < n) {
            if (next->type() == AttrType::Null) {
            } else if (next->type() == AttrType::Buffer) {
                raiseTypeError(attrTypeName(T), false, next);
            } else if (next->type() == AttrType::Array) {
                if (T != AttrType::Array) raiseTypeError(attrTypeName(T), false, next);
                if (E != AttrType::Null && E != next->arrayType())
                    raiseTypeError(attrTypeName(E), true, next);
            } else if (T != AttrType::Null && T != next->type()) {
                raiseTypeError(attrTypeName(T), false, next);
            }
        }
        container = cur;
        cur = next;
    }
    return cur;
}

bool QsaParser::parseQsaAssignValue(QsaStatement& st)
{
    if (!acceptToken(K::Equals)) return false;
    if (!parseQsaScalar(st) && !parseQsaBuffer(st)) {
        if (peekKind(1) != K::Id && peekKind(1) != K::Null)
            raiseBadToken("(scalar|buffer|reference)", peek(1));
        st.first = peek(1);
        nextToken();
        st.reference = true;
    }
    if (!acceptToken(K::Semicolon)) raiseBadToken(";", peek(1));
    return true;
}

bool QsaParser::parseQsaScalar(QsaStatement& st)
{
    const QsaToken& t = peek(1);
    switch (t.kind) {
    case K::True:
    case K::False:
        st.first = t;
        nextToken();
        st.value = AttrValue::fromBool(st.first.kind == K::True);
        return true;
    case K::Int: {
        st.first = t;
        nextToken();
        const hv::String& s = st.first.text;
        // A decimal exponent without a point ("1e5") is a real number.
        if (hasDecimalExponent(s)) {
            double d = 0;
            if (!parseRealText(s.buf(), s.len(), d)) return false;
            st.value = AttrValue::fromReal(d);
            return true;
        }
        const bool isUnsigned = s.endsWith(hv::String("u"));
        const hv::String digits = isUnsigned ? s.left(s.len() - 1) : s;
        if (!fitsInt64(digits, isUnsigned))
            raise("RANGE ERROR",
                hv::String::format("the integer %s does not fit %s", s.buf(),
                    isUnsigned ? "an unsigned 64-bit integer" : "a signed 64-bit integer"));
        if (isUnsigned) {
            unsigned long u = 0;
            if (!hv::String::parse(digits, u)) return false;
            st.value = AttrValue::fromUInt(u);
        } else {
            long i = 0;
            if (!hv::String::parse(s, i)) return false;
            st.value = AttrValue::fromInt(i);
        }
        return true;
    }
    case K::Real: {
        st.first = t;
        nextToken();
        double d = 0;
        if (!parseRealText(st.first.text.buf(), st.first.text.len(), d)) return false;
        st.value = AttrValue::fromReal(d);
        return true;
    }
    case K::String: {
        st.first = t;
        nextToken();
        const hv::String& s = st.first.text;
        const unsigned long n = s.len() - 2;
        // Without a backslash the text between the quotes is the value.
        if (n == 0)
            st.value = AttrValue::fromString(hv::String());
        else if (!std::memchr(s.buf() + 1, '\\', n))
            st.value = AttrValue::fromString(hv::String(s.buf() + 1, n));
        else
            st.value = AttrValue::fromString(s.substring(1, n).unescape());
        return true;
    }
    case K::Braces:
        st.first = t;
        // What a type error shows of it (describeQsaValue), taken while the window holds it.
        st.first.text = qsaTokenText(m_lexer, t, kShownValue + 1);
        nextToken();
        st.value = AttrValue(AttrType::Object);
        return true;
    case K::Brackets:
        st.first = t;
        nextToken();
        st.value = AttrValue(AttrType::Array);
        return true;
    case K::Id: {
        int type = lookup(kValueTypes, 9, t.text);
        if (type < 0 || peekKind(2) != K::Parens) return false;
        st.first = t;
        nextToken();
        // The parts of the body point into the lexer's window: they are read while the list is
        // the first token, since the scan of the token after it may refill the window.
        const char* parts[16];
        unsigned long lengths[16];
        unsigned long count = 0;
        QsaListParts list(m_lexer, peek(1));
        const char* b = nullptr;
        for (unsigned long n = 0; list.next(b, n); ++count) {
            if (count < 16) {
                parts[count] = b;
                lengths[count] = n;
            }
        }
        double c[16] = {};
        const bool read = parseMathParts(parts, lengths, count, static_cast<AttrType>(type), c);
        nextToken();
        if (!read) return false;
        st.value = AttrValue::fromComponents(static_cast<AttrType>(type), c);
        return true;
    }
    default:
        return false;
    }
}

bool QsaParser::parseQsaBuffer(QsaStatement& st)
{
    if (peekKind(1) != K::Id || peekKind(2) != K::Brackets || peekKind(3) != K::Braces) return false;
    int code = bufferElementType(peek(1).text);
    if (code < 0) return false;
    st.first = peek(1);
    nextToken();
    QsaToken brackets = peek(1);
    nextToken();
    // The body is read while the braces are still the first token (the lexer's window holds it);
    // what goes wrong is raised once they are consumed, at their position.
    BufferRead r;
    readBufferBody(static_cast<hv::DataType>(code), st.first.text, brackets, peek(1), r);
    nextToken();
    st.buffer = true;
    if (r.errorKind) raise(r.errorKind, r.error);
    if (r.given < r.count)
        hv::logWarning("Too few elements (%llu) for %s[%llu] buffer, remainder set to zero.",
            (unsigned long long)r.given, st.first.text.buf(), (unsigned long long)r.count);
    if (r.failed)
        raise("PARSE ERROR", hv::String::format("Failed to read '%s' buffer.", st.first.text.buf()));
    st.value = std::move(r.value);
    return true;
}

void QsaParser::readBufferBody(hv::DataType type, const hv::String& typeWord, const QsaToken& brackets,
    const QsaToken& braces, BufferRead& r)
{
    hv::String countText = brackets.text.trimChars(hv::String("[ "), hv::String("] ")).trim();
    unsigned long count = 0;
    uint64_t size = 0;
    const unsigned long elemSize = hv::typeSize(type);
    const unsigned long k = hv::typeElemSize(type);
    auto fail = [&r](const char* kind, hv::String message) {
        r.errorKind = kind;
        r.error = std::move(message);
    };
    if (!hv::String::parse(countText, count) || !bufferByteSize(count, elemSize, size))
        return fail("PARSE ERROR", hv::String::format("invalid buffer element count: %s", countText.buf()));
    r.value = AttrValue(AttrType::Buffer);
    AttrValue& v = r.value;
    v.p.block.count = count;
    v.p.block.byteSize = size;
    v.p.block.elemType = static_cast<uint32_t>(type);
    if (size == 0) return;
    // Not cleared: the bytes past those read are (a value whose part failed to read is dropped).
    unsigned char* data = static_cast<unsigned char*>(std::malloc(size + 32));
    if (!data)
        return fail("PARSE ERROR", hv::String::format("invalid buffer element count: %s", countText.buf()));
    v.p.block.data = data;
    QsaListParts parts(m_lexer, braces);
    const char* b = nullptr;
    unsigned long n = 0;
    bool more = parts.next(b, n);
    if (k == 1 && more && *b == '.') {
        // Compressed bytes.
        const hv::String body = qsaTokenText(m_lexer, braces);
        hv::String err;
        auto bytes = hv::decompress(body.buf() + 1, body.len() - 2, err, size);
        if (bytes.size == 0) return fail("PARSE ERROR", err);
        const uint64_t copied = bytes.size < size ? bytes.size : size;
        std::memcpy(data, bytes.data, copied);
        std::memset(data + copied, 0, size + 32 - copied);
        r.count = r.given = count;
        return;
    }
    // Straight from the window into the buffer.
    QsaListParts all(m_lexer, braces);
    const hv::DataType comp = hv::typeElemType(type);
    uint64_t o = 0;
    const char* over = nullptr;
    unsigned long overLength = 0;
    bool fits = true;
    auto read = [&](auto zero) {
        return readComponents<decltype(zero)>(all, comp, k, data, size, o, r.failed, over, overLength);
    };
    switch (comp) {
    case hv::DataType::Char:
        fits = read((signed char)0);
        break;
    case hv::DataType::Byte:
        fits = read((unsigned char)0);
        break;
    case hv::DataType::Int16:
        fits = read((short)0);
        break;
    case hv::DataType::Int32:
        fits = read(0);
        break;
    case hv::DataType::Int64:
        fits = read(0l);
        break;
    case hv::DataType::UInt16:
        fits = read((unsigned short)0);
        break;
    case hv::DataType::UInt32:
        fits = read(0u);
        break;
    case hv::DataType::UInt64:
        fits = read(0ul);
        break;
    case hv::DataType::Float:
        fits = read(0.0f);
        break;
    case hv::DataType::Double:
        fits = read(0.0);
        break;
    default:
        // No component parses: each part fails as it does in parseBufferComponent.
        for (; more; more = parts.next(b, n)) {
            if (o + k > size) {
                over = b;
                overLength = n;
                fits = false;
                break;
            }
            r.failed = true;
            o += k;
        }
        break;
    }
    std::memset(data + o, 0, size + 32 - o);
    if (!fits)
        return fail("BUFFER ERROR",
            hv::String::format("Cannot add %s @ index %llu of %s[%llu].", hv::String(over, overLength).buf(),
                (unsigned long long)(o / k), typeWord.buf(), (unsigned long long)count));
    r.count = count;
    r.given = o < size ? o / elemSize : count;
}

hv::String QsaParser::describeQsaValue(const QsaStatement& st) const
{
    hv::String s = st.first.text;
    if (st.buffer) s += "[]";
    if (s.len() > kShownValue) s = s.left(kShownValue) + "...";
    return s;
}

bool QsaParser::convert(AttrValue& v, AttrType T, bool& narrowing) const
{
    const AttrType V = v.type();
    narrowing = false;
    auto vec = [](AttrType t) { return isVectorType(t); };
    auto n = [](AttrType t) { return componentCount(t); };
    switch (V) {
    case AttrType::Bool:
        if (T == AttrType::Int) {
            v = AttrValue::fromInt(v.p.boolValue ? 1 : 0);
            return true;
        }
        if (T == AttrType::UInt) {
            v = AttrValue::fromUInt(v.p.boolValue ? 1 : 0);
            return true;
        }
        return false;
    case AttrType::Int:
    case AttrType::UInt: {
        if (T == AttrType::Bool) {
            narrowing = true;
            v = AttrValue::fromBool(v.p.uintValue != 0);
            return true;
        }
        AttrValue number;
        if (!numberAs(v, T, number)) return false;
        v = std::move(number);
        return true;
    }
    case AttrType::Real: {
        const double x = v.p.realValue;
        if (T == AttrType::Int || T == AttrType::UInt) {
            narrowing = true;
            AttrValue number;
            numberAs(v, T, number);
            v = std::move(number);
            return true;
        }
        if (vec(T)) {
            double c[16] = {x, x, x, x};
            v = AttrValue::fromComponents(T, c);
            return true;
        }
        return false;
    }
    case AttrType::Mat3:
        if (T == AttrType::Mat4) {
            const double* m = v.p.components;
            double c[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0, 0, 0, 0, 1};
            v = AttrValue::fromComponents(T, c);
            return true;
        }
        return false;
    case AttrType::Mat4:
        if (T == AttrType::Mat3) {
            const double* m = v.p.components;
            double c[16] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
            narrowing = true;
            v = AttrValue::fromComponents(T, c);
            return true;
        }
        return false;
    default:
        if (vec(V) && vec(T)) {
            double c[16] = {v.p.components[0], v.p.components[1], v.p.components[2], v.p.components[3]};
            narrowing = n(T) < n(V);
            v = AttrValue::fromComponents(T, c);
            return true;
        }
        return false;
    }
}

void QsaParser::storeQsaValue(QsaStatement& st, Input* t, Input* c)
{
    AttrValue& v = st.value;
    const AttrType V = v.type();
    if (t->isArray(AttrType::Null) || t->isObject()) {
        logTypeError(describeQsaValue(st), t);
        return;
    }
    if (t->type() == AttrType::Buffer) {
        if (V != AttrType::Buffer) {
            logTypeError(hv::String(attrTypeName(V)), t);
            return;
        }
        const hv::DataType B = t->bufferType();
        const hv::DataType D = static_cast<hv::DataType>(v.p.block.elemType);
        if (B != hv::DataType::Null && B != D) {
            const bool vecPos = (B == hv::DataType::Vec3f && D == hv::DataType::Pos3f)
                || (B == hv::DataType::Pos3f && D == hv::DataType::Vec3f);
            if (vecPos) {
                logAt(hv::logInfo, "TYPE INFO",
                    hv::String::format("expected %s @ %s but found %s", t->typeString().buf(),
                        t->path().buf(), hv::typeName(D)));
                v.p.block.elemType = static_cast<uint32_t>(B);
            } else if (hv::typeSize(B) != hv::typeSize(D) || hv::typeElemSize(B) != hv::typeElemSize(D)) {
                logTypeError(hv::String(hv::typeName(D)), t);
                return;
            } else {
                warnTypeMismatch(hv::String(hv::typeName(D)), t);
            }
        }
    } else if (V != t->type()) {
        if (!fitsInteger(st, t->type(), t)) return;
        bool narrowing = false;
        if (convert(v, t->type(), narrowing)) {
            if (narrowing) warnNarrowing(attrTypeName(V), t);
        } else {
            logTypeError(hv::String(attrTypeName(V)), t);
        }
    }
    if (c && c->type() == AttrType::Array && c->arrayType() == AttrType::Buffer
        && v.type() == AttrType::Buffer) {
        for (unsigned long i = 0; i < c->inputCount(); ++i) {
            auto* e = static_cast<Input*>(c->input(i));
            if (e && e != t && e->bufferType() == hv::DataType::Null) {
                AttrValue empty(AttrType::Buffer);
                empty.p.block.elemType = v.p.block.elemType;
                e->setValue(std::move(empty));
            }
        }
    }
    // A text is kept for the check of an enum only (assigning leaves the input's metadata).
    AttrInfo* info = t->info();
    if (!st.rangeChecked && v.type() == t->type()) checkRange(st, info, *t, [t] { return t->path(); });
    const bool isText = v.type() == AttrType::String && info && info->isEnum();
    const hv::String text = isText ? hv::String(v.p.text) : hv::String();
    // A choice the input does not offer fails a strict read, as a value of another type does; a
    // scene file keeps it with a warning and its line.
    const bool unknownChoice = isText && t->isUnknownChoice(text);
    if (unknownChoice && m_scene->strictValues())
        raise("TYPE ERROR",
            hv::String::format(
                "'%s' is not a choice of %s @ %s", text.buf(), t->typeString().buf(), t->path().buf()));
    t->assignValue(std::move(v));
    if (unknownChoice)
        logAt(hv::logWarning, "ENUM WARNING",
            hv::String::format("setting non-existent enum value '%s' @ %s", text.buf(), t->path().buf()));
}

void QsaParser::addPending(std::vector<Pending>& list, Input* in, const QsaStatement& st)
{
    Pending p;
    p.input = hv::Ref<Input>::retain(in);
    p.node = hv::Ref<Node>::retain(in->ownerNode());
    const hv::String text = st.connection ? joinTexts(st.source) : st.first.text;
    p.text = m_pendingTexts.keep(text.buf(), text.len());
    p.length = static_cast<uint32_t>(text.len());
    p.null = !st.connection && st.first.kind == K::Null;
    p.line = m_last.line;
    p.column = m_last.column;
    list.push_back(std::move(p));
}

// Of the statements of one input only the last holds: the earlier ones are marked dead (once, at
// the end, instead of an index kept while reading). The statements are grouped by their inputs'
// paths and told apart within a group by identity only, never by address order, so the work done
// is the same wherever the inputs were allocated. A group holds more than one input only when an
// input left its node (its path taken over by another one) after a statement of it.
void markReplaced(std::vector<Pending>& list)
{
    if (list.size() < 2) return;
    std::vector<hv::String> paths(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const Input* in = list[i].input.get();
        paths[i] = Input::pathUnder(in->ownerNode(), in->parent(), in->nameText());
    }
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&paths](size_t a, size_t b) {
        const int c = paths[a].compare(paths[b]);
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<const Input*> later; // the inputs of the group's later statements
    for (size_t end = order.size(); end > 0;) {
        size_t begin = end - 1;
        while (begin > 0 && paths[order[begin - 1]] == paths[order[end - 1]]) --begin;
        later.clear();
        for (size_t k = end; k-- > begin;) {
            Pending& p = list[order[k]];
            if (std::find(later.begin(), later.end(), p.input.get()) != later.end())
                p.live = false;
            else
                later.push_back(p.input.get());
        }
        end = begin;
    }
}

bool QsaParser::attached(const Pending& p) const
{
    return p.node && p.input->ownerNode() == p.node.get()
        && m_scene->findNode(p.node->name()) == p.node.get();
}

bool QsaParser::stillAttached(const Pending& p) const
{
    if (attached(p)) return true;
    hv::logWarning("Skipping input %s: its node was removed.", p.input->path().buf());
    return false;
}

void QsaParser::resolveQsaConnections()
{
    markReplaced(m_connections);
    for (const Pending& p : m_connections) {
        if (!p.live || !stillAttached(p)) continue;
        const hv::String text = p.str();
        if (text.toLower(true).trim() == hv::String("null")) {
            p.input->disconnect();
            continue;
        }
        hv::StringVector pieces = text.split('.', true);
        if (pieces.size() != 2) {
            hv::logWarning("Invalid output: %s.", text.buf());
            continue;
        }
        INode* n = m_scene->findNode(pieces[0]);
        if (!n) {
            hv::logWarning(
                "Cannot connect nonexistent node %s to %s.", pieces[0].buf(), p.input->path().buf());
            continue;
        }
        interfaces::IOutput* o = n->output(pieces[1]);
        if (!o) {
            hv::logWarning("Cannot connect nonexistent output %s to %s.", text.buf(), p.input->path().buf());
            continue;
        }
        p.input->connect(o);
    }
}

// In file order, so that a node refused to an input's last statement (of a kind it does not
// accept, or not in the scene) leaves the input with what the statements before it gave, and
// takes out the list elements its path appended.
void QsaParser::resolveQsaReferences()
{
    markReplaced(m_references);
    for (const Pending& p : m_references) {
        if (p.live ? !stillAttached(p) : !attached(p)) continue;
        if (p.null) {
            p.input->setNode(nullptr);
            continue;
        }
        const hv::String name = p.str();
        INode* n = m_scene->findNode(name);
        if (n && !refusesNode(p.input.get(), n, p.line, p.column)) {
            p.input->setNode(n);
            continue;
        }
        if (!p.live) continue;
        if (!n) hv::logWarning("Cannot assign nonexistent node %s to %s.", name.buf(), p.input->path().buf());
        if (p.input->type() == AttrType::Node) removeGrownElements(p.grown);
    }
}

void QsaParser::releasePending()
{
    for (auto* list : {&m_connections, &m_references}) list->clear();
}

bool readQsaScene(Scene* scene, Lexer& lexer, SceneProgress* progress, uint64_t size, bool fromFile)
{
    if (!scene) return false;
    QsaParser parser(scene, lexer, progress, size, fromFile);
    bool ok = parser.readQsa();
    if (parser.headerTime.isEmpty()) scene->setFileTime(hv::sys::Time::strftime("%FT%T%z", true));
    if (parser.headerVersion == kNone) {
        unsigned long v = currentFileVersion;
        if (parser.headerDateVersion != kNone)
            v = parser.headerDateVersion >= 20191122ul ? parser.headerDateVersion : 20181004ul;
        else if (!parser.headerForeignLine.isEmpty())
            v = 20181004ul;
        scene->setFileVersion(v);
    }
    return ok;
}

} // namespace

bool parseQsaText(Scene* scene, const hv::String& text)
{
    if (!scene) return false;
    StringLexer lexer(text);
    return readQsaScene(scene, lexer, nullptr, text.len(), false);
}

bool readQsaFile(Scene* scene, const hv::File& file, SceneProgress* progress, uint64_t block)
{
    if (!scene) return false;
    FileLexer lexer(file, block);
    return readQsaScene(scene, lexer, progress, file.len(), true);
}

} // namespace hv::didod_sdk::impl
