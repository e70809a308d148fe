#pragma once
// The session report every application writes to the log once its panels exist: the build, the
// machine, the session, the GPU and the command line, so that each log and console transcript
// starts with what is needed to reproduce a problem.
#include "hv_core/cli/Args.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {
class VulkanLoader;
}

namespace hv::didod_gui {

// The GPU line's text: the best device group's GPUs; without a suitable one "No suitable GPU
// found." or the Vulkan errors; without a loader its load errors (each list joined by blanks).
hv::String sessionGpuText(hv::didod_sdk::impl::VulkanLoader& loader);
// The same through the process-wide loader.
hv::String sessionGpuText();

// Replays the lines logged before the first log subscriber, then writes the report: the title
// with version and build date, the machine, locale, session, configuration directory, OS, CPU
// and GPU lines, the command line, and with closingSeparator a line of 80 "=". Returns the text
// of its last delivered line, the mark that the console's Clear looks for.
hv::String logSessionReport(
    const hv::String& gpuText, const hv::Args* args, const hv::String& configDir, bool closingSeparator);
// The last line of the newest report written in this process; empty before the first.
hv::String sessionReportEnd();

} // namespace hv::didod_gui
