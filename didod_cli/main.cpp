#include "didod_cli/CliMain.h"
#include "didod_cli/RenderDriver.h"
#include "didod_cli/ThreadBudget.h"

#include <malloc.h>
#include <algorithm>
#include <cstdint>
#include <unistd.h>

#include "hv_core/os/Memory.h"

namespace {

// The logging library that the image library's volume reader brings in starts a pool of four
// threads as it loads and aborts, before main, when the system refuses one.
constexpr int kLoadTimeThreads = 4;

// Runs before any shared library's initialiser (the executable's pre-initialisers come first): a
// process limit that leaves no room for those threads ends the program with its own message.
void refuseWithoutLoadTimeThreads(int, char**, char**)
{
    int failure = 0;
    if (hv::didod_cli::startableThreads(kLoadTimeThreads, &failure) >= kLoadTimeThreads) return;
    hv::didod_cli::printThreadRefused(failure);
    _exit(1);
}

__attribute__((section(".preinit_array"), used)) void (*preinitThreadCheck)(int, char**, char**)
    = refuseWithoutLoadTimeThreads;

// Each allocation arena a thread opens reserves 64 MB of address space: under an address-space limit,
// one arena per GB of it, so that the threads' arenas leave room for their stacks and the render.
void fitArenasToAddressSpace(int, char**, char**)
{
    const uint64_t limit = hv::os::addressSpaceLimit();
    if (limit != UINT64_MAX) mallopt(M_ARENA_MAX, int(std::max<uint64_t>(1, limit >> 30)));
}

__attribute__((section(".preinit_array"), used)) void (*preinitArenaLimit)(int, char**, char**)
    = fitArenasToAddressSpace;

} // namespace

// Ctrl-C is caught from the first moment: building the program's static data (its own symbol
// look-ups) takes a noticeable time before main.
__attribute__((constructor(101))) static void catchCtrlCFromTheStart()
{
    hv::didod_cli::installSignalHandlers();
}

int main(int argc, char** argv)
{
    // Under the sanitizers the whole tear-down runs, so that the leak check sees it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    hv::didod_cli::endProcessAfterRender();
#endif
    return hv::didod_cli::runCliMain(argc, argv);
}
