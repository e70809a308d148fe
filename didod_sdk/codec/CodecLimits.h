#pragma once
// Bounds shared by the scene text and binary readers.
#include <cstdint>

#include "hv_core/text/String.h"
#include "didod_sdk/interfaces/AttrType.h"

namespace hv::didod_sdk::impl {

class AttrInfo;
class AttrValue;

// Highest array element index a path may name.
constexpr uint64_t kMaxArrayIndex = 1ull << 24;
// Elements a single read may append to fill gaps: this many plus one per byte of input.
constexpr uint64_t kGapAllowance = 1ull << 16;
// Parts of one input path (the node's input counts as the first part).
constexpr uint64_t kMaxPathParts = 64;
// Bytes of one buffer value.
constexpr uint64_t kMaxBufferBytes = 1ull << 30;

// An array index text: decimal digits only, at most kMaxArrayIndex however many digits it has.
bool parseArrayIndex(const hv::String& text, uint64_t& index);

// count x element size without overflow, within kMaxBufferBytes.
bool bufferByteSize(uint64_t count, uint64_t elemSize, uint64_t& bytes);

// Real text of the value readers: a number as the real parser takes it, or one followed by
// a single 'f' or 'F'. "--nan" stands for the NaN without its sign bit.
bool parseRealText(const hv::String& text, double& out);
bool parseRealText(const hv::String& text, float& out);
// The same over n bytes of a larger text, plain decimal numbers read in place.
bool parseRealText(const char* text, unsigned long n, double& out);
bool parseRealText(const char* text, unsigned long n, float& out);
// The inverse for reals that the plain text form would not lex back as numbers.
hv::String realToSceneText(double value);

// The readers hold a value of the type to its input's range; not a matrix, whose entries the
// renderer's placement guard judges (a transform far out or not finite is refused by name there).
bool rangeChecked(AttrType type);
// True for a value past its input's declared hard range (never without information, nor for a matrix).
bool outsideHardRange(const AttrInfo* info, const AttrValue& value);
// The message of such a value: "<shown> is outside the range of <type> @ <path> (<range>)".
hv::String outsideRangeText(
    const AttrInfo& info, const hv::String& shown, const hv::String& type, const hv::String& path);

// Why the number of v cannot be stored in an input of the type target, or null: for an integer
// target a negative number into an unsigned input, a real that is not finite, one past the type's
// range, or (whole set) one that is not whole; null for any other target. A real that is not whole
// is rounded to the nearest integer unless whole is set.
const char* integerMisfit(const AttrValue& v, AttrType target, bool whole);
// The message of such a number: "cannot store <shown> (<misfit>) in <type> @ <path>".
hv::String misfitText(
    const char* misfit, const hv::String& shown, const hv::String& type, const hv::String& path);
// An Int, UInt or Real number as a value of the type target (Int, UInt or Real), as the readers
// store it (reals rounded by realToInt, realToUInt); false for other types.
bool numberAs(const AttrValue& v, AttrType target, AttrValue& out);

// Real to integer as the text reader rounds: half away from zero, NaN 0, saturated (unsigned:
// negatives 0).
int64_t realToInt(double x);
uint64_t realToUInt(double x);

} // namespace hv::didod_sdk::impl
