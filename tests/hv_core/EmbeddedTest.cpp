#include "hv_core/base/Embedded.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>
#include <string>
#include <vector>

TEST(Embedded, InflatesAndRejectsCorruptData)
{
    const std::string text = "hello hello hello hello";
    uLongf zSize = compressBound(text.size());
    std::vector<unsigned char> z(zSize);
    ASSERT_EQ(compress(z.data(), &zSize, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    EXPECT_EQ(hv::inflateEmbedded(z.data(), zSize, text.size()), text);
    EXPECT_EQ(hv::inflateEmbedded(z.data(), zSize, text.size() + 1), "");
    z[zSize / 2] ^= 0x5a;
    EXPECT_EQ(hv::inflateEmbedded(z.data(), zSize, text.size()), "");
}
