// A production render through the engine facade: load a scene object, start, wait until stopped,
// write the beauty pass to a linear EXR and read it back. A diffuse disk that faces the camera
// under a uniform sky of radiance L sees only sky over its hemisphere, so its radiance is albedo x L
// and the picture's disk-to-sky ratio is the albedo. In absolute terms a white dome of intensity 1 is
// 683 cd/m^2 (unit luminance at 683 lm/W), which a lens of f-number N turns into L pi / (4 N^2) lux
// on the sensor, and the manual exposure multiplies by ISO / 100 x the exposure time.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_core/Watchdog.h"
#include "hv_core/math/Constants.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;

constexpr int kSize = 64;

struct Patch {
    double mean = 0.0, sdOfMean = 0.0;
};

// Mean of the channel average over a square of pixels (RGB or RGBA rows), and its standard error.
Patch patch(const std::vector<float>& px, int channels, int x0, int y0, int n)
{
    double sum = 0.0, sum2 = 0.0;
    for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n; ++x) {
            const float* p = &px[(size_t(y) * kSize + x) * channels];
            const double v = (double(p[0]) + p[1] + p[2]) / 3.0;
            sum += v;
            sum2 += v * v;
        }
    const double count = double(n) * n;
    Patch out;
    out.mean = sum / count;
    out.sdOfMean = std::sqrt(std::max(0.0, (sum2 - sum * sum / count) / (count - 1.0)) / count);
    return out;
}

struct Ends : sdk::EngineObserver {
    std::atomic<int> stopped {0};
    void onStopped(String) override { stopped.fetch_add(1); }
};

} // namespace

TEST(EngineEndToEnd, ADiffuseDiskUnderAUniformSkyIsTheAlbedoOfTheSkyAndTheSkyItsLuminanceInTheWrittenPicture)
{
    runWithWatchdog(280, [] {
        constexpr double kAlbedo = 0.4, kFStop = 4.0, kIso = 200.0, kShutter = 125.0;
        updatekit::World world;
        sdk::Scene s = world.s;
        sdk::Node camera = world.camera();
        camera[String("resolution")].set(hv::math::Vec2d {{double(kSize), double(kSize)}});
        camera[String("exposureMode")].setString(String("manual"));
        camera[String("shutter")].set(kShutter);
        camera[String("sensor")].asNode(false, nullptr)[String("iso")].set(kIso);
        camera[String("lens")].asNode(false, nullptr)[String("steps")][0ul][String("fStop")].set(kFStop);
        sdk::Node settings = s.settings(true);
        sdk::Node pass = world.make("beautyPass", "beauty");
        pass[String("samplesLimit")].set(0.064); // thousands of samples per pixel
        pass[String("targetNoise")].set(0l);
        settings[String("beautyPass")].set(pass);
        settings[String("threads")].set(4l);
        sdk::Node dome = world.make("colorDome", "sky");
        dome[String("color")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
        settings[String("environment")].set(dome);
        sdk::Node mat = world.make("lambert", "grey");
        mat[String("reflectance")].set(hv::math::Rgbad {kAlbedo, kAlbedo, kAlbedo, 1.0});
        settings[String("defaultMaterial")].set(mat);
        // A disk of radius 40 at distance 150 facing the camera: it fills the centre, sky the corners.
        sdk::Node disk = world.make("disk", "disk");
        disk[String("radius")].set(40.0);
        world.place(disk)[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 150, 1}});

        Ends ends; // outlives the engine
        sdk::Engine engine;
        engine.subscribe(&ends);
        ASSERT_TRUE(engine.loadScene(s));
        ASSERT_TRUE(engine.start());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (!(ends.stopped.load() > 0 && engine.stopped()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(engine.stopped());
        EXPECT_FALSE(engine.failed());

        const std::filesystem::path dir
            = std::filesystem::temp_directory_path() / ("didod_end_to_end_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::string file = (dir / "beauty.exr").string();
        ASSERT_TRUE(engine.writeImage(String("beauty"), String(file.c_str()), 32, String("linear")));
        auto in = OIIO::ImageInput::open(file);
        ASSERT_TRUE(in) << file;
        const OIIO::ImageSpec spec = in->spec();
        ASSERT_EQ(spec.width, kSize);
        ASSERT_EQ(spec.height, kSize);
        ASSERT_GE(spec.nchannels, 3);
        std::vector<float> px(size_t(spec.width) * spec.height * spec.nchannels);
        ASSERT_TRUE(in->read_image(0, 0, 0, -1, OIIO::TypeDesc::FLOAT, px.data()));
        in->close();
        std::filesystem::remove_all(dir);
        engine.unsubscribe(&ends);

        const Patch plane = patch(px, spec.nchannels, kSize / 2 - 4, kSize / 2 - 4, 8);
        const Patch sky = patch(px, spec.nchannels, 0, 0, 4);
        ASSERT_GT(sky.mean, 0.0);
        const double ratio = plane.mean / sky.mean;
        const double sigma = ratio
            * std::sqrt(std::pow(plane.sdOfMean / plane.mean, 2) + std::pow(sky.sdOfMean / sky.mean, 2));
        // 1 % beside the noise for the reflectance's round trip through the spectral upsampling.
        EXPECT_NEAR(ratio, kAlbedo, 4.0 * sigma + 0.01 * kAlbedo) << "sigma " << sigma;

        // The sky seen directly carries no path noise beyond the wavelength sets' (the white's
        // luminance is exact per pixel to the table's even cover of the bins, about 1e-4).
        const double skyValue = 683.0 * hv::math::kPi / (4.0 * kFStop * kFStop) * kIso / 100.0 / kShutter;
        std::printf("sky %.6g +- %.2g (expected %.6g), disk %.6g +- %.2g\n", sky.mean, sky.sdOfMean, skyValue,
            plane.mean, plane.sdOfMean);
        EXPECT_NEAR(sky.mean, skyValue, 4.0 * sky.sdOfMean + 2e-3 * skyValue);
        EXPECT_NEAR(plane.mean, kAlbedo * skyValue, 4.0 * plane.sdOfMean + 0.01 * kAlbedo * skyValue);
    });
}
