#pragma once
// 4 x 4 transformation matrices in single and double precision. Storage is column-major with
// column vectors: element (row r, column c) is m[4c + r]; the translation is m12, m13, m14.

#include "didod/core/base/Types.h"

namespace hv::didod {

struct Matrix4f {
    float m[16];

    Matrix4f& setIdentity();
    void identity();
    void setZero();
    // The four groups stored at m0-m3, m4-m7, m8-m11, m12-m15 in argument order.
    void fromRows(float4 a, float4 b, float4 c, float4 d);
    void assign(Matrix4f const& other);
    void translation(float3 t);
    void rotationY(float angle);
    static void multiply(Matrix4f& out, Matrix4f const& a, Matrix4f const& b);
    float3 transformPoint(float3 p) const;
    void transformPoint(double const in[3], double out[3]) const;
    float3 transformVector(float3 v) const;
    void transformVector(double const in[3], double out[3]) const;
    void transform4(float4 p, float out[3]) const;
    // False, with out unchanged, when the determinant is below the smallest normal double.
    bool inverse(Matrix4f& out) const;
};

struct Matrix4d {
    double m[16];

    Matrix4d& setIdentity();
    void translation(double tx, double ty, double tz);
    void rotationY(double angle);
    void scaling(double s);
    void scaling(double sx, double sy, double sz);
    static void multiply(Matrix4d& out, Matrix4d const& a, Matrix4d const& b);
    void transformPoint(double const in[3], double out[3]) const;
    bool inverse(Matrix4d& out) const;
};

} // namespace hv::didod
