#pragma once
// Whole-buffer zlib streams by the fast deflater (libdeflate), and the zlib raw blocks of binary
// files (the form File::write and File::read give Compression::Zlib) made of streams deflated or
// inflated away from the file, so that the blocks of one file are worked on several threads.
#include <cstdint>

#include "hv_core/ds/Vector.h"

namespace hv {

class File;

// The zlib stream of count bytes at the deflater's fastest level, which on float and binary16
// sums is no bigger than zlib's default level; empty on failure. Safe on several threads at once.
ds::Vector<unsigned char> deflateFast(const unsigned char* bytes, uint64_t count);

// Inflates a zlib stream into out, which it must fill exactly: false when the stream is corrupt,
// ends early or holds more than outSize bytes. Safe on several threads at once.
bool inflateExact(const unsigned char* z, uint64_t count, unsigned char* out, uint64_t outSize);

// Writes the raw block of length bytes whose zlib stream is z (binary files only).
bool writeDeflatedBlock(File& f, const ds::Vector<unsigned char>& z, uint64_t length);

// Reads the zlib stream of the next raw block, which must state exactly length bytes: its lengths
// are checked against the request and the file before the stream is allocated (binary files only).
bool readDeflatedBlock(File& f, ds::Vector<unsigned char>& z, uint64_t length);

} // namespace hv
