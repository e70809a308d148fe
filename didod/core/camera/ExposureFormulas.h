#pragma once
// Photographic exposure and depth of field, in double precision. The shutter value is the
// reciprocal of the exposure time, ISO 100 is the reference, sensor sizes and the focal length are
// in millimetres, the focus distance and every returned distance in metres.

namespace hv::didod {

// 100 * shutter * fStop^2 * 2^-ev.
double isoFromExposure(double shutter, double fStop, double ev);
// log2(fStop^2 * shutter) - log2(iso * 0.01).
double evFromExposure(double fStop, double shutter, double iso);
// The sensor diagonal over 1730, in millimetres.
double circleOfConfusion(double sensorWidth, double sensorHeight);
// focalLength^2 / (fStop * circle of confusion), in metres.
double hyperfocalDistance(double sensorWidth, double sensorHeight, double focalLength, double fStop);
double nearFocusLimit(
    double sensorWidth, double sensorHeight, double focalLength, double fStop, double focusDistance);
// +infinity at or beyond the hyperfocal distance.
double farFocusLimit(
    double sensorWidth, double sensorHeight, double focalLength, double fStop, double focusDistance);
// farFocusLimit - nearFocusLimit; +infinity at or beyond the hyperfocal distance.
double depthOfField(
    double sensorWidth, double sensorHeight, double focalLength, double fStop, double focusDistance);

} // namespace hv::didod
