#include "didod_cli/CliMain.h"
#include "didod_cli/RenderDriver.h"
#include "didod_cli/ThreadBudget.h"

#include <unistd.h>

namespace {

// The logging library that the image library's volume reader brings in starts a pool of four
// threads as it loads and aborts, before main, when the system refuses one.
constexpr int kLoadTimeThreads = 4;

// Runs before any shared library's initialiser (the executable's pre-initialisers come first): a
// process limit that leaves no room for those threads ends the program with its own message.
// Ctrl-C is caught from here on: loading the libraries and building the program's static data
// (its own symbol look-ups) take a noticeable time before main.
void refuseWithoutLoadTimeThreads(int, char**, char**)
{
    hv::didod_cli::installSignalHandlers();
    int failure = 0;
    if (hv::didod_cli::startableThreads(kLoadTimeThreads, &failure) >= kLoadTimeThreads) return;
    hv::didod_cli::printThreadRefused(failure);
    _exit(1);
}

__attribute__((section(".preinit_array"), used)) void (*preinitThreadCheck)(int, char**, char**)
    = refuseWithoutLoadTimeThreads;

} // namespace

int main(int argc, char** argv)
{
    // Under the sanitizers the whole tear-down runs, so that the leak check sees it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    hv::didod_cli::endProcessAfterRender();
#endif
    return hv::didod_cli::runCliMain(argc, argv);
}
