// Reading scene text: header versions, statements, values, buffers, messages and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/didod_sdk/CodecTestSupport.h"
#include "didod_sdk/codec/CodecLimits.h"
#include "didod_sdk/codec/MathText.h"
#include "didod_sdk/interfaces/IOutput.h"

using namespace codectest;

TEST(QsaHeader, VersionFromCommentsAndDates)
{
    struct Case {
        const char* text;
        unsigned long version;
    } cases[] = {
        {"", 20260424},
        {"# VERSION: 20200427\n", 20200427},
        {"# version: abc\n", 20260424},
        {"# didod scene - 2019-11-22T10:00:00\n", 20191122},
        {"# didod scene - 2019-11-21T10:00:00\n", 20181004},
        {"# 21-11-2019 x\n", 20181004},
        {"# 21-11-2019\n", 20260424},
        {"# Qorvemod 2017\n", 20181004},
        {"item a;\n# version: 20221123\n", 20221123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CodecScene s;
        EXPECT_TRUE(s.parse(c.text));
        EXPECT_EQ(s->fileVersion(), c.version);
        EXPECT_FALSE(s->fileTime().isEmpty());
    }
    CodecScene s;
    LogLines log;
    s.parse("# version: abc\n# two\n");
    EXPECT_TRUE(log.contains("Failed to parse QSA version comment: # version: abc"));
    const auto comments = s->fileComments();
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(std::string(comments[1].buf()), "# two");
}

TEST(QsaStatements, MessagesAndTheirEffect)
{
    struct Case {
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {".r = 1;", false, "PARSE ERROR (1,6): 'with' node not set (input: .r)."},
        {"zz.r = 1;", false, "PARSE ERROR (1,8): node 'zz.r' not found ."},
        {";", false, "PARSE ERROR (0,0): unrecognized token ';'.."},
        {"item a:\n  .r : 1;", false, "unrecognized token ':'"},
        {"item a:\n  .r = # c\n 1;", false,
            "BAD TOKEN (2,10): expected '(scalar|buffer|reference)', found '# c'."},
        {"item a:\n  .r |= 5;", false, "expected '(null|path)'"},
        {"item a:\n  .c.x = 1;", false, "TYPE ERROR (2,10): cannot assign Object to Rgba @ a.c."},
        {"item a:\n  .r = 1 $", false, "INVALID TOKEN"},
        {"item a:\n  .ref = nobody;", true, "Cannot assign nonexistent node nobody to a.ref."},
        {"item a:\n  .r |= b.out;", true, "Cannot connect nonexistent node b to a.r."},
        {"item a:\n  .r |= a.none;", true, "Cannot connect nonexistent output a.none to a.r."},
        {"item a:\n  .r |= .out;", true, "Invalid output: .out."},
        {"item a:\n  .steps[x1] = 1;", false, "INVALID BRACKET LIST TOKEN (2,9): 'x'"},
        {"item a:\n  .shapes[4000000000] = a;", false, "invalid input array index: 4000000000"},
        // However many digits: no wrap to a small index.
        {"item a:\n  .shapes[18446744073709551616] = a;", false,
            "invalid input array index: 18446744073709551616"},
        {"item a:\n  .shapes[36893488147419103232] = a;", false,
            "invalid input array index: 3689348814741910323"},
        {"item a:\n  .shapes[16777217] = a;", false, "invalid input array index: 16777217"},
        {"item a:\n  .mode = \"zz\";", true,
            "ENUM WARNING (2,14): setting non-existent enum value 'zz' @ a.mode."},
        {"item a:\n  .r = true;", true, "expected Real @ a.r but found Bool; the input keeps its value."},
        {"item a:\n  .i = 2.5;", true, "TYPE WARNING"},
        {"item a:\n  .steps = 1;", true,
            "expected Object[] @ a.steps but found 1; the input keeps its value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CodecScene s;
        LogLines log;
        EXPECT_EQ(s.parse(c.text), c.ok);
        EXPECT_TRUE(log.contains(c.message)) << (log.lines().empty() ? "" : log.lines().back());
    }
}

TEST(QsaStatements, KeywordsNodesAndPendingPasses)
{
    CodecScene s;
    LogLines log;
    ASSERT_TRUE(s.parse("item a:\n  .r |= b.out;\n  .r |= c.out;\n  .ref = b;\n  .ref = null;\n"
                        "item b;\nleaf c;\n"
                        "define fresh;\nwith fresh:\n  .k = 4;\n"
                        "remove b;\nremove x:\n  .k = 1;\nwith nothing:\n"));
    // The later connection replaces the earlier; a reference to null clears it.
    Input* r = s.input("a", "r");
    ASSERT_TRUE(r && r->output());
    EXPECT_EQ(std::string(r->output()->path().buf()), "c.out");
    hv::didod_sdk::interfaces::INode* ref = nullptr;
    s.input("a", "ref")->asNode(ref, false, nullptr);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(s.node("b"), nullptr);
    // "remove" ending in ':' declares a node of type remove.
    ASSERT_TRUE(s.node("x"));
    EXPECT_EQ(std::string(s.node("x")->type().buf()), "remove");
    Node* def = static_cast<Node*>(s->findDef(hv::String("fresh")));
    ASSERT_TRUE(def);
    long k = 0;
    EXPECT_TRUE(def->parseInputPath(hv::String("k"))->asInt(k, false, nullptr));
    EXPECT_EQ(k, 4);
}

TEST(QsaStatements, PendingInputsOfNodesRemovedLaterAreSkipped)
{
    CodecScene s;
    LogLines log;
    ASSERT_TRUE(s.parse("item a:\n  .r |= b.out;\n  .ref = b;\nleaf b;\nremove a;\n"));
    EXPECT_EQ(s.node("a"), nullptr);
    EXPECT_TRUE(log.contains("Skipping input a.r: its node was removed."));
    EXPECT_TRUE(log.contains("Skipping input a.ref: its node was removed."));

    // A node that takes the removed one's name: the same paths, other inputs. The removed node's
    // last statement is still skipped with its warning, and the new node's last one holds.
    CodecScene t;
    LogLines log2;
    ASSERT_TRUE(t.parse("leaf b;\nleaf c;\nitem a:\n  .r |= c.out;\n  .r |= b.out;\nremove a;\n"
                        "item a:\n  .r |= b.out;\n  .r |= c.out;\n"));
    EXPECT_EQ(log2.count("Skipping input a.r: its node was removed."), 1);
    Input* r = t.input("a", "r");
    ASSERT_TRUE(r && r->output());
    EXPECT_EQ(std::string(r->output()->path().buf()), "c.out");
}

// A 'with' block ends when its node is removed, whether the removal frees the node (no undo)
// or parks it for undo: later '.input' statements are errors naming their line.
TEST(QsaStatements, WithBlockEndsWhenItsNodeIsRemoved)
{
    struct Case {
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {"item c:\nremove c;\n  .r = 1;\n", false,
            "PARSE ERROR (3,8): 'with' node 'c' was removed (input: .r)."},
        {"item c;\nwith c:\nremove c;\n  .r |= c.out;\n", false,
            "PARSE ERROR (4,13): 'with' node 'c' was removed (input: .r)."},
        {"item c;\nwith c:\nremove c;\n  .ref = c;\n", false,
            "PARSE ERROR (4,10): 'with' node 'c' was removed (input: .ref)."},
        {"item c:\nremove c;\nitem c;\n  .r = 1;\n", false, "'with' node 'c' was removed"},
        // Another node's removal leaves the block open; a new block starts afresh.
        {"item c:\nitem d;\nremove d;\n  .r = 1;\n", true, ""},
        {"item c:\nremove c;\nitem e:\n  .r = 1;\n", true, ""},
        {"define fresh;\nwith fresh:\nremove fresh;\n  .k = 1;\n", true, ""},
    };
    for (bool undo : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (undo ? " (undo)" : ""));
            CodecScene s;
            if (undo) s->enableUndo();
            LogLines log;
            EXPECT_EQ(s.parse(c.text), c.ok);
            if (*c.message) {
                EXPECT_TRUE(log.contains(c.message)) << (log.lines().empty() ? "" : log.lines().back());
            }
        }
    }
}

