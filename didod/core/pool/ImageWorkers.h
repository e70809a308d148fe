#pragma once
// The image library's shared workers, started before anything asks for them: the library cannot
// survive a worker it fails to start (it hangs or aborts), so the process starts as many as the
// system lets it, or none and says so.

namespace hv::didod {

// Starts the image library's shared workers once per process: as many as it wants, or as the system
// lets start when fewer, and under an address-space limit at most what an eighth of what it leaves
// holds. False when not one can start, with the system's error number in failure; a later call tries
// again.
bool startImageLibraryWorkers(int* failure);

} // namespace hv::didod
