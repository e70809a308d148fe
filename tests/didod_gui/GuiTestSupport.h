#pragma once
// Shared pieces of the GUI tests: a log recorder and scene helpers.
#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/String.h"

namespace guitest {

// Records the log lines delivered while it lives (the start-up buffer is replayed first, so
// that lines reach subscribers at once).
class LogRecorder {
public:
    LogRecorder()
    {
        hv::flushStartupMessages();
        hv::subscribeLog(this, &LogRecorder::receive);
    }
    ~LogRecorder() { hv::unsubscribeLog(this); }
    std::vector<std::string> lines;

private:
    static void receive(void* self, hv::LogType, const char* text)
    {
        static_cast<LogRecorder*>(self)->lines.push_back(text);
    }
};

inline hv::didod_sdk::Node makeNode(hv::didod_sdk::Scene scene, const char* type, const char* name)
{
    return scene.createNode(hv::String(type), hv::String(name), hv::String());
}

} // namespace guitest
