#include "hv_core/digest/Digest.h"
#include "hv_core/digest/Md5.h"
#include "hv_core/digest/Sha256.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"

#include <cstdio>
#include <cstring>

namespace hv {

namespace {

String upperHex(const std::array<uint8_t, 32>& digest)
{
    static const char digits[] = "0123456789abcdef";
    char text[65];
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    text[64] = '\0';
    return String(text).toUpper(true);
}

} // namespace

ds::Vector<unsigned char> md5(const String& text)
{
    ds::Vector<unsigned char> out;
    if (text.isEmpty()) return out;
    digest::Md5 md5;
    md5.add(text.c_str(), text.len());
    std::array<uint8_t, 16> bytes = md5.finish();
    out.reserve(16);
    for (uint8_t b : bytes) out.push_back(b);
    return out;
}

String md5Hex(const String& text)
{
    ds::Vector<unsigned char> bytes = md5(text);
    if (bytes.size == 0) return String();
    ds::Vector<unsigned char> hex = encodeHex(bytes);
    return String(reinterpret_cast<const char*>(hex.data), hex.size);
}

String sha256(const char* data, unsigned long length)
{
    digest::Sha256 sha;
    if (length) sha.add(data, length);
    return upperHex(sha.finish());
}

String sha256File(const String& path)
{
    FILE* f = path.isEmpty() ? nullptr : fs::FopenRegular(path);
    if (!f) return String();
    digest::Sha256 sha;
    unsigned char buffer[1 << 16];
    bool failed = false;
    for (;;) {
        unsigned long n = fs::Fread(buffer, 1, sizeof buffer, f);
        if (n) sha.add(buffer, n);
        if (n < sizeof buffer) {
            failed = std::ferror(f) != 0;
            break;
        }
    }
    fs::Fclose(f);
    return failed ? String() : upperHex(sha.finish());
}

String sha256(const String& textOrPath)
{
    if (textOrPath.isEmpty()) return String();
    if (Path::isFile(textOrPath, true)) {
        String digest = sha256File(textOrPath);
        if (!digest.isEmpty()) return digest;
    }
    return sha256(textOrPath.c_str(), std::strlen(textOrPath.c_str()));
}

} // namespace hv