TEST(QsaStatements, ArrayIndicesAppendAndAreBounded)
{
    CodecScene s;
    ASSERT_TRUE(
        s.parse("item a:\n  .steps[4].k = 1;\n  .o.list[*] = 1;\n  .o.list[*] = 2;\n  .o.list[*] = 3;\n"));
    EXPECT_EQ(s.input("a", "steps")->inputCount(), 5u);
    EXPECT_EQ(s.input("a", "o.list")->inputCount(), 3u);
    // Arrays of arrays: an appended element takes its element type from the path.
    ASSERT_TRUE(s.parse("item a:\n  .grid[1][2] = 7;\n"));
    long g = 0;
    EXPECT_TRUE(static_cast<Input*>(s.input("a", "grid")->input(1ul))->input(2ul)->asInt(g, false, nullptr));
    EXPECT_EQ(g, 7);

    // An index within the maximum but past what the input size allows to append.
    CodecScene big;
    LogLines log;
    EXPECT_FALSE(big.parse("item a:\n  .steps[16000000].k = 1;"));
    EXPECT_TRUE(log.contains("invalid input array index: 16000000"));
    EXPECT_LT(big.input("a", "steps")->inputCount(), 1000u);

    std::string deep = "item a:\n  .o";
    for (int i = 0; i < 100; ++i) deep += ".p";
    deep += " = 1;";
    CodecScene d;
    LogLines log2;
    EXPECT_FALSE(d.parse(deep));
    EXPECT_TRUE(log2.contains("input path has more than 64 parts"));
}

