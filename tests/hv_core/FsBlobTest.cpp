#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/text/String.h"

using hv::Compression;
using Bytes = hv::ds::Vector<unsigned char>;

namespace {

class Blob : public hv::testing::ScratchDir { };

std::string text(const Bytes& v) { return std::string(reinterpret_cast<const char*>(v.data), v.size); }

std::string blobOf(const std::string& raw)
{
    Bytes hex = hv::compress(
        reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), true, Compression::Zlib);
    return ".1." + std::to_string(raw.size()) + "." + std::to_string(hex.size) + "." + text(hex);
}

} // namespace

TEST(BlobHex, EncodesLowerCaseAndDecodesEitherCase)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    Bytes hex = hv::encodeHex(bytes, 3);
    EXPECT_EQ(text(hex), "00abff");
    EXPECT_EQ(hex.capacity, hex.size);
    EXPECT_EQ(hv::encodeHex(bytes, 0).size, 0u);
    for (const char* in : {"00abff", "00ABFF"}) {
        Bytes back = hv::decodeHex(in, 6);
        ASSERT_EQ(back.size, 3u);
        EXPECT_EQ(back.data[1], 0xAB);
        EXPECT_EQ(back.data[2], 0xFF);
    }
    Bytes odd = hv::decodeHex("abc", 3);
    ASSERT_EQ(odd.size, 1u);
    EXPECT_EQ(odd.data[0], 0xAB);
    Bytes junk = hv::decodeHex("zz", 2);
    ASSERT_EQ(junk.size, 1u);
    EXPECT_EQ(junk.data[0], 0x00);
}

TEST_F(Blob, CompressRoundTripsInOneExactAllocation)
{
    std::string raw(1000, 'q');
    raw += "tail";
    for (bool hex : {false, true}) {
        Bytes z = hv::compress(
            reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), hex, Compression::Zlib);
        ASSERT_GT(z.size, 0u);
        EXPECT_EQ(z.capacity, z.size);
        Bytes back = hv::decompress(z, hex, raw.size());
        EXPECT_EQ(text(back), raw);
        EXPECT_EQ(back.capacity, back.size);
        // A hint of 1 (or none) still inflates, growing the buffer.
        EXPECT_EQ(text(hv::decompress(z, hex, 1)), raw);
        EXPECT_EQ(text(hv::decompress(z, hex, 0)), raw);
    }
}

// Blocks of every size, one after another on one thread, give zlib's one-shot bytes: no state of
// an earlier block leaks into a later one.
TEST_F(Blob, CompressGivesOneShotZlibBytesBlockAfterBlock)
{
    std::string noise(300000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    const std::string blocks[] = {std::string(1, 'a'), noise, std::string(5000, 'z'), "",
        noise.substr(7, 999), std::string(70000, 'q') + noise.substr(0, 70000)};
    for (const std::string& raw : blocks) {
        const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
        std::vector<unsigned char> expected(compressBound(raw.size()));
        uLongf n = expected.size();
        const unsigned char none = 0;
        ASSERT_EQ(compress2(expected.data(), &n, raw.empty() ? &none : in, raw.size(), Z_DEFAULT_COMPRESSION),
            Z_OK);
        Bytes z = hv::compress(in, raw.size(), false, Compression::Zlib);
        ASSERT_EQ(z.size, n) << raw.size();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(z.data), z.size),
            std::string(reinterpret_cast<const char*>(expected.data()), n))
            << raw.size();
    }
}

TEST_F(Blob, CompressRefusesOtherMethods)
{
    const unsigned char b[] = {1, 2, 3};
    EXPECT_EQ(hv::compress(b, 3, false, Compression(2)).size, 0u);
    EXPECT_NE(
        logText.find("Invalid compression specified (only zlib currently supported)."), std::string::npos);
    // An empty input is a valid stream of nothing.
    Bytes empty = hv::compress(nullptr, 0, false, Compression::Zlib);
    EXPECT_GT(empty.size, 0u);
    EXPECT_EQ(hv::decompress(empty, false, 0).size, 0u);
}

TEST_F(Blob, CorruptOrTruncatedStreamsFailQuickly)
{
    std::string raw;
    for (int i = 0; i < 100000; ++i) raw += char('a' + (i * 7919 % 13));
    Bytes z = hv::compress(
        reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), false, Compression::Zlib);
    std::vector<unsigned char> bad(z.data, z.data + z.size);
    bad[bad.size() / 2] ^= 0x55;
    EXPECT_EQ(hv::decompress(bad.data(), bad.size(), false, 1).size, 0u);
    EXPECT_EQ(hv::decompress(z.data, z.size - 3, false, raw.size()).size, 0u);
    // A hint far beyond what the stream can hold is not allocated.
    EXPECT_EQ(text(hv::decompress(z, false, ~0ull)), raw);
    const unsigned char garbage[] = {'n', 'o', 't', 'z', 'l', 'i', 'b'};
    EXPECT_EQ(hv::decompress(garbage, sizeof(garbage), false, 1ull << 40).size, 0u);
}

TEST_F(Blob, TextBlobRoundTripAndPrefixIgnored)
{
    std::string blob = blobOf("hello blob");
    hv::String err;
    EXPECT_EQ(text(hv::decompress(blob.c_str(), blob.size(), err, 0)), "hello blob");
    EXPECT_TRUE(err.isEmpty());
    std::string prefixed = "x" + blob;
    EXPECT_EQ(text(hv::decompress(hv::String(prefixed.c_str()), err, 10)), "hello blob");
    EXPECT_TRUE(err.isEmpty());
}

TEST_F(Blob, TextBlobErrors)
{
    hv::String err;
    struct Case {
        std::string blob;
        uint64_t expected;
        const char* error;
        const char* log;
    } cases[] = {
        {".1.0.0.", 5, "decompressed length mismatch, expected 5, found 0", nullptr},
        {".1.0.0.", 0, "", nullptr},
        {".0.5.4.abcd", 0, "invalid compressed byte array", "Invalid compression strategy specified: 0."},
        {".2.5.4.abcd", 0, "invalid compressed byte array",
            "Invalid compression specified (only zlib is currently supported)."},
        {".1.5.4", 0, "invalid compressed byte array", nullptr},
        {".1.x.4.abcd", 0, "invalid compressed byte array", nullptr},
        {".1.5.400.abcd", 0, "invalid compressed byte array", nullptr},         // payload past the text
        {".1.99999999999.4.abcd", 0, "invalid compressed byte array", nullptr}, // length zlib cannot reach
        {".1.5.4.abcd", 0, "decompressed length mismatch, expected 5, found 0", nullptr}, // corrupt payload
    };
    for (const Case& c : cases) {
        logText.clear();
        hv::logNewLine();
        Bytes out = hv::decompress(c.blob.c_str(), c.blob.size(), err, c.expected);
        EXPECT_EQ(out.size, 0u) << c.blob;
        EXPECT_EQ(std::string(err.buf()), c.error) << c.blob;
        if (c.log)
            EXPECT_NE(logText.find(c.log), std::string::npos) << c.blob;
        else
            EXPECT_EQ(logText, "") << c.blob;
    }
    std::string six = blobOf("12345");
    hv::decompress(six.c_str(), six.size(), err, 6);
    EXPECT_EQ(std::string(err.buf()), "decompressed length mismatch, expected 6, found 5");
    EXPECT_EQ(hv::decompress(nullptr, 0, err, 0).size, 0u);
    EXPECT_EQ(std::string(err.buf()), "invalid compressed byte array");
}
