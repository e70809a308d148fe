#include "hv_core/ds/MathVectors.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/text/StringIO.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

using hv::BufRef;
using hv::DataType;
using hv::StringIO;

namespace {

std::string text(BufRef view, bool compressed) { return StringIO(view, compressed).buf(); }

// Splits ".1.N.M.<hex>" and inflates the hex text.
std::string inflateBlock(std::string const& block, unsigned long& rawLen)
{
    unsigned long n = 0, m = 0;
    int consumed = 0;
    if (std::sscanf(block.c_str(), ".1.%lu.%lu.%n", &n, &m, &consumed) != 2) return "<bad header>";
    std::string hex = block.substr(static_cast<unsigned long>(consumed));
    if (hex.size() != m) return "<bad hex length>";
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
            return "<not lower-case hex>";
    rawLen = n;
    hv::ds::Vector<unsigned char> raw
        = hv::decompress(reinterpret_cast<unsigned char const*>(hex.data()), hex.size(), true, n);
    return std::string(reinterpret_cast<char const*>(raw.data), raw.size);
}

} // namespace

TEST(BufferText, NumberListsWriteEveryComponent)
{
    float floats[] = {1.5f, 2.0f};
    EXPECT_EQ(text({floats, DataType::Float, 2}, false), "1.5 2");
    hv::ds::Vec3fVector v {{1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(text(v, true), "1 2 3 4 5 6");
    EXPECT_EQ(text(v, false), "1 2 3 4 5 6");
    signed char minus5 = -5;
    EXPECT_EQ(text({&minus5, DataType::Char, 1}, false), "-5");
    bool flags[] = {true, false};
    EXPECT_EQ(text({flags, DataType::Bool, 2}, false), "true false");
    unsigned char bytes[] = {1, 2, 3};
    EXPECT_EQ(text({bytes, DataType::Byte, 3}, false), "1 2 3");
    long wide[] = {-9000000000l, 7};
    EXPECT_EQ(text({wide, DataType::Int64, 2}, false), "-9000000000 7");
    unsigned short u16[] = {65535};
    EXPECT_EQ(text({u16, DataType::UInt16, 1}, false), "65535");
    double d[] = {0.1, -2.25};
    EXPECT_EQ(text({d, DataType::Double, 2}, false), "0.1 -2.25");
    hv::ds::Rgba8Vector c {{10, 20, 30, 255}};
    EXPECT_EQ(text(c, false), "10 20 30 255");
    void* ptrs[3] = {};
    EXPECT_EQ(text({ptrs, DataType::Ptr, 3}, false), "  ");
}

TEST(BufferText, RealComponentsReadBackBitForBit)
{
    float f[] = {1e-7f, 0.1f, -0.0f, 16777216.0f, 1.17549435e-38f, 3.4028235e38f};
    EXPECT_EQ(text({f, DataType::Float, 6}, false), "1e-07 0.1 -0 16777216 1.1754944e-38 3.4028235e+38");
    double d[] = {0.1 + 0.2, 5e-324, -1e300};
    EXPECT_EQ(text({d, DataType::Double, 3}, false), "0.30000000000000004 5e-324 -1e+300");
    double special[] = {HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("")};
    EXPECT_EQ(text({special, DataType::Double, 4}, false), "1e999f -inf --nanf -nanf");
}

TEST(BufferText, StrideAndOffsetSelectTheElements)
{
    float mem[] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(text({mem, DataType::Float, 3, 8}, false), "0 2 4");
    EXPECT_EQ(text({mem, DataType::Float, 6, 0}, false), "0 1 2 3 4 5");
    EXPECT_EQ(text({mem, DataType::Float, 2, 8, 4}, false), "1 3");
}

TEST(BufferText, InvalidViewsGiveEmptyText)
{
    float one = 1;
    EXPECT_EQ(text({nullptr, DataType::Float, 1}, true), "");
    EXPECT_EQ(text({&one, DataType::Float, 0}, true), "");
    EXPECT_EQ(text({&one, DataType::Null, 1}, true), "");
    EXPECT_EQ(text({&one, static_cast<DataType>(60), 1}, true), "");
}

TEST(BufferText, ByteComponentsCompressToHexadecimalBlocks)
{
    unsigned char bytes[] = {1, 2, 3};
    unsigned long n = 0;
    std::string block = text({bytes, DataType::Byte, 3}, true);
    EXPECT_EQ(inflateBlock(block, n), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(n, 3u);

    signed char minus5 = -5;
    EXPECT_EQ(text({&minus5, DataType::Char, 1}, true).rfind(".1.1.", 0), 0u);
    bool flags[] = {true, false};
    EXPECT_EQ(text({flags, DataType::Bool, 2}, true).rfind(".1.2.", 0), 0u);

    // Two Rgba8 elements 8 bytes apart: only the first four bytes of each are taken.
    unsigned char rgba[16] = {1, 2, 3, 4, 99, 99, 99, 99, 5, 6, 7, 8, 99, 99, 99, 99};
    EXPECT_EQ(inflateBlock(text({rgba, DataType::Rgba8, 2, 8}, true), n),
        std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(inflateBlock(text({rgba, DataType::Rgba8, 2, 0, 8}, true), n),
        std::string("\x05\x06\x07\x08\x63\x63\x63\x63", 8));
}

TEST(BufferText, AppendingAViewCompressesBytesAfterTheExistingText)
{
    unsigned char bytes[] = {7, 7, 7, 7};
    StringIO io("data ");
    io << BufRef {bytes, DataType::Byte, 4};
    std::string all = io.buf();
    ASSERT_EQ(all.rfind("data .1.4.", 0), 0u);
    unsigned long n = 0;
    EXPECT_EQ(inflateBlock(all.substr(5), n), std::string(4, '\x07'));
    hv::ds::Int32Vector ints {1, -2};
    io.seek(0);
    io << static_cast<BufRef>(ints);
    EXPECT_STREQ(io.buf(), "1 -2");
}
