#pragma once
// Typed vector handles of the scalar element types.

#include <cstddef>

#include "hv_core/ds/TypedVector.h"

// Invokes X(handle, element type, DataType value) for every scalar handle.
#define HV_SCALAR_VECTORS(X)                                                                                 \
    X(NullVector, std::nullptr_t, Null)                                                                      \
    X(BoolVector, bool, Bool)                                                                                \
    X(CharVector, signed char, Char)                                                                         \
    X(ByteVector, unsigned char, Byte)                                                                       \
    X(Int16Vector, short, Int16)                                                                             \
    X(Int32Vector, int, Int32)                                                                               \
    X(Int64Vector, long, Int64)                                                                              \
    X(UInt16Vector, unsigned short, UInt16)                                                                  \
    X(UInt32Vector, unsigned int, UInt32)                                                                    \
    X(UInt64Vector, unsigned long, UInt64)                                                                   \
    X(FloatVector, float, Float)                                                                             \
    X(DoubleVector, double, Double)                                                                          \
    X(PtrVector, void*, Ptr)

// Declares a handle class over TypedVector.
#define HV_DECLARE_TYPED_VECTOR(Name, Elem, Code)                                                            \
    class Name : public TypedVector<Name, Elem, DataType::Code> {                                            \
    public:                                                                                                  \
        using TypedVector<Name, Elem, DataType::Code>::TypedVector;                                          \
    };

namespace hv::ds {

HV_SCALAR_VECTORS(HV_DECLARE_TYPED_VECTOR)

} // namespace hv::ds
