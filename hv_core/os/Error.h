#pragma once
// The process-wide current-error record: the outcome of the last operating-system call made
// by one of the hv::os wrappers (and the file and path services).
#include "hv_core/text/String.h"

#include <cstdint>

namespace hv::os {

struct ErrorRecord {
    int64_t code = 0; // errno after the call, or a code of the recording operation
    String caller;    // short name of the recording operation
    String message;   // readable text, trimmed; empty for none
};

ErrorRecord currentError();
int64_t currentErrorCode();
String currentErrorCaller();
String currentErrorMessage();
void setCurrentError(int64_t code, const String& caller, const String& message);
// Records errno and the dynamic loader's pending error text under the caller's name.
void captureCurrentError(const String& caller);
// Empties the record, the loader's pending error text and errno.
void clearCurrentError();

} // namespace hv::os
