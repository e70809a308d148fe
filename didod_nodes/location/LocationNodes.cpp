// The location kind (a place and its UTC offset) and the solar context (the sun's angles,
// direction and an orientation for a date, a time and a place), all computed at Prep.
#include "didod_nodes/location/LocationNodes.h"

#include <cmath>
#include <vector>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/location/UtcOffset.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/FilesRead.h"
#include "didod_sdk/util/SunPosition.h"
#include "didod_sdk/util/XformParts.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::didod_nodes::writeReals;

namespace {

constexpr double kDegrees = 0.017453292519943295;

// out = a * b for 3x3 matrices stored row by row (out may not alias).
void multiply3(const double* a, const double* b, double* out)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// The upper-left 3x3 of the path's transform at time 0 with the largest axis scaled to 1; false
// when there is no path.
bool pathRotation(const Path& path, double* out)
{
    if (path.isNullHandle()) return false;
    const hv::math::Mat4d m = normalizeByLargestAxis(path.transform(0.0, ~0ul));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = m.m[4 * r + c];
    return true;
}

// A solar context's Prep computes the sun's position, with the routine of the user library when
// there is one: the library is a file the render reads.
std::vector<hv::String> filesRead(const Node&, const hv::String&)
{
    const hv::String library = userSolTrackPath();
    if (library.isEmpty()) return {};
    return {library};
}
const bool kFilesReadRegistered = registerFilesRead("solarContext", &filesRead);

} // namespace

DIDOD_NODE_INIT_FREE(location, LocationNodeInfo)
DIDOD_NODE_INIT_FREE(solarContext, SolarContextNodeInfo)

DIDOD_NODE_EXPORT bool locationPrep(INode* node, void* data)
{
    LocationNodeInfo* info = prepNodeInfo<LocationNodeInfo>(node, data);
    if (!info) return false;
    const double longitude = info->longitude.eval(nullptr);
    const double latitude = info->latitude.eval(nullptr);
    info->utcOffset = hv::didod::lookupUtcOffset(latitude, longitude);
    return true;
}

DIDOD_NODE_EXPORT bool locationEval(EvalCtx* ctx, void* result)
{
    const LocationNodeInfo* info = evalNodeInfo<LocationNodeInfo>(ctx);
    if (!info || !result || !info->outUtcOffset.requested(*ctx)) return false;
    return hv::didod_nodes::writeReal(result, info->utcOffset);
}

DIDOD_NODE_EXPORT bool solarContextPrep(INode* node, void* data)
{
    SolarContextNodeInfo* info = prepNodeInfo<SolarContextNodeInfo>(node, data);
    if (!info) return false;
    info->angles[0] = info->angles[1] = 0.0;
    info->utcOffset = 0.0;

    const double rho = info->rotation.eval(nullptr) * kDegrees;
    const double rotation[9] = {std::cos(rho), std::sin(rho), 0, -std::sin(rho), std::cos(rho), 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) info->orientation[i] = rotation[i];

    const Node self(node);
    const Scene scene = self.scene(false);
    if (!scene.isNullHandle() && self.isTypeOf("sun")) {
        double m[9];
        if (pathRotation(scene.firstPathTo(self.name(), true), m)) multiply3(rotation, m, info->orientation);
    }

    double latitude = info->latitude.eval(nullptr);
    double longitude = info->longitude.eval(nullptr);
    double utc = hv::didod::lookupUtcOffset(latitude, longitude);
    if (INode* place = info->location.eval(nullptr)) {
        const Node location(place);
        latitude = location.input(hv::String("latitude")).asReal(true, nullptr);
        longitude = location.input(hv::String("longitude")).asReal(true, nullptr);
        utc = location.output(hv::String("outUtcOffset")).asReal(nullptr);
    }

    unsigned long day = info->day.eval(nullptr);
    hv::String month = info->month.eval(nullptr);
    long year = info->year.eval(nullptr);
    unsigned long hour = info->hour.eval(nullptr);
    unsigned long minute = info->minute.eval(nullptr);
    unsigned long second = info->second.eval(nullptr);
    bool useDst = info->useDst.eval(nullptr);
    if (INode* when = info->dateTime.eval(nullptr)) {
        const Node dateTime(when);
        day = dateTime.input(hv::String("day")).asUInt(true, nullptr);
        month = dateTime.input(hv::String("month")).asString(true, nullptr);
        year = dateTime.input(hv::String("year")).asInt(true, nullptr);
        hour = dateTime.input(hv::String("hour")).asUInt(true, nullptr);
        minute = dateTime.input(hv::String("minute")).asUInt(true, nullptr);
        second = dateTime.input(hv::String("second")).asUInt(true, nullptr);
        useDst = dateTime.input(hv::String("useDst")).asBool(true, nullptr);
    }
    const double jd = computeJulianDate(year, parseMonth(month), static_cast<int64_t>(day),
        static_cast<int64_t>(hour), static_cast<int64_t>(minute), static_cast<double>(second), utc, useDst);
    const hv::math::Vec2d angles = computeSunAngles(jd, latitude, longitude);
    info->angles[0] = angles.c[0];
    info->angles[1] = angles.c[1];
    const hv::math::Mat3d sun = computeSunDirection(jd, latitude, longitude);
    double turned[9];
    multiply3(sun.m, info->orientation, turned);
    for (int i = 0; i < 9; ++i) info->orientation[i] = turned[i];
    info->utcOffset = utc;

    if (INode* direction = info->direction.eval(nullptr); direction && !scene.isNullHandle())
        pathRotation(scene.firstPathTo(Node(direction), true), info->orientation);
    return true;
}

DIDOD_NODE_EXPORT bool solarContextEval(EvalCtx* ctx, void* result)
{
    const SolarContextNodeInfo* info = evalNodeInfo<SolarContextNodeInfo>(ctx);
    if (!info || !result) return false;
    if (info->outAngles.requested(*ctx))
        writeReals(result, info->angles, 2);
    else if (info->outDir.requested(*ctx))
        writeReals(result, info->orientation + 6, 3);
    else if (info->outXform.requested(*ctx))
        writeReals(result, info->orientation, 9);
    else if (info->outUtcOffset.requested(*ctx))
        writeReals(result, &info->utcOffset, 1);
    else
        return false;
    return true;
}
