#pragma once
// The GUI's reads of its own files (preferences and the like): only a regular file, and only up
// to a size limit, so that a FIFO, a device or a link to one never blocks or floods the start.
#include <cstddef>
#include <string>

#include "hv_core/text/String.h"

namespace hv::didod_gui {

// The largest preferences file read.
constexpr size_t maxPrefsFileBytes = size_t(4) << 20;

enum class GuiFileRead { Read, Missing, Refused };
// The whole file into text when it is a regular file of at most limit bytes (Read). Missing
// without a log line when nothing is there; Refused, with a warning naming the file and the
// reason, for another kind of entry, a larger file or a failed read. text is empty unless Read.
GuiFileRead readGuiFile(const hv::String& path, size_t limit, std::string& text);

} // namespace hv::didod_gui
