#pragma once
// The tests' log capture: every line the process log delivers while it lives, with its level. The
// start-up buffer is replayed and dropped first, so that lines reach the capture at once.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hv_core/log/Log.h"

namespace hvtest {

class LogCapture {
public:
    // keepRepeats: a line that repeats the one before it is delivered too (the log folds repeats).
    explicit LogCapture(bool keepRepeats = false) : m_keepRepeats(keepRepeats)
    {
        hv::logNewLine();
        hv::subscribeLog(this, &LogCapture::receive);
        hv::flushStartupMessages();
        clear();
    }
    ~LogCapture() { hv::unsubscribeLog(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts, in order; of one level.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& e : m_entries) out.push_back(e.second);
        return out;
    }
    std::vector<std::string> lines(hv::LogType type) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& e : m_entries)
            if (e.first == type) out.push_back(e.second);
        return out;
    }
    // Forgets what was captured; the next line is delivered even when it repeats the last one.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
        hv::logNewLine();
    }
    // The number of lines; of lines that hold part.
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }
    int count(const std::string& part) const
    {
        int n = 0;
        for (const auto& l : lines()) n += l.find(part) != std::string::npos;
        return n;
    }
    // The number of lines that are exactly the text.
    int countExactly(const std::string& text) const
    {
        int n = 0;
        for (const auto& l : lines()) n += l == text;
        return n;
    }
    bool contains(const std::string& part) const { return count(part) > 0; }
    bool contains(hv::LogType type, const std::string& part) const
    {
        for (const auto& l : lines(type))
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    static void receive(void* context, hv::LogType type, const char* text)
    {
        auto* self = static_cast<LogCapture*>(context);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_entries.emplace_back(type, text);
        }
        if (self->m_keepRepeats) hv::logNewLine();
    }
    const bool m_keepRepeats;
    mutable std::mutex m_mutex;
    std::vector<std::pair<hv::LogType, std::string>> m_entries;
};

} // namespace hvtest
