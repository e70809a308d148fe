#pragma once
// Language, host name, processors, thread pinning and the high-priority flag.
#include "hv_core/ds/HashMap.h"
#include "hv_core/text/String.h"

#include <thread>

namespace hv::os {

// Lower-case language code ("en", "es", "fr" or "de" when the locale names one).
String currentLocale();
// The text for the language, else for the current language, else for "en", else "".
String localizedItem(const ds::HashMap<String, String>& texts, const String& language);
String machineName();
bool runningOnRosetta();
void disableAppNap();
void enableAppNap();
void enableHighPriority();
void disableHighPriority();
bool useHighPriority();
int numProcessorGroups();
// Processors this process was started on (its affinity when it was loaded); at least 1.
int numLogicalProcessors(int group = -1);
bool shouldSetThreadAffinity(unsigned int numThreads);
// Pins the thread to the index-th processor of that set.
void setThreadAffinity(std::thread& thread, unsigned int processorIndex);

} // namespace hv::os
