#pragma once
// Shared helpers of the attribute and node tests: a log recorder.
#include <mutex>
#include <string>
#include <vector>

#include "hv_core/log/Log.h"

namespace didod_test {

// Records every log line while it lives.
class LogRecorder {
public:
    LogRecorder()
    {
        hv::logNewLine();
        hv::subscribeLog(this, &LogRecorder::receive);
        hv::flushStartupMessages(); // lines reach subscribers once the start-up replay is done
        clear();
    }
    ~LogRecorder() { hv::unsubscribeLog(this); }

    bool contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& l : m_lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
        hv::logNewLine();
    }

private:
    static void receive(void* self, hv::LogType, const char* text)
    {
        auto* r = static_cast<LogRecorder*>(self);
        std::lock_guard<std::mutex> lock(r->m_mutex);
        r->m_lines.emplace_back(text);
        hv::logNewLine();
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace didod_test
