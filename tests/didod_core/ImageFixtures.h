#pragma once
// Small float images for the image tests.

#include <random>
#include <vector>

#include "didod/core/image/ImageFloat.h"

inline hv::didod::ImageFloat imageOf(uint32_t w, uint32_t h, std::vector<float> const& v)
{
    hv::didod::ImageFloat img;
    img.setFromArray(v.data(), {w, h});
    return img;
}

inline hv::didod::ImageFloat randomImage(uint32_t w, uint32_t h, unsigned seed, float lo = -1, float hi = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    hv::didod::ImageFloat img;
    img.allocate({w, h});
    for (uint64_t i = 0; i < img.pixelCount(); ++i) img.data[i] = d(rng);
    return img;
}
