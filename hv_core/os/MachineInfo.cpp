#include "hv_core/os/MachineInfo.h"

#include "hv_core/hw/CpuFeatures.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/System.h"
#include "hv_core/sys/Time.h"

namespace hv {

std::vector<InfoLine> machineInfoLines(const char* processorLabel)
{
    return {
        {"Machine", os::machineName()},
        {"Locale", os::currentLocale()},
        {"Session", sys::Time::now().format("%d-%m-%Y %I:%M:%S", true)},
        {"OS Info", hw::osInfo()},
        {processorLabel, hw::hwInfo()},
    };
}

void logInfoLines(const std::vector<InfoLine>& lines)
{
    for (const InfoLine& line : lines) {
        const String label = String::format("%s:", line.label);
        logCustom(" %-10s%s", label.c_str(), line.value.c_str());
    }
}

} // namespace hv
