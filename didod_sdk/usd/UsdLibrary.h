#pragma once
// Run-time locator of the USD stage library "libhv_usd_ms.so". The executable binds it at start
// through its run path; this finds and opens it from a USD root directory when it is not bound.
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

// The library handle, or null. message receives one line on the outcome of a root-directory
// search and stays unchanged when the library was already bound. The root is "HV_USD_ROOT",
// else usdRootOverride, else "lib" beside the executable; it must hold the library and a "usd"
// folder.
void* loadUsdLibrary(String& message, String usdRootOverride);

// The same search for a library of the given file name.
void* loadUsdLibraryNamed(String& message, const String& usdRootOverride, const String& libraryName);

} // namespace hv::didod_sdk
