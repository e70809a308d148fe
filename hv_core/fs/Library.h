#pragma once
// Shared libraries: opened with lazy binding and global symbol visibility, looked up by name
// (namespace hv::os; beside the paths its search directories are read through).
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::os {

// An empty path opens the program itself. A relative path is tried in each existing search
// directory (a file given as a directory stands for its own directory) before the loader's
// own search; missing directories are named in the current-error record.
void* dlOpen(const String& path, const StringVector& directories = StringVector());
// A null handle searches the program and every library opened so far.
void* dlSym(const String& name, void* handle);
// True when closed, or when there is nothing to close.
bool dlClose(void* handle);

} // namespace hv::os
