#include "hv_core/fs/Blob.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "hv_core/log/Log.h"
#include "hv_core/text/String.h"

namespace hv {

namespace {

using Bytes = ds::Vector<unsigned char>;

// Hands a new[] array of exactly n bytes over to a vector record.
Bytes adoptBytes(unsigned char* data, unsigned long n)
{
    Bytes v;
    v.data = data;
    v.size = n;
    v.capacity = n;
    return v;
}

struct HexTable {
    char pairs[512];
    constexpr HexTable() : pairs()
    {
        const char* digits = "0123456789abcdef";
        for (int i = 0; i < 256; ++i) {
            pairs[2 * i] = digits[i >> 4];
            pairs[2 * i + 1] = digits[i & 15];
        }
    }
};
constexpr HexTable kHex;

// A deflate state per thread, reset for every block: setting one up (a few hundred KB of
// tables) costs more than compressing a small block. The output is the same as compress2's.
class Deflater {
public:
    ~Deflater()
    {
        if (m_ready) deflateEnd(&m_zs);
    }
    // Deflates count bytes into out (room for bound bytes); answers the zlib code and the size.
    int deflateAll(
        const unsigned char* in, uint64_t count, unsigned char* out, uint64_t bound, uint64_t& produced)
    {
        if (!m_ready) {
            m_zs = z_stream {};
            if (deflateInit(&m_zs, Z_DEFAULT_COMPRESSION) != Z_OK) return Z_MEM_ERROR;
            m_ready = true;
        } else if (deflateReset(&m_zs) != Z_OK) {
            return Z_STREAM_ERROR;
        }
        constexpr uint64_t kMax = static_cast<uInt>(-1);
        uint64_t inLeft = count, outLeft = bound;
        m_zs.next_in = const_cast<unsigned char*>(in);
        m_zs.avail_in = 0;
        m_zs.next_out = out;
        m_zs.avail_out = 0;
        int rc = Z_OK;
        do {
            if (m_zs.avail_out == 0) {
                m_zs.avail_out = static_cast<uInt>(outLeft > kMax ? kMax : outLeft);
                outLeft -= m_zs.avail_out;
            }
            if (m_zs.avail_in == 0) {
                m_zs.avail_in = static_cast<uInt>(inLeft > kMax ? kMax : inLeft);
                inLeft -= m_zs.avail_in;
            }
            rc = deflate(&m_zs, inLeft ? Z_NO_FLUSH : Z_FINISH);
        } while (rc == Z_OK);
        produced = m_zs.total_out;
        return rc == Z_STREAM_END ? Z_OK : rc;
    }

private:
    z_stream m_zs {};
    bool m_ready = false;
};

// Inflates one zlib stream into an array grown from the hint up to limit bytes. Stops at the
// first corrupt or truncated byte. Null on failure; *outSize is the inflated size.
unsigned char* inflateStream(
    const unsigned char* in, uint64_t inSize, uint64_t hint, uint64_t limit, uint64_t* outSize)
{
    *outSize = 0;
    if (!in || inSize == 0 || limit == 0) return nullptr;
    uint64_t cap = hint ? hint : inSize;
    if (cap > limit) cap = limit;
    if (cap == 0) cap = 1;

    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) return nullptr;
    unsigned char* out = new (std::nothrow) unsigned char[cap];
    uint64_t done = 0;
    uint64_t consumed = 0;
    int rc = Z_OK;
    while (out) {
        uint64_t inLeft = inSize - consumed;
        uint64_t outLeft = cap - done;
        zs.next_in = const_cast<unsigned char*>(in + consumed);
        zs.avail_in = uInt(inLeft > 0x40000000u ? 0x40000000u : inLeft);
        zs.next_out = out + done;
        zs.avail_out = uInt(outLeft > 0x40000000u ? 0x40000000u : outLeft);
        uInt inBefore = zs.avail_in, outBefore = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        consumed += inBefore - zs.avail_in;
        done += outBefore - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break; // corrupt data, missing dictionary or out of memory
        if (done < cap) {
            if (consumed >= inSize) break; // input ended before the stream did
            continue;
        }
        if (cap >= limit) break; // output would pass the limit
        uint64_t grown = cap * 2 > limit ? limit : cap * 2;
        unsigned char* bigger = new (std::nothrow) unsigned char[grown];
        if (bigger) std::memcpy(bigger, out, done);
        delete[] out;
        out = bigger;
        cap = grown;
    }
    inflateEnd(&zs);
    if (!out || rc != Z_STREAM_END) {
        delete[] out;
        return nullptr;
    }
    if (done != cap) {
        unsigned char* exact = new (std::nothrow) unsigned char[done ? done : 1];
        if (!exact) {
            delete[] out;
            return nullptr;
        }
        std::memcpy(exact, out, done);
        delete[] out;
        out = exact;
    }
    *outSize = done;
    return out;
}

// Parses an unsigned decimal field of the text blob header.
template <class T>
bool parseField(const char* begin, const char* end, T& out)
{
    if (end <= begin || end - begin > 32) return false;
    return String::parse(String(begin, (unsigned long)(end - begin)), out);
}

} // namespace

