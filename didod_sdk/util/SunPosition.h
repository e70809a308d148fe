#pragma once
// Where the sun stands for a date, a time and a place, and the small calendar helpers
// around it. The position routine may be replaced by a user library "SolTrack.so" in the
// per-user directory exporting "SolTrack" with the shape of solTrack.
#include <cstdint>

#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

class Node;

// Universal time; month 13 and 14 are January and February of the following year and the
// hour may lie outside 0 to 23.
struct SunTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    double second;
};

// Longitude positive towards the east; the routine computes the sine and cosine itself.
struct SunLocation {
    double longitude;
    double latitude;
    double sinLat;
    double cosLat;
    double pressure;    // kPa
    double temperature; // K
};

// 0 Julian day, 1 days since J2000, 2 centuries since J2000, 3 its square, 4 ecliptic
// longitude, 5 distance (AU), 6 obliquity, 7 its cosine, 8 nutation in longitude, 9 right
// ascension, 10 declination, 11 hour angle (untouched), 12 sidereal time, 13 altitude,
// 14 refracted altitude, 15 azimuth (0 south, towards west; 0 north with northZero),
// 16 and 17 hour angle and declination of the refracted position.
struct SunPosition {
    double v[18];
};

using SolTrackFn = void (*)(SunPosition* pos, int useDegrees, int northZero, int refractedEquatorial,
    int withDistance, SunTime time, SunLocation location);

void solTrack(SunPosition* pos, int useDegrees, int northZero, int refractedEquatorial, int withDistance,
    SunTime time, SunLocation location);

// The altitude correction (radians) for an unrefracted altitude h (radians) at the
// standard atmosphere; 0 at and below -0.0873 rad, where the formula has its poles.
double sunRefraction(double h);

// Chooses the routine once per process: a user library, else the global "SolTrack", else
// the built-in routine. Always true.
bool loadUserSolTrack();
// The user library loadUserSolTrack loads, "SolTrack.so" in the per-user directory, as an absolute
// path; empty when there is none (or no user directory of its own: the home directory falling back
// to the current one does not count).
hv::String userSolTrackPath();

// The universal-time record of a local time; the record's hour is whole, so the part of an
// hour that a fractional offset leaves goes into the seconds.
SunTime sunTimeFromLocal(int32_t year, int32_t month, int32_t day, double hour, int32_t minute, double second,
    double utcOffset, bool useDst);

// Altitude and azimuth in radians.
hv::math::Vec2d computeSunAngles(double julianDate, double latitude, double longitude);
hv::math::Vec2d computeSunAngles(Node dateTime, Node location);
// The rotation Rx(altitude + pi/2) * Rz(azimuth), row by row.
hv::math::Mat3d computeSunDirection(double julianDate, double latitude, double longitude);
hv::math::Mat3d computeSunDirection(Node dateTime, Node location);

// The Julian day number of the date (2451545 for 2000-01-01).
uint64_t computeJulianDay(int64_t year, int64_t month, int64_t day);
double computeJulianDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
    double second, double utcOffset, bool useDst);
// 1 to 365.
int computeDayOfYear(int64_t year, int64_t month, int64_t day);
double computeTimeOfDay(double hour, double minute, double second, double utcOffset, bool useDst);
// 1 to 12; unknown names are January.
int parseMonth(hv::String name);

} // namespace hv::didod_sdk
