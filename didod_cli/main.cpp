#include "didod_cli/CliMain.h"
#include "didod_cli/RenderDriver.h"

// Ctrl-C is caught from the first moment: building the program's static data (its own symbol
// look-ups) takes a noticeable time before main.
__attribute__((constructor(101))) static void catchCtrlCFromTheStart()
{
    hv::didod_cli::installSigIntHandler();
}

int main(int argc, char** argv)
{
    // Under the sanitizers the whole tear-down runs, so that the leak check sees it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    hv::didod_cli::endProcessAfterRender();
#endif
    return hv::didod_cli::runCliMain(argc, argv);
}
