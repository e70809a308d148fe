#pragma once
// Collects the lines delivered by the core log while it lives.

#include <mutex>
#include <string>
#include <vector>

#include "hv_core/log/Log.h"

class LogCapture {
public:
    LogCapture()
    {
        hv::subscribeLog(this, &LogCapture::receive);
        hv::flushStartupMessages();
        hv::logNewLine();
        clear();
    }
    ~LogCapture() { hv::unsubscribeLog(this); }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }
    bool contains(std::string const& part) { return count(part) > 0; }
    // How many lines hold part.
    int count(std::string const& part)
    {
        int n = 0;
        for (auto const& l : lines()) n += l.find(part) != std::string::npos;
        return n;
    }

private:
    static void receive(void* context, hv::LogType, char const* text)
    {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines.emplace_back(text);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
