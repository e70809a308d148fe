#pragma once
// Scenes with known pictures for the end-to-end renders, and their 32-bit linear EXR pictures read
// back: a camera with a stated exposure, a Lambert plane, a sphere, a uniform sky and a disk light.
#include <string>
#include <vector>

namespace didod_cli_test {

// The camera's exposure in "aperture" mode: the shutter follows from the EV and the f-number.
struct CameraExposure {
    double ev = 9, fStop = 5.6, iso = 100;
    double shutter() const;       // 2^EV / N^2, the reciprocal of the exposure time
    double pictureFactor() const; // picture value per luminance (cd/m^2): pi / (4 N^2) x ISO / 100 / shutter
};

struct DiskLight {
    double radius = 0, height = 0; // facing down, centred above the origin; none at radius 0
    // "scaleByArea": 8 x multiplier is the exitance (lux); "absolute": the power (lumen).
    std::string output = "scaleByArea";
};

// Seen by a camera on the z axis looking down at the origin (or up, from the plane), in a square
// frame.
struct AnalyticScene {
    CameraExposure exposure;
    int size = 32;                                               // pixels per side
    double cameraHeight = 5, focalLength = 42, sensorWidth = 30; // m, mm, mm
    bool lookUp = false;
    double focusDistance = 0; // 0: the camera's height
    double plane = -1;        // albedo of a 100 m plane through the origin; none below 0
    double sphereRadius = 0;  // a Lambert sphere at the origin; none at 0
    double sphereAlbedo = 1;
    bool sky = false; // a uniform white sky of intensity skyIntensity
    double skyIntensity = 1;
    DiskLight diskLight;
    double lightMultiplier = 250; // the light's rated exitance (lux) or power (lumen) is 8 x this
    double minutes = 0.5;         // the beauty pass's time limit
    double samplesLimit = 0.25;   // thousands of samples per pixel; 0 leaves it to the time limit
    std::string outputDir;

    std::string text() const;
    // The sky's luminance (cd/m^2): 683 x its intensity (white light is of unit luminance at 683 lm/W).
    double skyLuminance() const;
    // The disk light's luminance (cd/m^2): a Lambert emitter of exitance M (lux) has luminance M / pi,
    // one of power P (lumen) and area A luminance P / (pi A).
    double lightLuminance() const;
    // The view factor of a disk facing down (radius, height above the origin) from the plane
    // points the pixels see through a pinhole, averaged over a frame of the given pixels.
    double diskViewFactor(double radius, double height, int width, int heightPixels) const;
};

struct PixelEstimate {
    double mean = 0, standardError = 0;
    unsigned blocks = 0;
};

// The luminance of each pixel (Rec. 709 weights of the linear RGB channels), row by row.
struct LinearPicture {
    int width = 0, height = 0;
    std::vector<double> luminance;
    // Mean of the rectangle's pixels, and its standard error from the spread of the means of its
    // 4 x 4 blocks (the reconstruction filter correlates neighbouring pixels, not blocks).
    PixelEstimate estimate(int x0, int y0, int w, int h, int block = 4) const;
};

// Reads an EXR written with 32-bit float channels; false with the reason otherwise.
bool readLinearPicture(const std::string& path, LinearPicture& picture, std::string& error);
// The same picture's linear red, green and blue, pixel after pixel, row by row.
bool readRgbPicture(
    const std::string& path, int& width, int& height, std::vector<float>& rgb, std::string& error);

} // namespace didod_cli_test
