// The complexIor kind: presets, data files and the node's own data, with the scalar index taken
// as the mean of n and the colour of the preset.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "didod_nodes/spectral/ComplexIorNode.h"
#include "didod_nodes/spectral/IorPresets.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using namespace kindtest;
using defstest::LogLines;
using hv::BufRef;
using hv::didod_nodes::SpectralPairs;
using hv::math::Rgbad;

struct ComplexIor : ::testing::Test {
    Kit kit;
    Node node = kit.make("complexIor", "cior");
    EvalCtx ctx = freshCtx();
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/didod-cior-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        for (const char* f : {"/nk.txt", "/junk.txt", "/big.txt"}) std::remove((dir + f).c_str());
        ::rmdir(dir.c_str());
    }

    void set(const char* input, const char* text) { node.input(String(input)).set(String(text)); }
    BufRef buffer(const char* output) { return node.output(String(output)).asBuffer(&ctx); }
    double value() { return node.output(String("outValue")).asReal(&ctx); }
    Rgbad color() { return node.output(String("outColor")).asRgba(&ctx); }
    bool tabulated() { return node.output(String("outHaveTabulatedData")).asBool(&ctx); }
    std::string write(const char* name, const std::string& text)
    {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return dir;
    }
    void usePath(const char* file)
    {
        set("type", "path");
        node.setPath(String(dir.c_str()), String(file), String(".txt"));
    }
};

double meanOf(const SpectralPairs& n)
{
    double s = 0;
    for (unsigned long i = 0; i < n.size; ++i) s += n.data[i].c[1];
    return s / double(n.size);
}

void expectColor(const Rgbad& c, double r, double g, double b)
{
    EXPECT_DOUBLE_EQ(c.r, r);
    EXPECT_DOUBLE_EQ(c.g, g);
    EXPECT_DOUBLE_EQ(c.b, b);
    EXPECT_DOUBLE_EQ(c.a, 1.0);
}

TEST_F(ComplexIor, BeforePrepTheOutputsAreTheResetRecord)
{
    EXPECT_EQ(value(), 1.5);
    EXPECT_EQ(buffer("outIorN").count, 0u);
    expectColor(color(), 0.5, 0.5, 0.5);
    EXPECT_FALSE(tabulated());
}

TEST_F(ComplexIor, PresetsGiveTheirTablesMeanAndColour)
{
    struct Case {
        const char* type;
        unsigned long rows;
        Rgbad color;
    };
    const Case cases[] = {
        {"gold", 200, {0.982, 0.624, 0.227, 1}},
        {"water", 169, {0.5, 0.5, 0.5, 1}},
        {"soda_lime_bronze", 101, {0.73, 0.44, 0.1, 1}},
        {"propane", 13, {0.3, 0.3, 0.3, 1}},
        {"Gold", 0, {0.5, 0.5, 0.5, 1}},
    };
    for (const Case& c : cases) {
        set("type", c.type);
        LogLines log;
        ASSERT_TRUE(node.nodePrep()) << c.type;
        EXPECT_TRUE(log.lines().empty()) << c.type;
        const SpectralPairs n = hv::didod_nodes::iorPresetN(String(c.type));
        const BufRef view = buffer("outIorN");
        EXPECT_EQ(view.type, hv::DataType::Vec2d);
        ASSERT_EQ(view.count, c.rows) << c.type;
        EXPECT_EQ(view.stride, 16u);
        if (c.rows) {
            EXPECT_EQ(0, std::memcmp(view.ptr, n.data, c.rows * 16));
        }
        EXPECT_EQ(buffer("outIorK").count, hv::didod_nodes::iorPresetK(String(c.type)).size) << c.type;
        // Every row counts once, whatever its wavelength.
        EXPECT_DOUBLE_EQ(value(), c.rows ? meanOf(n) : 1.5) << c.type;
        expectColor(color(), c.color.r, c.color.g, c.color.b);
        EXPECT_DOUBLE_EQ(
            node.output(String("outAverage")).asReal(&ctx), (c.color.r + c.color.g + c.color.b) / 3);
        EXPECT_FALSE(tabulated());
    }
    expectColor(hv::didod_nodes::complexIorPresetColor(String("path")), 0.5, 0.5, 0.5);
    expectColor(hv::didod_nodes::complexIorPresetColor(String("silver")), 0.922, 0.922, 0.913);
}

