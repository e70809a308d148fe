// Exposure and depth-of-field formulas.
#include "didod/core/camera/ExposureFormulas.h"

#include <cmath>
#include <limits>

namespace hv::didod {

namespace {

// H of the limits: in millimetres, without adding the focal length.
double hyperfocalMillimetres(double sensorWidth, double sensorHeight, double focalLength, double fStop)
{
    return focalLength * focalLength / (fStop * circleOfConfusion(sensorWidth, sensorHeight));
}

double farLimit(double h, double focalLength, double s)
{
    const double hm = h * 0.001;
    // At or beyond the hyperfocal distance everything to infinity is sharp.
    if (s >= hm) return std::numeric_limits<double>::infinity();
    return (hm - focalLength * 0.001) * s / (hm - s);
}

double nearLimit(double h, double focalLength, double s)
{
    const double hm = h * 0.001;
    return (hm - focalLength * 0.001) * s / (hm + s - 0.002 * focalLength);
}

} // namespace

double isoFromExposure(double shutter, double fStop, double ev)
{
    return 100.0 * shutter * fStop * fStop * std::exp(-ev * std::log(2.0));
}

double evFromExposure(double fStop, double shutter, double iso)
{
    return (std::log(fStop * fStop * shutter) - std::log(iso * 0.01)) * 1.4426950408889634;
}

double circleOfConfusion(double sensorWidth, double sensorHeight)
{
    return std::sqrt(sensorWidth * sensorWidth + sensorHeight * sensorHeight) * 0.0005780346820809249;
}

double hyperfocalDistance(double sensorWidth, double sensorHeight, double focalLength, double fStop)
{
    return hyperfocalMillimetres(sensorWidth, sensorHeight, focalLength, fStop) * 0.001;
}

double nearFocusLimit(double sensorWidth, double sensorHeight, double focalLength, double fStop, double s)
{
    return nearLimit(hyperfocalMillimetres(sensorWidth, sensorHeight, focalLength, fStop), focalLength, s);
}

double farFocusLimit(double sensorWidth, double sensorHeight, double focalLength, double fStop, double s)
{
    return farLimit(hyperfocalMillimetres(sensorWidth, sensorHeight, focalLength, fStop), focalLength, s);
}

double depthOfField(double sensorWidth, double sensorHeight, double focalLength, double fStop, double s)
{
    const double h = hyperfocalMillimetres(sensorWidth, sensorHeight, focalLength, fStop);
    return farLimit(h, focalLength, s) - nearLimit(h, focalLength, s);
}

} // namespace hv::didod