bool plausibleInflatedSize(uint64_t compressedSize, uint64_t inflatedSize)
{
    // Deflate cannot expand data by more than about 1032:1; allow some room for headers.
    if (inflatedSize > kMaxInflatedSize) return false;
    if (compressedSize > kMaxInflatedSize) return true;
    return inflatedSize <= compressedSize * 1040 + 4096;
}

Bytes encodeHex(const unsigned char* bytes, unsigned long count)
{
    if (!bytes || count == 0) return Bytes();
    unsigned char* out = new (std::nothrow) unsigned char[2 * count];
    if (!out) return Bytes();
    for (unsigned long i = 0; i < count; ++i) {
        out[2 * i] = (unsigned char)kHex.pairs[2 * bytes[i]];
        out[2 * i + 1] = (unsigned char)kHex.pairs[2 * bytes[i] + 1];
    }
    return adoptBytes(out, 2 * count);
}

Bytes encodeHex(const Bytes& bytes) { return encodeHex(bytes.data, bytes.size); }

Bytes decodeHex(const char* chars, unsigned long count)
{
    unsigned long n = count / 2;
    if (!chars || n == 0) return Bytes();
    unsigned char* out = new (std::nothrow) unsigned char[n];
    if (!out) return Bytes();
    for (unsigned long i = 0; i < n; ++i)
        out[i]
            = (unsigned char)((String::toHexDigit(chars[2 * i]) << 4) | String::toHexDigit(chars[2 * i + 1]));
    return adoptBytes(out, n);
}

Bytes decodeHex(const Bytes& chars)
{
    return decodeHex(reinterpret_cast<const char*>(chars.data), chars.size);
}

Bytes compress(const unsigned char* bytes, unsigned long count, bool hex, Compression compression)
{
    if (compression != Compression::Zlib) {
        logError("Invalid compression specified (only zlib currently supported).");
        return Bytes();
    }
    uLong bound = compressBound(uLong(count));
    unsigned char* out = new (std::nothrow) unsigned char[bound];
    if (!out) return Bytes();
    static const unsigned char kNothing = 0;
    thread_local Deflater deflater;
    uint64_t produced = 0;
    const int rc = deflater.deflateAll(bytes ? bytes : &kNothing, bytes ? count : 0, out, bound, produced);
    if (rc != Z_OK) {
        delete[] out;
        return Bytes();
    }
    if (hex) {
        Bytes text = encodeHex(out, produced);
        delete[] out;
        return text;
    }
    unsigned char* exact = new (std::nothrow) unsigned char[produced];
    if (!exact) {
        delete[] out;
        return Bytes();
    }
    std::memcpy(exact, out, produced);
    delete[] out;
    return adoptBytes(exact, produced);
}

Bytes compress(const Bytes& bytes, bool hex, Compression compression)
{
    return compress(bytes.data, bytes.size, hex, compression);
}

Bytes decompress(const unsigned char* bytes, unsigned long count, bool hex, uint64_t sizeHint)
{
    Bytes decoded = hex ? decodeHex(reinterpret_cast<const char*>(bytes), count) : Bytes();
    if (hex) {
        bytes = decoded.data;
        count = decoded.size;
    }
    if (!bytes || count == 0) return Bytes();
    uint64_t limit = kMaxInflatedSize;
    if (count < kMaxInflatedSize / 1040) limit = uint64_t(count) * 1040 + 4096;
    uint64_t produced = 0;
    unsigned char* out = inflateStream(bytes, count, sizeHint, limit, &produced);
    if (!out || produced == 0) {
        delete[] out;
        return Bytes();
    }
    return adoptBytes(out, produced);
}

struct ExactInflater::State {
    z_stream zs {};
};

