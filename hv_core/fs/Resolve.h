#pragma once
// Finding the file a stored name refers to once it no longer points at an existing file:
// the name's own file name and relative location below each search directory, then the
// same with each alternative extension.
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::fs {

// The canonical path of the first file found, or the empty string. exts are given with or
// without their dot; "*" is ignored. A name ending in ".*" is a pattern: its stem with each
// extension of exts.
String resolvePath(const String& name, const StringVector& dirs, const StringVector& exts);

namespace impl {
// One candidate test: stem + ext in the directory part of d1, then of d2.
bool resolvePath(const String& d1, const String& d2, const String& stem, const String& ext, String& out);
} // namespace impl

} // namespace hv::fs
