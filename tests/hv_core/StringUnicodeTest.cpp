#include <gtest/gtest.h>

#include <cstring>

#include "hv_core/text/String.h"

using hv::String;

TEST(StringCase, CodePointCaseFunctions)
{
    EXPECT_TRUE(String::isUpper(static_cast<unsigned int>('5')));
    EXPECT_TRUE(String::isLower(static_cast<unsigned int>('5')));
    EXPECT_EQ(String::toUpper(0xE9u), 0xC9u);
    EXPECT_EQ(String::toLower(0x110000u), 0x110000u);
}

TEST(StringCase, WholeStringUnicodeAndAscii)
{
    const String ete("\xC3\xA9t\xC3\xA9"); // été
    EXPECT_STREQ(ete.toUpper(false).buf(), "\xC3\x89T\xC3\x89");
    EXPECT_STREQ(ete.toUpper(true).buf(), "\xC3\xA9T\xC3\xA9");
    EXPECT_STREQ(String("\xFF").toLower(false).buf(), "\xEF\xBF\xBD");
    EXPECT_STREQ(String("MiXeD").toLower(true).buf(), "mixed");
    const String elan("\xC3\xA9lan");
    EXPECT_STREQ(elan.capitalized(true).buf(), elan.buf());
    EXPECT_STREQ(elan.capitalized(false).buf(), "\xC3\x89lan");
    EXPECT_STREQ(String("Abc").uncapitalized(true).buf(), "abc");
    EXPECT_TRUE(String().capitalized().isEmpty());
}

TEST(StringCase, CodePointCount)
{
    EXPECT_EQ(String("\xC3\xA9").ulen(), 1u);
    EXPECT_EQ(String("\xFF").ulen(), 1u);
    EXPECT_EQ(String("\xC0\x80").ulen(), 2u);
    EXPECT_EQ(String().ulen(), 0u);
    EXPECT_EQ(String("a\xF0\x9F\x98\x80z").ulen(), 3u);
}

