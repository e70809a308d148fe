#include "hv_core/ds/MathVectors.h"

namespace hv::ds {

HV_MATH_VECTORS(HV_INSTANTIATE_TYPED_VECTOR)

} // namespace hv::ds
