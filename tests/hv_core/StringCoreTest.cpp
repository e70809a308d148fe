#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "hv_core/text/String.h"

using hv::String;

namespace {

struct Probe : hv::RefCounted {
    explicit Probe(int* deleted) : deleted(deleted) { }
    ~Probe() override { ++*deleted; }
    int* deleted;
};

using ProbeHandle = hv::RefersTo<Probe>;

} // namespace

TEST(RefCounted, HandleCopiesCountReferencesAndDeleteOnce)
{
    int deleted = 0;
    Probe* p = new Probe(&deleted);
    {
        ProbeHandle a(p);
        EXPECT_EQ(p->refCount(), 1);
        {
            ProbeHandle b(a);
            EXPECT_EQ(p->refCount(), 2);
        }
        EXPECT_EQ(p->refCount(), 1);
        ProbeHandle c(a);
        a = a; // self-assignment keeps the object alive
        EXPECT_EQ(p->refCount(), 2);
        a = ProbeHandle();
        EXPECT_TRUE(a.isNullHandle());
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(RefCounted, AssigningNullReleasesLastReference)
{
    int deleted = 0;
    ProbeHandle a(new Probe(&deleted));
    a = ProbeHandle();
    EXPECT_EQ(deleted, 1);
    ProbeHandle none; // destroying a null handle does nothing
}

TEST(StringCore, ConstructionFromTextBoundAndBytes)
{
    EXPECT_STREQ(String("abc", 2).buf(), "ab");
    EXPECT_STREQ(String("ab\0cd", 5).buf(), "ab");
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_TRUE(String("", 3).isEmpty());
    EXPECT_STREQ(String('x', 3).buf(), "xxx");
    EXPECT_TRUE(String('\0', 3).isEmpty());
    EXPECT_TRUE(String('x', 0).isEmpty());
    EXPECT_TRUE(String('\0').isEmpty());
    EXPECT_EQ(String("hello").len(), 5u);
}

TEST(StringCore, IndexBeyondLengthGivesNul)
{
    String s("ab");
    EXPECT_EQ(s[1], 'b');
    EXPECT_EQ(s[2], '\0');
    EXPECT_EQ(s[100], '\0');
    EXPECT_EQ(String()[0], '\0');
}

TEST(StringCore, EmptyStringsShareOneBufferAndHashToZero)
{
    String a, b("");
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.compare(b), 0);
    EXPECT_EQ(a.hash(), 0u);
    EXPECT_EQ(b.hash(), 0u);
    EXPECT_EQ(a.buf(), b.buf());
    EXPECT_EQ(String::hash(""), 0u);
    EXPECT_EQ(String::hash(nullptr), 0u);
    EXPECT_EQ(String::hash("node"), String("node").hash());
    EXPECT_EQ(String("node").hash(), hv::hash("node", 4));
}

TEST(StringCore, EveryEmptyStringSharesOneTextThatOutlivesItsHandles)
{
    const hv::IRefCounted* first;
    {
        String a;
        first = a.impl();
    } // the last handle of the moment is gone; the shared text must stay
    char* adopted = static_cast<char*>(std::malloc(1));
    adopted[0] = '\0';
    const String empties[]
        = {String(), String(""), String(static_cast<const char*>(nullptr)), String("abc", 0).left(0),
            String('x', 0), String('\0'), String::adopt(adopted, 0), String() + String()};
    for (const String& e : empties) {
        EXPECT_EQ(e.impl(), first);
        EXPECT_TRUE(e.isEmpty());
        EXPECT_STREQ(e.buf(), "");
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10000; ++i) {
                String e;
                String copy = e;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(String().len(), 0u);
}

TEST(StringCore, SetReplacesACopiedTextAndLeavesTheSharedEmptyOne)
{
    String s("ab");
    EXPECT_EQ(s.hash(), hv::hash("ab", 2));
    auto* text = static_cast<hv::impl::String*>(s.impl());
    text->set("longer text", 4);
    EXPECT_STREQ(s.buf(), "long");
    EXPECT_EQ(s.hash(), hv::hash("long", 4));
    text->set("", 0);
    EXPECT_TRUE(s.isEmpty());

    String e;
    static_cast<hv::impl::String*>(e.impl())->set("x", 0);
    EXPECT_TRUE(e.isEmpty());
    EXPECT_TRUE(String().isEmpty());
}

TEST(StringCore, StaticCompareOrdersSignedBytes)
{
    EXPECT_EQ(String::compare("a", "B", false), 1);
    EXPECT_EQ(String::compare("a", "B", true), -1);
    EXPECT_EQ(String::compare("ab", "abc"), -1);
    EXPECT_EQ(String::compare(nullptr, ""), 0);
    EXPECT_EQ(String::compare(nullptr, "a"), -1);
    EXPECT_LT(String("\xC3\xA9").compare(String("z")), 0);
    EXPECT_EQ(String("ABC").compareNoCase(String("abc")), 0);
    EXPECT_FALSE(String("ABC") == String("abc"));
    EXPECT_TRUE(String("abc") < String("abd"));
    EXPECT_TRUE(String("b") > String("abd"));
    EXPECT_TRUE(String() == '\0');
    EXPECT_FALSE(String("a") == '\0');
    EXPECT_TRUE(String("a") == 'a');
    EXPECT_TRUE(String("a") != "b");
}

TEST(StringCore, AppendingBuildsNewTextAndLeavesCopies)
{
    String s("abc");
    String t = s;
    t += "def";
    EXPECT_STREQ(s.buf(), "abc");
    EXPECT_STREQ(t.buf(), "abcdef");
    EXPECT_EQ(t.hash(), hv::hash("abcdef", 6));
    const char* before = s.buf();
    s += String();
    EXPECT_EQ(s.buf(), before); // same implementation
    EXPECT_EQ((String() + s).buf(), before);
    String u;
    u << "x" << 'y' << String("z");
    EXPECT_STREQ(u.buf(), "xyz");
    EXPECT_STREQ((u + 'w').buf(), "xyzw");
    u = 'q';
    EXPECT_STREQ(u.buf(), "q");
    u = "long";
    String out;
    u >> out;
    EXPECT_EQ(out.buf(), u.buf());
}

TEST(StringCore, ByteTestsAreAsciiOnly)
{
    EXPECT_FALSE(String::isWhitespace('\x0B'));
    EXPECT_FALSE(String::isWhitespace('\x0C'));
    EXPECT_TRUE(String::isWhitespace('\t'));
    EXPECT_FALSE(String::isSpace('\t'));
    EXPECT_EQ(String::toUpper('\xE9'), '\xE9');
    EXPECT_EQ(String::toUpper('a'), 'A');
    EXPECT_EQ(String::toLower('Q'), 'q');
    EXPECT_EQ(String::toHexDigit('g'), 0);
    EXPECT_EQ(String::toHexDigit('F'), 15);
    EXPECT_STREQ(String::toHex(0xAB).buf(), "ab");
    EXPECT_STREQ(String::toHex(0x05).buf(), "05");
    EXPECT_EQ(String::toDigit('7'), 7);
}

TEST(StringCore, FormatvMeasuresAndHasNoLimit)
{
    EXPECT_STREQ(String::format("%d-%s", 42, "x").buf(), "42-x");
    EXPECT_TRUE(String::format(static_cast<const char*>(nullptr)).isEmpty());
    std::string big(10000, 'a');
    EXPECT_EQ(String::format("%s!", big.c_str()).len(), 10001u);
    EXPECT_STREQ(String::format("a%cb", 0).buf(), "a");
}

TEST(StringCore, CopiesFromManyThreadsKeepTheCountExact)
{
    const String shared("shared text");
    auto* text = static_cast<hv::RefCounted*>(shared.impl());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                String copy = shared;
                String other;
                other = copy;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(text->refCount(), 1);
}
