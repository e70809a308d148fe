#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/StringIO.h"

using hv::BufRef;
using hv::DataType;
using hv::File;
using hv::String;

namespace {

class FileValues : public hv::testing::ScratchDir {
protected:
    template <class Fn>
    std::string written(File::Format format, Fn&& fn)
    {
        File f;
        EXPECT_TRUE(f.open(path("v").c_str(), File::Write, format));
        fn(f);
        EXPECT_TRUE(f.close());
        return readFile(path("v"));
    }

    File reader(File::Format format)
    {
        File f;
        EXPECT_TRUE(f.open(path("v").c_str(), File::Read, format));
        return f;
    }

    static std::string err(const File& f) { return f.error().buf(); }
};

BufRef view(void* p, DataType t, unsigned long n, unsigned long stride = 0)
{
    BufRef v;
    v.ptr = p;
    v.type = t;
    v.count = n;
    v.stride = stride;
    return v;
}

} // namespace

TEST_F(FileValues, NumbersAreDecimalTextInTextFiles)
{
    EXPECT_EQ(written(File::Text, [](File& f) { f << true << 7 << -3 << 'c' << (unsigned char)200 << 5ul; }),
        "true7-3c2005");
    EXPECT_EQ(written(File::Text, [](File& f) { f.printLn("%d", 5); }), "5\n");
}

TEST_F(FileValues, NumbersAreLittleEndianInBinaryFiles)
{
    std::string b = written(File::Binary, [](File& f) {
        f.write(0x01020304);
        f.write(true);
        f.write(short(-2));
        f.write(2.5);
        f.write(1.5f);
        f.write((unsigned long)1 << 40);
    });
    ASSERT_EQ(b.size(), 4u + 1 + 2 + 8 + 4 + 8);
    EXPECT_EQ(b.substr(0, 4), std::string("\x04\x03\x02\x01", 4));
    File f = reader(File::Binary);
    int i = 0;
    bool t = false;
    short s = 0;
    double d = 0;
    float fl = 0;
    unsigned long ul = 0;
    f >> i >> t >> s >> d >> fl >> ul;
    EXPECT_TRUE(f.ok()) << err(f);
    EXPECT_EQ(i, 0x01020304);
    EXPECT_TRUE(t);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(fl, 1.5f);
    EXPECT_EQ(ul, 1ul << 40);
    int more = 99;
    EXPECT_FALSE(f.read(more));
    EXPECT_EQ(more, 99);
}

TEST_F(FileValues, TextHasACountInBinaryFiles)
{
    std::string b = written(File::Binary, [](File& f) {
        f.write(String("hello"));
        f.write((const char*)nullptr);
        f.printLn("%d", 5);
    });
    EXPECT_EQ(b.size(), 13u + 8 + 10);
    File f = reader(File::Binary);
    String s, empty, line;
    ASSERT_TRUE(f.read(s));
    ASSERT_TRUE(f.read(empty));
    ASSERT_TRUE(f.read(line));
    EXPECT_EQ(std::string(s.buf()), "hello");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(std::string(line.buf()), "5\n");
    hv::StringIO io;
    EXPECT_FALSE(f.read(io));
}

TEST_F(FileValues, BinaryTextEndsAtItsFirstNul)
{
    const uint64_t n = 5;
    writeFile(path("v"), std::string(reinterpret_cast<const char*>(&n), 8) + std::string("ab\0cd", 5) + "x");
    File f = reader(File::Binary);
    String s;
    ASSERT_TRUE(f.read(s));
    EXPECT_EQ(s.len(), 2u);
    EXPECT_EQ(std::string(s.buf()), "ab");
    EXPECT_EQ(s, String("ab")); // same hash as the string built from the text
    EXPECT_EQ(f.pos(), 13);     // the whole counted text is consumed
}

TEST_F(FileValues, TextCountPastTheEndFailsBeforeAllocating)
{
    uint64_t huge = 1ull << 62;
    writeFile(path("v"), std::string(reinterpret_cast<const char*>(&huge), 8) + "abc");
    File f = reader(File::Binary);
    String s("unchanged");
    EXPECT_FALSE(f.read(s));
    EXPECT_EQ(err(f), "Attempted to read beyond file size.");
    EXPECT_EQ(std::string(s.buf()), "unchanged");
    f.seek(0);
    hv::StringIO io;
    EXPECT_FALSE(f.read(io));
}

TEST_F(FileValues, TextFilesReadBackWhole)
{
    written(File::Text, [](File& f) { f << "abc" << String("def"); });
    File f = reader(File::Text);
    String s;
    ASSERT_TRUE(f.read(s));
    EXPECT_EQ(std::string(s.buf()), "abcdef");
    hv::StringIO io;
    ASSERT_TRUE(f.read(io));
    EXPECT_EQ(std::string(io.buf()), "abcdef");
}

TEST_F(FileValues, MathValuesRoundTripInBinaryAndAreTextOnlyOnTheWayOut)
{
    hv::math::Vec3d v {{1, 2, 3}};
    hv::math::Mat4d m {};
    for (int i = 0; i < 16; ++i) m.m[i] = i * 0.5;
    hv::math::Quatd q {0, 0, 0, 1};
    written(File::Binary, [&](File& f) { f << v << m << q; });
    File f = reader(File::Binary);
    hv::math::Vec3d v2 {};
    hv::math::Mat4d m2 {};
    hv::math::Quatd q2 {};
    f >> v2 >> m2 >> q2;
    EXPECT_TRUE(f.ok()) << err(f);
    EXPECT_EQ(std::memcmp(&v, &v2, sizeof(v)), 0);
    EXPECT_EQ(std::memcmp(&m, &m2, sizeof(m)), 0);
    EXPECT_EQ(q2.w, 1.0);

    std::string t = written(File::Text, [&](File& f) { f << v; });
    EXPECT_EQ(t,
        std::string(String::format(1.0).buf()) + " " + String::format(2.0).buf() + " "
            + String::format(3.0).buf());
    File tf = reader(File::Text);
    EXPECT_FALSE(tf.read(v2));
    EXPECT_EQ(err(tf), "read(Vec3&) not supported in text mode.");
    File closed;
    EXPECT_FALSE(closed.read(m2));
    EXPECT_EQ(err(closed), "read(Mat4&) not supported in text mode.");
}

