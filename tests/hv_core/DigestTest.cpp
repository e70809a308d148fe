#include "hv_core/digest/Md5.h"
#include "hv_core/digest/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

template <size_t N>
std::string hexOf(const std::array<uint8_t, N>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string md5Of(const std::string& text) {
    hv::digest::Md5 md5;
    md5.add(text.data(), text.size());
    return hexOf(md5.finish());
}

std::string sha256Of(const std::string& text) {
    hv::digest::Sha256 sha;
    sha.add(text.data(), text.size());
    return hexOf(sha.finish());
}

} // namespace

TEST(Digest, Md5MatchesPublishedTestSuite) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(md5Of(text), digest) << text;
}

TEST(Digest, Sha256MatchesPublishedVectors) {
    EXPECT_EQ(sha256Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Of(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digest, ChunkedFeedingEqualsOnePass) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += char(i * 7 + 3);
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
