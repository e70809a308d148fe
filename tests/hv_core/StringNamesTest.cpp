#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hv_core/text/String.h"

using hv::String;

TEST(StringNames, SimpleIdentifiers)
{
    EXPECT_FALSE(String::isSimpleCID(nullptr));
    EXPECT_FALSE(String::isSimpleCID(""));
    EXPECT_FALSE(String::isSimpleCID("3d"));
    EXPECT_TRUE(String::isSimpleCID("_3d"));
    EXPECT_TRUE(String::isSimpleCID("x"));
    EXPECT_TRUE(String::isSimpleCID("a_B9"));
    EXPECT_FALSE(String("\xC3\xA9").isSimpleCID());
}

TEST(StringNames, RepairIdentifiers)
{
    EXPECT_STREQ(String("3d").toSimpleCID().buf(), "_3d");
    EXPECT_STREQ(String("a-b").toSimpleCID().buf(), "a_b");
    EXPECT_STREQ(String("-x").toSimpleCID().buf(), "__x");
    EXPECT_STREQ(String("\xC3\xA9").toSimpleCID().buf(), "___");
    EXPECT_STREQ(String().toSimpleCID(String()).buf(), "unnamed");
    EXPECT_STREQ(String().toSimpleCID(String("my node")).buf(), "my_node");
    const String ok("fine_1");
    EXPECT_EQ(ok.toSimpleCID().buf(), ok.buf());
}

TEST(StringNames, SequenceNumbers)
{
    String base;
    unsigned long value = 0;
    EXPECT_TRUE(String("node12").splitSeq(base, value));
    EXPECT_STREQ(base.buf(), "node");
    EXPECT_EQ(value, 12u);
    EXPECT_FALSE(String("node").splitSeq(base, value));
    EXPECT_STREQ(base.buf(), "node");
    EXPECT_EQ(value, ~0ul);
    EXPECT_TRUE(String("42").splitSeq(base, value));
    EXPECT_TRUE(base.isEmpty());
    EXPECT_EQ(value, 42u);
    EXPECT_TRUE(String("item007").splitSeq(base, value));
    EXPECT_EQ(value, 7u);
    EXPECT_STREQ(String("a1b2").seqBase().buf(), "a1b");
    EXPECT_STREQ(String("abc").seqBase().buf(), "abc");
    EXPECT_EQ(String("abc").seqValue(), ~0ul);
    EXPECT_EQ(String("x9").seqValue(), 9u);
}

TEST(StringNames, SequenceNumberEdgeCases)
{
    struct Case {
        const char* text;
        bool found;
        const char* base;
        unsigned long value;
    };
    const Case cases[] = {
        {"", false, "", ~0ul}, {"abc", false, "abc", ~0ul}, {"0", true, "", 0}, {"000", true, "", 0},
        {"0042", true, "", 42}, {"node000", true, "node", 0}, {"node0010", true, "node", 10},
        {"a 7", true, "a ", 7}, {"7a", false, "7a", ~0ul}, {"n18446744073709551615", true, "n", ~0ul},
        {"n18446744073709551616", true, "n", 0}, // wraps past 64 bits
    };
    for (const Case& c : cases) {
        String base("stale");
        unsigned long value = 1;
        EXPECT_EQ(String(c.text).splitSeq(base, value), c.found) << c.text;
        EXPECT_STREQ(base.buf(), c.base) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(String(c.text).seqValue(), c.found ? c.value : ~0ul) << c.text;
    }
}

TEST(StringNames, NaturalOrderByBaseThenNumber)
{
    EXPECT_LT(String::compareNatural("item2", "item10"), 0);
    EXPECT_GT(String::compareNatural("item10", "item2"), 0);
    EXPECT_LT(String::compareNatural("item", "item1"), 0);
    EXPECT_GT(String::compareNatural("item1", "item"), 0);
    EXPECT_LT(String::compareNatural("Item2", "item10"), 0); // bases equal ignoring case
    EXPECT_EQ(String::compareNatural("  abc ", "abc"), 0);
    EXPECT_LT(String::compareNatural("apple9", "banana1"), 0);
    EXPECT_LT(String::compareNatural("x99999999999999999999998", "x99999999999999999999999"), 0);
}

