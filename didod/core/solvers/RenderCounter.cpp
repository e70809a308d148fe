#include "didod/core/solvers/RenderCounter.h"

#include "didod/core/devlog/DevLog.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod {

namespace {
constexpr uint32_t kMaxRenderId = 1000000;
}

uint32_t nextRenderId() { return nextRenderId(processDevSwitches()); }

uint32_t nextRenderId(DevSwitches& dev)
{
    if (!dev.devMode()) return 0;
    hv::String dir;
    if (!hv::fs::getDidodOutputDir(dir, true)) return 0;
    const hv::String path = dir + "/idRender.txt";
    hv::File in;
    if (!in.open(path, hv::File::Read, hv::File::Text)) return 0;
    const hv::String text = in.read().trim();
    in.close();
    unsigned int value = 0;
    if (!hv::String::parse(text, value))
        value = 0;
    else if (value < kMaxRenderId)
        ++value;
    hv::File out;
    if (out.open(path, hv::File::Write, hv::File::Text)) {
        out.write(hv::String::format(value));
        out.close();
    }
    return value;
}

} // namespace hv::didod
