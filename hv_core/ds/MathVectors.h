#pragma once
// Typed vector handles of the math element types. The handles without a
// precision letter hold the double-precision element of their kind.

#include "hv_core/ds/ScalarVectors.h"
#include "hv_core/math/Types.h"

// Invokes X(handle, element type, DataType value) for every math handle.
// clang-format off
#define HV_MATH_VECTORS(X) \
    X(Vec2fVector, math::Vec2f, Vec2f)                                                        \
    X(Vec2dVector, math::Vec2d, Vec2d)                                                        \
    X(Vec2iVector, math::Vec2i, Vec2i)                                                        \
    X(Vec2uVector, math::Vec2u, Vec2u)                                                        \
    X(Vec3fVector, math::Vec3f, Vec3f)                                                        \
    X(Vec3dVector, math::Vec3d, Vec3d)                                                        \
    X(Vec3iVector, math::Vec3i,                 Vec3i)                                        \
    X(Vec3uVector, math::Vec3u, Vec3u)                                                        \
    X(Vec4fVector, math::Vec4f, Vec4f)                                                        \
    X(Vec4dVector,                   math::Vec4d, Vec4d)                                      \
    X(Vec4iVector, math::Vec4i, Vec4i)                                                        \
    X(Vec4uVector, math::Vec4u,                            Vec4u)                             \
    X(Pos2fVector, math::Pos2f, Pos2f)                                                        \
    X(Pos2dVector, math::Pos2d, Pos2d)                                                        \
    X(Pos2iVector,                   math::Pos2i, Pos2i)                                      \
    X(Pos3fVector, math::Pos3f, Pos3f)                                                        \
    X(Pos3dVector, math::Pos3d,                            Pos3d)                             \
    X(Pos3iVector, math::Pos3i, Pos3i)                                                        \
    X(QuatfVector, math::Quatf, Quatf)                                                        \
    X(QuatdVector,                   math::Quatd, Quatd)                                      \
    X(RgbfVector, math::Rgbf, Rgbf)                                                           \
    X(RgbdVector, math::Rgbd, Rgbd)                                                           \
    X(Rgb8Vector, math::Rgb8, Rgb8)                                                           \
    X(RgbafVector, math::Rgbaf, Rgbaf)                                                        \
    X(RgbadVector, math::Rgbad,                    Rgbad)                                     \
    X(Rgba8Vector, math::Rgba8, Rgba8)                                                        \
    X(Mat3fVector, math::Mat3f, Mat3f)                                                        \
    X(Mat3dVector,                   math::Mat3d, Mat3d)                                      \
    X(Mat3iVector, math::Mat3i, Mat3i)                                                        \
    X(Mat4fVector, math::Mat4f, Mat4f)                                                        \
    X(Mat4dVector, math::Mat4d, Mat4d)                                                        \
    X(Mat4iVector, math::Mat4i, Mat4i)                                                        \
    X(XformfVector, math::Xformf, Xformf)                                                     \
    X(XformdVector, math::Xformd, Xformd)                                                     \
    X(XformiVector, math::Xformi, Xformi)                                                     \
    X(AabbfVector, math::Aabbf, Aabbf)                                                        \
    X(AabbdVector, math::Aabbd, Aabbd)                                                        \
    X(AabbiVector, math::Aabbi, Aabbi)                                                        \
    X(ObbfVector, math::Obbf, Obbf)                                                           \
    X(ObbdVector, math::Obbd, Obbd)                                                           \
    X(ObbiVector, math::Obbi, Obbi)                                                           \
    X(HsvfVector, math::Hsvf, Hsvf)                                                           \
    X(HsvdVector, math::Hsvd, Hsvd)                                                           \
    X(HslfVector, math::Hslf, Hslf)                                                           \
    X(                                                HsldVector, math::Hsld, Hsld)           \
    X(Argb8Vector, math::Argb8, Argb8)                                                        \
    X(ColorRefVector, math::ColorRef, ColorRef)                                               \
    X(Vec2Vector,                                                         math::Vec2d, Vec2d) \
    X(Vec3Vector, math::Vec3d, Vec3d)                                                         \
    X(Vec4Vector, math::Vec4d, Vec4d)                                                         \
    X(Pos2Vector, math::Pos2d,                                                      Pos2d)    \
    X(Pos3Vector, math::Pos3d, Pos3d)                                                         \
    X(QuatVector,                                                        math::Quatd, Quatd)  \
    X(RgbVector, math::Rgbd, Rgbd)                                                            \
    X(RgbaVector, math::Rgbad, Rgbad)                                                         \
    X(Mat3Vector, math::Mat3d, Mat3d)                                                         \
    X(Mat4Vector, math::Mat4d, Mat4d)                                                         \
    X(XformVector, math::Xformd, Xformd)                                                      \
    X(AabbVector, math::Aabbd, Aabbd)                                                         \
    X(ObbVector, math::Obbd, Obbd)
// clang-format on

namespace hv::ds {

HV_MATH_VECTORS(HV_DECLARE_TYPED_VECTOR)

} // namespace hv::ds
