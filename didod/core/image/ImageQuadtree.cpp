// The image quadtree.
#include "didod/core/image/ImageQuadtree.h"

#include <cmath>
#include <new>

namespace hv::didod {

float quadtreeDeviation(ImageFloat const& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0) return 0.0f;
    const float mean = image.meanRegion({x, y}, {width, height});
    double sum = 0;
    for (uint32_t j = 0; j < height; ++j)
        for (uint32_t i = 0; i < width; ++i) sum += std::fabs(mean - image.at(x + i, y + j));
    return float(sum / (double(width) * height));
}

bool buildImageQuadtree(QuadtreeNode& node, ImageFloat const& image, uint32_t x, uint32_t y, uint32_t width,
    uint32_t height, float threshold)
{
    for (std::unique_ptr<QuadtreeNode>& c : node.children) c.reset();
    node.x = x;
    node.y = y;
    node.width = width;
    node.height = height;
    node.value = 0;
    if (width == 0 || height == 0) return true;
    const float mean = image.meanRegion({x, y}, {width, height});
    if (width == 1 || height == 1 || threshold > quadtreeDeviation(image, x, y, width, height)) {
        node.value = mean;
        return true;
    }
    const uint32_t hw = width / 2, hh = height / 2;
    const uint32_t rect[4][4] = {{x, y, hw, hh}, {x + hw, y, width - hw, hh}, {x, y + hh, hw, height - hh},
        {x + hw, y + hh, width - hw, height - hh}};
    for (int k = 0; k < 4; ++k) {
        node.children[k].reset(new (std::nothrow) QuadtreeNode());
        if (!node.children[k]) return false;
        if (!buildImageQuadtree(
                *node.children[k], image, rect[k][0], rect[k][1], rect[k][2], rect[k][3], threshold))
            return false;
    }
    return true;
}

void collectQuadtreeLeaves(QuadtreeNode const& root, std::vector<QuadtreeLeaf>& leaves)
{
    if (!root.children[0]) {
        leaves.push_back({root.x, root.y, root.width, root.height, root.value});
        return;
    }
    for (const std::unique_ptr<QuadtreeNode>& c : root.children)
        if (c) collectQuadtreeLeaves(*c, leaves);
}

void collectQuadtreeLeaves(QuadtreeNode const* const* root, std::vector<QuadtreeLeaf>& leaves)
{
    if (root && *root) collectQuadtreeLeaves(**root, leaves);
}

float quadtreeValueAt(QuadtreeNode const& root, uint32_t x, uint32_t y)
{
    QuadtreeNode const* n = &root;
    while (n->children[0]) {
        const uint32_t mx = n->x + n->width / 2, my = n->y + n->height / 2;
        const int k = (x < mx ? 0 : 1) + (y < my ? 0 : 2);
        if (!n->children[k]) break;
        n = n->children[k].get();
    }
    return n->value;
}

} // namespace hv::didod
