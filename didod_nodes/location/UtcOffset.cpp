#include "didod_nodes/location/UtcOffset.h"

namespace hv::didod {

double lookupUtcOffset(double, double) { return 0.0; }

} // namespace hv::didod
