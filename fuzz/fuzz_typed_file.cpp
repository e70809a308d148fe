// Fuzzes typed binary and text file reading: raw blocks, counted text, buffer views and
// numbers from arbitrary bytes, plus the in-memory block decoders and text blobs.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/StringIO.h"

namespace {

std::string g_path;

const char* inputPath() { return g_path.c_str(); }

void readAll(hv::File::Format format)
{
    hv::File f;
    if (!f.open(hv::String(inputPath()), hv::File::Read, format)) return;
    for (int round = 0; round < 64 && !f.eof(); ++round) {
        int64_t before = f.pos();
        hv::ds::Vector<unsigned char> block;
        f.read(block, hv::Compression::Zlib);
        hv::String s;
        if (format == hv::File::Binary) f.read(s);
        unsigned char bytes[16];
        hv::BufRef byteView;
        byteView.ptr = bytes;
        byteView.type = hv::DataType::Rgba8;
        byteView.count = 4;
        f.read(byteView);
        double doubles[6];
        hv::BufRef wide;
        wide.ptr = doubles;
        wide.type = hv::DataType::Vec3d;
        wide.count = 2;
        f.read(wide);
        hv::math::Mat4d m;
        f.read(m);
        uint64_t n;
        f.read(n);
        f.peek();
        if (f.pos() == before) f.skip(1);
    }
    if (format == hv::File::Text) {
        hv::StringIO io;
        f.read(io);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_path = fuzzscratch::write("in.bin", data, size);
    readAll(hv::File::Binary);
    readAll(hv::File::Text);

    hv::ds::Vector<unsigned char> v;
    v.reserve(size ? size : 1);
    for (size_t i = 0; i < size; ++i) v.data[i] = data[i];
    v.size = size;
    hv::Compression c;
    unsigned long zlen, raw;
    unsigned char* payload;
    if (hv::File::decodeRawFileData(v, c, zlen, raw, payload)) hv::decompress(payload, zlen, false, raw);
    hv::String err;
    hv::decompress(reinterpret_cast<const char*>(data), size, err, 0);
    return 0;
}
