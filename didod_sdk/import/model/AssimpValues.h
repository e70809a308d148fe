#pragma once
// Assimp's values in the scene's terms: matrices transposed into row-vector transforms with
// the translation in the last row, each ai_real widened to double.
#include <assimp/matrix4x4.h>

#include "hv_core/math/Types.h"

namespace hv::didod_sdk {

inline hv::math::Mat4d toSdkMatrix(const aiMatrix4x4& a)
{
    hv::math::Mat4d m;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j) m(i, j) = static_cast<double>(a[j][i]);
    return m;
}

} // namespace hv::didod_sdk
