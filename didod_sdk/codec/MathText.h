#pragma once
// Blank-separated component text of the double-precision math values of scene inputs.
#include "didod_sdk/interfaces/AttrType.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

// Reads the components of a Vec2 ... Mat4 value into out (16 slots). Needs at least as many
// parts as the type has components (Rgba also takes three, alpha 1); extra parts are ignored.
bool parseMathText(const hv::String& text, AttrType type, double* out);
// The same over the text already split at blanks: count parts, the first 16 given as bytes and
// lengths.
bool parseMathParts(
    const char* const* parts, const unsigned long* lengths, unsigned long count, AttrType type, double* out);

bool parseMath(const hv::String& text, hv::math::Vec2d& out);
bool parseMath(const hv::String& text, hv::math::Vec3d& out);
bool parseMath(const hv::String& text, hv::math::Vec4d& out);
bool parseMath(const hv::String& text, hv::math::Pos2d& out);
bool parseMath(const hv::String& text, hv::math::Pos3d& out);
bool parseMath(const hv::String& text, hv::math::Quatd& out);
bool parseMath(const hv::String& text, hv::math::Mat3d& out);
bool parseMath(const hv::String& text, hv::math::Mat4d& out);
bool parseMath(const hv::String& text, hv::math::Rgbad& out);

} // namespace hv::didod_sdk::impl
