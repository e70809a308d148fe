#pragma once
// Whether a render continues from a render image, asked before the render.
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

// Whether a render of the beauty pass in the scene continues from one of its render images (its
// final or temporary file): the answer its solver's start gives (the header against the scene's
// hash and the files the render reads, then the data's counts), without a line said; the start
// says why it does not.
bool renderResumesFromImage(const hv::didod_sdk::Scene& scene, const hv::didod_sdk::Node& pass);

} // namespace hv::didod
