#pragma once
// Internal state of the process-wide log; only the log's own sources include this.
#include "hv_core/ds/HashMap.h"
#include "hv_core/log/Log.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hv::impl {

struct LogState {
    struct Subscriber {
        void* context;
        LogCallback callback;
    };
    struct Entry {
        LogType type;
        std::string text;
    };
    // Lines kept for the replay; beyond this the oldest are dropped and counted.
    static constexpr size_t kStartupLimit = 10000;

    std::mutex mutex;
    std::string previous;
    LogType previousType = LogType::Info;
    bool hasPrevious = false;
    // Keyed by the context pointer; the bucket is the low byte of the address.
    ds::HashMap<void*, LogCallback> subscribers;
    std::deque<Entry> startup;
    size_t dropped = 0;
    bool replayed = false;
    std::string logFilePath;

    size_t subscriberCount() const;
    std::vector<Subscriber> orderedSubscribers() const;
    void buffer(LogType type, std::string_view text);
};

LogState& logState();
std::string formatText(const char* format, va_list args);
void deliver(LogType type, std::string_view text, bool evenRepeated = false);
void printConsole(LogType type, std::string_view text);

} // namespace hv::impl
