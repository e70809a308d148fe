#pragma once
// The command line's entry: the option table, the choice of mode, Ctrl-C handling and the framed
// console reports every mode prints.
#include "hv_core/text/String.h"

namespace hv {
class Args;
}

namespace hv::didod_cli {

// Registers the option table, answers version, Vulkan report, usage and bad arguments, then runs
// the first mode the command line names; the result is the process exit code.
int cliMain(hv::Args& args);

// The handler of the stop signals (SIGINT, SIGTERM, SIGHUP and SIGXCPU): the first of them asks for
// the stop (hv::os::requestStop), any within a second of it is the same request, and later ones end
// the process at once as the signal alone would (its render images' lock files removed), or go to the
// handler their kind had before it was installed. The kernel's repeated SIGXCPU is always the same
// request. Async-signal-safe.
void onStopSignal(int signal);
// Installs onStopSignal once per process, keeping the dispositions it replaces (a SIGTERM, SIGHUP or
// SIGXCPU the parent ignores stays ignored) and unblocking those a parent blocked, and makes a write
// to a closed console (SIGPIPE) or past the file-size limit (SIGXFSZ) fail instead of ending the
// process; later calls do nothing. The executable calls it before any library's initialiser runs, so
// that Ctrl-C is caught from the start.
void installSignalHandlers();
// 0 until the first stop signal, then 1 (also the applications' earlier close query); never reset.
int stopRequested();
// The exit code of a render that the stop ended: 128 + the signal the stop is taken for
// (hv::os::stopCause: SIGTERM, SIGHUP or SIGXCPU, as a program that the signal ends), so that a stop
// in which one of those took part never ends 0; 0 after Ctrl-C alone or without a stop.
int stopExitCode();
// The notice of a render stopped by the latest stop signal ("CTRL-C received, stopping render. ...").
const char* stopNotice();
// True when "DIDOD_DEV" is exactly "1"; read once per process.
bool isDevMode();

// Registers the driver's option table, in its order; the turntable rows depend on isDevMode.
void registerOptions(hv::Args& args);

// Writes the usage text to standard output; returns 0.
int printUsage(const hv::Args& args);

// The end of a mode whose answer is its standard output: code, or 1 with the error box "Cannot
// write the output: <reason>" when a write, the final flush or the close of standard output failed.
int finishAnswer(int code);

// The program's entry: makes the arguments and runs cliMain; an exception that escapes it, or any of
// the process's threads (through the terminate handler it installs), ends the process with its text
// (hv::didod::exceptionText: "Out of memory: ..." for an allocation or thread that failed) in the
// error box and exit code 1 (at once, without the tear-down), not an abort.
int runCliMain(int argc, char** argv) noexcept;
// The terminate handler runCliMain installs: with an exception in flight, its text in the error box
// and _exit(1) (the first thread that comes reports; others wait); without one, abort.
[[noreturn]] void endOnUncaughtException() noexcept;

// The framed error report: the rules on standard output, " [ERROR] " and the text on standard error.
void printErrorBox(const hv::String& text);
// The same without allocating (for the terminate handler).
void printErrorBox(const char* text);
// The framed notice: rules and text on standard output.
void printNoticeBox(const hv::String& text);

} // namespace hv::didod_cli

extern "C" {
// The driver's build time in seconds since 1970-01-01 UTC.
int didodCliBuildDate();
}
