#pragma once
// Checks of the GUI textures and icon textures that run inside a live loop (either back end).
#include <string>

namespace guitest {

// A grey 1-channel PNG file of the size.
std::string writeGreyPng(const std::string& path, int width, int height);
// The cases every back end shares: a 1-channel PNG gives RGBA, 0 × 0 is empty, a second load
// releases the first, undecodable, truncated and oversized images fail with nothing cached, the
// icon cache's keys, sizes and flush.
void checkTexturesInLoop(const std::string& dir);

} // namespace guitest
