#pragma once
// Process-wide log: levelled messages to standard output or to subscribers.
#include <cstdarg>

namespace hv {

class String;

enum class LogType : int {
    Info = 0,
    Warning = 1,
    Error = 2,
    Custom = 3,   // preformatted line; a leading "[INFO]", "[WARN]" or "[ERROR]" tag picks the level
    Progress = 4, // progress line (see LogProgress.h); never printed
};

enum class ConsoleColor : int { Default = 0, Red = 1, Yellow = 2, Cyan = 3 };

// Receives every delivered message; text is valid during the call only.
using LogCallback = void (*)(void* context, LogType type, const char* text);

void logMessage(LogType type, const String& text);
void logMessage(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logMessagev(LogType type, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Delivers the text as it is, unformatted; where the log cannot take it (memory run out) it is
// written to the console directly. For the messages of failures that must not be lost; evenRepeated
// delivers a text that repeats the message before it too (each is a failure of its own).
void logText(LogType type, const char* text, bool evenRepeated = false) noexcept;

void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logCustom(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A level 3 line of "=" around the centred text.
void logBanner(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A level 3 line of 80 "=".
void logSeparator();
// Delivers nothing; lets the next message through even when it repeats the previous one.
void logNewLine();

// Adds a subscriber, or replaces the callback of a context already subscribed.
void subscribeLog(void* context, LogCallback callback);
void unsubscribeLog(void* context);
// Replays the messages buffered since start-up to the subscribers, once per process.
void flushStartupMessages();

// Writes len bytes of text to standard output and flushes it. A write the system refuses is
// dropped (a closed or full console ends nothing); false then, and consoleWriteError keeps why.
bool writeConsole(const char* text, unsigned long len);
// The error number of the first write to standard output that failed (the log's or
// writeConsole's), 0 while none has.
int consoleWriteError();

void setConsoleColor(ConsoleColor color);
void resetConsoleColor();

// Only keeps the path; messages are never written to a file.
void openLogFile(const String& path);
void closeLogFile();

// Time-stamped variants: "[dd-mm-YYYY hh:mm:ss] " in front of the text (local time, 12-hour clock).
void logMessageTsv(LogType type, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void logInfoTs(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarningTs(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logErrorTs(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logCustomTs(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace hv
