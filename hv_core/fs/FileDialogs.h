#pragma once
// Asking the user for files or a folder through the desktop's dialogs (the helper program of
// hv_core/os/dialogs/). Without a helper or a display every call answers "cancelled" at once:
// the empty string or the empty list.
#include <string>
#include <vector>

#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::os::dialogs {
struct Helper;
}

namespace hv::fs {

String browseFile(const String& title, const String& defaultPath, const String& filterDescription,
    const StringVector& extensions);
StringVector browseFiles(const String& title, const String& defaultPath, const String& filterDescription,
    const StringVector& extensions);
String browseDir(const String& title, const String& defaultPath);
String saveFile(const String& title, const String& defaultPath, const String& filterDescription,
    const StringVector& extensions);

namespace impl {

enum class BrowseKind { Open, Save, Folder };

// The shared body of the four dialogs; answers the chosen paths in the dialog's order.
StringVector browse(BrowseKind kind, bool multiple, const String& title, const String& defaultPath,
    const String& filterDescription, const StringVector& extensions);

// "Images" with png and .jpg becomes "Images (png, .jpg)"; unchanged without extensions.
String filterText(const String& description, const StringVector& extensions);
// png and .png give *.png; a pattern that begins with "*" is kept.
StringVector filterPatterns(const StringVector& extensions);
// The helper's argument vector (program path first).
std::vector<std::string> browseArguments(const os::dialogs::Helper& helper, BrowseKind kind, bool multiple,
    const String& title, const String& defaultPath, const String& description, const StringVector& patterns);
// The helper's answer as paths: split at "|" (and line ends), empty pieces dropped.
StringVector splitAnswer(const std::string& output);

} // namespace impl

} // namespace hv::fs
