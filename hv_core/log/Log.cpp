#include "hv_core/log/Log.h"
#include "hv_core/log/LogState.h"
#include "hv_core/sys/Time.h"
#include "hv_core/text/String.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace hv {

namespace impl {

LogState& logState()
{
    static LogState state;
    return state;
}

std::string formatText(const char* format, va_list args)
{
    if (!format) return {};
    hv::String text = hv::String::formatv(format, args);
    return std::string(text.c_str(), text.len());
}

static std::atomic<int> g_consoleError {0};

// Flushes standard output; a refusal (or one of the writes before it) is kept, the first only.
static bool flushConsole()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    int none = 0;
    g_consoleError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
    // The stream tries again at its next write.
    std::clearerr(stdout);
    return false;
}

static void printLevel(int level, std::string_view text)
{
    static const ConsoleColor colors[] = {ConsoleColor::Cyan, ConsoleColor::Yellow, ConsoleColor::Red};
    static const char* const tags[] = {"[INFO]", "[WARN]", "[ERROR]"};
    setConsoleColor(colors[level]);
    std::fputs(tags[level], stdout);
    std::fputs("\033[0m", stdout);
    std::fprintf(stdout, " %.*s\n", static_cast<int>(text.size()), text.data());
    flushConsole();
}

void printConsole(LogType type, std::string_view text)
{
    switch (type) {
    case LogType::Info:
        printLevel(0, text);
        break;
    case LogType::Warning:
        printLevel(1, text);
        break;
    case LogType::Error:
        printLevel(2, text);
        break;
    case LogType::Custom: {
        size_t close = text.find(']');
        if (close != std::string_view::npos) {
            std::string_view head = text.substr(0, close + 1);
            std::string_view rest = text.substr(close + 1);
            if (head == "[INFO]") return printLevel(0, rest);
            if (head == "[WARN]") return printLevel(1, rest);
            if (head == "[ERROR]") return printLevel(2, rest);
        }
        std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
        flushConsole();
        break;
    }
    default:
        break;
    }
}

void deliver(LogType type, std::string_view text, bool evenRepeated)
{
    LogState& s = logState();
    std::unique_lock lock(s.mutex);
    if (!evenRepeated && s.hasPrevious && s.previousType == type && s.previous == text) return;
    s.previous.assign(text);
    s.previousType = type;
    s.hasPrevious = true;
    if (text.empty()) return;
    if (s.replayed && s.subscriberCount() > 0) {
        std::vector<LogState::Subscriber> subscribers = s.orderedSubscribers();
        lock.unlock();
        std::string copy(text);
        for (const LogState::Subscriber& sub : subscribers) sub.callback(sub.context, type, copy.c_str());
        return;
    }
    if (!s.replayed) s.buffer(type, text);
    lock.unlock();
    printConsole(type, text);
}

size_t LogState::subscriberCount() const
{
    size_t n = 0;
    for (const auto& bucket : subscribers.buckets) n += bucket.size;
    return n;
}

std::vector<LogState::Subscriber> LogState::orderedSubscribers() const
{
    std::vector<Subscriber> all;
    for (const auto& bucket : subscribers.buckets)
        for (unsigned long i = 0; i < bucket.size; ++i)
            all.push_back({bucket.data[i].key, bucket.data[i].value});
    return all;
}

void LogState::buffer(LogType type, std::string_view text)
{
    if (startup.size() >= kStartupLimit) {
        startup.pop_front();
        ++dropped;
    }
    startup.push_back({type, std::string(text)});
}

} // namespace impl

void logMessage(LogType type, const hv::String& text)
{
    impl::deliver(type, std::string_view(text.c_str(), text.len()));
}

void logText(LogType type, const char* text, bool evenRepeated) noexcept
{
    if (!text) return;
    try {
        impl::deliver(type, std::string_view(text), evenRepeated);
    } catch (...) {
        impl::printConsole(type, text);
    }
}

void logMessage(LogType type, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logMessagev(type, format, args);
    va_end(args);
}

void logMessagev(LogType type, const char* format, va_list args)
{
    impl::deliver(type, impl::formatText(format, args));
}

// A printf-style level function handing its arguments to deliver (logMessagev or logMessageTsv).
#define HV_LOG_LEVEL_FUNCTION(name, level, deliver)                                                          \
    void name(const char* format, ...)                                                                       \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        deliver(level, format, args);                                                                        \
        va_end(args);                                                                                        \
    }
