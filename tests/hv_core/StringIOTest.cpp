#include "hv_core/text/StringIO.h"

#include <gtest/gtest.h>

#include <string>

using hv::StringIO;

TEST(StringIO, TextMovesToTheLargeBufferAtThirtyTwoBytes)
{
    StringIO io;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        char c = static_cast<char>('a' + i % 26);
        io << c;
        expected += c;
        ASSERT_EQ(io.len(), expected.size());
        ASSERT_STREQ(io.buf(), expected.c_str());
        bool inline_ = io.buf() >= reinterpret_cast<char*>(&io)
            && io.buf() < reinterpret_cast<char*>(&io) + sizeof(StringIO);
        EXPECT_EQ(inline_, io.len() < 32) << io.len();
    }
    // Growth: 33 bytes at the 32nd byte, 67 at the 33rd; checked through the text staying whole.
    EXPECT_EQ(io[40], '\0');
    EXPECT_EQ(io[1000], '\0');
}

TEST(StringIO, SeekCutsAndMovesBackInline)
{
    StringIO io(std::string(40, 'x').c_str());
    EXPECT_EQ(io.seek(50), 50u);
    EXPECT_EQ(io.len(), 40u);
    EXPECT_EQ(io.seek(10), 10u);
    EXPECT_STREQ(io.buf(), "xxxxxxxxxx");
    io << "yz";
    EXPECT_STREQ(io.buf(), "xxxxxxxxxxyz");
}

TEST(StringIO, ConstructorsAndAppendsWriteTheirTexts)
{
    EXPECT_STREQ(StringIO('x', 3).buf(), "xxx");
    EXPECT_EQ(StringIO('x', 40).len(), 40u);
    EXPECT_EQ(StringIO('x', 40).buf()[40], '\0');
    EXPECT_TRUE(StringIO('x', 0).isEmpty());
    EXPECT_TRUE(StringIO('\0').isEmpty());
    EXPECT_STREQ(StringIO("abcdef", 3).buf(), "abc");
    EXPECT_TRUE(StringIO(static_cast<char const*>(nullptr)).isEmpty());

    StringIO io;
    io << static_cast<signed char>(-5) << ' ' << 'A' << ' ' << true << ' ' << 0.1 << ' ' << 1.5f << ' ' << -7
       << ' ' << 42ul << ' ' << static_cast<unsigned char>(200);
    EXPECT_STREQ(io.buf(), "-5 A true 0.1 1.5 -7 42 200");
    io.seek(0);
    io << '\0';
    EXPECT_TRUE(io.isEmpty());
    io.writeLn(hv::String("line")).write(hv::String("x"), false);
    EXPECT_STREQ(io.buf(), "line\nx");
}

TEST(StringIO, FormattingHandlesEmptyAndNullFormats)
{
    StringIO io("a");
    io.printLn("%s", "");
    EXPECT_STREQ(io.buf(), "a\n");
    io.print("%d-%s", 7, "z");
    EXPECT_STREQ(io.buf(), "a\n7-z");
    EXPECT_TRUE(StringIO::format(nullptr).isEmpty());
    EXPECT_STREQ(StringIO::format("%05.1f", 2.25).buf(), "002.2");
}

TEST(StringIO, EscapeAndUnescapeTouchOnlyQuotesAndBackslashes)
{
    StringIO io("a\"b\\c");
    io.escape();
    EXPECT_STREQ(io.buf(), "a\\\"b\\\\c");
    io.unescape();
    EXPECT_STREQ(io.buf(), "a\"b\\c");
    StringIO lone("ab\\");
    lone.unescape();
    EXPECT_STREQ(lone.buf(), "ab\\");
    StringIO lf("a\nb");
    lf.escape();
    EXPECT_STREQ(lf.buf(), "a\nb");

    std::string t33 = std::string(31, 'x') + "\\\""; // 33 bytes
    StringIO big(t33.c_str());
    big.unescape();
    EXPECT_EQ(big.len(), 32u);
    EXPECT_EQ(std::string(big.buf()), std::string(31, 'x') + "\"");
    std::string t32 = std::string(30, 'x') + "\\\"";
    StringIO edge(t32.c_str());
    edge.unescape();
    EXPECT_EQ(edge.len(), 31u);
    EXPECT_EQ(std::string(edge.buf()), std::string(30, 'x') + "\"");
    edge << 'y';
    EXPECT_EQ(std::string(edge.buf()), std::string(30, 'x') + "\"y");
}

TEST(StringIO, ComparisonsAndEquality)
{
    EXPECT_TRUE(StringIO() == StringIO());
    EXPECT_TRUE(StringIO() == "");
    EXPECT_TRUE(StringIO() == '\0');
    EXPECT_FALSE(StringIO("A") == StringIO("a"));
    EXPECT_TRUE(StringIO("A") != "a");
    EXPECT_EQ(StringIO("A").compareNoCase(StringIO("a")), 0);
    EXPECT_EQ(StringIO::compareNoCase("Hello", "hELLO"), 0);
    EXPECT_LT(StringIO::compareNoCase("apple", "Banana"), 0);
    EXPECT_NE(StringIO("A").compare(StringIO("a")), 0);
    EXPECT_TRUE(StringIO("a") < StringIO("b"));
    EXPECT_TRUE(StringIO("b") > StringIO("a"));
    EXPECT_FALSE(StringIO().startsWith('\0'));
    EXPECT_FALSE(StringIO().endsWith('x'));
    EXPECT_TRUE(StringIO("xy").startsWith('x'));
    EXPECT_TRUE(StringIO("xy").endsWith('y'));
}

TEST(StringIO, CopiesAndSelfAppendsKeepTheText)
{
    StringIO a("hello");
    StringIO b = a;
    b << " world";
    EXPECT_STREQ(a.buf(), "hello");
    EXPECT_STREQ((a + " there").buf(), "hello there");
    EXPECT_STREQ((a + '!').buf(), "hello!");
    a += a;
    EXPECT_STREQ(a.buf(), "hellohello");
    StringIO long_(std::string(30, 'z').c_str());
    long_.write(long_, true);
    EXPECT_EQ(long_.len(), 61u);
    EXPECT_EQ(long_[60], '\n');
    a = a;
    EXPECT_STREQ(a.buf(), "hellohello");
    a = a.buf() + 5;
    EXPECT_STREQ(a.buf(), "hello");
}

TEST(StringIO, WriteCopiesZeroBytesByLength)
{
    StringIO src;
    src << "ab";
    src.write(StringIO('\0'), false); // empty: nothing appended
    EXPECT_EQ(src.len(), 2u);
    StringIO withZero("xy");
    withZero.buf()[0] = '\0';
    StringIO dst;
    dst.write(withZero);
    EXPECT_EQ(dst.len(), 2u);
    EXPECT_EQ(dst[1], 'y');
    StringIO copy(dst);
    EXPECT_TRUE(copy.isEmpty()); // copies stop at the first zero byte
}
