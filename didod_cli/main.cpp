#include "didod_cli/CliMain.h"
#include "hv_core/cli/Args.h"

int main(int argc, char** argv)
{
    hv::Args args(argc, argv);
    return hv::didod_cli::cliMain(args);
}
