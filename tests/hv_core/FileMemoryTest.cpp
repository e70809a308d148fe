#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/File.h"

using hv::Compression;
using hv::File;
using hv::String;

namespace {

class FileMemory : public hv::testing::ScratchDir {
protected:
    static std::string err(const File& f) { return f.error().buf(); }

    static std::string bytesOf(File& f)
    {
        const unsigned char* data = nullptr;
        uint64_t size = 0;
        EXPECT_TRUE(f.written(data, size)) << err(f);
        return std::string(reinterpret_cast<const char*>(data), size);
    }
};

// Bytes that differ from one buffer fill to the next.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 31 + (i >> 20));
    return s;
}

} // namespace

// The same writes give the same bytes on disk and in memory, in both formats and both write modes,
// and the bytes read back through a memory file as through the disk file.
TEST_F(FileMemory, WritesAndReadsAsAFileOnDisk)
{
    const std::string big = pattern(2 * File::kBufferSize + 3);
    const std::function<void(File&)> writes = [&](File& f) {
        f.write(int(-7));
        f.write(2.5);
        f.write("text");
        f.print("<%d>", 12);
        f.write(big.data(), big.size(), Compression::Zlib);
        f.write(big.data(), 100, Compression::None);
    };
    for (File::Format format : {File::Binary, File::Text}) {
        for (File::Mode mode : {File::Write, File::WriteBinary}) {
            SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(mode));
            File disk;
            ASSERT_TRUE(disk.open(path("d").c_str(), mode, format));
            writes(disk);
            ASSERT_TRUE(disk.close()) << err(disk);
            File mem;
            ASSERT_TRUE(mem.openMemory(mode, format));
            writes(mem);
            ASSERT_TRUE(mem.ok()) << err(mem);
            ASSERT_TRUE(mem.close()) << err(mem);
            const std::string bytes = bytesOf(mem);
            EXPECT_EQ(bytes, readFile(path("d")));

            if (mode != File::WriteBinary || format != File::Binary) continue;
            File in;
            ASSERT_TRUE(in.openMemory(bytes.data(), bytes.size(), File::Binary));
            EXPECT_EQ(in.len(), bytes.size());
            int i = 0;
            double d = 0;
            String s, printed;
            hv::ds::Vector<unsigned char> block;
            std::string raw(100, '\0');
            ASSERT_TRUE(in.read(i) && in.read(d) && in.read(s) && in.read(printed));
            EXPECT_EQ(i, -7);
            EXPECT_EQ(d, 2.5);
            EXPECT_EQ(std::string(s.buf()), "text");
            EXPECT_EQ(std::string(printed.buf()), "<12>");
            ASSERT_TRUE(in.read(block, Compression::Zlib)) << err(in);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data), block.size), big);
            ASSERT_TRUE(in.read(raw.data(), raw.size(), Compression::None)) << err(in);
            EXPECT_EQ(raw, big.substr(0, 100));
            EXPECT_TRUE(in.eof());
        }
    }
}

