// The legacy render image's use of the camera's lens-effect state and of its solver.
#include "didod/core/qsi/QsiOld.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

bool QsiOld::allocateLensImages(uint2) { return true; }
void QsiOld::releaseSensorDirt() { }
bool QsiOld::rgb8PairAllocated() const { return false; }
void QsiOld::allocateRgb8Pair(uint2) { }
void QsiOld::storeRgb8Pair(Vector2d<Rgb8, true>*, Vector2d<Rgb8, true>*) { }
bool QsiOld::ownHostEntry(uint64_t&, uint64_t&) const { return false; }
bool QsiOld::isStopRequested() const { return false; }
bool QsiOld::isAbortRequested() const { return false; }
uint32_t QsiOld::generationMode(bool) const { return 1; }
void QsiOld::updateFromScene(didod_sdk::Scene scene) { (void)scene; }
bool QsiOld::generateProduction(bool, hv::String, Tonemapping const&, bool, bool) { return false; }
void QsiOld::reportProgress(float, uint32_t, uint32_t) { }
void QsiOld::showSolverProgress() { }
bool QsiOld::denoisePicture(bool) { return false; }

} // namespace hv::didod
