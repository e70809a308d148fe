#pragma once
// Shape operations whose bodies are written with the geometry code answer through this until
// they exist: one developer error line per operation, then the operation's failure value.
namespace hv::didod {

// Logs "<name>: not available" once per process and name (the name must be a literal).
void reportPendingBody(char const* name);

} // namespace hv::didod