TEST(StringNames, NaturalOrderIsStrictWeak)
{
    const std::vector<String> names = {
        String("item10"),
        String("Item2"),
        String("item2"),
        String("ITEM"),
        String("item"),
        String("item007"),
        String("item7"),
        String("b"),
        String("B1"),
        String("a10b"),
        String("a9b"),
        String("abc"),
        String("ABC"),
        String(""),
        String("42"),
        String("7"),
    };
    // Irreflexive, antisymmetric, and transitive over every triple; 0 only for equal texts.
    for (const String& a : names) {
        EXPECT_EQ(a.compareNatural(a), 0);
        for (const String& b : names) {
            const int ab = a.compareNatural(b), ba = b.compareNatural(a);
            EXPECT_EQ(ab, -ba) << a.buf() << " / " << b.buf();
            if (ab == 0) {
                EXPECT_TRUE(a == b) << a.buf() << " / " << b.buf();
            }
            for (const String& c : names) {
                if (ab < 0 && b.compareNatural(c) < 0) {
                    EXPECT_LT(a.compareNatural(c), 0) << a.buf() << " < " << b.buf() << " < " << c.buf();
                }
            }
        }
    }
    std::vector<String> sorted = names;
    std::sort(sorted.begin(), sorted.end(),
        [](const String& a, const String& b) { return a.compareNatural(b) < 0; });
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
        [](const String& a, const String& b) { return a.compareNatural(b) < 0; }));
}

TEST(StringNames, Plurals)
{
    EXPECT_STREQ(String::pluralize("file", 1).buf(), "file");
    EXPECT_STREQ(String::pluralize("file", 0).buf(), "files");
    EXPECT_STREQ(String::pluralize("file", -1).buf(), "files");
    EXPECT_STREQ(String::pluralize("file", 1.4).buf(), "file");
    EXPECT_STREQ(String::pluralize("file", 1.5).buf(), "files");
    EXPECT_STREQ(String::pluralize("file", 0.5f).buf(), "file");
    EXPECT_STREQ(String::pluralize("file", -0.5).buf(), "files");
    EXPECT_STREQ(String::pluralize("file", ~0ul).buf(), "files");
    EXPECT_STREQ(String::pluralize("file", static_cast<unsigned char>(1)).buf(), "file");
    EXPECT_TRUE(String::pluralize(nullptr, 2).isEmpty());
    EXPECT_STREQ(String("node").pluralize(3u).buf(), "nodes");
}

TEST(StringEscape, QuotesAndBackslashes)
{
    const String text("a\"b\\");
    const String escaped = text.escape();
    EXPECT_STREQ(escaped.buf(), "a\\\"b\\\\");
    EXPECT_STREQ(escaped.unescape().buf(), text.buf());
    EXPECT_STREQ(String("\\n").unescape().buf(), "\\n");
}

TEST(StringEscape, HexEscapes)
{
    EXPECT_STREQ(String("\n\xC3").escapeHex(false).buf(), "\\x0A\xC3");
    EXPECT_STREQ(String("\xC3\t").escapeHex(true).buf(), "\\xC3\\x09");
    EXPECT_STREQ(String("\\x41").unescapeHex().buf(), "A");
    EXPECT_STREQ(String("\\x4g").unescapeHex().buf(), "Xx4g");
    EXPECT_STREQ(String("a\\x").unescapeHex().buf(), "aXx");
    EXPECT_STREQ(String("a\\xzz").unescapeHex().buf(), "aXxzz");
    EXPECT_STREQ(String("ab\\x00cd").unescapeHex().buf(), "ab");
    const String mixed("q\"\\\r\n\t\x7F\xC3\xA9 end");
    for (bool nonPrintable : {false, true})
        EXPECT_STREQ(mixed.escapeHex(nonPrintable).unescapeHex().buf(), mixed.buf());
}

TEST(StringEscape, StripComments)
{
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"a //c\nb", "a \nb"},
        {"a/*x*/b", "ab"},
        {"a/*/b", "ab"},
        {"a/*x", "a"},
        {"a // end", "a "},
        {"x / y", "x / y"},
        {"\"//\t\n\"", "\"// \\n\""},
        {"\"a\r\nb\rc\"", "\"a\\nb\\nc\""},
        {"\"a\\\"//c\nz", "\"a\\\"\nz"},
        {"\"\xC3\xA9\"", "\"  \""},
        {"\"open", "\"open"},
    };
    for (const Case& c : cases) EXPECT_STREQ(String(c.text).stripComments().buf(), c.expected) << c.text;
}
