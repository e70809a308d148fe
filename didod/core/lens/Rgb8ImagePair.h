#pragma once
// Two 8-bit RGB images of a legacy render image, each at twice its resolution.
#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

struct Rgb8ImagePair {
    Vector2d<Rgb8, true> first;
    Vector2d<Rgb8, true> second;

    // Frees each image (a borrowed view is left to its owner) and allocates it anew at 2w x 2h,
    // contents undefined; first, then second. False when 2w x 2h exceeds 2^32 - 1 elements or an
    // allocation fails: the image just reset stays empty and, when it is the first, the second is
    // not touched.
    bool allocateDoubled(uint2 size);
};

} // namespace hv::didod
