#pragma once
// One progress report of the renderer: an immutable record shared by reference count.
#include <cstdint>

#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

namespace impl {

class Progress final : public hv::RefCounted {
public:
    // 0 plain, 1 level-based, 2 time-based.
    uint32_t type = 0;
    hv::String info;
    double progress = 0.0;
    uint64_t level = 0;
    uint64_t elapsed = 0;
    uint64_t remainingLevel = 0;
    uint64_t remainingEnd = 0;
    uint64_t benchmark = 0;
    int64_t targetNoise = -1;
};

} // namespace impl

class Progress : public hv::RefersTo<hv::IRefCounted> {
public:
    // Remaining times of this value are unknown.
    static constexpr uint64_t kUnknownSeconds = 4294967295ull;

    Progress();
    // Plain report (type 0).
    Progress(hv::String info, double progress);
    // Time-based report (type 2).
    Progress(
        hv::String info, double progress, unsigned long elapsed, unsigned long benchmark, long targetNoise);
    // Level-based report (type 1).
    Progress(hv::String info, double progress, unsigned long level, unsigned long elapsed,
        unsigned long remainingLevel, unsigned long remainingEnd, unsigned long benchmark);
    Progress(const Progress&) = default;
    Progress& operator=(const Progress&) = default;
    ~Progress() override = default;

    uint32_t type() const { return rec()->type; }
    hv::String info() const { return rec()->info; }
    double progress() const { return rec()->progress; }
    uint64_t level() const { return rec()->level; }
    uint64_t elapsed() const { return rec()->elapsed; }
    uint64_t remainingLevel() const { return rec()->remainingLevel; }
    uint64_t remainingEnd() const { return rec()->remainingEnd; }
    uint64_t benchmark() const { return rec()->benchmark; }
    int64_t targetNoise() const { return rec()->targetNoise; }

    // Seconds as "%uh %um %us", "%um %us", "%us" or "0s".
    hv::String elapsedToString() const;
    hv::String remainingToString() const;
    // "?" when unknown.
    hv::String remainingLevelToString() const;
    // The status line of the report's kind; empty without a title.
    hv::String toString() const;

private:
    explicit Progress(impl::Progress* record);
    const impl::Progress* rec() const { return static_cast<const impl::Progress*>(m_impl); }
};

} // namespace hv::didod_sdk
