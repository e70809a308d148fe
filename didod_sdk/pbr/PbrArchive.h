#pragma once
// Expansion of texture-set archives into a private per-user folder of the temporary
// directory, one folder per archive content.
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

// Expands the archive (once per content) and answers the paths of its files in archive order,
// each "<folder>/<archive stem>/<stored name>"; relative holds "<archive stem>/<stored name>"
// for each. Empty when the archive cannot be expanded (the reason is logged).
hv::StringVector expandTextureSetArchive(const hv::String& archive, hv::StringVector& relative);

// The per-user base folder of the expansions: created with mode 0700 and refused (empty
// answer, logged) unless it is a real folder owned by the user without group or other access.
hv::String textureSetArchiveBase();

} // namespace hv::didod_sdk::impl
