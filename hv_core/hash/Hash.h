#pragma once
// The 64-bit text hash of the system: SpookyHash V2 (Bob Jenkins' public-domain design,
// version 2), both seeds 424242, first half of the 128-bit result. Stored hashes and
// table layouts depend on these exact values.

namespace hv {

// 0 for a null pointer; a length of all ones reads up to the first NUL byte.
unsigned long hash(const char* data, unsigned long length);

namespace spooky {
// One-shot 128-bit SpookyHash V2; seeds in, halves of the result out.
void hash128(const void* message, unsigned long length, unsigned long* hash1, unsigned long* hash2);
} // namespace spooky

} // namespace hv