TEST(QsaValues, ConversionsIntoTypedInputs)
{
    CodecScene s;
    ASSERT_TRUE(s.parse("item a:\n  .r = 5;\n  .i = -2.5;\n  .u = 7u;\n  .v3 = 1.5;\n  .c = vec2(1 2);\n"
                        "  .m3 = mat4(0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15);\n  .b = 3;\n"
                        "item n:\n  .i = 1e999f;\n  .u = -nanf;\n  .r = 0.5F;\n"));
    double r = 0;
    long i = 0;
    unsigned long u = 0;
    s.input("a", "r")->asReal(r, false, nullptr);
    EXPECT_EQ(r, 5.0);
    s.input("a", "i")->asInt(i, false, nullptr);
    EXPECT_EQ(i, -3);
    s.input("a", "u")->asUInt(u, false, nullptr);
    EXPECT_EQ(u, 7u);
    hv::math::Vec3d v {};
    s.input("a", "v3")->asVec3(v, false, nullptr);
    EXPECT_EQ(v[2], 1.5);
    hv::math::Rgbad c {};
    s.input("a", "c")->asRgba(c, false, nullptr);
    EXPECT_EQ(c.g, 2.0);
    EXPECT_EQ(c.b, 0.0);
    const double* m = s.input("a", "m3")->value().p.components;
    EXPECT_EQ(m[3], 4.0);
    EXPECT_EQ(m[8], 10.0);
    // Infinity and NaN are refused by integer inputs, which keep their values (3 and 0), and a
    // single upper-case F is taken.
    s.input("n", "i")->asInt(i, false, nullptr);
    EXPECT_EQ(i, 3);
    s.input("n", "u")->asUInt(u, false, nullptr);
    EXPECT_EQ(u, 0u);
    s.input("n", "r")->asReal(r, false, nullptr);
    EXPECT_EQ(r, 0.5);
}

TEST(QsaValues, RealTextTakesOneSuffixOnly)
{
    double d = 0;
    EXPECT_TRUE(hv::didod_sdk::impl::parseRealText(hv::String("2f"), d));
    EXPECT_EQ(d, 2.0);
    EXPECT_FALSE(hv::didod_sdk::impl::parseRealText(hv::String("2ff"), d));
    EXPECT_TRUE(hv::didod_sdk::impl::parseRealText(hv::String("-inf"), d));
    EXPECT_TRUE(std::isinf(d) && d < 0);
    EXPECT_TRUE(hv::didod_sdk::impl::parseRealText(hv::String("--nanf"), d));
    EXPECT_TRUE(std::isnan(d) && !std::signbit(d));
    EXPECT_TRUE(hv::didod_sdk::impl::parseRealText(hv::String("-nanf"), d));
    EXPECT_TRUE(std::isnan(d) && std::signbit(d));
    EXPECT_FALSE(hv::didod_sdk::impl::parseRealText(hv::String("1.5x"), d));
}

