#include "didod_cli/CliMain.h"
#include "didod_cli/CpuReserve.h"
#include "didod_cli/RenderDriver.h"
#include "didod_cli/ThreadBudget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "hv_core/os/Memory.h"
#include "hv_core/os/Stack.h"

namespace {

// The logging library that the image library's volume reader brings in starts a pool of four
// threads as it loads and aborts, before main, when the system refuses one.
constexpr int kLoadTimeThreads = 4;
// What the libraries' initialisers and the program's start map once the libraries are loaded (about
// 60 MB measured: those threads' stacks, the heap, the program's static data), with room to spare.
constexpr uint64_t kLoadTimeGrowth = uint64_t(96) << 20;

// A standard stream started closed (">&-", a daemon, a cron job) gets /dev/null: otherwise the first
// file the program opens takes its descriptor, and the console's lines go into that file.
void openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one: those below it are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Runs before any shared library's initialiser (the executable's pre-initialisers come first): the
// standard streams are made open, a CPU time limit leaves time for a save, every thread started from
// here on gets the program's stack whatever the stack limit, then an address-space or process limit
// that leaves no room for the start ends the program with its own message. Ctrl-C is caught from
// here on: loading the libraries and building the program's static data (its own symbol look-ups)
// take a noticeable time before main.
void beforeSharedLibraries(int, char**, char**)
{
    openClosedStandardStreams();
    hv::didod_cli::keepCpuTimeForTheStart();
    hv::os::raiseDefaultThreadStack(hv::os::kProgramStackBytes);
    hv::didod_cli::installSignalHandlers();
    // The libraries are mapped by now; their initialisers would abort on a memory or thread refused
    // where the limit leaves no room for what they and the start map.
    if (!hv::didod_cli::addressSpaceRoom("the program's start", kLoadTimeGrowth)) _exit(1);
    int failure = 0;
    if (hv::os::startableThreads(kLoadTimeThreads, &failure) >= kLoadTimeThreads) return;
    hv::didod_cli::printThreadRefused(failure);
    _exit(1);
}

__attribute__((section(".preinit_array"), used)) void (*preinitChecks)(int, char**, char**)
    = beforeSharedLibraries;

// Before any thread opens an arena.
void fitArenas(int, char**, char**) { hv::os::fitArenasToAddressSpace(); }

__attribute__((section(".preinit_array"), used)) void (*preinitArenaLimit)(int, char**, char**) = fitArenas;

struct Arguments {
    int argc;
    char** argv;
};

int runCli(void* arguments)
{
    auto* a = static_cast<Arguments*>(arguments);
    return hv::didod_cli::runCliMain(a->argc, a->argv);
}

} // namespace

int main(int argc, char** argv)
{
    // Under the sanitizers the whole tear-down runs, so that the leak check sees it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    hv::didod_cli::endProcessAfterRender();
#endif
    // A stack limit below the program's own (ulimit -s 128) leaves the main thread too little: the
    // work then runs on a thread of the program's stack.
    Arguments arguments {argc, argv};
    return hv::os::runWithStack(hv::os::kProgramStackBytes, &runCli, &arguments);
}
