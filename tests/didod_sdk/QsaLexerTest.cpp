// Tokens of scene text: kinds, texts and positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didod_sdk/codec/QsaLexer.h"

using hv::didod_sdk::impl::QsaToken;
using hv::didod_sdk::impl::QsaTokenKind;
using hv::didod_sdk::impl::StringLexer;
using K = QsaTokenKind;

namespace {

std::vector<QsaToken> scanAll(const std::string& text)
{
    StringLexer lx {hv::String(text.c_str())};
    std::vector<QsaToken> out;
    for (int i = 0; i < 64; ++i) {
        out.push_back(hv::didod_sdk::impl::qsaTokenScanner(lx));
        out.back().text = hv::didod_sdk::impl::qsaTokenText(lx, out.back());
        if (out.back().kind == K::Eof || out.back().kind == K::Invalid) break;
    }
    return out;
}

struct Case {
    const char* text;
    std::vector<std::pair<K, std::string>> tokens; // up to and including the last one
};

} // namespace

TEST(QsaLexer, TokenKindsAndTexts)
{
    const Case cases[] = {
        {"", {{K::Eof, "EOF"}}},
        {"True FALSE nULL true_x",
            {{K::True, "true"}, {K::False, "false"}, {K::Null, "null"}, {K::Id, "true_x"}}},
        {"-12 12u 1e5", {{K::Int, "-12"}, {K::Int, "12u"}, {K::Int, "1e5"}}},
        {"1.5 2f -inf -nan 1.0e-3",
            {{K::Real, "1.5"}, {K::Real, "2f"}, {K::Real, "-inf"}, {K::Real, "-nan"}, {K::Real, "1.0e-3"}}},
        {"inf nan 0x1F", {{K::Id, "inf"}, {K::Id, "nan"}, {K::Int, "0"}, {K::Id, "x1F"}}},
        {"1e999f --nanf", {{K::Real, "1e999f"}, {K::Real, "--nanf"}}},
        {"\"a\\\"b\" \"x\\\\\"", {{K::String, "\"a\\\"b\""}, {K::String, "\"x\\\\\""}}},
        {"\"open", {{K::Eof, "UNEXPECTED EOF while parsing STRING"}}},
        {"( 1 ,2 ,, 3 ) {[1 2],[3 4]} ((1,2),(3,4)) (1(2))",
            {{K::Parens, "(1 2 3)"}, {K::Braces, "{1 2 3 4}"}, {K::Parens, "(1 2 3 4)"},
                {K::Parens, "(12)"}}},
        {"[*] [ 3 ]", {{K::Brackets, "[*]"}, {K::Brackets, "[ 3 ]"}}},
        {"[a]", {{K::Invalid, "INVALID BRACKET LIST TOKEN (1,1): 'a'"}}},
        {"(1;2)", {{K::Invalid, "INVALID PAREN LIST TOKEN (1,2): ';'"}}},
        {"{1 2", {{K::Eof, "UNEXPECTED EOF while parsing BRACES"}}},
        {"\t\x80 # note\n}", {{K::Comment, "# note"}, {K::Invalid, "INVALID TOKEN (1,10): '}'"}}},
        {". : ; = | * +",
            {{K::Dot, "."}, {K::Colon, ":"}, {K::Semicolon, ";"}, {K::Equals, "="}, {K::Pipe, "|"},
                {K::Star, "*"}, {K::Plus, "+"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = scanAll(c.text);
        ASSERT_GE(got.size(), c.tokens.size());
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.tokens[i].first) << i;
            EXPECT_EQ(std::string(got[i].text.buf()), c.tokens[i].second) << i;
        }
    }
}

TEST(QsaLexer, PositionsAreThoseOfTheLastConsumedCharacter)
{
    auto t = scanAll("a;");
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[0].column, 1);
    EXPECT_EQ(t[1].kind, K::Semicolon);
    EXPECT_EQ(t[1].column, 1);
    // A single character opening line 2 carries the position of the newline before it.
    t = scanAll("ab\n;");
    EXPECT_EQ(t[1].kind, K::Semicolon);
    EXPECT_EQ(t[1].line, 1);
    EXPECT_EQ(t[1].column, 3);
    t = scanAll("");
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[0].column, 1);
}