TEST(QsaValues, RealSuffixTable)
{
    struct Case {
        const char* text;
        bool accepted;
        double value;
    } cases[] = {
        {"2", true, 2.0},
        {"2f", true, 2.0},
        {"2F", true, 2.0},
        {"1.5F", true, 1.5},
        {"-0.25f", true, -0.25},
        {"1e3F", true, 1000.0},
        {"2ff", false, 0},
        {"2fF", false, 0},
        {"2Ff", false, 0},
        {"f", false, 0},
        {"F", false, 0},
        {"2 f", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string padded = std::string(c.text) + " 9}";
        double d = 7, inPlace = 7;
        float f = 7;
        EXPECT_EQ(hv::didod_sdk::impl::parseRealText(hv::String(c.text), d), c.accepted);
        EXPECT_EQ(hv::didod_sdk::impl::parseRealText(hv::String(c.text), f), c.accepted);
        EXPECT_EQ(
            hv::didod_sdk::impl::parseRealText(padded.c_str(), std::strlen(c.text), inPlace), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(d, c.value);
            EXPECT_EQ(f, float(c.value));
            EXPECT_EQ(inPlace, c.value);
        }
    }
}

TEST(QsaValues, RealsReadInPlaceMatchTheTextParserBitForBit)
{
    // Each text sits inside a longer one, as a buffer component does.
    const char* texts[] = {"0", "-0", "+1.5", "1.5f", "2F", ".5", "5.", "1e-3", "1E+300", "1e999f", "-1e999",
        "1e-320", "1.4e-45", "1e-50", "0.1", "3.4028236e38", "16777217", "-inf", "--nanf", "-nanf", "+-1",
        "--1", "1-2", "1e", ".", "-", "+", "1ff", "12345678901234567890123456789", "0.30000000000000004441"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const std::string padded = std::string(t) + " 9}";
        double d1 = 7, d2 = 7;
        float f1 = 7, f2 = 7;
        const bool okd = hv::didod_sdk::impl::parseRealText(hv::String(t), d1);
        const bool okf = hv::didod_sdk::impl::parseRealText(hv::String(t), f1);
        EXPECT_EQ(hv::didod_sdk::impl::parseRealText(padded.c_str(), std::strlen(t), d2), okd);
        EXPECT_EQ(hv::didod_sdk::impl::parseRealText(padded.c_str(), std::strlen(t), f2), okf);
        EXPECT_EQ(std::memcmp(&d1, &d2, sizeof d1), 0);
        EXPECT_EQ(std::memcmp(&f1, &f2, sizeof f1), 0);
    }
}

TEST(QsaValues, MathTextNeedsEnoughParts)
{
    double c[16] = {};
    using hv::didod_sdk::impl::parseMathText;
    EXPECT_FALSE(parseMathText(hv::String("1 2"), AttrType::Vec3, c));
    EXPECT_TRUE(parseMathText(hv::String("  1    2  3 4"), AttrType::Vec3, c));
    EXPECT_EQ(c[2], 3.0);
    EXPECT_FALSE(parseMathText(hv::String("1 x 3"), AttrType::Vec3, c));
    EXPECT_FALSE(parseMathText(hv::String("1,2,3"), AttrType::Vec3, c));
    EXPECT_TRUE(parseMathText(hv::String("0.5 0.5 0.5"), AttrType::Rgba, c));
    EXPECT_EQ(c[3], 1.0);
    EXPECT_TRUE(parseMathText(hv::String("1 0 0 x"), AttrType::Rgba, c));
    EXPECT_FALSE(parseMathText(hv::String("1 2 3 4 5 6 7 8"), AttrType::Mat3, c));
}

TEST(QsaBuffers, CountsComponentsAndPackedBytes)
{
    struct Case {
        const char* statement;
        bool ok;
        const char* message;
    } cases[] = {
        {".pts = float[3]{1 2};", true, "Too few elements (2) for float[3] buffer, remainder set to zero."},
        {".pts = vec3f[2]{1 2 3 4};", true, "Too few elements (1) for vec3f[2] buffer"},
        {".pts = float[2]{1 2 3};", false, "BUFFER ERROR (2,24): Cannot add 3 @ index 2 of float[2]."},
        {".pts = float[2]{1 -};", false, "Failed to read 'float' buffer."},
        {".bytes = float[2]{.1.3.22.789c6364620600000d0007};", false, "Failed to read 'float' buffer."},
        {".bytes = byte[4]{.1.3.22.789c6364620600000d0007};", false, "PARSE ERROR"},
        {".pts = float[ ]{};", false, "invalid buffer element count: ."},
        {".pts = double[18446744073709551615]{};", false,
            "invalid buffer element count: 18446744073709551615"},
        {".pts = double[200000000]{};", false, "invalid buffer element count: 200000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        CodecScene s;
        LogLines log;
        EXPECT_EQ(s.parse(std::string("item a:\n  ") + c.statement), c.ok);
        EXPECT_TRUE(log.contains(c.message)) << (log.lines().empty() ? "" : log.lines().back());
    }
    {
        // Plain decimal components are read in place, the others by the text parser; both agree.
        CodecScene s;
        LogLines log;
        ASSERT_TRUE(s.parse("item a:\n  .ib = int32[6]{-2147483648 2147483647 12u 5U - 2147483648};\n"
                            "  .ub = uint16[3]{65535 -1 7};\n  .cb = char[2]{-128 127};\n"));
        hv::BufRef b;
        ASSERT_TRUE(s.input("a", "ib")->asBuffer(b, false, nullptr));
        const int* i = reinterpret_cast<const int*>(static_cast<const char*>(b.ptr) + b.offset);
        EXPECT_EQ(i[0], -2147483647 - 1);
        EXPECT_EQ(i[1], 2147483647);
        EXPECT_EQ(i[2], 12);
        EXPECT_EQ(i[3], 5);
        EXPECT_EQ(i[4], 0);
        EXPECT_EQ(i[5], -2147483647 - 1); // narrowed, with its warning
        EXPECT_TRUE(log.contains("Narrowed 2147483648 to Int32"));
        ASSERT_TRUE(s.input("a", "ub")->asBuffer(b, false, nullptr));
        const unsigned short* u
            = reinterpret_cast<const unsigned short*>(static_cast<const char*>(b.ptr) + b.offset);
        EXPECT_EQ(u[0], 65535);
        EXPECT_EQ(u[1], 65535);
        EXPECT_EQ(u[2], 7);
        ASSERT_TRUE(s.input("a", "cb")->asBuffer(b, false, nullptr));
        const signed char* c = static_cast<const signed char*>(b.ptr) + b.offset;
        EXPECT_EQ(c[0], -128);
        EXPECT_EQ(c[1], 127);
    }
    CodecScene s;
    ASSERT_TRUE(
        s.parse("item a:\n  .bytes = byte[3]{.1.3.22.789c6364620600000d0007};\n  .pts = pos3f[1]{1 2 3};\n"
                "  .empty = float[0]{1 2 3};\n"));
    hv::BufRef b;
    ASSERT_TRUE(s.input("a", "bytes")->asBuffer(b, false, nullptr));
    ASSERT_EQ(b.count, 3u);
    EXPECT_EQ(static_cast<unsigned char*>(b.ptr)[b.offset + 2], 3);
    EXPECT_EQ(s.input("a", "pts")->bufferType(), hv::DataType::Vec3f);
    EXPECT_EQ(s.input("a", "empty")->value().p.block.count, 0u);
}

TEST(QsaBuffers, ListsReadFromTheWindowAsTheirTextReads)
{
    // Inner braces join the bytes around them; other brackets separate.
    CodecScene s;
    ASSERT_TRUE(s.parse("item a:\n  .f = float[4]{1{2}3,[4\n5] (6)};\n  .v = vec3(1(2) 3\t4);\n"));
    hv::BufRef b;
    ASSERT_TRUE(s.input("a", "f")->asBuffer(b, false, nullptr));
    const float* f = reinterpret_cast<const float*>(static_cast<const char*>(b.ptr) + b.offset);
    EXPECT_EQ(f[0], 123.0f);
    EXPECT_EQ(f[1], 4.0f);
    EXPECT_EQ(f[2], 5.0f);
    EXPECT_EQ(f[3], 6.0f);
    const auto& v = s.input("a", "v")->value();
    EXPECT_EQ(v.p.components[0], 12.0);
    EXPECT_EQ(v.p.components[2], 4.0);
    // A value in an error shows the list as the scanner gives it.
    CodecScene e;
    LogLines log;
    EXPECT_FALSE(e.parse("item a:\n  .r = ( 1 ,\n 2 );"));
    EXPECT_TRUE(log.contains("BAD TOKEN (3,4): expected '(scalar|buffer|reference)', found '(1 2)'."));
}

// The text fails to read with the message, from a file (written at path) as from memory.
void failsWith(const std::string& path, const std::string& text, const std::string& message)
{
    writeBytes(path, text);
    {
        CodecScene s;
        LogLines log;
        EXPECT_FALSE(s.readQsa(path));
        EXPECT_TRUE(log.contains(message.c_str())) << (log.lines().empty() ? "" : log.lines().back());
    }
    CodecScene s;
    LogLines log;
    EXPECT_FALSE(s.parse(text));
    EXPECT_TRUE(log.contains(message.c_str())) << (log.lines().empty() ? "" : log.lines().back());
}

TEST(QsaBuffers, ListsLongerThanTheFileWindowRoundTripBitExact)
{
    // Random finite bit patterns, over a megabyte of text each, several to a line: the lists cross
    // the reader's windows.
    std::mt19937_64 rng(93);
    std::vector<float> floats;
    std::vector<double> doubles;
    while (floats.size() < 200000) {
        const uint32_t bits = static_cast<uint32_t>(rng());
        float x;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x)) floats.push_back(x);
    }
    while (doubles.size() < 100000) {
        const uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x)) doubles.push_back(x);
    }
    std::string text = "item a:\n  .f = float[" + std::to_string(floats.size()) + "]{";
    char number[40];
    for (size_t i = 0; i < floats.size(); ++i) {
        std::snprintf(number, sizeof number, i % 8 == 7 ? "%.9g\n" : "%.9g ", double(floats[i]));
        text += number;
    }
    text += "};\n  .d = double[" + std::to_string(doubles.size()) + "]{";
    for (size_t i = 0; i < doubles.size(); ++i) {
        std::snprintf(number, sizeof number, i % 8 == 7 ? "%.17g\n" : "%.17g,", doubles[i]);
        text += number;
    }
    text += "};\n";
    ASSERT_GT(text.size(), 3u << 20);
    auto same = [&](const CodecScene& s) {
        hv::BufRef b;
        if (!s.input("a", "f")->asBuffer(b, false, nullptr) || b.count != floats.size()) return false;
        if (std::memcmp(static_cast<const char*>(b.ptr) + b.offset, floats.data(), floats.size() * 4))
            return false;
        if (!s.input("a", "d")->asBuffer(b, false, nullptr) || b.count != doubles.size()) return false;
        return std::memcmp(static_cast<const char*>(b.ptr) + b.offset, doubles.data(), doubles.size() * 8)
            == 0;
    };
    const std::string path = tempFile("window.qsa");
    writeBytes(path, text);
    CodecScene file;
    ASSERT_TRUE(file.readQsa(path));
    EXPECT_TRUE(same(file));
    // What the writer makes of it reads back the same.
    writeBytes(path, file.write(false));
    CodecScene again;
    ASSERT_TRUE(again.readQsa(path));
    EXPECT_TRUE(same(again));
    // Errors after the lists carry the lines and columns of the text.
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::string bad = text + "  .r = ;";
    const std::string message
        = "BAD TOKEN (" + std::to_string(lines + 1) + ",7): expected '(scalar|buffer|reference)', found ';'.";
    failsWith(path, bad, message);
    std::remove(path.c_str());
}