TEST_F(ComplexIor, PathMode)
{
    // A missing file: nothing logged, empty results.
    usePath("missing");
    LogLines log;
    ASSERT_TRUE(node.nodePrep());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(buffer("outIorN").count, 0u);
    EXPECT_EQ(value(), 1.5);

    // A two-column text in micrometres becomes nanometres.
    write("nk.txt", "wl\tn\n0.4\t1.4\n0.6\t1.6\nwl\tk\n0.5\t0.1\n");
    usePath("nk");
    ASSERT_TRUE(node.nodePrep());
    const BufRef n = buffer("outIorN");
    ASSERT_EQ(n.count, 2u);
    EXPECT_DOUBLE_EQ(static_cast<const double*>(n.ptr)[0], 400);
    EXPECT_DOUBLE_EQ(static_cast<const double*>(n.ptr)[3], 1.6);
    EXPECT_EQ(buffer("outIorK").count, 1u);
    EXPECT_DOUBLE_EQ(value(), 1.5);
    expectColor(color(), 0.5, 0.5, 0.5);

    // A file neither reader takes: the warning names the file without its extension.
    write("junk.txt", "nothing to read here\n");
    usePath("junk");
    log.clear();
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(log.lines(), std::vector<std::string> {"cior: failed to load IOR file: 'junk'."});
    EXPECT_EQ(buffer("outIorN").count, 0u);
}

TEST_F(ComplexIor, DataFilesAbove64MiBAreNotRead)
{
    // A sparse file of 64 MiB and one byte whose first line would read.
    write("big.txt", "wl n\n0.5 1.5\n");
    const int fd = ::open((dir + "/big.txt").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, (64l << 20) + 1), 0);
    ::close(fd);
    usePath("big");
    LogLines log;
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(log.lines(), std::vector<std::string> {"cior: failed to load IOR file: 'big'."});
    EXPECT_EQ(buffer("outIorN").count, 0u);
}

BufRef pairsOf(const std::vector<double>& v)
{
    BufRef b;
    b.ptr = const_cast<double*>(v.data());
    b.type = hv::DataType::Vec2d;
    b.count = v.size() / 2;
    return b;
}

TEST_F(ComplexIor, DataMode)
{
    set("type", "data");
    const std::vector<double> pairs = {400, 1, 500, 2, 600, 3};
    node.input(String("iorN")).set(pairsOf(pairs));
    node.input(String("iorK")).set(pairsOf({400, 0.5}));
    node.input(String("data")).set(String("wl n\n0.5 9\n"));
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(buffer("outIorN").count, 3u);
    EXPECT_DOUBLE_EQ(value(), 2.0);

    // Three tables with their column counts win over the pairs and the text.
    for (const char* cols : {"ercCols", "ircCols", "tcCols"}) node.input(String(cols)).set(3ul);
    for (const char* t : {"ercData", "ircData", "tcData"}) node.input(String(t)).set(pairsOf(pairs));
    ASSERT_TRUE(node.nodePrep());
    EXPECT_TRUE(tabulated());
    EXPECT_EQ(node.output(String("outErcCols")).asUInt(&ctx), 3u);
    EXPECT_EQ(buffer("outTC").count, 3u);
    EXPECT_EQ(buffer("outIorN").count, 0u);
    EXPECT_EQ(value(), 1.5);

    // n without k: the data text is read instead.
    node.input(String("tcCols")).set(0ul);
    node.input(String("iorK")).set(BufRef {});
    ASSERT_TRUE(node.nodePrep());
    EXPECT_FALSE(tabulated());
    ASSERT_EQ(buffer("outIorN").count, 1u);
    EXPECT_DOUBLE_EQ(value(), 9.0);

    // An empty text gives nothing without a message; an unreadable one warns once.
    LogLines log;
    set("data", "  \n");
    ASSERT_TRUE(node.nodePrep());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(buffer("outIorN").count, 0u);
    set("data", "1,2\n3,4");
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(log.lines(), std::vector<std::string> {"cior: failed to load IOR data."});
    EXPECT_EQ(value(), 1.5);
    expectColor(color(), 0.5, 0.5, 0.5);
}

TEST_F(ComplexIor, BuffersOfOtherTypesAreReadAsPairs)
{
    set("type", "data");
    // Five doubles viewed as pairs: two whole pairs, the fraction dropped.
    const std::vector<double> v = {400, 1, 500, 3, 7};
    BufRef b = pairsOf({});
    b.ptr = const_cast<double*>(v.data());
    b.type = hv::DataType::Double;
    b.count = v.size();
    node.input(String("iorN")).set(b);
    node.input(String("iorK")).set(b);
    ASSERT_TRUE(node.nodePrep());
    EXPECT_EQ(buffer("outIorN").count, 2u);
    EXPECT_DOUBLE_EQ(value(), 2.0);
}

TEST_F(ComplexIor, EvalRefusesUnknownOutputsAndNullResults)
{
    ASSERT_TRUE(node.nodePrep());
    EvalProc eval = proc<EvalProc>("complexIorEval");
    ASSERT_NE(eval, nullptr);
    EvalCtx c = freshCtx();
    c.nodeData = node.impl()->data();
    c.output = node.output(String("outDir")).impl();
    String s("kept");
    EXPECT_FALSE(eval(&c, &s));
    EXPECT_STREQ(s.buf(), "kept");
    c.output = node.output(String("outValue")).impl();
    EXPECT_FALSE(eval(&c, nullptr));
    double d = 0;
    EXPECT_TRUE(eval(&c, &d));
    EXPECT_GT(d, 0.0);
    EXPECT_FALSE(eval(nullptr, &d));
}

} // namespace
