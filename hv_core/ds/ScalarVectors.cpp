#include "hv_core/ds/ScalarVectors.h"

namespace hv::ds {

HV_SCALAR_VECTORS(HV_INSTANTIATE_TYPED_VECTOR)

} // namespace hv::ds
