#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/File.h"

using hv::Compression;
using hv::File;
using Bytes = hv::ds::Vector<unsigned char>;

namespace {

class FileBlock : public hv::testing::ScratchDir {
protected:
    std::string payload(size_t n)
    {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += char('A' + (i * 13) % 26);
        return s;
    }

    void writeBlock(const std::string& file, File::Format format, const std::string& data)
    {
        File f;
        ASSERT_TRUE(f.open(file.c_str(), File::Write, format));
        ASSERT_TRUE(f.write(data.data(), data.size(), Compression::Zlib));
        ASSERT_TRUE(f.write('!'));
        ASSERT_TRUE(f.close());
    }

    // Reads one block back; answers the error text ("" on success) and fills out.
    std::string readBlock(const std::string& file, File::Format format, std::string* out = nullptr)
    {
        File f;
        if (!f.open(file.c_str(), File::Read, format)) return "cannot open";
        Bytes v;
        if (!f.read(v, Compression::Zlib)) return f.error().buf();
        if (out) *out = std::string(reinterpret_cast<const char*>(v.data), v.size);
        return "";
    }

    static std::string le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
    static std::string binaryHeader(uint64_t raw, uint64_t z)
    {
        return ".1." + le64(raw) + "." + le64(z) + ".";
    }
};

} // namespace

TEST_F(FileBlock, EmptyBlockIsTheHeaderAlone)
{
    File f;
    ASSERT_TRUE(f.open(path("e").c_str(), File::Write, File::Binary));
    ASSERT_TRUE(f.write(nullptr, 0, Compression::Zlib));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(readFile(path("e")), binaryHeader(0, 0));
    std::string out = "x";
    EXPECT_EQ(readBlock(path("e"), File::Binary, &out), "");
    EXPECT_EQ(out, "");
}

TEST_F(FileBlock, RoundTripsInBothFormatsAndLeavesThePositionAfterThePayload)
{
    const std::string data = payload(1000);
    for (File::Format format : {File::Binary, File::Text}) {
        std::string file = path(format == File::Binary ? "b.bin" : "t.txt");
        writeBlock(file, format, data);
        File f;
        ASSERT_TRUE(f.open(file.c_str(), File::Read, format));
        Bytes v;
        ASSERT_TRUE(f.read(v, Compression::Zlib)) << f.error().buf();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data), v.size), data);
        char c = 0;
        ASSERT_TRUE(f.read(c));
        EXPECT_EQ(c, '!');
    }
    // The text form is exactly the text blob of a compressed buffer.
    std::string text = readFile(path("t.txt"));
    EXPECT_EQ(text.rfind(".1.1000.", 0), 0u);
    Bytes hex = hv::compress(
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), true, Compression::Zlib);
    EXPECT_EQ(text,
        ".1.1000." + std::to_string(hex.size) + "."
            + std::string(reinterpret_cast<const char*>(hex.data), hex.size) + "!");
}

TEST_F(FileBlock, UnsupportedCompressionWritesNothing)
{
    File f;
    ASSERT_TRUE(f.open(path("c").c_str(), File::Write, File::Binary));
    EXPECT_FALSE(f.write("abc", 3, Compression(2)));
    EXPECT_EQ(std::string(f.error().buf()), "Compression failed.");
    EXPECT_NE(
        logText.find("Invalid compression specified (only zlib currently supported)."), std::string::npos);
    EXPECT_EQ(f.pos(), 0);
}