TEST(QsaBuffers, ErrorsInsideLongListsCarryTheirPositions)
{
    // A list of over a megabyte, lines of varied length and blank lines in it, read from a file (its
    // bytes cross the reader's windows) and from memory; a fault put at places through it: the
    // position in the message is that of the byte before the fault, counted here from the text.
    std::string body;
    std::mt19937 rng(7);
    for (int i = 0; i < 180000; ++i) {
        body += std::to_string(rng() % 100000) + "." + std::to_string(rng() % 1000);
        body += i % 11 == 10 ? "\n" : i % 97 == 96 ? "\n\n" : "  ";
    }
    const std::string head = "item a:\n  .f = float[200000]{";
    auto position = [](const std::string& text, size_t at) {
        // Of the byte before at: its line, and its column in it.
        const size_t i = at - 1;
        const long line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(i), '\n');
        const size_t start = i == 0 ? std::string::npos : text.rfind('\n', i - 1);
        const long column = static_cast<long>(start == std::string::npos ? i + 1 : i - start);
        return "(" + std::to_string(line) + "," + std::to_string(column) + ")";
    };
    const size_t places[] = {0, 1, 5, body.size() / 3, body.find('\n', 1100000), body.find('\n', 1100000) + 1,
        body.find("\n\n", 1400000) + 1, body.find("\n\n", 1400000) + 2, body.size() - 1, body.size()};
    const std::string path = tempFile("faults.qsa");
    for (const size_t place : places) {
        for (const bool cut : {false, true}) {
            // A byte the list refuses, or the text cut there.
            const std::string text
                = head + body.substr(0, place) + (cut ? "" : "x" + body.substr(place) + "};\n");
            const size_t at = head.size() + place;
            // A cut list is no buffer value: the count before it is what the statement ends at.
            const std::string message = cut ? "BAD TOKEN (2,20): expected ';', found '[200000]'."
                                            : "INVALID BRACE LIST TOKEN " + position(text, at) + ": 'x'";
            SCOPED_TRACE(std::to_string(place) + (cut ? " cut" : " refused"));
            failsWith(path, text, message);
        }
    }
    std::remove(path.c_str());
}

