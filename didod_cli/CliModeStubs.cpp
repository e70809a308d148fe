// Stand-in for the developer-turntable mode until the console observer is built.
#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "didod/core/control/Engine.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod_cli {

namespace {

int unavailable(const char* mode)
{
    printErrorBox(hv::String::format("The %s mode is not available in this build.", mode));
    return 1;
}

} // namespace

int renderDevTurntable(const hv::Args&, hv::didod_sdk::Engine, Observer*) { return unavailable("turntable"); }

} // namespace hv::didod_cli
