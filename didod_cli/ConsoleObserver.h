#pragma once
// The console observer of a command-line render: engine events become timestamped lines queued
// under a mutex from any thread, printed through the log by whoever flushes the queue.
#include "didod/core/control/EngineObserver.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"

#include <mutex>

namespace hv::didod_cli {

class Observer : public hv::didod_sdk::EngineObserver {
public:
    Observer() = default;
    ~Observer() override = default;
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    void onEngineStarting() override;
    void onRenderStart(hv::String pass) override;
    void onStatus(hv::String pass, hv::String text) override;
    void onError(hv::String pass, hv::String text) override;
    void onProgress(hv::String pass, hv::didod_sdk::Progress progress) override;
    void onStopping(hv::String pass) override;
    void onStopped(hv::String pass) override;
    void onIdle() override;

    // Prints every queued line through the log, in order, and frees the queue.
    void flush();

    // The queue's length and its room, for tests.
    unsigned long queued() const;
    unsigned long capacity() const;

private:
    void append(const hv::String& line);

    mutable std::mutex m_mutex;
    hv::ds::Vector<hv::String> m_lines;
};

} // namespace hv::didod_cli
