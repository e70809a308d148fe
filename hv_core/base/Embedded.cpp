#include "hv_core/base/Embedded.h"

#include <zlib.h>

namespace hv {

std::string inflateEmbedded(const unsigned char* z, unsigned long zSize, unsigned long rawSize)
{
    std::string out(rawSize, '\0');
    uLongf size = rawSize;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, z, zSize) != Z_OK || size != rawSize)
        return {};
    return out;
}

} // namespace hv
