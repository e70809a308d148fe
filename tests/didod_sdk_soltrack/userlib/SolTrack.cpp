// A stand-in user sun-position library: answers a fixed altitude and azimuth.
#include "didod_sdk/util/SunPosition.h"

using hv::didod_sdk::SunLocation;
using hv::didod_sdk::SunPosition;
using hv::didod_sdk::SunTime;

extern "C" __attribute__((visibility("default"))) void SolTrack(
    SunPosition* pos, int, int, int, int, SunTime, SunLocation)
{
    pos->v[14] = 0.125;
    pos->v[15] = -0.25;
}
