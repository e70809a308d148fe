#pragma once
// Child programs, started with an argument vector (never through a shell).
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

#include <cstdint>

namespace hv::os {

// Starts the program at path (used unchanged, no search) with the non-empty arguments and a
// filtered environment (HOME, PATH, USER and a few more). With wait the result is the child's
// exit status (128 + signal number when killed) or -1 when the wait failed; without, 0 and the
// child is reaped in the background. A failed start gives its positive error number.
int64_t execV(const String& path, const StringVector& arguments, bool wait,
    const StringVector& unused = StringVector());

// Hands a file, folder or URL to the desktop's opener when one is installed; false with the
// reason in error otherwise.
bool openPath(const String& pathOrUrl, String& error);

} // namespace hv::os
