#include "didod_sdk/usdstage/crate/CrateReader.h"
#include "didod_sdk/usdstage/Stop.h"

#include "didod_sdk/usdstage/TextReader.h"

#include <lz4.h>

#include "hv_core/base/Check.h"
#include "hv_core/os/Memory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace hvusd {

namespace {

constexpr size_t kHeaderBytes = 88;
constexpr uint32_t kTerminator = 0xFFFFFFFF;
constexpr int kMaxNesting = 64;
// The largest output of one LZ4 chunk.
constexpr uint64_t kChunkBytes = 0x7E000000;

// Each input byte of an LZ4 block gives at most 255 output bytes (long match runs); this bounds
// every stated or implied decompressed size by the bytes that hold it.
uint64_t inflateBound(uint64_t compressed) { return compressed * 255 + 64; }

static_assert(
    sizeof(GfVec3h) == 6 && sizeof(GfQuath) == 8 && sizeof(GfMatrix4d) == 128 && sizeof(SdfTimeCode) == 8,
    "crate elements are read by their packed sizes");

struct Fault {
    std::string why;
};
[[noreturn]] void fail(std::string why) { throw Fault {std::move(why)}; }

// How often the read looks at the stop: every so many entries and array elements (a power of two).
constexpr uint64_t kEntriesPerStopLook = 4096;

std::string num(uint64_t v) { return std::to_string(v); }

// What one read may still allocate for decompressed data, arrays and copied strings: a bounded
// multiple of the file's size (values shared by many fields could otherwise multiply it).
thread_local uint64_t tBudget = 0;
constexpr uint64_t kExpansion = 256;
constexpr uint64_t kBudgetFloor = uint64_t(64) << 20;
void charge(uint64_t bytes)
{
    if (bytes > tBudget)
        fail("the layer's values expand to more than " + num(kExpansion) + " times its size");
    tBudget -= bytes;
}

// Versions as one number: minor * 1000 + patch (the major is always 0).
constexpr int ver(int minor, int patch = 0) { return minor * 1000 + patch; }

// A bounds-checked reader of little-endian data between two offsets of the file.
class Cursor {
public:
    Cursor(const uint8_t* base, uint64_t begin, uint64_t end, const char* what)
        : base_(base), pos_(begin), end_(end), what_(what)
    { }
    uint64_t pos() const { return pos_; }
    uint64_t end() const { return end_; }
    uint64_t left() const { return end_ - pos_; }
    void need(uint64_t n) const
    {
        if (n > left()) fail(std::string(what_) + " runs past its end");
    }
    template <class T>
    T get()
    {
        need(sizeof(T));
        T v;
        std::memcpy(&v, base_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    const uint8_t* take(uint64_t n)
    {
        need(n);
        const uint8_t* p = base_ + pos_;
        pos_ += n;
        return p;
    }
    // A count of items of at least `bytes` bytes each that must still fit.
    uint64_t count(uint64_t bytes)
    {
        uint64_t n = get<uint64_t>();
        if (bytes && n > left() / bytes)
            fail(std::string(what_) + " counts " + num(n) + " items, beyond its end");
        return n;
    }
    const char* what() const { return what_; }

private:
    const uint8_t* base_;
    uint64_t pos_, end_;
    const char* what_;
};

// Inflates `csize` framed LZ4 bytes at the cursor into at most `cap` bytes (exactly `cap` when
// exact is set).
std::vector<char> inflate(Cursor& c, uint64_t csize, uint64_t cap, bool exact)
{
    const std::string what = c.what();
    if (csize == 0) fail(what + " holds an empty compressed block");
    const uint8_t* src = c.take(csize);
    if (cap > inflateBound(csize)) {
        if (exact)
            fail(what + " states " + num(cap) + " decompressed bytes, more than its " + num(csize)
                + " compressed bytes can hold");
        cap = inflateBound(csize);
    }
    charge(cap);
    std::vector<char> out(static_cast<size_t>(cap) + 1);
    uint64_t produced = 0;
    int chunks = int(int8_t(src[0]));
    if (chunks < 0) fail(what + " has a compressed block with a bad chunk count");
    auto one = [&](const uint8_t* p, uint64_t n) {
        uint64_t room = std::min(cap - produced, kChunkBytes);
        if (n > uint64_t(INT_MAX)) fail(what + " has a compressed chunk too large");
        int r
            = LZ4_decompress_safe(reinterpret_cast<const char*>(p), out.data() + produced, int(n), int(room));
        if (r < 0) fail(what + " holds damaged compressed data");
        HV_DCHECK_LE(uint64_t(r), room);
        produced += uint64_t(r);
        HV_DCHECK_LE(produced, cap);
    };
    if (chunks == 0) {
        one(src + 1, csize - 1);
    } else {
        uint64_t at = 1;
        for (int k = 0; k < chunks; ++k) {
            if (csize - at < 4) fail(what + " has a compressed chunk past its block");
            int32_t n;
            std::memcpy(&n, src + at, 4);
            at += 4;
            if (n <= 0 || uint64_t(n) > csize - at) fail(what + " has a compressed chunk past its block");
            one(src + at, uint64_t(n));
            at += uint64_t(n);
        }
        if (at != csize) fail(what + " has bytes after its compressed chunks");
    }
    if (exact && produced != cap)
        fail(what + " decompressed to " + num(produced) + " bytes instead of the stated " + num(cap));
    out.resize(size_t(produced));
    return out;
}

// Integer coding: a common delta, two-bit codes, then the deltas that differ from it.
template <class I>
std::vector<I> decodeInts(const std::vector<char>& buf, uint64_t n, const std::string& what)
{
    using U = std::make_unsigned_t<I>;
    constexpr uint64_t W = sizeof(I);
    const uint64_t codeBytes = (2 * n + 7) / 8;
    if (buf.size() < W + codeBytes) fail(what + " has an integer block shorter than its codes");
    const uint8_t* b = reinterpret_cast<const uint8_t*>(buf.data());
    const uint8_t* codes = b + W;
    const uint8_t* data = codes + codeBytes;
    const uint8_t* end = b + buf.size();
    I common;
    std::memcpy(&common, b, W);
    charge(n * W);
    std::vector<I> out(static_cast<size_t>(n));
    U prev = 0;
    for (uint64_t i = 0; i < n; ++i) {
        int code = (codes[i / 4] >> (2 * (i % 4))) & 3;
        U d;
        if (code == 0) {
            d = U(common);
        } else {
            size_t size = size_t(W / 4) << (code - 1);
            HV_DCHECK(size == 1 || size == 2 || size == 4 || size == 8);
            if (size_t(end - data) < size) fail(what + " has an integer block shorter than its codes");
            int64_t v = 0;
            switch (size) {
            case 1:
                v = int8_t(*data);
                break;
            case 2: {
                int16_t t;
                std::memcpy(&t, data, 2);
                v = t;
            } break;
            case 4: {
                int32_t t;
                std::memcpy(&t, data, 4);
                v = t;
            } break;
            default:
                std::memcpy(&v, data, 8);
                break;
            }
            data += size;
            HV_DCHECK_LE(data, end);
            d = U(v);
        }
        prev = U(prev + d);
        out[size_t(i)] = I(prev);
    }
    return out;
}

// A compressed integer block of n values at the cursor.
template <class I>
std::vector<I> compressedInts(Cursor& c, uint64_t n)
{
    const std::string what = c.what();
    uint64_t csize = c.get<uint64_t>();
    if (csize > c.left()) fail(what + " has a compressed block larger than its data");
    if (n / 4 > inflateBound(csize))
        fail(what + " counts " + num(n) + " integers, beyond its compressed block");
    const uint64_t most = sizeof(I) + (2 * n + 7) / 8 + n * sizeof(I);
    if (csize > most + most / 255 + 32)
        fail(what + " has a compressed block larger than " + num(n) + " integers can need");
    return decodeInts<I>(inflate(c, csize, most, false), n, what);
}

template <class I>
std::vector<I> rawInts(Cursor& c, uint64_t n, uint64_t stride = sizeof(I), uint64_t skip = 0)
{
    if (n > c.left() / stride) fail(std::string(c.what()) + " counts " + num(n) + " items, beyond its end");
    std::vector<I> out(static_cast<size_t>(n));
    for (auto& v : out) {
        c.take(skip);
        v = c.get<I>();
        c.take(stride - skip - sizeof(I));
    }
    return out;
}

const char* const kSectionNames[] = {"TOKENS", "STRINGS", "FIELDS", "FIELDSETS", "PATHS", "SPECS"};
enum Section { Tokens, Strings, Fields, FieldSets, Paths, Specs, SectionCount };

// Type codes of the array elements read raw, with their element types.
// clang-format off
#define HVUSD_CRATE_ARRAYS(X) \
    X(1, bool)           \
    X(2, uint8_t)        \
    X(3, int)            \
    X(4, uint32_t)       \
    X(5, int64_t)        \
    X(6, uint64_t)       \
    X(7, GfHalf)         \
    X(8, float)          \
    X(9, double)         \
    X(10, std::string)   \
    X(11, TfToken)       \
    X(12, SdfAssetPath)  \
    X(13, GfMatrix2d)    \
    X(14, GfMatrix3d)    \
    X(15, GfMatrix4d)    \
    X(16, GfQuatd)       \
    X(17, GfQuatf)       \
    X(18, GfQuath)       \
    X(19, GfVec2d)       \
    X(20, GfVec2f)       \
    X(21, GfVec2h)       \
    X(22, GfVec2i)       \
    X(23, GfVec3d)       \
    X(24, GfVec3f)       \
    X(25, GfVec3h)       \
    X(26, GfVec3i)       \
    X(27, GfVec4d)       \
    X(28, GfVec4f)       \
    X(29, GfVec4h)       \
    X(30, GfVec4i)       \
    X(56, SdfTimeCode)   \
    X(57, std::string)
// clang-format on

template <class T>
struct isVector : std::false_type { };
template <class C, int N>
struct isVector<GfVec<C, N>> : std::true_type { };
// Numbers, vectors of numbers and matrices are stored as they lie in memory.
template <class T>
constexpr bool isPacked()
{
    return (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
        || std::is_same_v<T,
            GfHalf> || std::is_same_v<T, GfMatrix2d> || std::is_same_v<T, GfMatrix3d> || std::is_same_v<T, GfMatrix4d> || isVector<T>::value;
}

struct Field {
    uint32_t name;
    uint64_t rep;
};

class Reader {
public:
    Reader(const uint8_t* d, uint64_t n, const std::string& name) : b_(d), n_(n), name_(name) { }

    void run(SdfLayer& layer)
    {
        bootstrap();
        tokens();
        strings();
        fields();
        fieldSets();
        paths();
        specs(layer);
    }
    const std::set<std::string>& dropped() const { return dropped_; }

private:
    const uint8_t* b_;
    uint64_t n_;
    const std::string& name_;
    int version_ = 0;
    uint64_t sections_[SectionCount][2] = {};
    std::vector<TfToken> tokens_;
    std::vector<uint32_t> strings_;
    std::vector<Field> fields_;
    std::vector<uint32_t> fieldSets_;
    std::vector<SdfPath> paths_;
    std::unordered_map<uint64_t, VtValue> cache_;
    std::unordered_set<uint64_t> busy_;
    std::set<std::string> dropped_;

    Cursor section(Section s) const
    {
        return Cursor(b_, sections_[s][0], sections_[s][0] + sections_[s][1], kSectionNames[s]);
    }

    // --- structure ------------------------------------------------------------------------

    void bootstrap()
    {
        if (n_ < kHeaderBytes) fail("the file is shorter than a crate header");
        if (std::memcmp(b_, "PXR-USDC", 8) != 0) fail("not a USD crate layer (bad magic)");
        int major = b_[8], minor = b_[9], patch = b_[10];
        // 0.3 was never released for use.
        if (major != 0 || minor > 12 || minor == 3)
            fail("USD crate version " + std::to_string(major) + "." + std::to_string(minor) + "."
                + std::to_string(patch) + " is not supported");
        version_ = ver(minor, patch);
        int64_t toc;
        std::memcpy(&toc, b_ + 16, 8);
        if (toc < int64_t(kHeaderBytes) || uint64_t(toc) >= n_)
            fail("the table of contents lies outside the file");
        Cursor c(b_, uint64_t(toc), n_, "the table of contents");
        uint64_t count = c.count(32);
        bool seen[SectionCount] = {};
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* rec = c.take(16);
            if (!std::memchr(rec, 0, 16)) fail("the table of contents holds a section name without its end");
            std::string name(reinterpret_cast<const char*>(rec));
            int64_t start = c.get<int64_t>(), size = c.get<int64_t>();
            if (start < int64_t(kHeaderBytes) || size < 0 || uint64_t(start) > uint64_t(toc)
                || uint64_t(size) > uint64_t(toc) - uint64_t(start))
                fail("the section " + name + " lies outside the file");
            for (int s = 0; s < SectionCount; ++s) {
                if (name != kSectionNames[s]) continue;
                if (seen[s]) fail("the section " + name + " is listed twice");
                seen[s] = true;
                sections_[s][0] = uint64_t(start);
                sections_[s][1] = uint64_t(size);
            }
        }
        for (int s = 0; s < SectionCount; ++s)
            if (!seen[s]) fail(std::string("the section ") + kSectionNames[s] + " is missing");
        for (int s = 0; s < SectionCount; ++s)
            for (int t = s + 1; t < SectionCount; ++t)
                if (sections_[s][0] < sections_[t][0] + sections_[t][1]
                    && sections_[t][0] < sections_[s][0] + sections_[s][1])
                    fail(std::string("the sections ") + kSectionNames[s] + " and " + kSectionNames[t]
                        + " overlap");
    }

    void tokens()
    {
        Cursor c = section(Tokens);
        uint64_t count = c.get<uint64_t>();
        std::vector<char> bytes;
        if (version_ >= ver(4)) {
            uint64_t size = c.get<uint64_t>(), csize = c.get<uint64_t>();
            if (csize > c.left()) fail("TOKENS has a compressed block larger than its data");
            bytes = inflate(c, csize, size, true);
        } else {
            uint64_t size = c.get<uint64_t>();
            const uint8_t* p = c.take(size);
            bytes.assign(p, p + size);
        }
        if (count > bytes.size())
            fail("TOKENS counts " + num(count) + " tokens in " + num(bytes.size()) + " bytes");
        tokens_.reserve(size_t(count));
        size_t at = 0;
        while (at < bytes.size()) {
            const char* s = bytes.data() + at;
            size_t len = strnlen(s, bytes.size() - at);
            tokens_.emplace_back(std::string(s, len));
            at += len + 1;
            if (tokens_.size() > count) break;
        }
        if (tokens_.size() != count)
            fail("TOKENS counts " + num(count) + " tokens but holds "
                + (tokens_.size() > count ? "more" : num(tokens_.size())));
    }

    // Each use of a token, string or path is a copy: it is charged.
    const TfToken& token(uint64_t i) const
    {
        if (i >= tokens_.size()) fail("a token index " + num(i) + " lies beyond the token table");
        charge(tokens_[size_t(i)].size() + 32);
        return tokens_[size_t(i)];
    }
    const std::string& string(uint64_t i) const
    {
        if (i >= strings_.size()) fail("a string index " + num(i) + " lies beyond the string table");
        return token(strings_[size_t(i)]).GetString();
    }
    const SdfPath& path(uint64_t i) const
    {
        if (i >= paths_.size()) fail("a path index " + num(i) + " lies beyond the path table");
        charge(paths_[size_t(i)].GetString().size() + 32);
        return paths_[size_t(i)];
    }

    void strings()
    {
        Cursor c = section(Strings);
        uint64_t count = c.count(4);
        strings_ = rawInts<uint32_t>(c, count);
        for (uint32_t t : strings_) token(t);
    }

    void fields()
    {
        Cursor c = section(Fields);
        if (version_ >= ver(4)) {
            uint64_t count = c.get<uint64_t>();
            std::vector<uint32_t> names = compressedInts<uint32_t>(c, count);
            uint64_t csize = c.get<uint64_t>();
            if (csize > c.left()) fail("FIELDS has a compressed block larger than its data");
            if (count > inflateBound(csize) / 8)
                fail("FIELDS counts " + num(count) + " fields, beyond its data");
            std::vector<char> reps = inflate(c, csize, count * 8, true);
            fields_.resize(size_t(count));
            for (size_t i = 0; i < fields_.size(); ++i) {
                fields_[i].name = names[i];
                std::memcpy(&fields_[i].rep, reps.data() + i * 8, 8);
            }
        } else {
            uint64_t count = c.count(16);
            fields_.resize(size_t(count));
            for (auto& f : fields_) {
                c.get<uint32_t>();
                f.name = c.get<uint32_t>();
                f.rep = c.get<uint64_t>();
            }
        }
        for (auto& f : fields_) token(f.name);
    }

    void fieldSets()
    {
        Cursor c = section(FieldSets);
        uint64_t count = c.get<uint64_t>();
        fieldSets_ = version_ >= ver(4) ? compressedInts<uint32_t>(c, count) : rawInts<uint32_t>(c, count);
        for (uint32_t f : fieldSets_)
            if (f != kTerminator && f >= fields_.size())
                fail("a field set names field " + num(f) + ", beyond the field table");
        if (!fieldSets_.empty() && fieldSets_.back() != kTerminator)
            fail("the last field set has no terminator");
    }

    // The path of an element appended to its parent.
    SdfPath child(const SdfPath& parent, const std::string& elem, bool property) const
    {
        if (elem.empty() || elem.find('/') != std::string::npos)
            fail("the path table holds a bad element name \"" + elem + "\"");
        const std::string& p = parent.GetString();
        charge(p.size() + elem.size() + 32);
        if (property) return SdfPath(p + "." + elem);
        if (elem[0] == '{' || elem[0] == '[' || p.back() == '}') return SdfPath(p + elem);
        return SdfPath(p == "/" ? "/" + elem : p + "/" + elem);
    }

    void setPath(uint64_t slot, SdfPath p)
    {
        if (slot >= paths_.size()) fail("a path slot " + num(slot) + " lies beyond the path table");
        if (!paths_[size_t(slot)].IsEmpty()) fail("a path slot is filled twice");
        paths_[size_t(slot)] = std::move(p);
    }

    void paths()
    {
        Cursor c = section(Paths);
        uint64_t count = c.get<uint64_t>();
        if (version_ >= ver(4)) {
            uint64_t encoded = c.get<uint64_t>();
            // Only the empty path takes a slot without an entry.
            if (count > encoded + 1)
                fail("the path table counts " + num(count) + " slots for " + num(encoded) + " paths");
            std::vector<uint32_t> slots = compressedInts<uint32_t>(c, encoded);
            std::vector<int32_t> elems = compressedInts<int32_t>(c, encoded);
            std::vector<int32_t> jumps = compressedInts<int32_t>(c, encoded);
            paths_.assign(size_t(count), SdfPath());
            if (!encoded) return;
            std::vector<char> visited(static_cast<size_t>(encoded), 0);
            std::vector<std::pair<uint64_t, int64_t>> stack {{0, -1}}; // entry, parent entry
            std::vector<SdfPath> built(static_cast<size_t>(encoded));
            while (!stack.empty()) {
                auto [k, parent] = stack.back();
                stack.pop_back();
                for (;;) {
                    if (k >= encoded) fail("a path jump points outside the path tree");
                    uint64_t e = k++;
                    if (visited[size_t(e)]) fail("the path tree loops");
                    visited[size_t(e)] = 1;
                    if (parent < 0 && e != 0) fail("the path tree has an entry without a parent");
                    int32_t t = elems[size_t(e)];
                    if (t == INT_MIN) fail("the path tree holds a bad element token");
                    SdfPath p = parent < 0
                        ? SdfPath::AbsoluteRootPath()
                        : child(built[size_t(parent)], token(uint64_t(std::abs(t))).GetString(), t < 0);
                    built[size_t(e)] = p;
                    setPath(slots[size_t(e)], std::move(p));
                    int32_t j = jumps[size_t(e)];
                    if (j > 0) {
                        if (uint64_t(j) >= encoded - e) fail("a path jump points outside the path tree");
                        stack.emplace_back(e + uint64_t(j), parent);
                    }
                    if (j > 0 || j == -1) {
                        parent = int64_t(e);
                        continue;
                    }
                    if (j == 0) continue;
                    break;
                }
            }
            return;
        }
        // Older files: a tree of headers; a sibling's header is found by its file offset.
        const uint64_t pad = version_ < ver(1) ? 4 : 0;
        if (count > c.left() / (12 + pad) + 1)
            fail("the path table counts " + num(count) + " slots, beyond its data");
        paths_.assign(size_t(count), SdfPath());
        std::vector<std::pair<uint64_t, SdfPath>> stack {{c.pos(), SdfPath()}};
        while (!stack.empty()) {
            auto [at, parent] = stack.back();
            stack.pop_back();
            Cursor h(b_, at, c.end(), "PATHS");
            for (;;) {
                h.take(pad);
                uint32_t slot = h.get<uint32_t>(), elem = h.get<uint32_t>();
                uint8_t bits = h.get<uint8_t>();
                h.take(3);
                SdfPath p = parent.IsEmpty() ? SdfPath::AbsoluteRootPath()
                                             : child(parent, token(elem).GetString(), bits & 4);
                setPath(slot, p);
                bool hasChild = bits & 1, hasSibling = bits & 2;
                if (hasChild && hasSibling) {
                    int64_t sib = h.get<int64_t>();
                    if (sib <= int64_t(h.pos()) || uint64_t(sib) >= c.end())
                        fail("a path sibling offset points outside the path tree");
                    stack.emplace_back(uint64_t(sib), parent);
                }
                if (hasChild) {
                    parent = p;
                    continue;
                }
                if (hasSibling) {
                    if (parent.IsEmpty()) fail("the path tree has an entry without a parent");
                    continue;
                }
                break;
            }
        }
    }

    void specs(SdfLayer& layer)
    {
        Cursor c = section(Specs);
        uint64_t count;
        std::vector<uint32_t> pathIx, setIx, types;
        if (version_ >= ver(4)) {
            count = c.get<uint64_t>();
            pathIx = compressedInts<uint32_t>(c, count);
            setIx = compressedInts<uint32_t>(c, count);
            types = compressedInts<uint32_t>(c, count);
        } else {
            const uint64_t pad = version_ < ver(1) ? 4 : 0;
            count = c.get<uint64_t>();
            if (count > c.left() / (12 + pad))
                fail("SPECS counts " + num(count) + " entries, beyond its end");
            for (uint64_t i = 0; i < count; ++i) {
                c.take(pad);
                pathIx.push_back(c.get<uint32_t>());
                setIx.push_back(c.get<uint32_t>());
                types.push_back(c.get<uint32_t>());
            }
        }
        for (uint64_t i = 0; i < count; ++i) {
            if ((i & (kEntriesPerStopLook - 1)) == 0 && StopRequested()) fail(kReadStopped);
            const SdfPath& p = path(pathIx[i]);
            if (p.IsEmpty()) fail("an entry names an empty path");
            uint32_t fs = setIx[i];
            if (fs >= fieldSets_.size() || (fs && fieldSets_[fs - 1] != kTerminator))
                fail("an entry names field set " + num(fs) + ", which does not begin a set");
            SdfSpecType type;
            switch (types[i]) {
            case 1:
                type = SdfSpecType::Attribute;
                break;
            case 6:
                type = SdfSpecType::Prim;
                break;
            case 7:
                type = SdfSpecType::PseudoRoot;
                break;
            case 8:
                type = SdfSpecType::Relationship;
                break;
            case 10:
                type = SdfSpecType::Variant;
                break;
            case 11:
                type = SdfSpecType::VariantSet;
                break;
            case 2:
            case 3:
            case 4:
            case 5:
            case 9:
                continue; // connection and target specs of old files, implied by their lists
            default:
                fail("an entry has the unknown type " + num(types[i]));
            }
            if (p.GetString().find('[') != std::string::npos) continue;
            if (type == SdfSpecType::PseudoRoot ? !p.IsAbsoluteRootPath() : p.IsAbsoluteRootPath())
                fail("the entry at " + p.GetString() + " has a type its path cannot hold");
            // Past the prim cap nothing more of the namespace is held: neither prims nor the
            // properties of prims that were not.
            if (layer.skippedPrims && (type == SdfSpecType::Attribute || type == SdfSpecType::Relationship)
                && !layer.specs.count(p.GetPrimPath().GetString()))
                continue;
            if (type == SdfSpecType::Prim) {
                if (layer.primSpecs >= maxLayerPrims()) {
                    ++layer.skippedPrims;
                    continue;
                }
                ++layer.primSpecs;
            }
            auto [it, fresh] = layer.specs.try_emplace(p.GetString());
            if (!fresh) fail("two entries name the path " + p.GetString());
            SdfSpec& spec = it->second;
            spec.type = type;
            for (uint64_t k = fs; fieldSets_[k] != kTerminator; ++k) {
                const Field& f = fields_[fieldSets_[k]];
                const std::string& name = tokens_[f.name].GetString();
                VtValue v = value(f.rep, 0, name);
                if (v.IsEmpty()) continue;
                store(spec, name, std::move(v));
            }
        }
        if (!layer.pseudoRoot()) fail("the layer has no root entry");
    }

    // Fields in the form the text reader gives them: fallbacks left out, a single payload as a
    // list, relocates as pairs of paths.
    void store(SdfSpec& spec, const std::string& name, VtValue v)
    {
        switch (spec.type) {
        case SdfSpecType::Attribute:
        case SdfSpecType::Relationship:
            if (name == "custom" && !v.GetWithDefault<bool>(true)) return;
            if (name == "variability"
                && (spec.type == SdfSpecType::Relationship
                    || v.GetWithDefault<SdfVariability>(SdfVariabilityUniform) == SdfVariabilityVarying))
                return;
            break;
        case SdfSpecType::Prim:
        case SdfSpecType::Variant:
            if (name == "payload" && v.IsHolding<SdfPayload>()) {
                SdfPayloadListOp op;
                op.isExplicit = true;
                const SdfPayload& p = v.UncheckedGet<SdfPayload>();
                if (!p.assetPath.empty() || !p.primPath.IsEmpty()) op.explicitItems.push_back(p);
                v = VtValue(std::move(op));
            }
            // The stage layer's name of the inherit arcs.
            if (name == "inheritPaths") {
                spec.fields.emplace_back(TfToken("inherits"), std::move(v));
                return;
            }
            break;
        case SdfSpecType::PseudoRoot:
            if (name == "layerRelocates") {
                spec.fields.emplace_back(TfToken("relocates"), std::move(v));
                return;
            }
            break;
        default:
            break;
        }
        spec.fields.emplace_back(TfToken(name), std::move(v));
    }

    // --- values ---------------------------------------------------------------------------

    Cursor at(uint64_t offset) const
    {
        if (offset < kHeaderBytes || offset >= n_) fail("a value points outside the file");
        return Cursor(b_, offset, n_, "a value");
    }

    VtValue unknown(const std::string& what)
    {
        dropped_.insert(what);
        return VtValue();
    }

    VtValue value(uint64_t rep, int depth, const std::string& field)
    {
        if (depth > kMaxNesting) fail("values nested deeper than " + std::to_string(kMaxNesting) + " levels");
        const int type = int((rep >> 48) & 0xFF);
        const bool array = rep >> 63, inlined = (rep >> 62) & 1, compressed = (rep >> 61) & 1;
        const uint64_t payload = rep & ((uint64_t(1) << 48) - 1);
        if (inlined && !array) return inlinedValue(type, uint32_t(payload), field);
        if (array && payload == 0) return emptyArray(type, field);
        auto it = cache_.find(rep);
        if (it != cache_.end()) return it->second;
        if (!busy_.insert(rep).second) fail("a value contains itself");
        Cursor c = at(payload);
        VtValue v = array ? arrayValue(type, c, compressed, field) : outOfLine(type, c, depth, field);
        busy_.erase(rep);
        cache_.emplace(rep, v);
        return v;
    }

    // --- scalars --------------------------------------------------------------------------

    template <class T>
    T elem(Cursor& c)
    {
        if constexpr (std::is_same_v<T, bool>) {
            return c.get<uint8_t>() != 0;
        } else if constexpr (std::is_arithmetic_v<T>) {
            return c.get<T>();
        } else if constexpr (std::is_same_v<T, GfHalf>) {
            GfHalf h;
            h.bits = c.get<uint16_t>();
            return h;
        } else if constexpr (std::is_same_v<T, SdfTimeCode>) {
            return SdfTimeCode(c.get<double>());
        } else if constexpr (std::is_same_v<T, std::string>) {
            return string(c.get<uint32_t>());
        } else if constexpr (std::is_same_v<T, TfToken>) {
            return token(c.get<uint32_t>());
        } else if constexpr (std::is_same_v<T, SdfAssetPath>) {
            return SdfAssetPath(string(c.get<uint32_t>()));
        } else if constexpr (std::is_same_v<T,
                                 GfQuatd> || std::is_same_v<T, GfQuatf> || std::is_same_v<T, GfQuath>) {
            using C = std::remove_cv_t<decltype(T().real)>;
            T q;
            for (int i = 0; i < 3; ++i) q.imaginary[i] = elem<C>(c);
            q.real = elem<C>(c);
            return q;
        } else if constexpr (
            std::is_same_v<T, GfMatrix2d> || std::is_same_v<T, GfMatrix3d> || std::is_same_v<T, GfMatrix4d>) {
            T m;
            constexpr int N = sizeof(m.m) / sizeof(m.m[0]);
            for (int r = 0; r < N; ++r)
                for (int k = 0; k < N; ++k) m.m[r][k] = c.get<double>();
            return m;
        } else {
            using C = std::remove_cv_t<std::remove_reference_t<decltype(T()[0])>>;
            T v;
            for (int i = 0; i < T::dimension; ++i) v[i] = elem<C>(c);
            return v;
        }
    }

    // The stored size of an element: string-like ones are indexes, the rest their bit pattern.
    template <class T>
    static constexpr uint64_t elemBytes()
    {
        if constexpr (std::is_same_v<T, bool>)
            return 1;
        else if constexpr (std::is_same_v<T,
                               std::string> || std::is_same_v<T, TfToken> || std::is_same_v<T, SdfAssetPath>)
            return 4;
        else
            return sizeof(T);
    }

    template <class V>
    static V smallVector(uint32_t p)
    {
        using C = std::remove_cv_t<std::remove_reference_t<decltype(V()[0])>>;
        V v;
        for (int i = 0; i < V::dimension; ++i) v[i] = C(float(int8_t(uint8_t(p >> (8 * i)))));
        return v;
    }
    template <class M>
    static M diagonal(uint32_t p, int n)
    {
        M m;
        for (int i = 0; i < n; ++i) m.m[i][i] = double(int8_t(uint8_t(p >> (8 * i))));
        return m;
    }

    VtValue inlinedValue(int type, uint32_t p, const std::string& field)
    {
        float f;
        std::memcpy(&f, &p, 4);
        switch (type) {
        case 1:
            return VtValue(bool(p & 0xFF));
        case 2:
            return VtValue(uint8_t(p));
        case 3:
            return VtValue(int(int32_t(p)));
        case 4:
            return VtValue(uint32_t(p));
        case 5:
            return VtValue(int64_t(int32_t(p)));
        case 6:
            return VtValue(uint64_t(p));
        case 7: {
            GfHalf h;
            h.bits = uint16_t(p);
            return VtValue(h);
        }
        case 8:
            return VtValue(f);
        case 9:
            return VtValue(double(f));
        case 10:
            return VtValue(string(p));
        case 11:
            return VtValue(token(p));
        case 12:
            return VtValue(SdfAssetPath(token(p).GetString()));
        case 13:
            return VtValue(diagonal<GfMatrix2d>(p, 2));
        case 14:
            return VtValue(diagonal<GfMatrix3d>(p, 3));
        case 15:
            return VtValue(diagonal<GfMatrix4d>(p, 4));
        case 19:
            return VtValue(smallVector<GfVec2d>(p));
        case 20:
            return VtValue(smallVector<GfVec2f>(p));
        case 21: {
            GfVec2h v;
            v[0].bits = uint16_t(p);
            v[1].bits = uint16_t(p >> 16);
            return VtValue(v);
        }
        case 22:
            return VtValue(smallVector<GfVec2i>(p));
        case 23:
            return VtValue(smallVector<GfVec3d>(p));
        case 24:
            return VtValue(smallVector<GfVec3f>(p));
        case 25:
            return VtValue(smallVector<GfVec3h>(p));
        case 26:
            return VtValue(smallVector<GfVec3i>(p));
        case 27:
            return VtValue(smallVector<GfVec4d>(p));
        case 28:
            return VtValue(smallVector<GfVec4f>(p));
        case 29:
            return VtValue(smallVector<GfVec4h>(p));
        case 30:
            return VtValue(smallVector<GfVec4i>(p));
        case 31:
            return VtValue(VtDictionary());
        case 42:
            if (p > 2) fail("a specifier has the unknown value " + num(p));
            return VtValue(SdfSpecifier(p));
        case 43:
            if (p > 1) fail("a permission has the unknown value " + num(p));
            return VtValue(SdfPermission(p));
        case 44:
            if (p > 2) fail("a variability has the unknown value " + num(p));
            return VtValue(p ? SdfVariabilityUniform : SdfVariabilityVarying);
        case 51:
            return VtValue(SdfValueBlock());
        case 57:
            return VtValue(string(p));
        default:
            return unknown(field + " (type " + std::to_string(type) + ")");
        }
    }

    template <class T>
    VtValue scalar(Cursor& c)
    {
        if (elemBytes<T>() > c.left()) fail("a value runs past the end of the file");
        return VtValue(elem<T>(c));
    }

    VtValue outOfLine(int type, Cursor& c, int depth, const std::string& field)
    {
        switch (type) {
        case 5:
            return scalar<int64_t>(c);
        case 6:
            return scalar<uint64_t>(c);
        case 9:
            return scalar<double>(c);
        case 13:
            return scalar<GfMatrix2d>(c);
        case 14:
            return scalar<GfMatrix3d>(c);
        case 15:
            return scalar<GfMatrix4d>(c);
        case 16:
            return scalar<GfQuatd>(c);
        case 17:
            return scalar<GfQuatf>(c);
        case 18:
            return scalar<GfQuath>(c);
        case 19:
            return scalar<GfVec2d>(c);
        case 20:
            return scalar<GfVec2f>(c);
        case 21:
            return scalar<GfVec2h>(c);
        case 22:
            return scalar<GfVec2i>(c);
        case 23:
            return scalar<GfVec3d>(c);
        case 24:
            return scalar<GfVec3f>(c);
        case 25:
            return scalar<GfVec3h>(c);
        case 26:
            return scalar<GfVec3i>(c);
        case 27:
            return scalar<GfVec4d>(c);
        case 28:
            return scalar<GfVec4f>(c);
        case 29:
            return scalar<GfVec4h>(c);
        case 30:
            return scalar<GfVec4i>(c);
        case 31:
            return VtValue(dictionary(c, depth));
        case 32:
            return listOp<TfToken>(c, 4, [&] { return token(c.get<uint32_t>()); });
        case 33:
            return listOp<std::string>(c, 4, [&] { return string(c.get<uint32_t>()); });
        case 34:
            return listOp<SdfPath>(c, 4, [&] { return path(c.get<uint32_t>()); });
        case 35:
            return listOp<SdfReference>(c, 32, [&] { return reference(c, depth); });
        case 36:
            return listOp<int>(c, 4, [&] { return int(c.get<int32_t>()); });
        case 37:
            return listOp<int64_t>(c, 8, [&] { return c.get<int64_t>(); });
        case 38:
            return listOp<uint32_t>(c, 4, [&] { return c.get<uint32_t>(); });
        case 39:
            return listOp<uint64_t>(c, 8, [&] { return c.get<uint64_t>(); });
        case 40: {
            uint64_t n = c.count(4);
            SdfPathVector v;
            v.reserve(size_t(n));
            for (uint64_t i = 0; i < n; ++i) v.push_back(path(c.get<uint32_t>()));
            return VtValue(std::move(v));
        }
        case 41: {
            uint64_t n = c.count(4);
            TfTokenVector v;
            v.reserve(size_t(n));
            for (uint64_t i = 0; i < n; ++i) v.push_back(token(c.get<uint32_t>()));
            return VtValue(std::move(v));
        }
        case 45: {
            uint64_t n = c.count(8);
            SdfVariantSelectionMap m;
            for (uint64_t i = 0; i < n; ++i) {
                const std::string& set = string(c.get<uint32_t>());
                m[set] = string(c.get<uint32_t>());
            }
            return VtValue(std::move(m));
        }
        case 46:
            return timeSamples(c, depth, field);
        case 47:
            return VtValue(payload(c));
        case 48: {
            uint64_t n = c.count(8);
            std::vector<double> v(static_cast<size_t>(n));
            for (auto& d : v) d = c.get<double>();
            return VtValue(std::move(v));
        }
        case 49: {
            uint64_t n = c.count(16);
            SdfLayerOffsetVector v(static_cast<size_t>(n));
            for (auto& o : v) {
                o.offset = c.get<double>();
                o.scale = c.get<double>();
            }
            return VtValue(std::move(v));
        }
        case 50: {
            uint64_t n = c.count(4);
            std::vector<std::string> v;
            v.reserve(size_t(n));
            for (uint64_t i = 0; i < n; ++i) v.push_back(string(c.get<uint32_t>()));
            return VtValue(std::move(v));
        }
        case 52:
            return nested(c, depth, field);
        case 53:
            return unregistered(nested(c, depth, field), field);
        case 55:
            return listOp<SdfPayload>(c, 8, [&] { return payload(c); });
        case 56:
            return VtValue(SdfTimeCode(c.get<double>()));
        case 57:
            return VtValue(string(c.get<uint32_t>()));
        case 58: {
            uint64_t n = c.count(8);
            VtValueVector pairs;
            pairs.reserve(size_t(n));
            for (uint64_t i = 0; i < n; ++i) {
                const SdfPath& from = path(c.get<uint32_t>());
                pairs.push_back(VtValue(SdfPathVector {from, path(c.get<uint32_t>())}));
            }
            return VtValue(std::move(pairs));
        }
        default:
            return unknown(field + " (type " + std::to_string(type) + ")");
        }
    }

    // A nested value record: its size, its data, then its representation.
    VtValue nested(Cursor& c, int depth, const std::string& field)
    {
        uint64_t start = c.pos();
        int64_t d = c.get<int64_t>();
        if (d < 8 || uint64_t(d) > n_ - start || n_ - start - uint64_t(d) < 8)
            fail("a nested value points outside the file");
        Cursor r(b_, start + uint64_t(d), n_, "a value");
        VtValue v = value(r.get<uint64_t>(), depth + 1, field);
        c = Cursor(b_, r.pos(), n_, "a value");
        return v;
    }

    // A value of a key no schema registers keeps its text: read it as the text reader reads such
    // a key's value.
    VtValue unregistered(const VtValue& v, const std::string& field)
    {
        if (!v.IsHolding<std::string>()) return v;
        std::string text = "#usda 1.0\n(\n    value = " + v.UncheckedGet<std::string>() + "\n)\n";
        SdfLayer l;
        std::string error;
        const VtValue* out = nullptr;
        if (readTextLayer(text.data(), text.size(), name_, l, &error) && l.pseudoRoot())
            out = l.pseudoRoot()->field("value");
        return out ? *out : unknown(field + " (unregistered value)");
    }

    VtDictionary dictionary(Cursor& c, int depth)
    {
        uint64_t n = c.count(20);
        VtDictionary out;
        for (uint64_t i = 0; i < n; ++i) {
            std::string key = string(c.get<uint32_t>());
            VtValue v = nested(c, depth, key);
            if (!v.IsEmpty()) out[key] = std::move(v);
        }
        return out;
    }

    template <class T, class F>
    VtValue listOp(Cursor& c, uint64_t itemBytes, F&& item)
    {
        uint8_t flags = c.get<uint8_t>();
        if (flags & 0x80) fail("a list operation has unknown flags");
        SdfListOp<T> op;
        op.isExplicit = flags & 1;
        const std::pair<uint8_t, std::vector<T>*> lists[]
            = {{0x02, &op.explicitItems}, {0x04, &op.addedItems}, {0x20, &op.prependedItems},
                {0x40, &op.appendedItems}, {0x08, &op.deletedItems}, {0x10, &op.orderedItems}};
        for (auto& [bit, list] : lists) {
            if (!(flags & bit)) continue;
            uint64_t n = c.count(itemBytes);
            list->reserve(size_t(n));
            for (uint64_t i = 0; i < n; ++i) list->push_back(item());
        }
        if (flags & 2) op.isExplicit = true;
        return VtValue(std::move(op));
    }

    SdfReference reference(Cursor& c, int depth)
    {
        SdfReference r;
        r.assetPath = string(c.get<uint32_t>());
        r.primPath = path(c.get<uint32_t>());
        r.layerOffset.offset = c.get<double>();
        r.layerOffset.scale = c.get<double>();
        VtDictionary d = dictionary(c, depth);
        if (!d.empty()) r.customData = std::make_shared<VtDictionary>(std::move(d));
        return r;
    }

    SdfPayload payload(Cursor& c)
    {
        SdfPayload p;
        p.assetPath = string(c.get<uint32_t>());
        p.primPath = path(c.get<uint32_t>());
        if (version_ >= ver(8)) {
            p.layerOffset.offset = c.get<double>();
            p.layerOffset.scale = c.get<double>();
        }
        return p;
    }

    VtValue timeSamples(Cursor& c, int depth, const std::string& field)
    {
        uint64_t p = c.pos();
        int64_t a = c.get<int64_t>();
        if (a < 8 || uint64_t(a) > n_ - p || n_ - p - uint64_t(a) < 16)
            fail("time samples point outside the file");
        Cursor t(b_, p + uint64_t(a), n_, "time samples");
        VtValue times = value(t.get<uint64_t>(), depth + 1, field);
        std::vector<double> ts;
        if (times.IsHolding<std::vector<double>>())
            ts = times.UncheckedGet<std::vector<double>>();
        else if (times.IsHolding<VtArray<double>>())
            ts.assign(
                times.UncheckedGet<VtArray<double>>().begin(), times.UncheckedGet<VtArray<double>>().end());
        else
            fail("time samples have no list of times");
        uint64_t q = t.pos();
        int64_t b = t.get<int64_t>();
        if (b < 8 || uint64_t(b) > n_ - q) fail("time samples point outside the file");
        Cursor r(b_, q + uint64_t(b), n_, "time samples");
        uint64_t n = r.count(8);
        if (n != ts.size()) fail("time samples hold " + num(n) + " values for " + num(ts.size()) + " times");
        SdfTimeSampleMap m;
        for (size_t i = 0; i < ts.size(); ++i) {
            if (!std::isfinite(ts[i]) || (i && !(ts[i] > ts[i - 1])))
                fail("time sample times are not finite and ascending");
            VtValue v = value(r.get<uint64_t>(), depth + 1, field);
            if (v.IsEmpty()) return VtValue();
            m.emplace_hint(m.end(), ts[i], std::move(v));
        }
        return VtValue(std::move(m));
    }

    // --- arrays ---------------------------------------------------------------------------

    VtValue emptyArray(int type, const std::string& field)
    {
        switch (type) {
#define HVUSD_A(code, T)                                                                                     \
    case code:                                                                                               \
        return VtValue(VtArray<T>());
            HVUSD_CRATE_ARRAYS(HVUSD_A)
#undef HVUSD_A
        default:
            return unknown(field + " (array of type " + std::to_string(type) + ")");
        }
    }

    uint64_t arrayCount(Cursor& c)
    {
        if (version_ < ver(5)) {
            c.get<uint32_t>();
            return c.get<uint32_t>();
        }
        if (version_ < ver(7)) return c.get<uint32_t>();
        return c.get<uint64_t>();
    }

    template <class T>
    VtValue rawArray(Cursor& c, uint64_t n)
    {
        if (n > c.left() / elemBytes<T>()) fail("an array counts " + num(n) + " elements, beyond the file");
        charge(n * sizeof(T));
        std::vector<T> v(static_cast<size_t>(n));
        if constexpr (isPacked<T>()) {
            const uint8_t* p = c.take(n * sizeof(T));
            if (n) std::memcpy(static_cast<void*>(v.data()), p, size_t(n * sizeof(T)));
        } else {
            for (size_t i = 0; i < v.size(); ++i) {
                if ((i & (kEntriesPerStopLook - 1)) == kEntriesPerStopLook - 1 && StopRequested())
                    fail(kReadStopped);
                v[i] = elem<T>(c);
            }
        }
        return VtValue(VtArray<T>(std::move(v)));
    }

    template <class T, class I>
    VtValue intArray(Cursor& c, uint64_t n, bool compressed)
    {
        if (!compressed || version_ < ver(5) || n < 16) return rawArray<T>(c, n);
        std::vector<I> v = compressedInts<I>(c, n);
        if constexpr (std::is_same_v<T, I>) {
            return VtValue(VtArray<T>(std::move(v)));
        } else {
            std::vector<T> out(v.begin(), v.end());
            return VtValue(VtArray<T>(std::move(out)));
        }
    }

    template <class T>
    VtValue floatArray(Cursor& c, uint64_t n, bool compressed)
    {
        if (!compressed || version_ < ver(6) || n < 16) return rawArray<T>(c, n);
        uint8_t code = c.get<uint8_t>();
        std::vector<T> out;
        if (code == 'i') {
            std::vector<int32_t> v = compressedInts<int32_t>(c, n);
            out.reserve(v.size());
            for (int32_t i : v) {
                if constexpr (std::is_same_v<T, GfHalf>)
                    out.push_back(GfHalf(float(i)));
                else
                    out.push_back(T(i));
            }
        } else if (code == 't') {
            uint32_t size = c.get<uint32_t>();
            if (size > c.left() / elemBytes<T>()) fail("an array's lookup table runs past the file");
            std::vector<T> table(size);
            for (auto& e : table) e = elem<T>(c);
            std::vector<uint32_t> ix = compressedInts<uint32_t>(c, n);
            out.reserve(ix.size());
            for (uint32_t i : ix) {
                if (i >= size) fail("an array's lookup index lies beyond its table");
                out.push_back(table[i]);
            }
        } else {
            fail("a compressed floating-point array has an unknown code");
        }
        return VtValue(VtArray<T>(std::move(out)));
    }

    VtValue arrayValue(int type, Cursor& c, bool compressed, const std::string& field)
    {
        switch (type) {
        case 1:
        case 2:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 56:
        case 57:
            break;
        case 3:
            return intArray<int, int32_t>(c, arrayCount(c), compressed);
        case 4:
            return intArray<uint32_t, uint32_t>(c, arrayCount(c), compressed);
        case 5:
            return intArray<int64_t, int64_t>(c, arrayCount(c), compressed);
        case 6:
            return intArray<uint64_t, uint64_t>(c, arrayCount(c), compressed);
        case 7:
            return floatArray<GfHalf>(c, arrayCount(c), compressed);
        case 8:
            return floatArray<float>(c, arrayCount(c), compressed);
        case 9:
            return floatArray<double>(c, arrayCount(c), compressed);
        default:
            return unknown(field + " (array of type " + std::to_string(type) + ")");
        }
        uint64_t n = arrayCount(c);
        switch (type) {
#define HVUSD_A(code, T)                                                                                     \
    case code:                                                                                               \
        return rawArray<T>(c, n);
            HVUSD_CRATE_ARRAYS(HVUSD_A)
#undef HVUSD_A
        default:
            return VtValue();
        }
    }
};

} // namespace

bool isCrateLayer(const char* data, size_t size)
{
    return size >= 8 && std::memcmp(data, "PXR-USDC", 8) == 0;
}

bool readCrateLayer(const char* data, size_t size, const std::string& name, SdfLayer& layer,
    std::string* error, std::string* warning)
{
    Reader r(reinterpret_cast<const uint8_t*>(data), size, name);
    tBudget = kBudgetFloor + uint64_t(size) * kExpansion;
    try {
        r.run(layer);
    } catch (const Fault& f) {
        layer.specs.clear();
        if (error) *error = name + ": " + f.why;
        return false;
    } catch (const std::bad_alloc&) {
        layer.specs.clear();
        if (error) {
            char left[96];
            hv::os::describeMemoryLeft(left, sizeof left);
            *error = name + ": the layer is too large to read (" + left + ")";
        }
        return false;
    }
    if (warning) {
        warning->clear();
        if (!r.dropped().empty()) {
            *warning = name + ": values of a kind this reader has no form for were left out:";
            for (const std::string& d : r.dropped()) *warning += " " + d;
        }
    }
    return true;
}

} // namespace hvusd
