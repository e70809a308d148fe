#pragma once
// The corner pass of the tangent generator over a batch of triangles, laid out as structure of
// arrays so that eight triangles go through it at once.
#include <cstdint>

namespace hv::didod::tangentspace {

struct TriangleBatch {
    static constexpr int kCapacity = 128; // a multiple of 8; lanes past `count` are ignored
    int count = 0;
    // In, per corner k of triangle i: position, texture coordinate and the unit vertex normal.
    float px[3][kCapacity], py[3][kCapacity], pz[3][kCapacity];
    float u[3][kCapacity], v[3][kCapacity];
    float nx[3][kCapacity], ny[3][kCapacity], nz[3][kCapacity];
    // Out: the triangle's first-order tangent projected on the corner normal and normalised (zero
    // when unusable), the corner's angle (its weight) and their product; 1 where the UV mapping
    // keeps the triangle's orientation.
    float tx[3][kCapacity], ty[3][kCapacity], tz[3][kCapacity];
    float weight[3][kCapacity];
    float sx[3][kCapacity], sy[3][kCapacity], sz[3][kCapacity];
    uint8_t kept[kCapacity];
};

using CornerPassFn = void (*)(TriangleBatch& batch);
void cornerPassScalar(TriangleBatch& batch);
void cornerPassAvx2(TriangleBatch& batch); // the same bits, eight triangles at a time
// The AVX2 pass where the processor has it, else the scalar one; chosen once.
CornerPassFn cornerPass();

} // namespace hv::didod::tangentspace
