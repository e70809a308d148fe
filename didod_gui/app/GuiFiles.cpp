#include "didod_gui/app/GuiFiles.h"

#include <cstdio>

#include "hv_core/fs/Fs.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui {

GuiFileRead readGuiFile(const hv::String& path, size_t limit, std::string& text)
{
    text.clear();
    switch (hv::fs::examineEntry(path)) {
    case hv::fs::Entry::Missing:
        return GuiFileRead::Missing;
    case hv::fs::Entry::NotRegular:
        hv::logWarning("%s is not a regular file; it is not read.", path.buf());
        return GuiFileRead::Refused;
    case hv::fs::Entry::Regular:
        break;
    }
    // Opened without waiting, and checked again on the descriptor: the entry may have changed.
    std::FILE* f = hv::fs::FopenRegular(path);
    if (!f) {
        hv::logWarning(
            "%s could not be opened (%s); it is not read.", path.buf(), hv::fs::systemReason().buf());
        return GuiFileRead::Refused;
    }
    char chunk[4096];
    bool tooLarge = false;
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        if (text.size() + n > limit) {
            tooLarge = true;
            break;
        }
        text.append(chunk, n);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (tooLarge || failed) {
        text.clear();
        if (tooLarge)
            hv::logWarning("%s is larger than %zu bytes; it is not read.", path.buf(), limit);
        else
            hv::logWarning("%s could not be read; it is not read.", path.buf());
        return GuiFileRead::Refused;
    }
    return GuiFileRead::Read;
}

} // namespace hv::didod_gui
