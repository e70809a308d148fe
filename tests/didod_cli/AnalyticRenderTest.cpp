// Scenes with known answers rendered by the spawned executable to 32-bit linear EXR and read back.
// The sampler's tables come from a fixed seed; each tolerance is four standard errors of the mean of
// the pixels compared, estimated from the picture itself (means of 4 x 4 blocks, so that the
// reconstruction filter's correlation between neighbours does not shrink it), plus a relative
// 2e-3 for the float accumulation, the float exposure and the error of the wavelength sets, which
// every pixel shares.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>

using namespace didod_cli_test;

namespace {

constexpr double kFloor = 2e-3;

// Renders the scene text and reads its picture back; false with the reason on failure.
::testing::AssertionResult render(const TempDir& dir, const std::string& name, const std::string& text,
    LinearPicture& picture, const OutputWatch& watch = {}, DidodRun* out = nullptr)
{
    std::string path = dir.write(name + ".qsa", text);
    DidodRun run = runDidod({"-i:" + path}, {}, watch);
    if (out) *out = run;
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.both;
    std::string error;
    if (!readLinearPicture(dir.file(name + ".exr"), picture, error))
        return ::testing::AssertionFailure() << error << "\n" << run.both;
    return ::testing::AssertionSuccess();
}

void expectMean(const PixelEstimate& e, double expected, const char* what, double floor = kFloor)
{
    ASSERT_GT(e.blocks, 1u) << what;
    double const tol = 4.0 * e.standardError + floor * std::abs(expected);
    EXPECT_NEAR(e.mean, expected, tol) << what << ": standard error " << e.standardError;
}

// A Lambert plane of albedo rho filling the view under the uniform sky.
AnalyticScene skyPlane(const TempDir& dir, double rho)
{
    AnalyticScene scene;
    scene.outputDir = dir.path();
    scene.sky = true;
    scene.plane = rho;
    return scene;
}

// Its picture value: rho L x pi / (4 N^2) x ISO / 100 / shutter.
double skyPlaneValue(const AnalyticScene& scene)
{
    return scene.plane * scene.skyLuminance() * scene.exposure.pictureFactor();
}

} // namespace

// A Lambert plane of albedo rho filling the view under a sky of uniform luminance: every pixel is
// rho L x pi / (4 N^2) x ISO / 100 / shutter.
TEST(AnalyticRender, DiffusePlaneUnderAUniformSkyGivesAlbedoTimesSky)
{
    TempDir dir;
    for (double rho : {0.2, 0.8}) {
        AnalyticScene scene = skyPlane(dir, rho);
        LinearPicture picture;
        std::string name = "plane" + std::to_string(int(rho * 10));
        ASSERT_TRUE(render(dir, name, scene.text(), picture));
        expectMean(picture.estimate(0, 0, picture.width, picture.height), skyPlaneValue(scene), name.c_str());
    }
}

// A convex Lambert sphere under a uniform sky sends back rho times what it receives (its bounces
// never meet it again): a white one vanishes against the sky, a grey one shows its albedo.
TEST(AnalyticRender, WhiteFurnaceSphereVanishesAgainstTheSky)
{
    TempDir dir;
    for (double rho : {1.0, 0.5}) {
        AnalyticScene scene;
        scene.outputDir = dir.path();
        scene.sky = true;
        scene.sphereRadius = 1; // at 5 m: about 9 pixels of radius
        scene.sphereAlbedo = rho;
        LinearPicture picture;
        std::string name = "furnace" + std::to_string(int(rho * 10));
        ASSERT_TRUE(render(dir, name, scene.text(), picture));
        double const sky = scene.skyLuminance() * scene.exposure.pictureFactor();
        // The middle 8 x 8 pixels lie on the sphere, the top and bottom 4 rows beside it.
        expectMean(picture.estimate(12, 12, 8, 8), rho * sky, (name + " sphere").c_str());
        expectMean(picture.estimate(0, 0, picture.width, 4), sky, (name + " sky above").c_str());
        expectMean(picture.estimate(0, 28, picture.width, 4), sky, (name + " sky below").c_str());
    }
}

