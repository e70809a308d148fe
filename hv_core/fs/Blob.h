#pragma once
// Lower-case hexadecimal text and one-call zlib compression of byte arrays, and the text blob
// form ".1.<length>.<hex length>.<hex zlib stream>" of compressed buffers.
#include <cstdint>
#include <memory>

#include "hv_core/ds/Vector.h"

namespace hv {

class String;

// Compression of raw blocks and blobs: 0 none (bytes as they are), 1 zlib (the only method
// performed); 2 and 3 are recognised by the parsers as well-formed but unsupported.
enum class Compression : uint8_t { None = 0, Zlib = 1 };

// Largest inflated size any call here produces (2^32 - 2 bytes).
constexpr uint64_t kMaxInflatedSize = 4294967294ull;

// Two characters per byte, high nibble first.
ds::Vector<unsigned char> encodeHex(const unsigned char* bytes, unsigned long count);
ds::Vector<unsigned char> encodeHex(const ds::Vector<unsigned char>& bytes);

// count / 2 bytes; an odd last character is ignored, non-hex characters read as 0.
ds::Vector<unsigned char> decodeHex(const char* chars, unsigned long count);
ds::Vector<unsigned char> decodeHex(const ds::Vector<unsigned char>& chars);

// The zlib stream of the bytes (default level), or its hexadecimal text when hex is set;
// empty on failure.
ds::Vector<unsigned char> compress(
    const unsigned char* bytes, unsigned long count, bool hex, Compression compression);
ds::Vector<unsigned char> compress(const ds::Vector<unsigned char>& bytes, bool hex, Compression compression);

// Inflates a zlib stream (hexadecimal text first decoded when hex is set). The size hint is the
// expected inflated size (0: unknown); a correct hint inflates into one exact allocation.
// Empty on any failure; never throws.
ds::Vector<unsigned char> decompress(
    const unsigned char* bytes, unsigned long count, bool hex, uint64_t sizeHint);
ds::Vector<unsigned char> decompress(const ds::Vector<unsigned char>& bytes, bool hex, uint64_t sizeHint);

// Inflates a text blob. A non-zero expected length must equal the blob's stated length.
// Empty on failure with the reason in error; never throws.
ds::Vector<unsigned char> decompress(const char* text, unsigned long count, String& error, uint64_t expected);
ds::Vector<unsigned char> decompress(const String& text, String& error, uint64_t expected);

// Inflates a zlib stream handed over in pieces into a destination it must fill exactly.
class ExactInflater {
public:
    ExactInflater(unsigned char* out, uint64_t outSize);
    ~ExactInflater();
    ExactInflater(const ExactInflater&) = delete;
    ExactInflater& operator=(const ExactInflater&) = delete;
    // False once the stream is corrupt or holds more than the destination; bytes after the
    // stream's end are ignored.
    bool feed(const unsigned char* bytes, uint64_t count);
    // Whether the stream ended with the destination exactly full.
    bool complete() const { return ok && ended && done == size; }

private:
    struct State;
    std::unique_ptr<State> state;
    unsigned char* out;
    uint64_t size;
    uint64_t done = 0;
    bool ok = false;
    bool ended = false;
};

// Inflates a zlib stream (hexadecimal text first decoded when hex is set) into out, which it must
// fill exactly: false when the stream is corrupt, ends early or holds more than outSize bytes.
bool decompressInto(
    const unsigned char* bytes, unsigned long count, bool hex, unsigned char* out, uint64_t outSize);

// Whether a zlib stream of compressedSize bytes can possibly inflate to inflatedSize bytes.
bool plausibleInflatedSize(uint64_t compressedSize, uint64_t inflatedSize);

} // namespace hv