// Reads the texts as the components of a float and a double buffer, each expected bit for bit as
// reference(text, float&, double&) gives it; the separator after the i-th text is separators[i]
// taken round (one blank by default).
template <class Reference>
void expectRealBuffersRead(const std::vector<std::string>& texts, Reference reference,
    const std::vector<std::string>& separators = {" "})
{
    std::string f = "item a:\n  .f = float[" + std::to_string(texts.size()) + "]{";
    std::string d = "};\n  .d = double[" + std::to_string(texts.size()) + "]{";
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& after = separators[i % separators.size()];
        f += texts[i] + after;
        d += texts[i] + after;
    }
    CodecScene s;
    ASSERT_TRUE(s.parse(f + d + "};\n"));
    hv::BufRef fb, db;
    ASSERT_TRUE(s.input("a", "f")->asBuffer(fb, false, nullptr));
    ASSERT_TRUE(s.input("a", "d")->asBuffer(db, false, nullptr));
    ASSERT_EQ(fb.count, texts.size());
    ASSERT_EQ(db.count, texts.size());
    const float* fv = reinterpret_cast<const float*>(static_cast<const char*>(fb.ptr) + fb.offset);
    const double* dv = reinterpret_cast<const double*>(static_cast<const char*>(db.ptr) + db.offset);
    int wrong = 0;
    for (size_t i = 0; i < texts.size() && wrong < 5; ++i) {
        float fx = 0;
        double dx = 0;
        reference(texts[i], fx, dx);
        const bool same
            = std::memcmp(&fx, &fv[i], sizeof fx) == 0 && std::memcmp(&dx, &dv[i], sizeof dx) == 0;
        EXPECT_TRUE(same) << texts[i] << ": " << fv[i] << " " << dv[i];
        wrong += !same;
    }
}

TEST(QsaBuffers, ShortDecimalsReadAsTheCorrectlyRoundedParserReadsThem)
{
    // Up to 19 digits with exponents around the range read by one multiplication or division, and
    // float halfway cases (odd multiples of 2^-25 and their neighbours): each as the text parser
    // (strtod) reads it.
    std::mt19937_64 rng(5);
    std::vector<std::string> texts = {"0.500000029802322387695312", "1.00000005960464477539062", "16777217",
        "16777219", "33554435", "1e22", "9007199254740993", "-0", "0.1", "3.4e-22", "123456789012345678e4"};
    // A decimal of 1 to most digits with a point somewhere or none, an exponent one time in
    // every exponentOdds.
    auto decimal = [&rng](int most, unsigned exponentOdds) {
        const int digits = 1 + static_cast<int>(rng() % static_cast<unsigned>(most));
        std::string t = (rng() % 4 == 0) ? "-" : "";
        for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + rng() % 10);
        const int point = static_cast<int>(rng() % static_cast<unsigned>(digits + 1));
        if (point < digits) t.insert(t.size() - static_cast<size_t>(digits - point), ".");
        if (rng() % exponentOdds == 0) t += "e" + std::to_string(static_cast<int>(rng() % 61) - 30);
        return t;
    };
    for (int i = 0; i < 20000; ++i) texts.push_back(decimal(19, 2));
    // Then runs of plain decimals as the writer gives them (up to 16 digits), an exponent rarely.
    for (int i = 0; i < 20000; ++i) texts.push_back(decimal(16, 50));
    expectRealBuffersRead(texts, [](const std::string& t, float& f, double& d) {
        ASSERT_TRUE(hv::didod_sdk::impl::parseRealText(hv::String(t.c_str()), f));
        ASSERT_TRUE(hv::didod_sdk::impl::parseRealText(hv::String(t.c_str()), d));
    });
}

