#include "hv_core/log/LogProgress.h"
#include "hv_core/log/Log.h"

#include <cstdarg>
#include <cstring>

namespace hv {

void logProgressBegin(const hv::String& title) { logMessage(LogType::Progress, hv::String("0|") + title); }

void logProgressEnd() { logMessage(LogType::Progress, hv::String("1|")); }

void logProgress(double value, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    hv::String text = hv::String::formatv(format, args);
    va_end(args);
    logMessage(LogType::Progress, hv::String::format(value) + "|" + text);
}

bool logIsProgressBegin(const hv::String& line)
{
    return line.len() >= 2 && std::memcmp(line.c_str(), "0|", 2) == 0;
}

bool logIsProgressEnd(const hv::String& line)
{
    return line.len() >= 2 && std::memcmp(line.c_str(), "1|", 2) == 0;
}

double logProgressValue(const hv::String& line)
{
    if (!line.contains('|')) return -1;
    double value = 0;
    if (!hv::String::parse(line.toFirst('|', false), value)) return -1;
    return value;
}

hv::String logProgressText(const hv::String& line) { return line.fromFirst('|', false); }

namespace impl {

namespace {
unsigned long stepSizeFor(unsigned long count)
{
    if (count <= 100) return count;
    unsigned long x = count, p;
    do {
        p = x;
        x = p / 10;
    } while (p > 1009);
    return x;
}
} // namespace

LogProgress::LogProgress(const hv::String& title, unsigned long count, unsigned long minimum, bool started)
    : m_title(title), m_count(count), m_stepSize(stepSizeFor(count)), m_minimum(minimum), m_started(started)
{ }

LogProgress::~LogProgress() { end(); }

void LogProgress::start()
{
    if (m_started) return;
    m_started = true;
    if (m_count > m_minimum) logProgressBegin(m_title);
}

void LogProgress::step(long index)
{
    std::lock_guard<std::mutex> lock(m_stepMutex);
    if (index >= 0) {
        if (index < m_current) return;
        m_current = index;
    }
    if (m_count > m_minimum && m_stepSize != 0 && static_cast<unsigned long>(m_current) % m_stepSize == 0)
        logMessage(
            LogType::Progress, hv::String::format(double(m_current) / double(m_count)) + "|" + m_title);
    ++m_current;
}

void LogProgress::end()
{
    if (m_ended) return;
    m_ended = true;
    if (m_count > m_minimum) logProgressEnd();
}

} // namespace impl

LogProgress::LogProgress(const hv::String& title, unsigned long count, unsigned long minimum, bool started)
    : RefersTo(new impl::LogProgress(title, count, minimum, started))
{ }

void LogProgress::start() { m_impl->start(); }

void LogProgress::step(long index) { m_impl->step(index); }

void LogProgress::end() { m_impl->end(); }

unsigned long LogProgress::stepSize() const { return m_impl->stepSize(); }

} // namespace hv
