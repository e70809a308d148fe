// The two node-keyed maps of the render scene and its update, compiled once.
#include "didod/core/scene/NodeMap.h"

namespace hv::didod {

template class NodeMap<hv::didod_sdk::PathVector>;
template class NodeMap<hv::didod_sdk::NodeVector>;

} // namespace hv::didod