// Reads across buffer refills, seeks, peeks and a short read at the end: the memory file
// answers as the disk file does, byte for byte and error for error.
TEST_F(FileMemory, SeeksPeeksAndShortReadsAtTheEnd)
{
    const std::string big = pattern(3 * File::kBufferSize + 5);
    writeFile(path("big"), big);
    File disk, mem;
    ASSERT_TRUE(disk.open(path("big").c_str(), File::Read, File::Binary));
    ASSERT_TRUE(mem.openMemory(big.data(), big.size(), File::Binary));
    const long kb = long(File::kBufferSize);
    for (long at : {0L, kb - 2, 2 * kb + 1, long(big.size()) - 3, long(big.size()) - 1}) {
        SCOPED_TRACE(at);
        for (File* f : {&disk, &mem}) {
            ASSERT_EQ(f->seek(at), at);
            EXPECT_EQ(f->peek(), (unsigned char)big[size_t(at)]);
            int v = 0;
            const bool whole = size_t(at) + 4 <= big.size();
            EXPECT_EQ(f->read(v), whole);
            if (whole) {
                EXPECT_EQ(std::memcmp(&v, big.data() + at, 4), 0);
                EXPECT_EQ(f->pos(), at + 4);
            } else {
                EXPECT_EQ(err(*f), "Attempted to read beyond file size.");
                EXPECT_EQ(f->pos(), at); // nothing of the short value is taken
            }
        }
    }
    // Byte by byte through every refill.
    ASSERT_EQ(mem.seek(0), 0);
    size_t mismatches = 0;
    for (char expected : big) {
        char c = 0;
        ASSERT_TRUE(mem.read(c));
        mismatches += c != expected;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_TRUE(mem.eof());
    char c;
    EXPECT_FALSE(mem.read(c));
    // Past the end: the position moves, reads fail.
    EXPECT_EQ(mem.seek(long(big.size()) + 10), long(big.size()) + 10);
    EXPECT_FALSE(mem.read(c));

    // A text file over memory reads back whole, keeping the position.
    const std::string text = "line one\nline two\n";
    ASSERT_TRUE(mem.openMemory(text.data(), text.size(), File::Text));
    mem.read(c);
    EXPECT_EQ(std::string(mem.read().buf()), text);
    EXPECT_EQ(mem.pos(), 1);
}

// The written buffer grows past the transfer buffer; a seek past the end leaves zeros, a seek
// back overwrites without shortening; the bytes stay readable after close until the next open.
TEST_F(FileMemory, WrittenBytesGrowAndFollowSeeks)
{
    File f;
    ASSERT_TRUE(f.openMemory(File::Write, File::Binary));
    EXPECT_EQ(bytesOf(f), "");
    const std::string big = pattern(File::kBufferSize + 9);
    ASSERT_TRUE(f.write(big.data(), big.size(), Compression::None));
    ASSERT_TRUE(f.write('a'));
    EXPECT_EQ(bytesOf(f), big + "a"); // what waited in the buffer is included
    const long end = long(big.size()) + 1;
    ASSERT_EQ(f.seek(end + 3), end + 3);
    ASSERT_TRUE(f.write('z'));
    ASSERT_EQ(f.seek(0), 0);
    ASSERT_TRUE(f.write('B'));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(bytesOf(f), "B" + big.substr(1) + "a" + std::string(3, '\0') + "z");

    // A memory file opened again starts empty; a disk file has no written bytes.
    ASSERT_TRUE(f.openMemory(File::WriteBinary, File::Text));
    EXPECT_EQ(bytesOf(f), "");
    ASSERT_TRUE(f.open(path("w").c_str(), File::Write, File::Binary));
    const unsigned char* data = nullptr;
    uint64_t size = 1;
    EXPECT_FALSE(f.written(data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(FileMemory, RefusalsAndModeChecks)
{
    File f;
    EXPECT_FALSE(f.openMemory(nullptr, 4, File::Binary));
    EXPECT_EQ(err(f), "No bytes to read from memory.");
    EXPECT_FALSE(f.openMemory(File::Read, File::Binary));
    EXPECT_EQ(err(f), "A file over memory opened without bytes is only written.");
    char c;
    EXPECT_FALSE(f.read(c));
    EXPECT_EQ(err(f), "File not successfully opened, cannot read.");

    // No bytes at all: an empty file.
    ASSERT_TRUE(f.openMemory(nullptr, 0, File::Binary));
    EXPECT_EQ(f.len(), 0u);
    EXPECT_TRUE(f.eof());
    EXPECT_FALSE(f.read(c));
    EXPECT_EQ(err(f), "Attempted to read beyond file size.");

    const char bytes[] = "abc";
    ASSERT_TRUE(f.openMemory(bytes, 3, File::Binary));
    EXPECT_FALSE(f.write('x'));
    EXPECT_EQ(err(f), "Cannot write while in read mode.");
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    EXPECT_FALSE(f.written(data, size));
    EXPECT_EQ(std::string(bytes), "abc");

    ASSERT_TRUE(f.openMemory(File::Write, File::Binary));
    EXPECT_FALSE(f.read(c));
    EXPECT_EQ(err(f), "Cannot read while in write mode.");
    EXPECT_EQ(f.seek(-1), 0);
    EXPECT_EQ(err(f), "Seek failed, returning zero.");
}
