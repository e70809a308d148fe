#pragma once
// Adaptive quadtree over a single-channel float image: a rectangle splits into four while the mean
// absolute deviation of its pixels from their mean reaches the threshold. The caller owns the tree.
#include <cstdint>
#include <memory>
#include <vector>

#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

struct QuadtreeNode {
    // Null in a leaf; otherwise top-left, top-right, bottom-left, bottom-right.
    std::unique_ptr<QuadtreeNode> children[4];
    float value = 0;
    uint32_t x = 0, y = 0, width = 0, height = 0;

    QuadtreeNode() = default;
    ~QuadtreeNode() = default;
    QuadtreeNode(QuadtreeNode const&) = delete;
    QuadtreeNode& operator=(QuadtreeNode const&) = delete;
};

struct QuadtreeLeaf {
    uint32_t x, y, width, height;
    float value;
};

// Fills node for the rectangle (inside the image) and builds its subtree. A rectangle 0 wide or
// high is a leaf of value 0; one 1 wide or high is a leaf of its mean. False when a node cannot be
// allocated (the tree built so far stays valid).
bool buildImageQuadtree(QuadtreeNode& node, ImageFloat const& image, uint32_t x, uint32_t y, uint32_t width,
    uint32_t height, float threshold);
// Appends every leaf, depth first, children in their order.
void collectQuadtreeLeaves(QuadtreeNode const& root, std::vector<QuadtreeLeaf>& leaves);
void collectQuadtreeLeaves(QuadtreeNode const* const* root, std::vector<QuadtreeLeaf>& leaves);
// The value of the leaf whose rectangle holds pixel (x, y).
float quadtreeValueAt(QuadtreeNode const& root, uint32_t x, uint32_t y);
// Mean absolute deviation of the rectangle's pixels from their mean (0 for an empty rectangle).
float quadtreeDeviation(ImageFloat const& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

} // namespace hv::didod