// A disk light of radius r facing down at height h over a Lambert plane of albedo rho: the plane's
// radiance below the light's centre is rho r^2 / (r^2 + h^2) of the light's, and d off the axis
// rho / 2 (1 - (h^2 + d^2 - r^2) / sqrt((h^2 + d^2 + r^2)^2 - 4 r^2 d^2)) of it. The light's own
// radiance is read from a second render that looks up at it from the plane: its rated exitance
// over pi, or for a light rated in lumen its power over pi times its area.
TEST(AnalyticRender, DiskLightOverAPlaneGivesTheViewFactor)
{
    struct Case {
        const char* output;
        double radius, multiplier;
    };
    for (const Case& c : {Case {"scaleByArea", 1.0, 250}, Case {"absolute", 0.8, 1000}}) {
        SCOPED_TRACE(c.output);
        TempDir dir;
        double const rho = 0.7, r = c.radius, h = 1.5;
        AnalyticScene below;
        below.outputDir = dir.path();
        below.plane = rho;
        below.diskLight = {r, h, c.output};
        below.lightMultiplier = c.multiplier;
        below.cameraHeight = 0.5; // between the light and the plane, looking down
        below.focalLength = 100;
        LinearPicture plane;
        ASSERT_TRUE(render(dir, "below", below.text(), plane));

        AnalyticScene up = below;
        up.cameraHeight = 0.01;
        up.focusDistance = h - up.cameraHeight; // sharp: every ray through the lens meets the disk
        up.lookUp = true;
        LinearPicture light;
        ASSERT_TRUE(render(dir, "up", up.text(), light));
        PixelEstimate const emitted = light.estimate(0, 0, light.width, light.height);
        expectMean(emitted, up.lightLuminance() * up.exposure.pictureFactor(), "light");
        ASSERT_GT(emitted.mean, 0.0);

        // The expected plane picture: each pixel's point on the plane through a pinhole (the lens
        // is focused on the plane).
        double const viewFactor = rho * below.diskViewFactor(r, h, plane.width, plane.height);
        EXPECT_NEAR(
            viewFactor, rho * r * r / (r * r + h * h), 0.01 * viewFactor); // the view is near the axis
        PixelEstimate const lit = plane.estimate(0, 0, plane.width, plane.height);
        double const ratio = lit.mean / emitted.mean;
        double const se
            = ratio * std::hypot(lit.standardError / lit.mean, emitted.standardError / emitted.mean);
        EXPECT_NEAR(ratio, viewFactor, 4.0 * se + 2.0 * kFloor * viewFactor);
    }
}

// One SIGINT ends the render early; the picture written then still has the right mean. The first
// passes share their wavelength samples across the frame, an error common to every pixel that their
// spread does not show (a few 1e-3 of the value at a few samples per pixel), hence the wider floor:
// a pass recorded without its counts, or pixels left unrendered, would be off by far more.
TEST(AnalyticRender, InterruptedRenderKeepsAnUnbiasedMean)
{
    TempDir dir;
    AnalyticScene scene = skyPlane(dir, 0.5);
    scene.size = 256;
    scene.minutes = 2;
    scene.samplesLimit = 0;
    // No noise or level target: the render runs until its time limit unless it is stopped.
    const std::string text = scene.text() + "with beauty:\n  .targetNoise = 0;\n  .targetLevel = 100;\n";
    int sent = 0;
    LinearPicture picture;
    DidodRun run;
    ASSERT_TRUE(render(
        dir, "interrupted", text, picture,
        [&](pid_t pid, const std::string& out) {
            // After the first cycle's report: a signal before any sample leaves nothing to write.
            if (sent == 0 && out.find("| Bench: ") != std::string::npos) {
                stopDidod(pid, SIGINT);
                ++sent;
            }
        },
        &run));
    EXPECT_EQ(sent, 1);
    EXPECT_NE(run.out.find("CTRL-C received, stopping render."), std::string::npos) << run.both;
    expectMean(
        picture.estimate(0, 0, picture.width, picture.height), skyPlaneValue(scene), "interrupted", 5e-3);
}

// The developer turntable renders each frame through the engine: two frames, at 0 and 180 degrees
// about the up axis, each of the plane that still fills the view.
TEST(AnalyticRender, DeveloperTurntableWritesEveryFrame)
{
    TempDir dir;
    AnalyticScene scene = skyPlane(dir, 0.5);
    std::string path = dir.write("spin.qsa", scene.text());
    DidodEnv dev;
    dev.dev = true;
    DidodRun run = runDidod({"-i:" + path, "-rtt", "-tts:2"}, dev);
    ASSERT_EQ(run.status, 0) << run.both;
    EXPECT_NE(run.out.find(" Done.\n"), std::string::npos) << run.both;
    double const expected = skyPlaneValue(scene);
    for (const char* frame : {"spin_0000.exr", "spin_0001.exr"}) {
        LinearPicture picture;
        std::string error;
        ASSERT_TRUE(readLinearPicture(dir.file(frame), picture, error)) << error << "\n" << run.both;
        EXPECT_EQ(picture.width, scene.size);
        expectMean(picture.estimate(0, 0, picture.width, picture.height), expected, frame);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("spin_0002.exr")));
}
