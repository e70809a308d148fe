// The denoiser calls of the production pictures and the doubled 8-bit image pair.
#include <gtest/gtest.h>

#include "didod/core/lens/Rgb8ImagePair.h"

namespace {

using namespace hv::didod;

TEST(Rgb8ImagePair, AllocatesBothImagesDoubled)
{
    struct Case {
        uint2 size;
        bool ok;
        uint32_t firstCount; // after the call
        bool secondTouched;
    };
    const Case cases[] = {
        {{3, 2}, true, 24, true}, {{0, 0}, true, 0, true},
        {{70000, 70000}, false, 0, false},   // 4 x 70000^2 > 2^32 - 1
        {{0x80000000u, 1}, false, 0, false}, // 2w does not fit in 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << " x " << c.size.y);
        Rgb8ImagePair pair;
        pair.first.allocate({5, 5});
        pair.second.allocate({7, 7});
        Rgb8* const second = pair.second.data;
        EXPECT_EQ(pair.allocateDoubled(c.size), c.ok);
        EXPECT_EQ(pair.first.count, c.firstCount);
        EXPECT_EQ(pair.first.width, c.ok ? 2 * c.size.x : 0u);
        EXPECT_EQ(pair.first.height, c.ok ? 2 * c.size.y : 0u);
        if (c.secondTouched) {
            EXPECT_EQ(pair.second.count, c.firstCount);
            EXPECT_EQ(pair.second.width, 2 * c.size.x);
        } else {
            EXPECT_EQ(pair.second.data, second);
            EXPECT_EQ(pair.second.count, 49u);
        }
        if (c.firstCount) {
            pair.first.data[c.firstCount - 1] = {1, 2, 3};
            pair.second.data[c.firstCount - 1] = {4, 5, 6};
        }
    }
}

TEST(Rgb8ImagePair, ABorrowedImageIsReplacedNotFreed)
{
    Rgb8 borrowed[4] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    Rgb8ImagePair pair;
    pair.first.setView(borrowed, {2, 2});
    ASSERT_TRUE(pair.allocateDoubled({1, 1}));
    EXPECT_NE(pair.first.data, borrowed);
    EXPECT_EQ(pair.first.count, 4u);
    EXPECT_EQ(borrowed[3].r, 9); // the view's storage is still ours to read
}

} // namespace