TEST_F(FileBlock, DamagedBlocksFailWithClearErrors)
{
    const std::string data = payload(500);
    Bytes z = hv::compress(
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), false, Compression::Zlib);
    const std::string stream(reinterpret_cast<const char*>(z.data), z.size);
    std::string corrupt = stream;
    corrupt[corrupt.size() / 2] ^= 0x5a;
    const std::string lengthError = "Failed to read un/compressed length.";
    const std::string payloadError = "Failed to read compressed buffer.";
    const std::string inflateError = "Failed to decompress data (compressed size: "
        + std::to_string(stream.size()) + ", decompressed size: ";
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"digit 2", ".2." + le64(500) + "." + le64(z.size) + "." + stream, lengthError},
        {"missing dot", ".1." + le64(500) + "x" + le64(z.size) + "." + stream, lengthError},
        {"header cut short", ".1." + le64(500), lengthError},
        {"payload cut short", binaryHeader(500, z.size) + stream.substr(0, 10), payloadError},
        {"payload length past the file", binaryHeader(500, 1ull << 60) + stream, payloadError},
        {"corrupt payload", binaryHeader(500, z.size) + corrupt, inflateError + "500)."},
        {"stated length too small", binaryHeader(400, z.size) + stream, inflateError + "400)."},
        {"stated length too large", binaryHeader(501, z.size) + stream, inflateError + "501)."},
        {"stated length zlib cannot reach", binaryHeader(1ull << 40, z.size) + stream,
            inflateError + std::to_string(1ull << 40) + ")."},
    };
    for (const Case& c : cases) {
        writeFile(path("damaged"), c.bytes);
        std::string got = readBlock(path("damaged"), File::Binary);
        EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.what << ": " << got;
        EXPECT_FALSE(got.empty()) << c.what;
    }
    std::string tooLong = ".1." + std::string(33, '1') + ".4.abcd";
    writeFile(path("damaged.txt"), tooLong);
    EXPECT_EQ(readBlock(path("damaged.txt"), File::Text), lengthError);
    writeFile(path("damaged.txt"), ".1.500.999999.abcd");
    EXPECT_EQ(readBlock(path("damaged.txt"), File::Text), payloadError);
}

TEST_F(FileBlock, ExactReadsInflateIntoTheGivenBufferOrFailWithoutOverrunningIt)
{
    const std::string data = payload(1000);
    for (File::Format format : {File::Binary, File::Text}) {
        std::string file = path(format == File::Binary ? "x.bin" : "x.txt");
        writeBlock(file, format, data);
        File f;
        ASSERT_TRUE(f.open(file.c_str(), File::Read, format));
        std::string out(1000, '\0');
        ASSERT_TRUE(f.read(out.data(), 1000, Compression::Zlib)) << f.error().buf();
        EXPECT_EQ(out, data);
        char c = 0;
        ASSERT_TRUE(f.read(c));
        EXPECT_EQ(c, '!');
    }
    Bytes z
        = hv::compress(reinterpret_cast<const unsigned char*>(data.data()), 500, false, Compression::Zlib);
    const std::string stream(reinterpret_cast<const char*>(z.data), z.size);
    std::string corrupt = stream;
    corrupt[corrupt.size() / 2] ^= 0x5a;
    const std::string inflateError = "Failed to decompress data";
    struct Case {
        const char* what;
        std::string bytes;
        unsigned long expected;
        std::string error;
    } cases[] = {
        {"another length than asked", binaryHeader(500, z.size) + stream, 499,
            "Unexpected block length (stated: 500, expected: 499)."},
        {"stream longer than stated", binaryHeader(400, z.size) + stream, 400, inflateError},
        {"stream shorter than stated", binaryHeader(501, z.size) + stream, 501, inflateError},
        {"corrupt payload", binaryHeader(500, z.size) + corrupt, 500, inflateError},
        {"payload cut short", binaryHeader(500, z.size) + stream.substr(0, 10), 500,
            "Failed to read compressed buffer."},
    };
    for (const Case& c : cases) {
        writeFile(path("exact"), c.bytes);
        File f;
        ASSERT_TRUE(f.open(path("exact").c_str(), File::Read, File::Binary));
        std::string out(c.expected + 8, '#'); // the guard bytes stay untouched
        EXPECT_FALSE(f.read(out.data(), c.expected, Compression::Zlib)) << c.what;
        EXPECT_EQ(std::string(f.error().buf()).substr(0, c.error.size()), c.error) << c.what;
        EXPECT_EQ(out.substr(c.expected), std::string(8, '#')) << c.what;
    }
}

