// The HTML help page of a node-definition library, or of the built-in definitions.
#include <cstdio>

#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/cli/Args.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"

namespace hv::didod_cli {

int generateHtmlHelp(const hv::Args& args)
{
    const hv::Path input = args.iPath();
    const hv::Path output = args.oPath();
    const bool haveInput = input.isFile();
    hv::String defsPath;
    if (haveInput) {
        if (input.ext(false).compareNoCase("qnd") != 0) {
            printErrorBox(hv::String("Expected .qnd input file, got ") + input.input());
            return 1;
        }
        defsPath = input.canonical();
    }

    hv::didod_sdk::Scene scene;
    if (!scene.loadDefs(defsPath)) {
        printErrorBox(hv::String("Failed to load definitions from ")
            + (defsPath.isEmpty() ? hv::String("<default qnd>") : defsPath));
        return 2;
    }

    hv::String target;
    if (output.input().isEmpty()) {
        if (!haveInput) {
            printErrorBox("Neither .qnd input file nor .html output file specified.");
            return 3;
        }
        target = hv::Path::changeExt(input.canonical(), ".html");
    } else {
        target = output.normalized();
    }
    if (hv::Path::isFile(target, true)) {
        std::fputs((hv::String("Overwriting existing file: ") + target + "\n").buf(), stdout);
        std::fflush(stdout);
    }

    // The page goes to a temporary beside the target, which replaces the target only once whole.
    hv::fs::AtomicSave save(target);
    hv::File file;
    if (!save.ok() || !file.open(save.path(), hv::File::Write, hv::File::Text)) {
        printErrorBox(hv::String("Failed to open ofile file for writing: ") + target + " ("
            + hv::fs::systemReason() + ")");
        return 4;
    }
    const bool written = file.write(scene.htmlHelp("auto"));
    const bool closed = file.close();
    if (!written || !closed || !save.commit()) {
        printErrorBox(
            hv::String("Failed to write help file: ") + target + " (" + hv::fs::systemReason() + ")");
        return 4;
    }
    return 0;
}

} // namespace hv::didod_cli
