#include <gtest/gtest.h>

#include "hv_core/text/String.h"

using hv::String;

TEST(StringSearch, FindAndRfindBounds)
{
    EXPECT_EQ(String().find('a'), -1);
    EXPECT_EQ(String("abc").find('c', false, 3), -1);
    EXPECT_EQ(String("abc").find('c', false, 2), 2);
    EXPECT_EQ(String("abc").find(String()), -1);
    EXPECT_EQ(String("abc").find('\0'), -1);
    EXPECT_EQ(String("aXbx").find('x', true, 2), 3);
    EXPECT_EQ(String("abcabc").find(String("ca")), 2);
    EXPECT_EQ(String("abcabc").find(String("ABC"), true, 1), 3);

    const String path("a/b/c");
    EXPECT_EQ(path.rfind('/', false, 0), 3);
    EXPECT_EQ(path.rfind('/', false, 1), 3);
    EXPECT_EQ(path.rfind('/', false, 2), 1);
    EXPECT_EQ(path.rfind('/', false, 5), -1);
    EXPECT_EQ(String("abc").rfind(String("abc")), 0);
    EXPECT_EQ(String("abab").rfind(String("ab")), 2);
    EXPECT_EQ(String("abab").rfind(String("ab"), false, 1), 0);
    EXPECT_EQ(String("ab").rfind(String("abc")), -1);
}

TEST(StringSearch, PrefixAndSuffixTests)
{
    EXPECT_TRUE(String("abc").endsWith(String("abc")));
    EXPECT_TRUE(String("abc").endsWith(String("bc")));
    EXPECT_FALSE(String("abc").endsWith(String()));
    EXPECT_FALSE(String("abc").startsWith(String()));
    EXPECT_FALSE(String("abc").startsWith(String("AB")));
    EXPECT_TRUE(String("abc").startsWith(String("AB"), true));
    EXPECT_FALSE(String("bc").startsWith(String("abc")));
    EXPECT_TRUE(String("abc").contains('B', true));
    EXPECT_FALSE(String("abc").contains(String()));
}

TEST(StringSlice, SubstringLeftRightClamp)
{
    EXPECT_TRUE(String("abc").substring(5).isEmpty());
    EXPECT_STREQ(String("abc").substring(1).buf(), "bc");
    EXPECT_STREQ(String("abc").substring(1, 1).buf(), "b");
    EXPECT_TRUE(String("abc").substring(1, 0).isEmpty());
    EXPECT_STREQ(String("abc").right(10).buf(), "abc");
    EXPECT_STREQ(String("abc").right(2).buf(), "bc");
    EXPECT_STREQ(String("abc").left(2).buf(), "ab");
}

TEST(StringSlice, CutAtFirstAndLastByte)
{
    const String kv("key=value=x");
    EXPECT_STREQ(kv.toFirst('=').buf(), "key");
    EXPECT_STREQ(kv.toFirst('=', true).buf(), "key=");
    EXPECT_STREQ(kv.fromFirst('=').buf(), "value=x");
    EXPECT_STREQ(kv.fromFirst('=', true).buf(), "=value=x");
    EXPECT_STREQ(kv.toLast('=').buf(), "key=value");
    EXPECT_STREQ(kv.fromLast('=').buf(), "x");
    EXPECT_STREQ(kv.fromLast('=', true).buf(), "=x");
    for (const String& s : {String("plain").toFirst('='), String("plain").fromFirst('='),
             String("plain").toLast('='), String("plain").fromLast('=')})
        EXPECT_TRUE(s.isEmpty());
}

TEST(StringTrim, WhitespaceIsSpaceTabCrLfOnly)
{
    EXPECT_TRUE(String(" \t \r\n").trim().isEmpty());
    EXPECT_STREQ(String("\x0B"
                        "a\x0C")
                     .trim()
                     .buf(),
        "\x0B"
        "a\x0C");
    EXPECT_STREQ(String("  a b  ").trimStart().buf(), "a b  ");
    EXPECT_STREQ(String("  a b  ").trimEnd().buf(), "  a b");
    EXPECT_STREQ(String(" a ").trim(false, false).buf(), " a ");
}

TEST(StringTrim, ByteSets)
{
    EXPECT_STREQ(String("/a/b/").trimChars(String("/")).buf(), "a/b");
    EXPECT_STREQ(String("/a/b/").trimCharsStart(String("/")).buf(), "a/b/");
    EXPECT_STREQ(String("/a/b/").trimCharsEnd(String("/")).buf(), "/a/b");
    EXPECT_STREQ(String("xa/").trimChars(String("x"), String("/")).buf(), "a");
    EXPECT_TRUE(String("///").trimChars(String("/")).isEmpty());
}

TEST(StringReplace, PassesAndRepeat)
{
    struct Case {
        const char *text, *from, *to;
        bool repeat, noCase;
        const char* expected;
    } cases[] = {
        {"aaaa", "aa", "a", false, false, "aa"}, {"aaaa", "aa", "a", true, false, "a"},
        {"aaa", "a", "ab", true, false, "ababab"}, // the replacement holds the pattern: one pass
        {"aAa", "a", "b", false, true, "bbb"}, {"abc", "", "x", true, false, "abc"},
        {"ab", "abc", "x", true, false, "ab"}, {"xyx", "x", "x", true, false, "xyx"},
        {"aab", "ab", "ba", true, false, "baa"},
        {"Ab", "a", "A", true, true, "Ab"}, // replacement equal ignoring case: one pass
    };
    for (const Case& c : cases)
        EXPECT_STREQ(
            String(c.text).replace(String(c.from), String(c.to), c.repeat, c.noCase).buf(), c.expected)
            << c.text << " " << c.from << " -> " << c.to;
    EXPECT_TRUE(String().replace(String("a"), String("b")).isEmpty());
}

TEST(StringReplace, RepeatEndsOnEveryInput)
{
    // Rewrites that move text around without ever running out of occurrences by length.
    const String growing = String("ab").replace(String("ab"), String("bab"), true);
    EXPECT_STREQ(growing.buf(), "bab");
    const String cycling = String("abba").replace(String("ab"), String("ba"), true);
    EXPECT_STREQ(cycling.buf(), "bbaa");
    const String swelling = String("ba").replace(String("ba"), String("abb"), true);
    EXPECT_FALSE(swelling.isEmpty());
}

TEST(StringReplace, Bytes)
{
    EXPECT_STREQ(String("banana").replace('a', 'a', true).buf(), "banana");
    EXPECT_STREQ(String("banana").replace('a', 'o').buf(), "bonono");
    EXPECT_STREQ(String("bAnana").replace('a', '\0').buf(), "bAnn");
    EXPECT_STREQ(String("bAnana").replace('a', '\0', false, true).buf(), "bnn");
    EXPECT_STREQ(String("bAnana").remove('a', true).buf(), "bnn");
    EXPECT_TRUE(String("aaa").remove('a').isEmpty());
}

TEST(StringReplace, RemoveOccurrences)
{
    EXPECT_STREQ(String("abXab").removeFirst(String("ab")).buf(), "Xab");
    EXPECT_STREQ(String("abXab").removeLast(String("ab")).buf(), "abX");
    EXPECT_STREQ(String("abX").removeFirst(String("zz")).buf(), "abX");
    EXPECT_STREQ(String("a-b_c").removeAny(String("-_")).buf(), "abc");
    EXPECT_STREQ(String("aAbB").removeAny(String("a"), true).buf(), "bB");
    EXPECT_STREQ(String("aXaXa").remove(String("x"), false, true).buf(), "aaa");
}