TEST_F(FileBlock, ExactReadsOfBlocksSpanningManyWindows)
{
    // Barely compressible bytes, so the payload spans several read windows; small values and a
    // seek back inside the window come before it, as readers that check a header do.
    std::string data(3 * File::kBufferSize + 17, '\0');
    uint64_t x = 88172645463325252ull;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 56);
    }
    for (File::Format format : {File::Binary, File::Text}) {
        std::string file = path(format == File::Binary ? "w.bin" : "w.txt");
        {
            File f;
            ASSERT_TRUE(f.open(file.c_str(), File::Write, format));
            ASSERT_TRUE(f.write('#'));
            ASSERT_TRUE(f.write(data.data(), data.size(), Compression::Zlib));
            ASSERT_TRUE(f.write('!'));
            ASSERT_TRUE(f.close());
        }
        File f;
        ASSERT_TRUE(f.open(file.c_str(), File::Read, format));
        char c = 0;
        ASSERT_TRUE(f.read(c));
        char mark[3];
        for (char& m : mark) ASSERT_TRUE(f.read(m));
        ASSERT_EQ(f.seek(1), 1);
        std::string out(data.size(), '\0');
        ASSERT_TRUE(f.read(out.data(), (unsigned long)out.size(), Compression::Zlib)) << f.error().buf();
        EXPECT_TRUE(out == data);
        ASSERT_TRUE(f.read(c));
        EXPECT_EQ(c, '!');
        EXPECT_TRUE(f.eof());
    }
}

TEST_F(FileBlock, UncompressedReadsByCountOrWholeFile)
{
    writeFile(path("raw"), "abcdef");
    File f;
    ASSERT_TRUE(f.open(path("raw").c_str(), File::Read, File::Binary));
    Bytes all;
    ASSERT_TRUE(f.read(all, Compression::None));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all.data), all.size), "abcdef");
    f.seek(1);
    Bytes rest;
    EXPECT_FALSE(f.read(rest, Compression::None));
    EXPECT_EQ(std::string(f.error().buf()), "Attempted to read beyond file size.");
    f.seek(2);
    Bytes two;
    two.reserve(2);
    two.size = 2;
    ASSERT_TRUE(f.read(two, Compression::None));
    EXPECT_EQ(two.data[0], 'c');
}

TEST_F(FileBlock, MemoryDecodersCheckTheLayout)
{
    std::string block = binaryHeader(7, 3) + "xyz";
    Compression c;
    unsigned long zlen = 9, raw = 9;
    unsigned char* p = nullptr;
    ASSERT_TRUE(
        File::decodeRawFileBlock(reinterpret_cast<const unsigned char*>(block.data()), c, zlen, raw, p));
    EXPECT_EQ(c, Compression::Zlib);
    EXPECT_EQ(zlen, 3u);
    EXPECT_EQ(raw, 7u);
    EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(block.data()) + 21);

    block[1] = '2';
    EXPECT_TRUE(
        File::decodeRawFileBlock(reinterpret_cast<const unsigned char*>(block.data()), c, zlen, raw, p));
    EXPECT_EQ(int(c), 2);
    block[1] = '7';
    EXPECT_FALSE(
        File::decodeRawFileBlock(reinterpret_cast<const unsigned char*>(block.data()), c, zlen, raw, p));
    block[1] = '1';

    auto vec = [](const std::string& s) {
        Bytes v;
        v.reserve(s.size());
        std::memcpy(v.data, s.data(), s.size());
        v.size = s.size();
        return v;
    };
    EXPECT_TRUE(File::decodeRawFileData(vec(block), c, zlen, raw, p));
    EXPECT_FALSE(File::decodeRawFileData(vec(block + "!"), c, zlen, raw, p));
    EXPECT_FALSE(File::decodeRawFileData(vec(block.substr(0, 20)), c, zlen, raw, p));
}
