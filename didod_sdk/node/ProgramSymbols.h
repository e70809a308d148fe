#pragma once
// Look-up of the symbols the program itself exports, in its own dynamic symbol table only.
// dlsym on the program's handle walks every library the program depends on before it answers
// "not found"; node libraries ask for many names the program does not define.

namespace hv::didod_sdk::impl {

// The address of the program's own exported definition of name; null when the program does
// not define it. usable is false when the program's symbol table cannot be read (no GNU hash
// table), so that the caller asks dlsym instead.
void* programSymbol(const char* name, bool& usable);

} // namespace hv::didod_sdk::impl
