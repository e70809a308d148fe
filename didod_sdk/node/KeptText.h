#pragma once
// A text built on first use and kept: the paths of inputs and outputs, which most nodes of a
// loaded scene never need.
#include <atomic>

#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class KeptText {
public:
    KeptText() = default;
    ~KeptText() { drop(); }
    KeptText(const KeptText&) = delete;
    KeptText& operator=(const KeptText&) = delete;

    // The kept text, or the one build() returns, kept from then on; when two threads build at
    // once, the first text kept is the one both return.
    template <class Build>
    hv::String get(Build&& build) const
    {
        if (hv::impl::String* kept = m_text.load(std::memory_order_acquire)) return hv::String(kept);
        hv::String built = build();
        auto* text = static_cast<hv::impl::String*>(built.impl());
        text->incRef();
        hv::impl::String* expected = nullptr;
        if (m_text.compare_exchange_strong(expected, text, std::memory_order_acq_rel)) return built;
        text->decRef();
        return hv::String(expected);
    }
    bool isKept() const { return m_text.load(std::memory_order_acquire) != nullptr; }
    // Forgets the text: the next get() builds it again.
    void drop()
    {
        if (hv::impl::String* kept = m_text.exchange(nullptr, std::memory_order_acq_rel)) kept->decRef();
    }

private:
    mutable std::atomic<hv::impl::String*> m_text {nullptr};
};

} // namespace hv::didod_sdk::impl
