// Writing scene text: block shapes, value forms and failed writes.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/didod_sdk/CodecTestSupport.h"
#include "didod_sdk/codec/CodecLimits.h"
#include "didod_sdk/codec/QsaLexer.h"

using namespace codectest;

TEST(QsaWriter, EmptySceneAndBareBlocks)
{
    CodecScene s;
    EXPECT_EQ(withoutTime(s.write(false)), "# didod scene\n# version: 20260424\n\n");
    ASSERT_TRUE(s.parse("leaf a;\nleaf b:\n  .r = 2;\n"));
    EXPECT_EQ(withoutTime(s.write(false)),
        "# didod scene\n# version: 20260424\n\nleaf a;\nleaf b:\n  .r                       = 2f;\n\n");
}

TEST(QsaWriter, NonFiniteRealsLexAsReals)
{
    const double values[] = {INFINITY, -INFINITY, NAN, -NAN, -0.0, 5e-324, 0.1};
    for (double v : values) {
        const hv::String text = hv::didod_sdk::impl::realToSceneText(v);
        SCOPED_TRACE(text.buf());
        hv::didod_sdk::impl::StringLexer lx(text);
        const auto token = hv::didod_sdk::impl::qsaTokenScanner(lx);
        EXPECT_EQ(token.kind, hv::didod_sdk::impl::QsaTokenKind::Real);
        double back = 0;
        ASSERT_TRUE(hv::didod_sdk::impl::parseRealText(token.text, back));
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v) == 0
                || (std::isnan(v) && std::isnan(back) && std::signbit(v) == std::signbit(back)),
            true);
    }
}

TEST(QsaWriter, DefaultsModeMarksUnconnectedInputs)
{
    CodecScene s;
    ASSERT_TRUE(s.parse("leaf a:\n  .r |= b.out;\nleaf b;\n"));
    const std::string off = s.write(false);
    EXPECT_NE(off.find("  .r                      |= b.out;\n"), std::string::npos);
    EXPECT_EQ(off.find("= 0f;"), std::string::npos);
    const std::string on = s.write(true);
    EXPECT_NE(on.find("  .r                       = 0f;\n  .r                      |= b.out;\n"),
        std::string::npos);
    EXPECT_NE(on.find("  .r                      |= null;\n"), std::string::npos);
}

TEST(QsaWriter, FileWriteReportsFailedWrites)
{
    CodecScene s;
    ASSERT_TRUE(s.parse("leaf a:\n  .r = 2;\n"));
    hv::File full;
    ASSERT_TRUE(full.open(hv::String("/dev/full"), hv::File::Write, hv::File::Text));
    LogLines log;
    EXPECT_FALSE(hv::didod_sdk::impl::writeQsaFile(s.get(), full, false, nullptr));

    const std::string path = tempFile("w.qsa");
    hv::File f;
    ASSERT_TRUE(f.open(hv::String(path.c_str()), hv::File::Write, hv::File::Text));
    EXPECT_TRUE(hv::didod_sdk::impl::writeQsaFile(s.get(), f, false, nullptr));
    hv::File in;
    ASSERT_TRUE(in.open(hv::String(path.c_str()), hv::File::Read, hv::File::Text));
    CodecScene back;
    EXPECT_TRUE(hv::didod_sdk::impl::readQsaFile(back.get(), in, nullptr));
    in.close();
    std::remove(path.c_str());
    EXPECT_EQ(back.hash(), s.hash());
}

TEST(QsaWriter, SceneAndNodeSerializeUseTheWriter)
{
    CodecScene s;
    ASSERT_TRUE(s->parse(hv::String("leaf a:\n  .r |= b.out;\nleaf b:\n  .r = 3;\n")));
    EXPECT_EQ(withoutTime(std::string(s->serialize(false, nullptr).buf())), withoutTime(s.write(false)));
    hv::StringIO out;
    ASSERT_TRUE(hv::didod_sdk::impl::serializeQsaNode(s.node("a"), out, false, true));
    EXPECT_EQ(std::string(out.buf(), out.len()),
        "leaf a:\n  .r                      |= b.out;\n\nleaf b:\n  .r                       = 3f;\n\n");
}

TEST(QsaWriter, NodeSerializeWritesTheNodeAndItsDependencies)
{
    CodecScene s;
    ASSERT_TRUE(s.parse("leaf a:\n  .r |= b.out;\nleaf b:\n  .r = 3;\n"));
    EXPECT_EQ(std::string(s.node("a")->serialize(false, false).buf()),
        "leaf a:\n  .r                      |= b.out;\n\n");
    EXPECT_EQ(std::string(s.node("a")->serialize(true, false).buf()),
        "leaf a:\n  .r                      |= b.out;\n\nleaf b:\n  .r                       = 3f;\n\n");
}
