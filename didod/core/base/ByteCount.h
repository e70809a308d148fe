#pragma once
#include <cstdint>

namespace hv::didod {

// A byte count that stops at UINT64_MAX instead of wrapping: the estimates of a render's buffers
// are made of these, so that a size too large to count is too large to render.
class ByteCount {
public:
    constexpr ByteCount(uint64_t bytes = 0) : m_bytes(bytes) { }
    constexpr uint64_t value() const { return m_bytes; }
    friend constexpr ByteCount operator+(ByteCount a, ByteCount b)
    {
        uint64_t sum = 0;
        return __builtin_add_overflow(a.m_bytes, b.m_bytes, &sum) ? UINT64_MAX : sum;
    }
    friend constexpr ByteCount operator*(ByteCount a, ByteCount b)
    {
        uint64_t product = 0;
        return __builtin_mul_overflow(a.m_bytes, b.m_bytes, &product) ? UINT64_MAX : product;
    }
    ByteCount& operator+=(ByteCount b) { return *this = *this + b; }

private:
    uint64_t m_bytes;
};

} // namespace hv::didod
