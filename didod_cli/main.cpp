#include "didod_cli/CliMain.h"
#include "hv_core/cli/Args.h"

// Ctrl-C is caught from the first moment: building the program's static data (its own symbol
// look-ups) takes a noticeable time before main.
__attribute__((constructor(101))) static void catchCtrlCFromTheStart()
{
    hv::didod_cli::installSigIntHandler();
}

int main(int argc, char** argv)
{
    hv::Args args(argc, argv);
    return hv::didod_cli::cliMain(args);
}
