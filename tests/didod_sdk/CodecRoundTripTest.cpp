// Text -> scene -> binary -> scene -> text keeps the text and the scene hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

#include "tests/didod_sdk/CodecTestSupport.h"

using namespace codectest;

namespace {

struct Row {
    const char* what;
    bool writeDefaults;
    const char* text; // statements after the header
};

const Row kRows[] = {
    {"scalars", false, "item a:\n  .b = true;\n  .i = -7;\n  .r = 0.1f;\n  .u = 18446744073709551615u;\n"},
    {"long reals, negative zero, subnormals and infinities", false,
        "item a:\n  .q = quat(1e+300 -2.5 0 1);\n  .r = -0f;\n  .v3 = vec3(0.30000000000000004 5e-324 "
        "-inf);\n"},
    {"positive infinity", false, "item a:\n  .r = 1e999f;\n"},
    {"math values", false,
        "item a:\n  .c = rgba(0.25 0.5 0.75 1);\n  .m3 = mat3(1 2 3 4 5 6 7 8 9);\n"
        "  .m4 = mat4(1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1);\n  .p3 = pos3(1 2 3);\n  .v2 = vec2(1 2);\n"},
    {"strings", false, "item a:\n  .mode = \"b\";\n  .s = \"say \\\"hi\\\" \\\\ back\nslash \xC3\xA9\";\n"},
    {"node references and null", false, "item a:\n  .ref = b;\n\nitem b;\nitem c:\n  .ref = b;\n"},
    {"connections before their node", false, "item a:\n  .r |= b.out;\n\nleaf b;\n"},
    {"buffers of every family", false,
        "item a:\n  .bytes = byte[3]{.1.3.22.789c6364620600000d0007};\n  .pts = vec3f[2]{1 2 3 0.5 -0.25 "
        "100};\n\n"
        "leaf b:\n  .pts = float[3]{-1 3.5 1e-07};\n\n"
        "leaf c:\n  .adhocd = double[2]{0.1 -2.5};\n  .adhoci = int32[2]{-2147483648 7};\n"
        "  .adhocu = uint64[1]{18446744073709551615};\n  .adhoc16 = int16[1]{-3};\n"},
    {"arrays of nodes", false, "item a:\n  .shapes[*] = c;\n  .shapes[*] = b;\n\nleaf b;\nleaf c;\n"},
    {"arrays of several objects", false,
        "item a:\n  .steps[0].k = 1;\n  .steps[0].w = 0.5f;\n  .steps[1].k = 2;\n  .steps[1].w = 1.5f;\n"},
    {"an array of one object", false, "item a:\n  .steps[0].k = 4;\n"},
    {"nested arrays and objects", false,
        "item a:\n  .o.x = 2.5f;\n  .o.deep.name = \"n\";\n  .o.deep.list[1] = 3;\n"},
    {"ad hoc inputs", false, "leaf a:\n  .extra = 5;\n  .more.flag = true;\n"},
    {"arrays of arrays", false, "leaf a:\n  .grid[0][0] = 3;\n  .grid[0][1] = 4;\n  .grid[1][0] = 5;\n"},
    {"defaults on: scalars", true, "leaf a:\n  .r = -0f;\n"},
    {"defaults on: NaN", true, "leaf a:\n  .r = --nanf;\n\nleaf b:\n  .r = -nanf;\n"},
    {"defaults on: empty buffer and connection", true, "leaf a:\n  .r |= b.out;\n\nleaf b;\n"},
    {"defaults on: arrays of objects and nodes", true,
        "item a:\n  .shapes[*] = b;\n  .steps[0].k = 1;\n  .steps[1].k = 2;\n\nleaf b;\n"},
};

std::string header() { return "# didod scene\n# version: 20260424\n"; }

// The rows in the writer's own layout: names padded so that '=' stands in one column, and an
// empty line after a block with input lines.
std::string writerForm(const std::string& text)
{
    std::string out, line;
    std::istringstream in(text);
    std::string last;
    while (std::getline(in, line)) {
        size_t at = line.find(" |= ");
        size_t width = 25;
        if (at == std::string::npos) {
            at = line.find(" = ");
            width = 26;
        }
        if (line.rfind("  .", 0) == 0 && at != std::string::npos) {
            std::string name = line.substr(0, at);
            while (name.size() < width) name += ' ';
            line = name + line.substr(at);
        }
        out += line + "\n";
        last = line;
    }
    static const std::regex bare("[A-Za-z_]\\w* [A-Za-z_]\\w*;");
    if (!std::regex_match(last, bare)) out += "\n";
    return out;
}

} // namespace

TEST(CodecRoundTrip, TextThroughBinaryKeepsTextAndHash)
{
    int row = 0;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        CodecScene s1;
        ASSERT_TRUE(s1.defsLoaded());
        ASSERT_TRUE(s1.parse(header() + "\n" + writerForm(r.text)));
        const std::string t0 = s1.write(r.writeDefaults);
        // The writer's own text reads back to the same text.
        CodecScene s0;
        ASSERT_TRUE(s0.parse(t0));
        EXPECT_EQ(withoutTime(s0.write(r.writeDefaults)), withoutTime(t0));

        const std::string path = tempFile("rt" + std::to_string(row++) + ".qsx");
        ASSERT_TRUE(s0.writeQsx(path, r.writeDefaults));
        CodecScene s2;
        ASSERT_TRUE(s2.readQsx(path));
        std::remove(path.c_str());
        const std::string t1 = s2.write(r.writeDefaults);
        EXPECT_EQ(withoutTime(t1), withoutTime(t0));

        CodecScene s3;
        ASSERT_TRUE(s3.parse(t1));
        EXPECT_EQ(s0.hash(), s2.hash());
        EXPECT_EQ(s2.hash(), s3.hash());
    }
}

TEST(CodecRoundTrip, WriterFormIsKeptAsWritten)
{
    for (const Row& r : kRows) {
        if (r.writeDefaults) continue;
        SCOPED_TRACE(r.what);
        CodecScene s;
        const std::string text = header() + "\n" + writerForm(r.text);
        ASSERT_TRUE(s.parse(text));
        EXPECT_EQ(withoutTime(s.write(false)), text);
    }
}