ExactInflater::ExactInflater(unsigned char* out, uint64_t outSize)
    : state(new (std::nothrow) State), out(out), size(outSize)
{
    ok = state && out && outSize != 0 && outSize <= kMaxInflatedSize && inflateInit(&state->zs) == Z_OK;
    if (!ok) state.reset();
}

ExactInflater::~ExactInflater()
{
    if (state) inflateEnd(&state->zs);
}

bool ExactInflater::feed(const unsigned char* bytes, uint64_t count)
{
    if (!ok) return false;
    z_stream& zs = state->zs;
    uint64_t consumed = 0;
    while (!ended && consumed < count) {
        unsigned char extra; // a byte beyond a full destination means the stream is too long
        const uint64_t inLeft = count - consumed, outLeft = size - done;
        zs.next_in = const_cast<unsigned char*>(bytes + consumed);
        zs.avail_in = uInt(inLeft > 0x40000000u ? 0x40000000u : inLeft);
        zs.next_out = outLeft ? out + done : &extra;
        zs.avail_out = outLeft ? uInt(outLeft > 0x40000000u ? 0x40000000u : outLeft) : 1;
        const uInt inBefore = zs.avail_in, outBefore = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        consumed += inBefore - zs.avail_in;
        const uint64_t produced = outBefore - zs.avail_out;
        if (!outLeft && produced) return ok = false;
        done += produced;
        if (rc == Z_STREAM_END)
            ended = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return ok = false; // corrupt data or a dictionary
        else if (inBefore == zs.avail_in && produced == 0)
            return ok = false; // no progress
    }
    return true;
}

bool decompressInto(
    const unsigned char* bytes, unsigned long count, bool hex, unsigned char* out, uint64_t outSize)
{
    Bytes decoded = hex ? decodeHex(reinterpret_cast<const char*>(bytes), count) : Bytes();
    if (hex) {
        bytes = decoded.data;
        count = decoded.size;
    }
    if (!bytes || count == 0) return false;
    ExactInflater inflater(out, outSize);
    return inflater.feed(bytes, count) && inflater.complete();
}

Bytes decompress(const Bytes& bytes, bool hex, uint64_t sizeHint)
{
    return decompress(bytes.data, bytes.size, hex, sizeHint);
}

Bytes decompress(const char* text, unsigned long count, String& error, uint64_t expected)
{
    error = String();
    const char* invalid = "invalid compressed byte array";
    if (!text || count == 0 || text[0] == '\0') {
        error = invalid;
        return Bytes();
    }
    const char* dots[4];
    int found = 0;
    for (unsigned long i = 0; i < count && found < 4; ++i)
        if (text[i] == '.') dots[found++] = text + i;
    if (found < 4) {
        error = invalid;
        return Bytes();
    }
    unsigned char method = 0;
    unsigned long length = 0;
    unsigned long payloadLength = 0;
    if (!parseField(dots[0] + 1, dots[1], method) || !parseField(dots[1] + 1, dots[2], length)
        || !parseField(dots[2] + 1, dots[3], payloadLength)) {
        error = invalid;
        return Bytes();
    }
    if (method == 0 || method > 3) {
        logError("Invalid compression strategy specified: %llu.", (unsigned long long)method);
        error = invalid;
        return Bytes();
    }
    if (method != 1) {
        logError("Invalid compression specified (only zlib is currently supported).");
        error = invalid;
        return Bytes();
    }
    const char* payload = dots[3] + 1;
    unsigned long remaining = count - (unsigned long)(payload - text);
    if (payloadLength > remaining) {
        error = invalid;
        return Bytes();
    }
    if (expected != 0 && expected != length) {
        error = String::format("decompressed length mismatch, expected %llu, found %llu",
            (unsigned long long)expected, (unsigned long long)length);
        return Bytes();
    }
    if (!plausibleInflatedSize(payloadLength / 2, length)) {
        error = invalid;
        return Bytes();
    }
    Bytes out = decompress(reinterpret_cast<const unsigned char*>(payload), payloadLength, true, length);
    if (out.size != length) {
        error = String::format("decompressed length mismatch, expected %llu, found %llu",
            (unsigned long long)length, (unsigned long long)out.size);
        return Bytes();
    }
    return out;
}

Bytes decompress(const String& text, String& error, uint64_t expected)
{
    return decompress(text.buf(), text.len(), error, expected);
}

} // namespace hv
