#pragma once
// MD5 and SHA-256 of texts and files.
#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"

namespace hv {

// The 16 digest bytes of all the text's bytes; empty for an empty text.
ds::Vector<unsigned char> md5(const String& text);
// 32 lower-case hexadecimal digits; "" for an empty text.
String md5Hex(const String& text);
// 64 upper-case hexadecimal digits of the bytes. Digest names and other plain texts this way.
String sha256(const char* data, unsigned long length);
// The digest of the file's bytes; "" when it is no regular file or cannot be read to its end.
String sha256File(const String& path);
// The digest of the file's content when the text names an existing file, else of the text
// itself; "" for an empty text. Only for texts that are meant as file paths.
String sha256(const String& textOrPath);

} // namespace hv
