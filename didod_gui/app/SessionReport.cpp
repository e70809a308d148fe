#include "didod_gui/app/SessionReport.h"

#include <mutex>

#include "didod/core/control/Engine.h"
#include "didod_sdk/vulkan/VulkanInfo.h"
#include "didod_sdk/vulkan/VulkanLoader.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/MachineInfo.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_gui {

hv::String sessionGpuText(hv::didod_sdk::impl::VulkanLoader& loader)
{
    if (!loader.load(true)) return loader.errors().join(" ");
    const hv::didod_sdk::VulkanInfo info;
    if (info.hasSuitableGpu()) return info.gpuInfo();
    const hv::StringVector errors = info.errors();
    return errors.empty() ? hv::String("No suitable GPU found.") : errors.join(" ");
}

namespace {
std::mutex reportEndMutex;
hv::String& reportEnd()
{
    static hv::String text;
    return text;
}
hv::String remember(const hv::String& last)
{
    std::lock_guard<std::mutex> lock(reportEndMutex);
    reportEnd() = last;
    return last;
}
} // namespace

hv::String sessionReportEnd()
{
    std::lock_guard<std::mutex> lock(reportEndMutex);
    return reportEnd();
}

hv::String sessionGpuText() { return sessionGpuText(hv::didod_sdk::impl::processVulkanLoader()); }

hv::String logSessionReport(
    const hv::String& gpuText, const hv::Args* args, const hv::String& configDir, bool closingSeparator)
{
    hv::flushStartupMessages();
    hv::logBanner("DIDOD %s [%s]", hv::didod_sdk::Engine::version().toString(true).c_str(),
        hv::String::formatTime(hv::didod_sdk::Engine::buildDate()).c_str());
    hv::logNewLine();
    std::vector<hv::InfoLine> lines = hv::machineInfoLines("CPU Info");
    lines.insert(lines.begin() + 3, hv::InfoLine {"Config", configDir});
    lines.push_back(hv::InfoLine {"GPU Info", gpuText});
    hv::logInfoLines(lines);
    hv::logNewLine();
    hv::logBanner("COMMAND-LINE");
    hv::logNewLine();
    const hv::String commandLine = hv::String::format(" %s", args ? args->rawArguments().c_str() : "");
    hv::logCustom("%s", commandLine.c_str());
    hv::logNewLine();
    if (!closingSeparator) return remember(commandLine);
    hv::logSeparator();
    return remember(hv::String::format("%s", std::string(80, '=').c_str()));
}

} // namespace hv::didod_gui
