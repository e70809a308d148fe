#pragma once
// Small value types of the renderer: plain, trivially copyable, components packed in order.

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace hv::didod {

struct float2 {
    float x, y;
    constexpr float2 operator+(float2 b) const { return {x + b.x, y + b.y}; }
    constexpr float2 operator-(float2 b) const { return {x - b.x, y - b.y}; }
    constexpr float2 operator*(float s) const { return {x * s, y * s}; }
    constexpr float2 operator*(float2 b) const { return {x * b.x, y * b.y}; }
    constexpr bool operator==(float2 const&) const = default;
};

struct float3 {
    float x, y, z;
    constexpr float3 operator+(float3 b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr float3 operator-(float3 b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr float3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr float3 operator*(float3 b) const { return {x * b.x, y * b.y, z * b.z}; }
    constexpr float3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr float3 operator-() const { return {-x, -y, -z}; }
    constexpr float3& operator+=(float3 b)
    {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    constexpr float3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(float3 const&) const = default;
};

struct float4 {
    float x, y, z, w;
    constexpr float4 operator+(float4 b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    constexpr float4 operator-(float4 b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    constexpr float4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(float4 const&) const = default;
};

struct double2 {
    double x, y;
    constexpr bool operator==(double2 const&) const = default;
};

struct double3 {
    double x, y, z;
    constexpr double3 operator+(double3 b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr double3 operator-(double3 b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr double3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr double3 operator*(double3 b) const { return {x * b.x, y * b.y, z * b.z}; }
    constexpr double3 operator/(double s) const { return {x / s, y / s, z / s}; }
    constexpr double3 operator-() const { return {-x, -y, -z}; }
    constexpr bool operator==(double3 const&) const = default;
};

struct double4 {
    double x, y, z, w;
    constexpr bool operator==(double4 const&) const = default;
};

// Image sizes (x = width, y = height) and pixel positions.
struct uint2 {
    uint32_t x, y;
    constexpr bool operator==(uint2 const&) const = default;
};

// Three indices: the vertices of a triangle.
struct uint3 {
    uint32_t x, y, z;
    constexpr bool operator==(uint3 const&) const = default;
};

// Four indices: the corners of a quad (a triangle repeats its third index as the fourth).
struct uint4 {
    uint32_t x, y, z, w;
    constexpr bool operator==(uint4 const&) const = default;
};

struct Rgb8 {
    uint8_t r, g, b;
    constexpr bool operator==(Rgb8 const&) const = default;
};

struct Rgba8 {
    uint8_t r, g, b, a;
    constexpr bool operator==(Rgba8 const&) const = default;
};

struct ComplexF {
    float re, im;
    constexpr ComplexF operator+(ComplexF b) const { return {re + b.re, im + b.im}; }
    constexpr ComplexF operator-(ComplexF b) const { return {re - b.re, im - b.im}; }
    constexpr ComplexF operator*(ComplexF b) const { return {re * b.re - im * b.im, re * b.im + im * b.re}; }
    constexpr ComplexF operator*(float s) const { return {re * s, im * s}; }
    constexpr ComplexF conj() const { return {re, -im}; }
    constexpr float norm2() const { return re * re + im * im; }
    constexpr bool operator==(ComplexF const&) const = default;
};

// Thread and item index of the legacy worker pools.
struct Index {
    uint32_t value = 0;
    constexpr Index() = default;
    constexpr Index(uint32_t v) : value(v) { }
    constexpr operator uint32_t() const { return value; }
};

constexpr float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr float dot(float2 a, float2 b) { return a.x * b.x + a.y * b.y; }
constexpr float3 cross(float3 a, float3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(float3 a) { return std::sqrt(dot(a, a)); }
constexpr double dot(double3 a, double3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr double3 cross(double3 a, double3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(double3 a) { return std::sqrt(dot(a, a)); }

static_assert(sizeof(float2) == 8 && sizeof(float3) == 12 && sizeof(float4) == 16 && sizeof(double3) == 24);
static_assert(sizeof(uint2) == 8 && sizeof(uint3) == 12 && sizeof(Rgba8) == 4 && sizeof(ComplexF) == 8
    && sizeof(Index) == 4);
static_assert(std::is_trivially_copyable_v<float3> && std::is_trivially_copyable_v<Index>);

} // namespace hv::didod