TEST(QsaBuffers, IntegerListsReadAsTheTextParserReadsThem)
{
    // Decimal parts of 1 to 22 digits (leading zeros, signs, runs across eight-byte steps, parts
    // near the end of the list) between varied separators, for each integer type: each part the
    // text parser takes reads as it reads it.
    std::mt19937_64 rng(93);
    const char* separators[] = {" ", ",", "\n", "\t", " , "};
    std::vector<std::string> texts = {"0", "-0", "00000000", "000000009", "99999999", "100000000",
        "999999999999999999", "1000000000000000000", "18446744073709551615", "9223372036854775807",
        "-9223372036854775808", "255", "256", "-129", "65535", "4294967295", "-2147483648"};
    for (int i = 0; i < 3000; ++i) {
        const int digits = 1 + static_cast<int>(rng() % 22);
        std::string t = (rng() % 3 == 0) ? "-" : "";
        const int zeros = rng() % 5 == 0 ? static_cast<int>(rng() % digits) : 0;
        for (int d = 0; d < digits; ++d) t += static_cast<char>(d < zeros ? '0' : '0' + rng() % 10);
        texts.push_back(t);
    }
    auto check = [&](const char* typeWord, auto zero) {
        using T = decltype(zero);
        SCOPED_TRACE(typeWord);
        std::vector<std::string> parts;
        std::vector<T> expected;
        for (const std::string& t : texts) {
            T v {};
            if (!hv::String::parse(hv::String(t.c_str()), v)) continue;
            parts.push_back(t);
            expected.push_back(v);
        }
        std::string text
            = "item a:\n  .ints = " + std::string(typeWord) + "[" + std::to_string(parts.size()) + "]{";
        // Mostly single blanks, as the writer separates parts.
        for (size_t i = 0; i < parts.size(); ++i)
            text += (i ? (rng() % 8 < 6 ? " " : separators[rng() % 5]) : "") + parts[i];
        CodecScene s;
        LogLines log;
        ASSERT_TRUE(s.parse(text + "};\n"));
        hv::BufRef b;
        ASSERT_TRUE(s.input("a", "ints")->asBuffer(b, false, nullptr));
        ASSERT_EQ(b.count, parts.size());
        const T* got = reinterpret_cast<const T*>(static_cast<const char*>(b.ptr) + b.offset);
        int wrong = 0;
        for (size_t i = 0; i < parts.size() && wrong < 5; ++i) {
            EXPECT_EQ(got[i], expected[i]) << parts[i];
            wrong += got[i] != expected[i];
        }
    };
    check("int64", 0l);
    check("uint64", 0ul);
    check("int32", 0);
    check("uint32", 0u);
    check("int16", short(0));
    check("byte", static_cast<unsigned char>(0));
}

TEST(QsaBuffers, DecimalsAtTheEdgesOfTheBlockReadReadAsTheTextParserReadsThem)
{
    // Plain decimals are read 16 bytes at a time when at most eight digits stand on each side of
    // the point: parts at and past those bounds, with a sign, without digits on one side, float
    // ties and texts that are not plain decimals, between separators of each kind, far from the end
    // of the list and close to it. Each reads as the text parser reads it.
    const std::vector<std::string> edges = {"12345678.12345678", "12345678.1234567", "12345678.123456789",
        "123456789.1", "1.123456789", "87654321", "123456789", "99999999.99999999", "00000000.00000001", "1.",
        ".5", "-.5", "-1.", "-0.0", "-0", "0", "0.00000001", "16777217", "16777219", "-16777217.0",
        "33554435", "0.500000029802322387695312", "1234.5671", "1500.005", "0.1", "1e5", "1.5e-3", "2.5f",
        "-7.25F", "1.5e+2f", "00000000000000000000001.5", "-12345678.87654321", "3.40282347e38"};
    std::vector<std::string> texts;
    // Each edge after a run of short parts, so that some sixteen bytes lie behind it, then all of
    // them again at the end of the list.
    for (const std::string& t : edges) {
        texts.insert(texts.end(), {"1.25", "-0.5", t});
    }
    texts.insert(texts.end(), edges.begin(), edges.end());
    expectRealBuffersRead(texts,
        [](const std::string& t, float& f, double& d) {
            ASSERT_TRUE(hv::didod_sdk::impl::parseRealText(hv::String(t.c_str()), f)) << t;
            ASSERT_TRUE(hv::didod_sdk::impl::parseRealText(hv::String(t.c_str()), d)) << t;
        },
        {" ", "\n", "\t", ",", "  ", " , ", "\r\n", "[", ") ("});
    // Texts that are no numbers fail the list wherever they stand, as before.
    for (const char* bad : {"1.2.3", "1..2", "-", ".", "12345678.1234567.", "1.5.e3"}) {
        for (const bool last : {false, true}) {
            const std::string list = last ? std::string("1.5 2.5 3.5 4.5 5.5 ") + bad
                                          : std::string(bad) + " 1.5 2.5 3.5 4.5 5.5";
            SCOPED_TRACE(list);
            CodecScene s;
            LogLines log;
            EXPECT_FALSE(s.parse("item a:\n  .f = float[6]{" + list + "};\n"));
            EXPECT_TRUE(log.contains("Failed to read 'float' buffer."));
        }
    }
}

