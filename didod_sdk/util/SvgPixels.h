#pragma once
// Pixel steps of the SVG images: rendered premultiplied pixels made straight in either byte
// order, and straight pixels written as an RGBA PNG file.
#include <cstddef>
#include <vector>

#include "hv_core/text/String.h"

namespace hv::didod_sdk {

// The bitmap size of a render: each side at least 10 pixels. False when the byte count of
// 4 bytes a pixel does not fit in memory's address range.
bool svgBitmapSize(int width, int height, int& outWidth, int& outHeight, size_t& bytes);

// Native 0xAARRGGBB premultiplied words, rows stride bytes apart, to straight pixels of 4
// bytes, rows packed: R, G, B, A (bgr) or B, G, R, A; alpha 0 gives four zero bytes. False,
// with out empty, when the memory cannot be had.
bool straightPixelsFromPremultiplied(
    const unsigned char* src, int stride, int width, int height, bool bgr, std::vector<unsigned char>& out);

// Writes straight pixels (byte order by bgr, as above) as an 8-bit RGBA PNG file.
bool writeStraightPng(const hv::String& path, int width, int height, const unsigned char* pixels, bool bgr);

} // namespace hv::didod_sdk
