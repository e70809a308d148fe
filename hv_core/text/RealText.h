#pragma once
// The text of String::format(double, decimals) written to a caller's buffer, for callers that only
// need its bytes (no String is made).

namespace hv {

// Enough for any double at 24 decimals: a sign, 309 integer digits, the point and the decimals.
constexpr unsigned long kRealTextCapacity = 344;

// Writes the text to out (kRealTextCapacity bytes, no NUL) and returns its length.
unsigned long formatRealText(double value, int decimals, char* out);

} // namespace hv
