// Stand-ins for the query, help, merge and developer-turntable modes until they are built.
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

int fileHash(const hv::Args&) { return unavailable("fileHash"); }
int printScalarInputs(const hv::Args&) { return unavailable("printScalarInputs"); }
void printScalarInputs(hv::didod_sdk::Input) { }
int listNodes(const hv::Args&, hv::didod_sdk::Scene) { return unavailable("listNodes"); }
int queryAttr(const hv::Args&, hv::didod_sdk::Scene) { return unavailable("queryAttr"); }
int generateHtmlHelp(const hv::Args&) { return unavailable("helpGen"); }
int mergeQsiFiles(const hv::Args&) { return unavailable("merge"); }
int renderDevTurntable(const hv::Args&, hv::didod_sdk::Engine, Observer*) { return unavailable("turntable"); }

} // namespace hv::didod_cli
