#pragma once
// The guard of the engine facade's entries: each runs on the engine it refers to, and one that
// throws (memory run out, a thread the system refused) is logged with the program's message and
// answered as a null engine answers (detail::forward). A null engine (one that could not be made)
// has no render: it answers stopped and failed, and every other question with its empty value.
#include "didod/core/control/EngineImpl.h"
#include "didod_sdk/api/HandleSupport.h"

namespace hv::didod_sdk::detail {

inline impl::Engine* engineOf(hv::IRefCounted* p) { return static_cast<impl::Engine*>(p); }

} // namespace hv::didod_sdk::detail

// The body of a facade entry that is one expression over the engine `e` (null for a null engine).
#define HV_ENGINE_FORWARD(...)                                                                               \
    return ::hv::didod_sdk::detail::forward(::hv::didod_sdk::detail::engineOf(m_impl),                       \
        [&](::hv::didod_sdk::impl::Engine* e) { return __VA_ARGS__; })