TEST(QsaBuffers, TrickyDecimalsReadAsStrtodReadsThem)
{
    // Ties and near ties of floats and doubles, subnormals, the ends of both ranges, overflow,
    // mantissas of 17 to 25 digits, leading zeros and signs; then random decimals of up to 19
    // digits over the whole exponent range and exact ties m * 2^e of odd 25- and 54-bit m. Each
    // float and double component is the one strtof and strtod give.
    std::vector<std::string> texts = {"16777217", "16777219", "16777216.5", "1.00000005960464477539062",
        "0.500000029802322387695312", "9007199254740993", "9007199254740995", "9007199254740993.0000001",
        "4503599627370497.5", "1.0000000000000001110223024625156540423631668090820312", "1e23",
        "8.98846567431158e307", "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
        "2.2250738585072014e-308", "2.2250738585072011e-308", "2.2250738585072009e-308",
        "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-320",
        "3.4028234663852886e38", "3.4028235677973366e38", "3.4028236e38", "1.17549435e-38", "1.1754942e-38",
        "1.4e-45", "7.0064923216240854e-46", "1e-46", "1e39", "-1e39", "1e309", "-1e309", "1e-400", "-1e-400",
        "1e9999", "123456789012345678901234567", "0.1000000000000000055511151231257827",
        "00000000000000000000001.5", "0000.000000000000000000000125", "000000000000000000000", "-0.0", "-0e5",
        "0e-400", "-00012.50", "-1.5e-10", "-9.999999999999999e22", "9.999999999999999e22", "1e22", "1e-22",
        "123456789012345678e-40", "9999999999999999999", "9999999999999999999e-330",
        "1844674407370955161.5e-3", "3.1415926535897932384626", "7.038531e-26", "1.15e-43", "8.589973e9",
        "2.3509887e-38", "6.103515625e-05"};
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(rng() % 19);
        std::string t = rng() % 2 ? "-" : "";
        for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + rng() % 10);
        const int point = static_cast<int>(rng() % static_cast<unsigned>(digits + 1));
        if (point < digits) t.insert(t.size() - static_cast<size_t>(digits - point), ".");
        t += "e" + std::to_string(static_cast<int>(rng() % 700) - 350);
        texts.push_back(t);
    }
    for (int i = 0; i < 4000; ++i) {
        // m * 2^-k as the decimal m * 5^k e-k with one more digit: zero, or one off it.
        const int bits = i % 2 ? 25 : 54;
        const uint64_t m = (rng() >> (64 - bits)) | (uint64_t(1) << (bits - 1)) | 1;
        const int k = static_cast<int>(rng() % 12);
        unsigned __int128 x = m;
        for (int j = 0; j < k; ++j) x *= 5;
        const int off = static_cast<int>(rng() % 3) - 1;
        x = x * 10;
        if (off > 0) ++x;
        if (off < 0) --x;
        std::string digits;
        for (; x; x /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
        texts.push_back(digits + "e-" + std::to_string(k + 1));
    }
    // Float halfway points of eight digits at most on each side of the point (2^e + odd 2^(e-24)
    // for e of 16 to 23), and the decimals one unit of their last digit away: read at once, their
    // float is decided by the halfway test of the double.
    for (int i = 0; i < 4000; ++i) {
        const int e = 16 + i % 8;
        const uint64_t odd = ((rng() >> 41) | 1) & ((uint64_t(1) << 23) - 1);
        const double half = std::ldexp(1.0, e) + std::ldexp(static_cast<double>(odd), e - 24);
        char text[40];
        std::snprintf(text, sizeof text, "%s%.*f", i % 3 ? "" : "-", 24 - e, half);
        std::string t = text;
        const int step = static_cast<int>(rng() % 3) - 1;
        if (step != 0 && t.back() != (step > 0 ? '9' : '0')) t.back() = static_cast<char>(t.back() + step);
        texts.push_back(t);
    }
    expectRealBuffersRead(texts, [](const std::string& t, float& f, double& d) {
        f = std::strtof(t.c_str(), nullptr);
        d = std::strtod(t.c_str(), nullptr);
    });
}
