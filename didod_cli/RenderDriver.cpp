#include "didod_cli/RenderDriver.h"
#include "didod_cli/CliMain.h"

#include <cerrno>
#include <ctime>

namespace hv::didod_cli {

void sleepMs(unsigned ms)
{
    timespec left {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

bool waitForEngineStart(
    const std::function<bool()>& rendering, const std::function<void(unsigned ms)>& sleep, std::FILE* out)
{
    bool started = false;
    for (int s = 1; s <= 60 && !started; ++s) {
        for (int poll = 0; poll < 1000; ++poll) {
            if (rendering()) {
                started = true;
                break;
            }
            sleep(1);
        }
        if (started) break;
        int left = 60 - s;
        std::fprintf(out, " Waiting %d more second%s for engine to start ...\n", left, left == 1 ? "" : "s");
        std::fflush(out);
    }
    return started || rendering();
}

int renderInputFile(const hv::Args& /*args*/)
{
    printErrorBox("Failed to start rendering input file.");
    return 2;
}

} // namespace hv::didod_cli
