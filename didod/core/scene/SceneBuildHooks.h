#pragma once
// Test seam of the build at render start: when set, it stands in for the loading of the BSDF
// energy-compensation tables on this thread.
namespace hv::didod::detail {

inline thread_local bool (*t_loadBsdfTables)() = nullptr;

} // namespace hv::didod::detail
