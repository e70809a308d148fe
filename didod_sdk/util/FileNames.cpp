#include "didod_sdk/api/FileNames.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"

namespace hv::didod_sdk {

hv::String fileNamedBy(const hv::String& text, const hv::String& folder)
{
    if (text.isEmpty() || hv::fs::isFile(text)) return text;
    return hv::Path::join(folder, text);
}

} // namespace hv::didod_sdk
