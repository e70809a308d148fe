#include "didod_cli/ConsoleObserver.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"

namespace hv::didod_cli {

namespace {

hv::String timeTag() { return hv::sys::Time::now().format("%H:%M:%S", true); }

const char kRule[] = "===============================================================================";

} // namespace

void Observer::append(const hv::String& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line);
}

void Observer::onEngineStarting()
{
    append(hv::String::format("[INFO][%s] Engine starting...", timeTag().c_str()));
}

void Observer::onRenderStart(hv::String pass)
{
    append(hv::String::format("\n%s\n Start rendering '%s'\n%s\n", kRule, pass.c_str(), kRule));
}

void Observer::onStatus(hv::String pass, hv::String text)
{
    append(hv::String::format("[INFO][%s][%s] %s", timeTag().c_str(), pass.c_str(), text.c_str()));
}

void Observer::onError(hv::String pass, hv::String text)
{
    append(hv::String::format("[ERROR][%s][%s] %s", timeTag().c_str(), pass.c_str(), text.c_str()));
}

void Observer::onProgress(hv::String, hv::didod_sdk::Progress progress)
{
    append(hv::String::format("[INFO][%s] %s", timeTag().c_str(), progress.toString().c_str()));
}

void Observer::onStopping(hv::String pass)
{
    append(hv::String::format("[INFO][%s] %s stopping...", timeTag().c_str(), pass.c_str()));
}

void Observer::onStopped(hv::String pass)
{
    append(hv::String::format(
        "[INFO][%s] %s stopped.", timeTag().c_str(), pass.isEmpty() ? "Engine" : pass.c_str()));
}

void Observer::onIdle() { flush(); }

void Observer::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (unsigned long i = 0; i < m_lines.size; ++i) hv::logCustom("%s", m_lines.data[i].c_str());
    m_lines.release();
}

unsigned long Observer::queued() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size;
}

unsigned long Observer::capacity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.capacity;
}

} // namespace hv::didod_cli
