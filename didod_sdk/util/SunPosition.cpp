// The sun's apparent position (the SolTrack algorithm: nutation, aberration, parallax and
// refraction), the choice of the routine in use and the calendar helpers.
#include "didod_sdk/util/SunPosition.h"

#include <cmath>
#include <mutex>

#include "didod_sdk/api/Handles.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/fs/Library.h"
#include "hv_core/text/StringVector.h"
#include "hv_core/math/Constants.h"

namespace hv::didod_sdk {

namespace {

using hv::math::kPi;
using hv::math::kTwoPi;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// atan(y / x) folded into (-pi, pi]; x = 0 gives +-pi/2 or 0 by the sign of y.
double atan2Sol(double y, double x)
{
    if (x > 0.0) return std::atan(y / x);
    if (x < 0.0) return y >= 0.0 ? std::atan(y / x) + kPi : std::atan(y / x) - kPi;
    return y > 0.0 ? kPi / 2.0 : (y < 0.0 ? -kPi / 2.0 : 0.0);
}

std::mutex g_routineMutex;
SolTrackFn g_routine = nullptr;

SolTrackFn chosenRoutine()
{
    loadUserSolTrack();
    std::lock_guard<std::mutex> lock(g_routineMutex);
    return g_routine;
}

} // namespace

hv::String userSolTrackPath()
{
    const hv::String env = hv::os::getEnv(hv::String("DIDOD_USER_DIR"));
    const hv::String home = hv::os::getEnv(hv::String("HOME"));
    const bool hasBase = (!env.isEmpty() && hv::fs::isDir(env)) || (!home.isEmpty() && hv::fs::isDir(home));
    hv::String dir;
    if (!hasBase || !hv::fs::getDidodUserDir(dir, false) || dir.isEmpty()) return hv::String();
    if (dir[0] != '/') dir = hv::Path::join(hv::fs::currentDir(), dir);
    const hv::String path = hv::Path::normalize(hv::Path::join(dir, hv::String("SolTrack.so")));
    return hv::fs::isFile(path) ? path : hv::String();
}

namespace {

hv::math::Vec2d anglesFor(SunTime time, double latitude, double longitude)
{
    SunLocation loc {longitude * kDegToRad, latitude * kDegToRad, 0.0, 0.0, 101.0, 283.0};
    SunPosition pos {};
    chosenRoutine()(&pos, 0, 0, 1, 1, time, loc);
    return hv::math::Vec2d {{pos.v[14], pos.v[15]}};
}

hv::math::Mat3d directionFor(hv::math::Vec2d angles)
{
    const double t = angles[0] + kPi / 2.0;
    const double c = std::cos(t), s = std::sin(t);
    const double ca = std::cos(angles[1]), sa = std::sin(angles[1]);
    return hv::math::Mat3d {{ca, -sa, 0.0, c * sa, c * ca, -s, s * sa, s * ca, c}};
}

int64_t julianDayNumber(int64_t year, int64_t month, int64_t day)
{
    const int64_t q = (month - 14) / 12;
    return day + 367 * (month - 2 - 12 * q) / 12 + 1461 * (year + q + 4800) / 4
        - 3 * ((year + q + 4900) / 100) / 4 - 32075;
}

} // namespace

double sunRefraction(double h)
{
    if (!(h > -0.0873)) return 0.0;
    return 2.967e-4 / std::tan(h + 0.0031376 / (h + 0.0892));
}

void solTrack(SunPosition* pos, int useDegrees, int northZero, int refractedEquatorial, int withDistance,
    SunTime time, SunLocation location)
{
    if (!pos) return;
    double* v = pos->v;
    double lon = location.longitude, lat = location.latitude;
    if (useDegrees) {
        lon *= kDegToRad;
        lat *= kDegToRad;
    }
    const double sinLat = std::sin(lat), cosLat = std::cos(lat);

    double year = time.year, month = time.month;
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    const double a = std::floor(year / 100.0);
    const double b = 2.0 - a + std::floor(a / 4.0);
    const double jd = std::floor(365.25 * (year + 4716.0)) + std::floor(30.6001 * (month + 1.0)) + time.day
        + time.hour / 24.0 + time.minute / 1440.0 + time.second / 86400.0 + b - 1524.5;
    const double tJD = jd - 2451545.0;
    const double tJC = tJD / 36525.0;
    const double tJC2 = tJC * tJC;
    v[0] = jd;
    v[1] = tJD;
    v[2] = tJC;
    v[3] = tJC2;

    const double l = 628.331966786 * tJC + 5.291838e-6 * tJC2;
    const double m = 6.240060141 + 628.301955152 * tJC - 2.682571e-6 * tJC2;
    const double c = (0.0334161088 - 8.40725e-5 * tJC - 2.443e-7 * tJC2) * std::sin(m)
        + (0.0003489437 - 1.76278e-6 * tJC) * std::sin(2.0 * m);
    const double omega = 2.1824390725 - 33.7570464271 * tJC + 3.622256e-5 * tJC2;
    const double dPsi = -8.338601e-5 * std::sin(omega);

    double r = 1.0000010178, aberration = -9.930859892370801e-5;
    if (withDistance) {
        const double e = 0.016708634 - (4.2037e-5 * tJC + 1.267e-7 * tJC2);
        r = 1.0000010178 * (1.0 - e * e) / (1.0 + e * std::cos(m + c));
        aberration = -9.93087e-5 / r;
    }
    double lambda = 4.895063168 + l + c + dPsi + aberration;
    while (lambda > kTwoPi) lambda -= kTwoPi;
    const double eps = 0.409092804222 + 4.4615e-5 * std::cos(omega) - (2.26965525e-4 * tJC + 2.86e-9 * tJC2);
    const double cosEps = std::cos(eps);
    v[4] = lambda;
    v[5] = r;
    v[6] = eps;
    v[7] = cosEps;
    v[8] = dPsi;

    const double sinLambda = std::sin(lambda);
    const double ra = atan2Sol(cosEps * sinLambda, std::cos(lambda));
    const double sinDec = std::sin(eps) * sinLambda;
    const double dec = std::asin(sinDec);
    v[9] = ra;
    v[10] = dec;

    const double sidereal = 4.89496121 + 6.300388098985 * tJD + 6.77e-6 * tJC2 + dPsi * cosEps;
    v[12] = sidereal;
    const double hourAngle = sidereal + lon - ra;

    const double tanDec = sinDec / std::sqrt(1.0 - sinDec * sinDec);
    const double azimuth = atan2Sol(std::sin(hourAngle), std::cos(hourAngle) * sinLat - tanDec * cosLat);
    const double alt0 = std::asin(sinLat * sinDec + cosLat * std::cos(dec) * std::cos(hourAngle));
    const double alt = alt0 - 4.2635e-5 * std::cos(alt0);
    v[13] = alt;
    const double refracted
        = alt + sunRefraction(alt) * 2.801980198019802 * location.pressure / location.temperature;
    v[14] = refracted;
    v[15] = azimuth;

    if (refractedEquatorial) {
        v[16] = atan2Sol(std::sin(azimuth), std::cos(azimuth) * sinLat + std::tan(refracted) * cosLat);
        v[17] = std::asin(sinLat * std::sin(refracted) - cosLat * std::cos(refracted) * std::cos(azimuth));
    }
    if (northZero) {
        v[15] = v[15] > kPi ? v[15] - kPi : v[15] + kPi;
        if (refractedEquatorial) v[16] = v[16] > kPi ? v[16] - kPi : v[16] + kPi;
    }
    if (useDegrees) {
        for (int i : {4, 9, 10, 13, 14, 15}) v[i] *= kRadToDeg;
        if (refractedEquatorial) {
            v[16] *= kRadToDeg;
            v[17] *= kRadToDeg;
        }
    }
}

bool loadUserSolTrack()
{
    std::lock_guard<std::mutex> lock(g_routineMutex);
    if (g_routine) return true;
    void* library = nullptr;
    const hv::String path = userSolTrackPath();
    if (!path.isEmpty()) {
        library = hv::os::dlOpen(path);
        if (library) hv::logInfo("Loaded user SolTrack library: %s", path.buf());
    }
    void* symbol = hv::os::dlSym(hv::String("SolTrack"), library);
    if (symbol) {
        hv::logInfo("Found user SolTrack function.");
        g_routine = reinterpret_cast<SolTrackFn>(symbol);
    } else {
        g_routine = solTrack;
    }
    return true;
}

hv::math::Vec2d computeSunAngles(double julianDate, double latitude, double longitude)
{
    const int64_t d = static_cast<int64_t>(julianDate + 0.5);
    const int64_t e = 4 * d + 4 * (((4 * d + 274277) / 146097) * 3 / 4) + 5455;
    const int64_t g = (e % 1461) / 4;
    const int64_t h = 5 * g + 2;
    SunTime time {};
    time.day = static_cast<int32_t>((h % 153) / 5 + 1);
    time.month = static_cast<int32_t>(h / 153 + 3);
    time.year = static_cast<int32_t>(e / 1461 - 4716);
    const double t = julianDate + 0.5 - static_cast<double>(d);
    time.hour = static_cast<int32_t>(24.0 * t);
    time.minute = static_cast<int32_t>(1440.0 * (t - time.hour / 24.0));
    const double rest = t - time.hour / 24.0 - time.minute / 1440.0;
    time.second = std::round(rest * 86400000.0) * 0.001;
    return anglesFor(time, latitude, longitude);
}

SunTime sunTimeFromLocal(int32_t year, int32_t month, int32_t day, double hour, int32_t minute, double second,
    double utcOffset, bool useDst)
{
    const double hours = hour - utcOffset - (useDst ? 1.0 : 0.0);
    SunTime time {year, month, day, static_cast<int32_t>(std::trunc(hours)), minute, second};
    time.second += (hours - time.hour) * 3600.0;
    return time;
}

hv::math::Vec2d computeSunAngles(Node dateTime, Node location)
{
    auto whole = [&](const char* name) {
        return static_cast<int32_t>(dateTime[hv::String(name)].asUInt(true, nullptr));
    };
    const SunTime time
        = sunTimeFromLocal(static_cast<int32_t>(dateTime[hv::String("year")].asInt(true, nullptr)),
            parseMonth(dateTime[hv::String("month")].asString(true, nullptr)), whole("day"),
            double(whole("hour")), whole("minute"), double(whole("second")),
            location.output(hv::String("outUtcOffset")).asReal(nullptr),
            dateTime[hv::String("useDst")].asBool(true, nullptr));
    return anglesFor(time, location[hv::String("latitude")].asReal(true, nullptr),
        location[hv::String("longitude")].asReal(true, nullptr));
}

hv::math::Mat3d computeSunDirection(double julianDate, double latitude, double longitude)
{
    return directionFor(computeSunAngles(julianDate, latitude, longitude));
}

hv::math::Mat3d computeSunDirection(Node dateTime, Node location)
{
    return directionFor(computeSunAngles(dateTime, location));
}

uint64_t computeJulianDay(int64_t year, int64_t month, int64_t day)
{
    return static_cast<uint64_t>(julianDayNumber(year, month, day));
}

double computeJulianDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
    double second, double utcOffset, bool useDst)
{
    const double hours = double(hour) - utcOffset - (useDst ? 1.0 : 0.0);
    return double(julianDayNumber(year, month, day)) + (hours - 12.0) / 24.0 + double(minute) / 1440.0
        + second / 86400.0;
}

int computeDayOfYear(int64_t year, int64_t month, int64_t day)
{
    const int64_t rest = year - 4 * (year / 4);
    const int64_t k = static_cast<int64_t>(std::floor(double(rest + 2) / 3.0)) + 1;
    const int64_t n = 275 * month / 9 - k * ((month + 9) / 12) + day - 30;
    return n <= 0 ? 1 : (n > 365 ? 365 : static_cast<int>(n));
}

double computeTimeOfDay(double hour, double minute, double second, double utcOffset, bool useDst)
{
    return hour - utcOffset + (minute + second / 60.0) / 60.0 - (useDst ? 1.0 : 0.0);
}

int parseMonth(hv::String name)
{
    static const hv::StringVector months {hv::String("january"), hv::String("february"), hv::String("march"),
        hv::String("april"), hv::String("may"), hv::String("june"), hv::String("july"), hv::String("august"),
        hv::String("september"), hv::String("october"), hv::String("november"), hv::String("december")};
    const hv::String text = name.trim();
    for (unsigned long i = 0; i < months.size(); ++i)
        if (text.compareNoCase(months[i]) == 0) return static_cast<int>(i) + 1;
    return 1;
}

} // namespace hv::didod_sdk