TEST(StringCase, TitleAndSentenceForms)
{
    struct Case {
        const char *text, *title, *sentence;
    } cases[] = {
        {"helloWorld", "Hello World", "Hello World"},
        {"hello world", "Hello World", "Hello world"},
        {"rgbValue", "Rgb Value", "Rgb Value"},
        {"RGBValue", "RGBValue", "RGBValue"},
        {"x y", "x Y", "x y"},
        {"a", "a", "a"},
        {"ab", "Ab", "Ab"},
        {"ab  cd", "Ab Cd", "Ab cd"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(String(c.text).titleCased().buf(), c.title) << c.text;
        EXPECT_STREQ(String(c.text).sentenceCased().buf(), c.sentence) << c.text;
    }
}

TEST(StringCase, ReverseKeepsCodePointsWhole)
{
    const String s("a\xC3\xA9"
                   "b");
    EXPECT_STREQ(s.reverse(false).buf(),
        "b\xC3\xA9"
        "a");
    EXPECT_STREQ(s.reverse(true).buf(),
        "b\xA9\xC3"
        "a");
    EXPECT_TRUE(String().reverse().isEmpty());
    EXPECT_STREQ(String("\xFF"
                        "a")
                     .reverse(false)
                     .buf(),
        "a\xEF\xBF\xBD");
}

TEST(StringUtf8, Validity)
{
    EXPECT_TRUE(String().isValidUtf8());
    EXPECT_TRUE(String("\xC3\xA9").isValidUtf8());
    EXPECT_TRUE(String("\xEF\xBF\xBD").isValidUtf8()); // a real replacement character
    EXPECT_FALSE(String("\xC3").isValidUtf8());
    EXPECT_FALSE(String("\xED\xA0\x80").isValidUtf8());
    EXPECT_FALSE(String("\xF4\x90\x80\x80").isValidUtf8());
    EXPECT_FALSE(String("\xC0\x80").isValidUtf8());
}

TEST(StringUtf8, CleanReplacesEachBadByte)
{
    EXPECT_STREQ(String("a\xFF"
                        "b")
                     .cleanUtf8()
                     .buf(),
        "a\xEF\xBF\xBD"
        "b");
    EXPECT_STREQ(String("\xC3(").cleanUtf8().buf(), "\xEF\xBF\xBD(");
    EXPECT_STREQ(String("ok \xC3\xA9").cleanUtf8().buf(), "ok \xC3\xA9");
    EXPECT_TRUE(String().cleanUtf8().isEmpty());
}

TEST(StringUtf8, BomRemovalTakesWholeMarksOnly)
{
    EXPECT_STREQ(String("\xEF\xBB\xBF"
                        "a")
                     .removeUtf8Bom()
                     .buf(),
        "a");
    EXPECT_STREQ(String("\xEF\xBB\xBF\xEF\xBB\xBF"
                        "a")
                     .removeUtf8Bom()
                     .buf(),
        "a");
    EXPECT_STREQ(String("a\xEF\xBB\xBF").removeUtf8Bom().buf(), "a\xEF\xBB\xBF");
    // Bytes of the mark in another order, or a partial mark, are text and stay.
    EXPECT_STREQ(String("\xBB\xEF\xBF"
                        "a")
                     .removeUtf8Bom()
                     .buf(),
        "\xBB\xEF\xBF"
        "a");
    EXPECT_STREQ(String("\xEF\xBB"
                        "a")
                     .removeUtf8Bom()
                     .buf(),
        "\xEF\xBB"
        "a");
    EXPECT_STREQ(String("\xEF\xBB\xBF\xEF"
                        "a")
                     .removeUtf8Bom()
                     .buf(),
        "\xEF"
        "a");
}

TEST(StringUtf16, FromStringEndsWithZero)
{
    EXPECT_EQ(String().toUtf16().len(), 1u);
    const String::Utf16 smile = String("\xF0\x9F\x98\x80").toUtf16();
    ASSERT_EQ(smile.len(), 3u);
    EXPECT_EQ(smile[0], 0xD83D);
    EXPECT_EQ(smile[1], 0xDE00);
    EXPECT_EQ(smile[2], 0);
    const String text("h\xC3\xA9llo \xF0\x9F\x98\x80");
    unsigned short units[16] = {};
    EXPECT_EQ(text.toUtf16(nullptr), text.toUtf16(units));
    EXPECT_STREQ(String(units).buf(), text.buf());
    const String::Utf32 points = text.toUtf32();
    EXPECT_EQ(points.len(), 8u);
    EXPECT_EQ(points[7], 0u);
    EXPECT_STREQ(String(points).buf(), text.buf());
}

TEST(StringUtf16, SizedValuesAreZeroFilled)
{
    String::Utf16 three(3);
    EXPECT_EQ(three.len(), 3u);
    EXPECT_EQ(three[0] | three[1] | three[2], 0);
    String::Utf16 none(0);
    EXPECT_EQ(none.len(), 0u);
    EXPECT_EQ(none.buf(), nullptr);
    EXPECT_TRUE(String(none).isEmpty());
    String::Utf32 four(4);
    four.buf()[0] = 'x';
    EXPECT_STREQ(String(four).buf(), "x");
}

TEST(StringUtf16, ReplacementRulesWhenEncoding)
{
    const unsigned short loneHigh[] = {0x41, 0xD800, 0x42, 0};
    EXPECT_STREQ(String(loneHigh).buf(),
        "A\xEF\xBF\xBD"
        "B");
    const unsigned short loneLow[] = {0xDC00, 0x43, 0};
    EXPECT_STREQ(String(loneLow).buf(),
        "\xEF\xBF\xBD"
        "C");
    EXPECT_TRUE(String(static_cast<const unsigned short*>(nullptr)).isEmpty());
    const unsigned int tooLarge[] = {0x41, 0x110000, 0};
    EXPECT_STREQ(String(tooLarge).buf(), "A\xEF\xBF\xBD");
    const unsigned int surrogate[] = {0xD800, 0};
    EXPECT_STREQ(String(surrogate).buf(), "\xED\xA0\x80");
    EXPECT_STREQ(String("\xFF").toUtf16().len() == 2 ? "ok" : "bad", "ok");
    EXPECT_EQ(String("\xFF").toUtf16()[0], 0xFFFD);
}
