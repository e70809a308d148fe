#include "hv_core/cli/Args.h"
#include "hv_core/sys/Version.h"

#include <cstdio>

int main(int argc, char** argv)
{
    hv::Args args(argc, argv);
    if (args.versionReqested()) {
        std::printf("didod %s\n", hv::hvCoreVersion().toString(true).c_str());
        return 0;
    }
    std::printf("The renderer is not built yet.\n");
    return 1;
}
