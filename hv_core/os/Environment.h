#pragma once
// The process environment, read and changed under one lock; every call records its outcome
// in the current-error record.
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

#include <cstdint>

namespace hv::os {

// Every entry as "NAME=value", in the environment's own order.
StringVector env();
// The value, empty when unset (or set to the empty value).
String getEnv(const String& name);
// Sets (or, with an empty value, removes) the variable; 0 or -1. A set variable is kept when
// overwrite is false.
int64_t setEnv(const String& name, const String& value, bool overwrite);
int64_t unsetEnv(const String& name);
// "NAME=value"; only the first "=" splits.
int64_t putEnv(const String& assignment);
String getPath();
int64_t setPath(const String& value);

} // namespace hv::os
