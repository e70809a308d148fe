#include "tests/didod_cli/AnalyticScenes.h"
#include "hv_core/math/Constants.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>

namespace didod_cli_test {

namespace {

std::string format(const char* pattern, double a, double b = 0, double c = 0)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

} // namespace

double CameraExposure::shutter() const { return std::exp2(ev) / (fStop * fStop); }

double CameraExposure::pictureFactor() const
{
    return hv::math::kPi / (4.0 * fStop * fStop) * (iso / 100.0) / shutter();
}

std::string AnalyticScene::text() const
{
    std::string t = "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n  .settings = s;\n";
    t += "xform w:\n  .children[*] = camXf;\n";
    if (plane >= 0) t += "  .children[*] = planeXf;\n";
    if (sphereRadius > 0) t += "  .children[*] = ballXf;\n";
    if (diskLight.radius > 0) t += "  .children[*] = lightXf;\n";

    // Rows: image right, image down, view direction, position.
    t += "xform camXf:\n";
    t += lookUp ? format("  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 %.17g 1);\n", cameraHeight)
                : format("  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 %.17g 1);\n", cameraHeight);
    t += "  .children[*] = cam;\n";
    t += format(
        "camera cam:\n  .resolution = vec2(%g %g);\n  .exposureMode = \"aperture\";\n  .ev = %.17g;\n",
        double(size), double(size), exposure.ev);
    t += "  .lens = lens1;\n  .sensor = sens;\n";
    t += format("thinLens lens1:\n  .steps[0].fStop = %.17g;\n  .steps[0].focalLen = %.17g;\n",
        exposure.fStop, focalLength);
    t += format("  .steps[0].focusDist = %.17g;\n", focusDistance > 0 ? focusDistance : cameraHeight);
    t += format("sensor sens:\n  .size = vec2(%.17g %.17g);\n  .iso = %.17g;\n", sensorWidth, sensorWidth,
        exposure.iso);

    if (plane >= 0) {
        t += "xform planeXf:\n  .material = ground;\n  .children[*] = pl;\n";
        t += "plane pl:\n  .sizeX = 100;\n  .sizeY = 100;\n";
        t += format("lambert ground:\n  .reflectance = rgba(%.17g %.17g %.17g 1);\n", plane, plane, plane);
    }
    if (sphereRadius > 0) {
        t += "xform ballXf:\n  .material = ballMaterial;\n  .children[*] = ball;\n";
        t += format("sphere ball:\n  .radius = %.17g;\n", sphereRadius);
        t += format("lambert ballMaterial:\n  .reflectance = rgba(%.17g %.17g %.17g 1);\n", sphereAlbedo,
            sphereAlbedo, sphereAlbedo);
    }
    if (diskLight.radius > 0) {
        // Local +Z, the emitting side, turned to world -Z.
        t += format("xform lightXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 %.17g 1);\n",
            diskLight.height);
        t += "  .children[*] = disk;\n";
        t += format("areaLight disk:\n  .shape = \"disk\";\n  .sizeX = %.17g;\n  .sizeY = %.17g;\n",
            2 * diskLight.radius, 2 * diskLight.radius);
        t += format("  .multiplier = %.17g;\n", lightMultiplier);
        t += "  .output = \"" + diskLight.output + "\";\n";
    }
    // Without an environment node the scene gets a default sky: "no sky" is a black dome.
    t += format(
        "colorDome sky:\n  .color = rgba(1 1 1 1);\n  .intensity = %.17g;\n", sky ? skyIntensity : 0.0);
    t += format(
        "beautyPass beauty:\n  .timeLimit = %.17g;\n  .samplesLimit = %.17g;\n", minutes, samplesLimit);
    t += "  .outputExt = \".exr\";\n  .outputDepth = 32;\n";
    t += "settings s:\n  .camera = cam;\n  .beautyPass = beauty;\n";
    t += "  .environment = sky;\n";
    if (!outputDir.empty()) t += "  .outputDir = \"" + outputDir + "\";\n";
    return t;
}

double AnalyticScene::skyLuminance() const { return 683.0 * skyIntensity; }

double AnalyticScene::lightLuminance() const
{
    double const exitance = diskLight.output == "absolute"
        ? 8.0 * lightMultiplier / (hv::math::kPi * diskLight.radius * diskLight.radius)
        : 8.0 * lightMultiplier;
    return exitance / hv::math::kPi;
}

double AnalyticScene::diskViewFactor(double radius, double height, int width, int heightPixels) const
{
    double sum = 0.0;
    double const half = 0.5 * sensorWidth / focalLength * cameraHeight;
    double const r = radius, h = height;
    for (int y = 0; y < heightPixels; ++y)
        for (int x = 0; x < width; ++x) {
            double const px = ((x + 0.5) / width * 2.0 - 1.0) * half;
            double const py = ((y + 0.5) / heightPixels * 2.0 - 1.0) * half;
            double const d2 = px * px + py * py;
            double const a = h * h + d2 - r * r, b = h * h + d2 + r * r;
            sum += 0.5 * (1.0 - a / std::sqrt(b * b - 4.0 * r * r * d2));
        }
    return sum / (width * heightPixels);
}

PixelEstimate LinearPicture::estimate(int x0, int y0, int w, int h, int kBlock) const
{
    PixelEstimate out;
    std::vector<double> means;
    for (int by = y0; by + kBlock <= y0 + h; by += kBlock)
        for (int bx = x0; bx + kBlock <= x0 + w; bx += kBlock) {
            double s = 0;
            for (int y = by; y < by + kBlock; ++y)
                for (int x = bx; x < bx + kBlock; ++x) s += luminance[size_t(y) * width + x];
            means.push_back(s / (kBlock * kBlock));
        }
    out.blocks = unsigned(means.size());
    if (means.size() < 2) return out;
    double sum = 0, sum2 = 0;
    for (double m : means) sum += m;
    out.mean = sum / means.size();
    for (double m : means) sum2 += (m - out.mean) * (m - out.mean);
    out.standardError = std::sqrt(sum2 / (means.size() - 1) / means.size());
    return out;
}

bool readRgbPicture(
    const std::string& path, int& width, int& height, std::vector<float>& rgb, std::string& error)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        error = "cannot open " + path + ": " + OIIO::geterror();
        return false;
    }
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.format != OIIO::TypeDesc::FLOAT || spec.nchannels < 3) {
        error = path + " is not a float RGB picture: " + spec.format.c_str();
        return false;
    }
    rgb.assign(size_t(spec.width) * spec.height * 3, 0.0f);
    if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, rgb.data())) {
        error = "cannot read " + path + ": " + in->geterror();
        return false;
    }
    width = spec.width;
    height = spec.height;
    return true;
}

bool readLinearPicture(const std::string& path, LinearPicture& picture, std::string& error)
{
    std::vector<float> rgb;
    if (!readRgbPicture(path, picture.width, picture.height, rgb, error)) return false;
    picture.luminance.resize(size_t(picture.width) * picture.height);
    for (size_t i = 0; i < picture.luminance.size(); ++i)
        picture.luminance[i] = 0.2126 * rgb[3 * i] + 0.7152 * rgb[3 * i + 1] + 0.0722 * rgb[3 * i + 2];
    return true;
}

} // namespace didod_cli_test
