#pragma once
// What the spectral kinds share about their sources: data files read whole up to a size limit,
// buffers viewed as (wavelength, value) pairs, and pair outputs handed out as views.
#include "didod_nodes/spectral/ComplexIorData.h"
#include "hv_core/ds/BufRef.h"
#include "hv_core/fs/Path.h"

namespace hv::didod_nodes {

// Data files larger than this are not read: a scene may name any file.
constexpr uint64_t kMaxSpectralDataFileBytes = 64ull << 20;

// The whole text of an existing regular file of at most kMaxSpectralDataFileBytes, opened by its
// canonical path; false when the path names no such file or it cannot be read.
bool readSpectralDataFile(const hv::Path& path, hv::String& text);

// Appends the buffer's contents as pairs: its elements when they are Vec2d, else its bytes taken
// 16 at a time (element count x element size / 16 pairs); answers the number appended.
unsigned long appendPairs(const hv::BufRef& buffer, SpectralPairs& pairs);

// A Vec2d view of the pairs (null data when they have none) written to an Eval result.
void writePairsView(void* result, const SpectralPairs& pairs);

} // namespace hv::didod_nodes
