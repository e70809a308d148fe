// Scene text read from a file through the reader's window of blocks: every statement reads as
// the same text read from memory (one span, no window) reads, wherever a window ends in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/didod_sdk/CodecTestSupport.h"

using namespace codectest;

namespace {

// Statements of every kind of token: names, numbers of each form, strings with escapes, typed
// values and buffers (lists), brackets, comments between statements, references, connections,
// line ends of both kinds. Each is followed by more statements, whose scans refill the window
// while the parser still holds the tokens before them.
const char* const kStatements[] = {
    "item a:\n .m4 = mat4(1 0 0 0 0 1 0 0 0 0 1 0 12345.678 -9 0.5 1);\n",
    "item a:\n .v3 = vec3(1.5 -2.25 3e2);\n .c = rgba(0.1 0.2 0.3);\n",
    "item a:\n .q = quat(0 0 0.7071 0.7071);\n .m3 = mat3(1 2 3 4 5 6 7 8 9);\n",
    "item a:\n .s = \"a \\\"quoted\\\" text with a \\\\ and ; = ( in it\";\n .mode = \"b\";\n",
    "item a:\n .i = -1234567;\n .u = 4000000000;\n .r = -1.25e-3;\n .b = true;\n",
    "item a:\n .r = 1E+2;\n .o.x = 2.5;\n .o.y = 7;\n",
    "item a:\n .pts = vec3f[3] {1 2 3 4 5 6 7 8 9};\n .bytes = byte[4] {1 2 3 255};\n",
    "leaf l:\n .pts = float[24] {0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5 10.5 11.5 12.5 13.5 14.5 "
    "15.5 16.5 17.5 18.5 19.5 20.5 21.5 22.5 23.5};\n",
    "item a:\n .steps[0].x = 1;\n .shapes[*] = l;\n .shapes[0] = null;\n",
    "# a comment between statements, longer than a small block of the reader's window\nitem a:\n .r = 3;\n",
    "item a:\r\n .s = \"crlf\";\r\n .v2 = vec2(1 2);\r\n # comment\r\n .r = 4;\r\n",
    "item a:\n .ref = l;\n .r |= l.out;\n .i |= null;\n",
    "with a:\n .v3 = vec3(7 8 9);\nwith l:\n .r = 11;\n",
};

// The nodes the statements use, and the statements after them.
const std::string kBefore = "leaf l;\nitem a;\n";
const std::string kAfter = "item z:\n .m4 = mat4(2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1);\n .s = \"after\";\n"
                           "leaf y:\n .r = 5;\n .pts = float[2] {1 2};\n";

// Removes the file when the test ends, failed assertions included.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { std::remove(path.c_str()); }
};

} // namespace

// Each statement at every offset from a window's end: the file is read in blocks of a few bytes
// (the text before the statement moves it a byte at a time), so every token of it, and the
// tokens before and after, are cut by some window's end at every byte.
TEST(QsaWindow, StatementsReadAlikeWhereverTheWindowEnds)
{
    const std::string path = tempFile("window_offsets.qsa");
    const RemovedAtEnd removed {path};
    for (const char* statement : kStatements) {
        for (const uint64_t block : {16ull, 61ull}) {
            for (uint64_t shift = 0; shift < block; ++shift) {
                const std::string text = std::string(shift, ' ') + kBefore + statement + kAfter;
                SCOPED_TRACE(::testing::Message() << "block " << block << ", shift " << shift << ":\n"
                                                  << text);
                CodecScene memory;
                ASSERT_TRUE(memory.parse(text));
                writeBytes(path, text);
                CodecScene file;
                ASSERT_TRUE(file.readQsa(path, block));
                ASSERT_EQ(withoutTime(file.write(true)), withoutTime(memory.write(true)));
            }
        }
    }
}

// The same statements in a binary scene file, whose reader takes its fields from a window of its
// own: a text before them, a byte longer each time, moves every field of theirs across the
// window's end.
TEST(QsxWindow, StatementsReadAlikeWhereverTheWindowEnds)
{
    std::string statements = kBefore;
    for (const char* statement : kStatements) statements += statement;
    statements += kAfter;
    // What the file reads as while one window holds it whole.
    CodecScene memory;
    ASSERT_TRUE(memory.parse(statements));
    const std::string path = tempFile("window_offsets.qsx");
    const RemovedAtEnd removed {path};
    ASSERT_TRUE(memory.writeQsx(path, true));
    CodecScene whole;
    ASSERT_TRUE(whole.readQsx(path));
    const std::string expected = withoutTime(whole.write(true));
    const uint64_t span = readBytes(path).size();
    // The pad's text is a count and its bytes: the files of longer pads are that file with a
    // larger count and more bytes.
    const uint64_t window = hv::didod_sdk::impl::QsxSource::kWindow, first = window - span - 64;
    const std::string pad(first, 'x');
    CodecScene padded;
    ASSERT_TRUE(padded.parse("leaf p:\n .pad = \"" + pad + "\";\n" + statements));
    ASSERT_TRUE(padded.writeQsx(path, true));
    const std::string bytes = readBytes(path);
    const size_t at = bytes.find(pad);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, sizeof(uint64_t));
    for (uint64_t n = first; n < window; ++n) {
        SCOPED_TRACE(::testing::Message() << "pad " << n);
        std::string count(sizeof n, '\0');
        std::memcpy(&count[0], &n, sizeof n);
        writeBytes(
            path, bytes.substr(0, at - sizeof n) + count + std::string(n, 'x') + bytes.substr(at + first));
        CodecScene file;
        ASSERT_TRUE(file.readQsx(path));
        ASSERT_TRUE(file.parse("remove p;\n"));
        ASSERT_EQ(withoutTime(file.write(true)), expected);
    }
}
