#include "hv_core/base/Check.h"

#include <cstdio>
#include <cstdlib>

namespace hv {

void dcheckFailed(const char* condition, const char* file, int line) noexcept
{
    std::fprintf(stderr, "Check failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace hv
