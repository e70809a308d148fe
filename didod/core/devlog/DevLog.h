#pragma once
// Developer diagnostics of the renderer, invisible unless asked for through the environment:
// - developer log lines, written only when "DIDOD_LOG_DEV" is "1";
// - switches "DIDOD_DEV", and "DIDOD_A" / "DIDOD_O" which count only in developer mode;
//   every switch is read once per process, on first use, and never changes afterwards;
// - a 64 KiB in-memory trace that keeps the last bytes written;
// - the assertion record: failed internal checks are counted (first three and last texts kept)
//   and logged once per render instead of stopping it.

#include <cstdint>

namespace hv::didod {

void logInfoDev(char const* format, ...) __attribute__((format(printf, 1, 2)));
void logWarningDev(char const* format, ...) __attribute__((format(printf, 1, 2)));
void logErrorDev(char const* format, ...) __attribute__((format(printf, 1, 2)));
void logCustomDev(char const* format, ...) __attribute__((format(printf, 1, 2)));
void logInfoTsDev(char const* format, ...) __attribute__((format(printf, 1, 2)));
void logWarningTsDev(char const* format, ...) __attribute__((format(printf, 1, 2)));
void logErrorTsDev(char const* format, ...) __attribute__((format(printf, 1, 2)));
void logCustomTsDev(char const* format, ...) __attribute__((format(printf, 1, 2)));

bool logDevEnabled();
bool devModeEnabled();
bool devOptionA();
bool devOptionO();

// The negation of developer mode, and developer switch A.
bool isReleaseBuild();
bool isDevSwitchA();

// The switches of one reader; the process-wide functions above use one shared instance.
// Each value is read from the environment on first use only.
class DevSwitches {
public:
    bool logDev();
    bool devMode();
    bool optionA();
    bool optionO();

private:
    struct Cached {
        bool read = false;
        bool on = false;
    };
    bool get(Cached& c, char const* name);
    Cached m_logDev, m_devMode, m_optionA, m_optionO;
};

// The process-wide instance behind the functions above.
DevSwitches& processDevSwitches();

// Appends a formatted message to the trace; a message longer than the trace keeps its last bytes.
void traceMessage(char const* format, ...) __attribute__((format(printf, 1, 2)));
// Prints the trace to standard output, oldest byte first; meant for a quiet moment.
void printTrace();

// text must live for the whole process (the text of the failed condition).
void recordAssertion(char const* text);
void resetAssertions();
// Logs the record once when more than two assertions were counted; true then (also afterwards).
bool reportAssertions();

} // namespace hv::didod
