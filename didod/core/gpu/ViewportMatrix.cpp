// Viewport, scissor and matrix makers.
#include "didod/core/gpu/ViewportMatrix.h"

#include <cmath>

namespace hv::didod {

namespace {

using M4 = float[4][4];

// Element 4r + c of the result is M(c, r).
Matrix4f transposed(const M4& m)
{
    Matrix4f out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[4 * r + c] = m[c][r];
    return out;
}

// M(r, c) of a matrix made by these makers: element 4c + r.
float element(const Matrix4f& matrix, int r, int c) { return matrix.m[4 * c + r]; }

void normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= length;
}

void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

VkViewport makeViewport(float x, float y, float width, float height, float minDepth, float maxDepth)
{
    return {x, y, width, height, minDepth, maxDepth};
}

VkRect2D makeRect2D(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY)
{
    return {{offsetX, offsetY}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
}

Matrix4f perspectiveMatrix(float fovy, float aspect, float nearDistance, float farDistance)
{
    M4 m {};
    const float t = std::tan(fovy * 0.5f);
    m[0][0] = 1.0f / (t * aspect);
    m[1][1] = 1.0f / t;
    m[2][2] = (farDistance + nearDistance) / (farDistance - nearDistance);
    m[2][3] = 2.0f * nearDistance * farDistance / (nearDistance - farDistance);
    m[3][2] = 1.0f;
    return transposed(m);
}

Matrix4f translateMatrix(const Matrix4f& matrix, float x, float y, float z)
{
    M4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = element(matrix, r, c);
        m[r][3] = element(matrix, r, 0) * x + element(matrix, r, 1) * y + element(matrix, r, 2) * z
            + element(matrix, r, 3);
    }
    return transposed(m);
}

Matrix4f rotateMatrix(const Matrix4f& matrix, float angle, float x, float y, float z)
{
    float a[3] = {x, y, z};
    normalise(a);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float rot[3][3] = {{c + a[0] * a[0] * t, a[0] * a[1] * t - a[2] * s, a[0] * a[2] * t + a[1] * s},
        {a[1] * a[0] * t + a[2] * s, c + a[1] * a[1] * t, a[1] * a[2] * t - a[0] * s},
        {a[2] * a[0] * t - a[1] * s, a[2] * a[1] * t + a[0] * s, c + a[2] * a[2] * t}};
    M4 m;
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 3; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += element(matrix, r, k) * rot[k][col];
            m[r][col] = sum;
        }
        m[r][3] = element(matrix, r, 3);
    }
    return transposed(m);
}

Matrix4f lookAtMatrix(const float eye[3], const float target[3], const float up[3])
{
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    normalise(f);
    float side[3];
    cross(f, up, side);
    normalise(side);
    float u[3];
    cross(side, f, u);
    M4 m {};
    for (int i = 0; i < 3; ++i) {
        m[0][i] = side[i];
        m[1][i] = u[i];
        m[2][i] = -f[i];
    }
    m[0][3] = -(side[0] * eye[0] + side[1] * eye[1] + side[2] * eye[2]);
    m[1][3] = -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]);
    m[2][3] = f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2];
    m[3][3] = 1.0f;
    return transposed(m);
}

} // namespace hv::didod
