#pragma once
// Runs the built didod executable as a child process with its output captured.
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace didod_cli_test {

struct DidodRun {
    int status = -1;    // exit status, 128 + signal number when killed by one
    std::string out;    // standard output, colour codes removed
    std::string err;    // standard error, colour codes removed
    std::string both;   // both streams in order of arrival, colour codes removed
    long maxRssKiB = 0; // the child's peak resident memory
};

struct DidodEnv {
    bool dev = false;               // "DIDOD_DEV=1"
    std::string userDir;            // "DIDOD_USER_DIR"; a fresh temporary folder when empty
    std::vector<std::string> extra; // further "NAME=value" entries
    // Names of inherited variables the child does not get; "DIDOD_USER_DIR" here leaves it unset.
    std::vector<std::string> unset;
    // The child's address-space limit (RLIMIT_AS) in bytes; 0: none. Ignored by sanitizer builds,
    // whose shadow memory needs the whole address space.
    uint64_t addressSpaceLimit = 0;
    // The child's file-size limit (RLIMIT_FSIZE) in bytes, rounded down to 512; 0: none. The
    // program makes a write past it fail as on a full disk (EFBIG) rather than end on SIGXFSZ.
    uint64_t fileSizeLimit = 0;
    // Further limits set in the child before it starts the program, as prlimit(1) options (for
    // example "--cpu=2:30", "--stack=131072").
    std::vector<std::string> limits;
    // Signals the child starts with ignored, as a shell's background job ignores SIGINT ("INT").
    std::vector<std::string> ignoredSignals;
    // The child's process limit (RLIMIT_NPROC: the tasks its real user may have at once); 0: none.
    // The limit does not bind root: a test running as root gives a user id here, under which the
    // child runs (folders it must write have to be open to it); the user applies without a limit too.
    int processLimit = 0;
    unsigned processUser = 0;
    // The child's standard output is not captured but goes to this file (for example "/dev/full")...
    std::string outputFile;
    // ... or to a pipe whose reader has already gone, as "| head -0" leaves it.
    bool outputClosed = false;
    // Standard error goes where standard output goes ("2>&1"), also when that is captured.
    bool errorToOutput = false;
    // Shell redirections that close standard streams as the child starts ("<&- >&- 2>&-"); what
    // they close is not captured.
    std::string closedStreams;
    // A program that starts didod as its child, with its arguments before didod's path (for example
    // {"/usr/bin/timeout", "600"}); the process id the watch gets is then the launcher's.
    std::vector<std::string> launcher;
    // The program run in didod's place (an SDK program of the tests); empty: didod.
    std::string program;
};

// Called with the child's id and everything it wrote so far, after each read; may send signals.
using OutputWatch = std::function<void(pid_t, const std::string&)>;

// Runs didod with the arguments (without the program name), SIGINT, SIGTERM, SIGHUP and SIGPIPE at
// their default dispositions whatever the test runner set; a child still running after
// timeoutSeconds, or kEndAfterStopSeconds after a watch stopped it with stopDidod, is killed (status
// 128 + 9; a line in `both` says which).
DidodRun runDidod(const std::vector<std::string>& args, const DidodEnv& env = {},
    const OutputWatch& watch = {}, int timeoutSeconds = 240);

// From a watch: sends the child a signal that stops it (SIGINT, SIGTERM, SIGHUP), after which the
// run must end well within kEndAfterStopSeconds (stretched in checked builds), however long the
// render would have gone on.
void stopDidod(pid_t pid, int signal);
extern const int kEndAfterStopSeconds;

// The text without ANSI colour sequences.
std::string stripAnsi(const std::string& text);
// The last line of the text that is not empty, without its line break.
std::string lastLine(const std::string& text);
// True when the text holds the part.
inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
// How many times the part stands in the text, one after another.
inline size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A fresh folder below the system's temporary folder, removed with its contents by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes text to the named file and returns its path.
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::string m_path;
};

// The whole content of the file; empty when it cannot be read.
std::string fileBytes(const std::string& path);

} // namespace didod_cli_test
