#pragma once
// What a process that uses the SDK does on disk before it ends.

namespace hv::didod_sdk {

// Removes the folders of expanded archives that the SDK keeps until the process ends (none when a
// scene has been written since, as it may name files inside them), as a normal exit does. For a
// process that ends without running its exit handlers.
void removeExpandedArchives();

} // namespace hv::didod_sdk