TEST_F(FileValues, ByteViewsGoAsOneBlock)
{
    unsigned char px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::string packed
        = written(File::Binary, [&](File& f) { EXPECT_TRUE(f.write(view(px, DataType::Rgba8, 2), false)); });
    EXPECT_EQ(packed, std::string(reinterpret_cast<char*>(px), 8));
    std::string block = written(File::Binary, [&](File& f) { f << view(px, DataType::Rgba8, 2); });
    uint64_t raw;
    std::memcpy(&raw, block.data() + 3, 8);
    EXPECT_EQ(raw, 8u);

    unsigned char back[8] = {};
    File f = reader(File::Binary);
    BufRef v = view(back, DataType::Rgba8, 2);
    ASSERT_TRUE(f.read(v)) << err(f);
    EXPECT_EQ(std::memcmp(back, px, 8), 0);

    // A strided byte view is gathered on the way out and spread on the way in.
    unsigned char wide[6] = {1, 0, 2, 0, 3, 0};
    written(File::Text, [&](File& w) { EXPECT_TRUE(w.write(view(wide, DataType::Byte, 3, 2), true)); });
    unsigned char spread[6] = {9, 9, 9, 9, 9, 9};
    File t = reader(File::Text);
    BufRef sv = view(spread, DataType::Byte, 3, 2);
    ASSERT_TRUE(t.read(sv)) << err(t);
    EXPECT_EQ(std::memcmp(spread, std::string("\x01\x09\x02\x09\x03\x09", 6).data(), 6), 0);
}

TEST_F(FileValues, ByteViewWhoseBlockHoldsAnotherSizeFails)
{
    unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    written(File::Binary, [&](File& f) { f << view(eight, DataType::Byte, 8); });
    unsigned char four[4] = {};
    File f = reader(File::Binary);
    BufRef v = view(four, DataType::Byte, 4);
    EXPECT_FALSE(f.read(v));
    EXPECT_EQ(err(f), "Decompression failed attempting to read Byte[4] using stride 1.");
}

TEST_F(FileValues, WideViewsAreComponentsWithoutHeader)
{
    float fl[3] = {1.5f, -2.0f, 3.25f};
    std::string b = written(File::Binary, [&](File& f) { f << view(fl, DataType::Float, 3); });
    EXPECT_EQ(b, std::string(reinterpret_cast<char*>(fl), 12));
    float back[3] = {};
    File f = reader(File::Binary);
    BufRef v = view(back, DataType::Float, 3);
    ASSERT_TRUE(f.read(v));
    EXPECT_EQ(std::memcmp(back, fl, 12), 0);

    int32_t iv[4] = {1, -2, 3, 400000};
    std::string t = written(File::Text, [&](File& w) { w << view(iv, DataType::Vec2i, 2); });
    EXPECT_EQ(t, "1 -2 3 400000");
    int32_t ib[4] = {};
    File tf = reader(File::Text);
    BufRef tv = view(ib, DataType::Vec2i, 2);
    ASSERT_TRUE(tf.read(tv)) << err(tf);
    EXPECT_EQ(std::memcmp(ib, iv, 16), 0);

    int32_t five[5] = {};
    File short_ = reader(File::Text);
    BufRef fv = view(five, DataType::Int32, 5);
    EXPECT_FALSE(short_.read(fv));
    EXPECT_EQ(err(short_), "Expected 5 elements, found 4");
}

TEST_F(FileValues, BadViewsAreRefused)
{
    int x = 0;
    struct Case {
        BufRef v;
        const char* error;
    } cases[] = {
        {view(nullptr, DataType::Int32, 1), "BufRef 'ptr' is null."},
        {view(&x, DataType::Int32, 0), "BufRef 'count' is zero."},
        {view(&x, DataType(77), 1), "BufRef typeSize is zero."},
        {view(&x, DataType::Null, 1), "BufRef typeElemSize is zero."},
    };
    for (const Case& c : cases) {
        File f;
        ASSERT_TRUE(f.open(path("bad").c_str(), File::Write, File::Binary));
        EXPECT_FALSE(f.write(c.v, true));
        EXPECT_EQ(err(f), c.error);
    }
    void* ptrs[2] = {&x, &x};
    File t;
    ASSERT_TRUE(t.open(path("p.txt").c_str(), File::Write, File::Text));
    EXPECT_FALSE(t.write(view(ptrs, DataType::Ptr, 2), true));
    EXPECT_EQ(err(t), "Invalid typeElemType: Ptr");
    File b;
    ASSERT_TRUE(b.open(path("p.bin").c_str(), File::Write, File::Binary));
    EXPECT_TRUE(b.write(view(ptrs, DataType::Ptr, 2), true));
    EXPECT_TRUE(b.close());
    EXPECT_EQ(readFile(path("p.bin")).size(), 16u);
}

TEST_F(FileValues, WideViewCountPastTheEndFailsUpFront)
{
    writeFile(path("v"), std::string(10, '\0'));
    double d[100];
    File f = reader(File::Binary);
    BufRef v = view(d, DataType::Double, 100);
    EXPECT_FALSE(f.read(v));
    EXPECT_EQ(err(f), "Attempted to read beyond file size.");
}
