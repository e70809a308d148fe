#include "hv_core/digest/Md5.h"
#include "hv_core/digest/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

template <size_t N>
std::string hexOf(const std::array<uint8_t, N>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string md5Of(const std::string& text)
{
    hv::digest::Md5 md5;
    md5.add(text.data(), text.size());
    return hexOf(md5.finish());
}

std::string sha256Of(const std::string& text)
{
    hv::digest::Sha256 sha;
    sha.add(text.data(), text.size());
    return hexOf(sha.finish());
}

} // namespace

TEST(Digest, Md5MatchesPublishedTestSuite)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
            "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(md5Of(text), digest) << text;
}

TEST(Digest, Sha256MatchesPublishedVectors)
{
    EXPECT_EQ(sha256Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Of(std::string(1000000, 'a')),
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digest, ChunkedFeedingEqualsOnePass)
{
    std::string text;
    for (int i = 0; i < 3000; ++i) text += char(i * 7 + 3);
    for (size_t chunk : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 1024u}) {
        hv::digest::Md5 md5;
        hv::digest::Sha256 sha;
        for (size_t at = 0; at < text.size(); at += chunk) {
            md5.add(text.data() + at, std::min(chunk, text.size() - at));
            sha.add(text.data() + at, std::min(chunk, text.size() - at));
        }
        EXPECT_EQ(hexOf(md5.finish()), md5Of(text)) << chunk;
        EXPECT_EQ(hexOf(sha.finish()), sha256Of(text)) << chunk;
    }
}

#include "hv_core/digest/Digest.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The system tool's digest of a file, or "" when the tool is not there.
std::string toolDigest(const char* tool, const std::string& path)
{
    std::string command = std::string(tool) + " '" + path + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    char line[256] = {};
    std::string out = std::fgets(line, sizeof line, p) ? line : "";
    pclose(p);
    return out.substr(0, out.find(' '));
}

std::string upper(std::string s)
{
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class TempFiles {
public:
    TempFiles()
    {
        char pattern[] = "/tmp/hv_digest_test_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~TempFiles() { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& content)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string dir;
};

} // namespace

TEST(Digest, EmptyTextsGiveEmptyResultsButEmptyBytesHaveADigest)
{
    EXPECT_EQ(hv::md5("").size, 0u);
    EXPECT_EQ(hv::md5("").capacity, 0u);
    EXPECT_EQ(hv::md5Hex(""), "");
    EXPECT_EQ(hv::sha256(hv::String()), "");
    EXPECT_EQ(hv::sha256("ignored", 0), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
}

TEST(Digest, Md5HexIsLowerCaseFormOfTheBytes)
{
    hv::ds::Vector<unsigned char> bytes = hv::md5("abc");
    ASSERT_EQ(bytes.size, 16u);
    EXPECT_EQ(bytes.capacity, 16u);
    EXPECT_EQ(bytes.data[0], 0x90);
    EXPECT_EQ(hv::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(
        hv::sha256(hv::String("abc")), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(Digest, FilesDigestLikeTheSystemTools)
{
    TempFiles files;
    for (size_t size : {0u, 1023u, 1024u, 1025u, 4096u, 65535u, 65536u, 65537u, 100000u, 200000u}) {
        std::string content;
        for (size_t i = 0; i < size; ++i) content += char((i * 131 + 7) & 0xff);
        std::string path = files.write("f" + std::to_string(size), content);
        std::string expected = toolDigest("sha256sum", path);
        if (expected.empty()) expected = sha256Of(content);
        EXPECT_EQ(hv::sha256(hv::String(path.c_str())), upper(expected).c_str()) << size;
        EXPECT_EQ(hv::sha256File(path.c_str()), upper(expected).c_str()) << size;
        std::string md5Tool = toolDigest("md5sum", path);
        if (!md5Tool.empty() && size > 0) {
            EXPECT_EQ(md5Of(content), md5Tool) << size;
        }
    }
}

TEST(Digest, NamesThatAreNoFilesDigestTheirText)
{
    TempFiles files;
    std::string dir = files.dir;
    EXPECT_EQ(hv::sha256(hv::String(dir.c_str())), upper(sha256Of(dir)).c_str());
    std::string missing = dir + "/missing";
    EXPECT_EQ(hv::sha256(hv::String(missing.c_str())), upper(sha256Of(missing)).c_str());
    // The file form answers nothing for what is no readable file.
    EXPECT_EQ(hv::sha256File(dir.c_str()), "");
    EXPECT_EQ(hv::sha256File(missing.c_str()), "");
    EXPECT_EQ(hv::sha256File(""), "");
    // The byte form never looks at the file system.
    std::string path = files.write("name", "content");
    EXPECT_EQ(hv::sha256(path.c_str(), path.size()), upper(sha256Of(path)).c_str());
    EXPECT_EQ(hv::sha256(hv::String(path.c_str())), upper(sha256Of("content")).c_str());
}
