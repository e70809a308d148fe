#include "didod/core/lens/Rgb8ImagePair.h"

namespace hv::didod {

namespace {

bool allocateImage(Vector2d<Rgb8, true>& image, uint2 size)
{
    image.release();
    const uint64_t w = uint64_t(size.x) * 2, h = uint64_t(size.y) * 2;
    if (w > 0xffffffffull || h > 0xffffffffull || w * h > 0xffffffffull) return false;
    image.allocate({uint32_t(w), uint32_t(h)});
    return w * h == 0 || image.data != nullptr;
}

} // namespace

bool Rgb8ImagePair::allocateDoubled(uint2 size)
{
    return allocateImage(first, size) && allocateImage(second, size);
}

} // namespace hv::didod
