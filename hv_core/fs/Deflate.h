#pragma once
// Zlib streams by the fast deflater (libdeflate), made of pieces deflated apart so that one large
// buffer is deflated on several threads and still makes one stream that any zlib inflater reads,
// and the zlib raw blocks of binary files (the form File::write and File::read give
// Compression::Zlib) made of such streams away from the file.
#include <cstdint>

#include "hv_core/ds/Vector.h"

namespace hv {

class File;

// A buffer is deflated as pieces of this many bytes (the last one shorter).
constexpr uint64_t kDeflatePieceBytes = uint64_t(4) << 20;

// How many pieces the stream of count bytes is deflated as: one up to pieceBytes, and for none.
uint64_t deflatePieceCount(uint64_t count, uint64_t pieceBytes = kDeflatePieceBytes);

// One piece of a zlib stream: raw deflate blocks that end on a byte boundary and are final only
// in the last piece, the first piece led by the zlib header; adler is the Adler-32 of its bytes.
struct DeflatedPiece {
    ds::Vector<unsigned char> z;
    uint32_t adler = 1;
    uint64_t size = 0; // the bytes it holds
};

// Piece k of the zlib stream of the count bytes, at the deflater's fastest level (which on float
// and binary16 sums is no bigger than zlib's default level); an empty z on failure. The pieces of
// one stream are deflated on any threads in any order; a stream of one piece holds the bytes the
// deflater gives for the whole buffer.
DeflatedPiece deflatePiece(
    const unsigned char* bytes, uint64_t count, uint64_t k, uint64_t pieceBytes = kDeflatePieceBytes);

// The Adler-32 of a stream's bytes from its pieces' (its check, stored big-endian after them).
uint32_t deflatedCheck(const DeflatedPiece* pieces, uint64_t n);

// Inflates a zlib stream into out, which it must fill exactly: false when the stream is corrupt,
// ends early or holds more than outSize bytes. Safe on several threads at once.
bool inflateExact(const unsigned char* z, uint64_t count, unsigned char* out, uint64_t outSize);

// Writes the raw block of length bytes whose zlib stream is the n pieces and their check (binary
// files only; a block of no bytes has no stream).
bool writeDeflatedBlock(File& f, const DeflatedPiece* pieces, uint64_t n, uint64_t length);

// Reads the zlib stream of the next raw block, which must state exactly length bytes: its lengths
// are checked against the request and the file before the stream is allocated (binary files only).
bool readDeflatedBlock(File& f, ds::Vector<unsigned char>& z, uint64_t length);

} // namespace hv