HV_LOG_LEVEL_FUNCTION(logInfo, LogType::Info, logMessagev)
HV_LOG_LEVEL_FUNCTION(logWarning, LogType::Warning, logMessagev)
HV_LOG_LEVEL_FUNCTION(logError, LogType::Error, logMessagev)
HV_LOG_LEVEL_FUNCTION(logCustom, LogType::Custom, logMessagev)
HV_LOG_LEVEL_FUNCTION(logInfoTs, LogType::Info, logMessageTsv)
HV_LOG_LEVEL_FUNCTION(logWarningTs, LogType::Warning, logMessageTsv)
HV_LOG_LEVEL_FUNCTION(logErrorTs, LogType::Error, logMessageTsv)
HV_LOG_LEVEL_FUNCTION(logCustomTs, LogType::Custom, logMessageTsv)
#undef HV_LOG_LEVEL_FUNCTION

void logBanner(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = impl::formatText(format, args);
    va_end(args);
    long k = 78 - static_cast<long>(text.size());
    std::string line;
    if (k > 1) {
        std::string bar(static_cast<size_t>(k / 2), '=');
        line = bar + " " + text + " " + bar;
    } else {
        line = "==== " + text + " ====";
    }
    impl::deliver(LogType::Custom, line);
}

void logSeparator() { logMessage(LogType::Custom, "%s", std::string(80, '=').c_str()); }

void logNewLine() { impl::deliver(LogType::Custom, {}); }

void subscribeLog(void* context, LogCallback callback)
{
    impl::LogState& s = impl::logState();
    std::lock_guard lock(s.mutex);
    s.subscribers.set(context, callback);
}

void unsubscribeLog(void* context)
{
    impl::LogState& s = impl::logState();
    std::lock_guard lock(s.mutex);
    s.subscribers.erase(context);
}

void flushStartupMessages()
{
    // The buffer is taken under the mutex and replayed outside it, so that subscribers may log.
    impl::LogState& s = impl::logState();
    std::vector<impl::LogState::Subscriber> subscribers;
    std::deque<impl::LogState::Entry> startup;
    size_t dropped = 0;
    {
        std::lock_guard lock(s.mutex);
        if (s.replayed) return;
        subscribers = s.orderedSubscribers();
        startup.swap(s.startup);
        dropped = s.dropped;
        s.dropped = 0;
        s.replayed = true;
    }
    if (dropped > 0) {
        std::string notice = "Start-up log full: " + std::to_string(dropped) + " earlier message"
            + (dropped == 1 ? "" : "s") + " dropped.";
        for (const auto& sub : subscribers) sub.callback(sub.context, LogType::Warning, notice.c_str());
    }
    for (const auto& entry : startup)
        for (const auto& sub : subscribers) sub.callback(sub.context, entry.type, entry.text.c_str());
}

bool writeConsole(const char* text, unsigned long len)
{
    std::fwrite(text, 1, len, stdout);
    return impl::flushConsole();
}

int consoleWriteError() { return impl::g_consoleError.load(); }

void setConsoleColor(ConsoleColor color)
{
    const char* code = nullptr;
    switch (color) {
    case ConsoleColor::Default:
        code = "\033[0m";
        break;
    case ConsoleColor::Red:
        code = "\033[91m";
        break;
    case ConsoleColor::Yellow:
        code = "\033[93m";
        break;
    case ConsoleColor::Cyan:
        code = "\033[96m";
        break;
    }
    if (code) std::fputs(code, stdout);
}

void resetConsoleColor() { std::fputs("\033[0m", stdout); }

void openLogFile(const hv::String& path)
{
    impl::LogState& s = impl::logState();
    std::lock_guard lock(s.mutex);
    s.logFilePath.assign(path.c_str(), path.len());
}

void closeLogFile() { }

void logMessageTsv(LogType type, const char* format, va_list args)
{
    std::string text = impl::formatText(format, args);
    hv::String stamp = sys::Time::now().format("%d-%m-%Y %I:%M:%S", true);
    impl::deliver(type, "[" + std::string(stamp.c_str(), stamp.len()) + "] " + text);
}

} // namespace hv

namespace hv::impl {
// The log state exists before main.
[[maybe_unused]] static LogState& g_logStateAtStartup = logState();
} // namespace hv::impl
