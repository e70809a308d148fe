#pragma once
// How a text that names a file is found by the readers that take such texts.
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

// The file a text that names one opens, as every reader of such a text finds it: the text itself
// where a file is there (a full path, or one from the working folder), else the text inside the
// folder the reader names files from (a texture set's own folder; the scene's).
hv::String fileNamedBy(const hv::String& text, const hv::String& folder);

} // namespace hv::didod_sdk
