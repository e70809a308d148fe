// The image quadtree.
#include <gtest/gtest.h>

#include <vector>

#include "didod/core/image/ImageQuadtree.h"

using namespace hv::didod;

namespace {

ImageFloat imageOf(uint2 size, float (*f)(uint32_t, uint32_t))
{
    ImageFloat image;
    image.allocate(size);
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x) image.at(x, y) = f(x, y);
    return image;
}

TEST(ImageQuadtree, SplitsWhileTheDeviationReachesTheThreshold)
{
    const ImageFloat uniform = imageOf({8, 8}, [](uint32_t, uint32_t) { return 0.5f; });
    QuadtreeNode root;
    ASSERT_TRUE(buildImageQuadtree(root, uniform, 0, 0, 8, 8, 0.01f));
    EXPECT_EQ(root.children[0], nullptr);
    EXPECT_FLOAT_EQ(root.value, 0.5f);
    EXPECT_FLOAT_EQ(quadtreeValueAt(root, 7, 3), 0.5f);

    const ImageFloat ramp = imageOf({3, 3}, [](uint32_t x, uint32_t y) { return float(x + 3 * y); });
    ASSERT_TRUE(buildImageQuadtree(root, ramp, 0, 0, 3, 3, 0.0f));
    std::vector<QuadtreeLeaf> leaves;
    collectQuadtreeLeaves(root, leaves);
    ASSERT_EQ(leaves.size(), 7u); // three leaves, then the 2x2 split into four
    // 1x1, the 2x1 top-right, the 1x2 bottom-left, then the four 1x1 of the bottom-right.
    EXPECT_EQ(leaves[0].width, 1u);
    EXPECT_EQ(leaves[1].x, 1u);
    EXPECT_EQ(leaves[1].width, 2u);
    EXPECT_FLOAT_EQ(leaves[1].value, 1.5f);
    EXPECT_EQ(leaves[2].height, 2u);
    EXPECT_FLOAT_EQ(leaves[2].value, 4.5f);
    EXPECT_EQ(leaves[6].x, 2u);
    EXPECT_FLOAT_EQ(leaves[6].value, 8.0f);
    EXPECT_FLOAT_EQ(quadtreeValueAt(root, 2, 2), 8.0f);
    EXPECT_FLOAT_EQ(quadtreeValueAt(root, 2, 0), 1.5f);

    // Empty rectangles are leaves of 0.
    ASSERT_TRUE(buildImageQuadtree(root, ramp, 1, 1, 0, 2, 0.0f));
    EXPECT_EQ(root.children[0], nullptr);
    EXPECT_EQ(root.value, 0.0f);
    EXPECT_EQ(quadtreeDeviation(ramp, 0, 0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(quadtreeDeviation(ramp, 0, 0, 2, 1), 0.5f);
}

} // namespace
