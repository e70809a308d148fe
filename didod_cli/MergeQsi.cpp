// Merging render-image files of one scene, rendered apart, into one.
#include "didod/core/qsi/QsiOld.h"
#include "didod_cli/CliModes.h"
#include "hv_core/cli/Args.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/StopRequest.h"
#include "hv_core/text/StringVector.h"

#include <cstring>

namespace hv::didod_cli {

namespace {

// Options, and "/" arguments that name an option, are not inputs; every other argument is.
bool isOptionArgument(const hv::Args& args, const hv::String& argument)
{
    const hv::String text = argument.trim(true, true);
    if (text.startsWith("-")) return true;
    if (!text.startsWith("/")) return false;
    const hv::String name = text.contains(':') ? text.toFirst(':', false) : text;
    return args.impl()->matchesAnyForm(name);
}

// The canonical paths of the existing inputs, in command-line order; a missing one is reported,
// left out and noted in missing. False, with the error logged, when one file is given twice (by any
// of its names, links included): its samples would count twice.
bool mergeInputs(const hv::Args& args, hv::StringVector& inputs, hv::StringVector& missing)
{
    hv::StringVector given;
    const hv::StringVector raw = args.sArgs();
    for (unsigned long i = 1; i < raw.size(); ++i) {
        if (isOptionArgument(args, raw[i])) continue;
        const hv::Path path(hv::didod::QsiOld::mergeInputPath(raw[i]), true);
        if (!path.isFile()) {
            hv::logWarning("Cannot merge non-existent QSI file: %s", path.input().buf());
            missing.push_back(path.input() + ": file not found");
            continue;
        }
        const hv::String canonical = path.canonical();
        for (unsigned long j = 0; j < inputs.size(); ++j) {
            if (hv::fs::sameEntry(inputs[j], canonical)) {
                hv::logError("Cannot merge a QSI file with itself: %s and %s are the same file.",
                    given[j].buf(), path.input().buf());
                return false;
            }
        }
        inputs.push_back(canonical);
        given.push_back(path.input());
    }
    return true;
}

// A stop signal came (SIGTERM, SIGINT, ...): the merge places nothing at the output name (its
// inputs are only read) and ends as a program the signal it is taken for ends (128 + its number).
bool mergeStopped() { return hv::os::stopSignal() != 0; }

int endMergeStopped(const hv::Path& output)
{
    const int signal = hv::os::stopCause();
    const char* name = sigabbrev_np(signal);
    hv::logWarning(
        "The merge was stopped by SIG%s: nothing is written at %s.", name ? name : "?", output.input().buf());
    return 128 + signal;
}

// Writes the merged image at the output through a temporary of its own, placed only when no stop
// came meanwhile; false with the error logged.
bool saveMerged(hv::didod::QsiOld& merged, const hv::Path& output, bool& stopped)
{
    hv::fs::AtomicSave placed(output.input());
    hv::String error;
    bool ok = placed.ok() && merged.write(hv::didod_sdk::Node(), placed.path(), &error);
    if (!placed.ok())
        error = hv::String::format(
            "failed to open QSI for writing: %s: %s", output.input().buf(), hv::fs::systemReason().buf());
    stopped = ok && mergeStopped();
    if (stopped) return false;
    if (ok && !placed.commit()) {
        ok = false;
        error = hv::fs::systemReason();
    }
    if (ok) return true;
    error = error.replace(placed.path(), output.input(), true);
    if (error.isEmpty())
        hv::logError("Failed to save %s (error unspecified).", output.input().buf());
    else
        hv::logError("Failed to save %s: %s", output.input().buf(), error.buf());
    return false;
}

} // namespace

int mergeQsiFiles(const hv::Args& args)
{
    const bool forceOverwrite = args.have("forceOverwrite");
    const bool forceMerge = args.have("forceMerge");
    const bool verbose = args.have("verboseOutput");

    hv::Path output(args.oPath().normalized(), true);
    if (output.isEmpty()) {
        hv::logError("Cannot merge, no output QSI specified.");
        return 1;
    }
    if (!output.hasExt("qsi")) output = hv::Path(hv::Path::changeExt(output.input(), "qsi"), true);
    if (output.isFile() && !forceOverwrite) {
        hv::logError("Cannot merge over existing file: %s (use --forceOverwrite to override)",
            output.canonical().buf());
        return 2;
    }

    hv::StringVector inputs, dropped;
    if (!mergeInputs(args, inputs, dropped)) return 1;
    if (inputs.empty()) {
        hv::logError("Cannot merge, no valid input QSI files specified.");
        return 3;
    }
    // Not even --forceOverwrite writes over an input (by any of its names, as the drive compares them).
    for (unsigned long i = 0; i < inputs.size(); ++i) {
        if (hv::fs::sameFileOnDrive(output.input(), inputs[i])) {
            hv::logError("Cannot merge over one of its inputs: %s", inputs[i].buf());
            return 2;
        }
    }

    if (mergeStopped()) return endMergeStopped(output);
    hv::didod::QsiOld merged;
    hv::String error;
    hv::StringVector skipped;
    const bool ok = merged.merge(inputs, forceMerge, verbose, &error, &skipped);
    if (mergeStopped()) return endMergeStopped(output);
    for (const hv::String& entry : skipped) dropped.push_back(entry);
    if (!ok) {
        if (error.isEmpty())
            hv::logError("Merge failed (error unspecified).");
        else
            hv::logError("Merge failed: %s", error.buf());
        return 4;
    }
    bool stopped = false;
    if (!saveMerged(merged, output, stopped)) return stopped ? endMergeStopped(output) : 5;
    const hv::String written = hv::Path::canonical(output.input());
    if (dropped.empty()) {
        hv::logInfo("QSIs merged to %s", written.buf());
        return 0;
    }
    // The file holds only part of what was asked for: the exit code tells a script so.
    const hv::String left = dropped.join("; ");
    hv::logError("Not every input is merged: %s holds the others; left out: %s%s", written.buf(), left.buf(),
        left.endsWith(hv::String(".")) ? "" : ".");
    return 1;
}

} // namespace hv::didod_cli
