// The legacy solver ("dudiv") rendered through the whole engine, as a user's render runs, against the
// path-tracing engine's picture of the same scene and camera: the bundled sample scene, and the scale
// of the picture for a known luminance. Pictures are the linear EXR the engine writes, compared as
// means over regions whose spread gives the tolerance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hv_core/math/Constants.h"
#include "tests/didod_core/EngineExr.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;

std::filesystem::path outputDir(const char* what)
{
    return std::filesystem::temp_directory_path()
        / ("didod_legacy_" + std::string(what) + "_" + std::to_string(getpid()));
}

double luminance(float const* c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// Means of cells of cw x ch pixels and their standard errors, from the spread of the means of
// 2 x 2 pixel blocks inside each cell (the reconstruction filter correlates neighbours, not blocks).
struct Cells {
    int cw = 0, ch = 0, nx = 0, ny = 0;
    std::vector<double> mean, se;
};
Cells cellsOf(std::vector<double> const& y, int w, int h, int cw, int ch)
{
    Cells out;
    out.cw = cw;
    out.ch = ch;
    out.nx = w / cw;
    out.ny = h / ch;
    for (int cy = 0; cy < out.ny; ++cy)
        for (int cx = 0; cx < out.nx; ++cx) {
            std::vector<double> blocks;
            for (int by = cy * ch; by + 1 < (cy + 1) * ch; by += 2)
                for (int bx = cx * cw; bx + 1 < (cx + 1) * cw; bx += 2)
                    blocks.push_back(0.25
                        * (y[size_t(by) * w + bx] + y[size_t(by) * w + bx + 1] + y[size_t(by + 1) * w + bx]
                            + y[size_t(by + 1) * w + bx + 1]));
            double m = 0;
            for (double b : blocks) m += b;
            m /= double(blocks.size());
            double s2 = 0;
            for (double b : blocks) s2 += (b - m) * (b - m);
            out.mean.push_back(m);
            out.se.push_back(std::sqrt(s2 / double(blocks.size() - 1) / double(blocks.size())));
        }
    return out;
}

// The bundled sample scene at a small size, rendered by the named solver to its linear picture.
struct Demo {
    sdk::Scene s = coreonly::coreScene();
    bool loaded = false;

    Demo()
    {
        std::string const file = std::string(HV_SOURCE_DIR) + "/samples/demo.qsa";
        loaded = !s.read(file.c_str(), false, nullptr).isNullHandle();
    }
    ::testing::AssertionResult render(
        char const* solver, int width, int height, int level, double spp, engineexr::LinearRgb& out)
    {
        if (!loaded) return ::testing::AssertionFailure() << "the sample scene did not load";
        sdk::Node camera = s.camera();
        camera[String("resolution")].set(hv::math::Vec2d {{double(width), double(height)}});
        // The picture before any tone mapping, exposed so that it stays below 1.
        camera[String("ev")].set(13.0);
        camera[String("sensor")].asNode(false, nullptr)[String("tonemapping")].set(sdk::Node());
        sdk::Node pass = s.beautyPass();
        pass[String("solver")].setString(String(solver));
        pass[String("timeLimit")].set(0.0);
        pass[String("targetNoise")].set(0l);
        pass[String("targetLevel")].setUInt((unsigned long)level);
        pass[String("samplesLimit")].set(spp / 1000.0);
        pass[String("resume")].setBool(false);
        std::filesystem::path const dir = outputDir(solver);
        s.settings(true)[String("outputDir")].set(String(dir.string().c_str()));
        s.settings(true)[String("threads")].set(4l);
        return engineexr::renderLinearExr(s, dir, out);
    }
};

// A camera (manual exposure, ISO 100) facing a wall of a 1-nit emitter: every pixel sees
// luminance 1, which the lens of f-number N and the exposure time t turn into pi / (4 N^2 t) in the
// picture, whichever solver renders it.
struct GlowBox {
    updatekit::World world;
    sdk::Scene& s = world.s;
    sdk::Node camera, cameraXform, pass;

    GlowBox(char const* solver, double fStop, double shutter)
    {
        camera = world.make("camera", "cam");
        camera[String("lens")].set(world.make("thinLens", "lens"));
        camera[String("sensor")].set(world.make("sensor", "sensor"));
        camera[String("sensor")].asNode(false, nullptr)[String("size")].set(hv::math::Vec2d {{36.0, 24.0}});
        cameraXform = world.place(camera);
        s.settings(true)[String("camera")].set(camera);
        camera[String("resolution")].set(hv::math::Vec2d {{32.0, 32.0}});
        camera[String("exposureMode")].setString(String("manual"));
        camera[String("shutter")].set(shutter);
        sdk::Node sensor = camera[String("sensor")].asNode(false, nullptr);
        sensor[String("iso")].set(100.0);
        sdk::Input lens = camera[String("lens")].asNode(false, nullptr)[String("steps")][0ul];
        lens[String("fStop")].set(fStop);
        lens[String("focalLen")].set(50.0);
        sdk::Node glow = world.make("emitter", "glow");
        glow[String("unit")].setString(String("luminance"));
        glow[String("energy")].set(1.0);
        // A disk that fills the view, facing the camera.
        sdk::Node wall = world.make("disk", "wall");
        wall[String("radius")].set(1000.0);
        sdk::Node x = world.place(wall);
        x[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 10, 1}});
        x[String("material")].set(glow);
        sdk::Node sky = world.make("colorDome", "");
        sky[String("intensity")].set(0.0);
        s.settings(true)[String("environment")].set(sky);
        pass = world.make("beautyPass", "beauty");
        pass[String("solver")].setString(String(solver));
        pass[String("targetNoise")].set(0l);
        pass[String("targetLevel")].setUInt(5ul);
        pass[String("samplesLimit")].set(0.008);
        s.settings(true)[String("beautyPass")].set(pass);
        s.settings(true)[String("threads")].set(4l);
    }
    ::testing::AssertionResult render(double& mean)
    {
        std::filesystem::path const dir = outputDir("glow");
        s.settings(true)[String("outputDir")].set(String(dir.string().c_str()));
        engineexr::LinearRgb p;
        ::testing::AssertionResult const r = engineexr::renderLinearExr(s, dir, p);
        mean = 0;
        for (size_t i = 0; i < size_t(p.width) * p.height; ++i) mean += luminance(&p.rgb[i * 3]);
        if (p.width > 0) mean /= double(p.width) * p.height;
        return r;
    }
};

std::vector<double> luminances(engineexr::LinearRgb const& p)
{
    std::vector<double> y(size_t(p.width) * p.height);
    for (size_t i = 0; i < y.size(); ++i) y[i] = luminance(&p.rgb[i * 3]);
    return y;
}

} // namespace

// The sample scene's diffuse sphere, gold box, glass sphere, sunlit ground and sky render with the
// legacy solver as with the path-tracing engine, in path tracing with multiple-importance sampling
// (its "ares" form) and in its default bidirectional mode ("dudiv"): cell by cell (8 x 8 pixels)
// the pictures agree within their noise and 5 %, and the frames within 2 %.
TEST(LegacyEndToEnd, TheSampleSceneRendersAsWithTheMainSolver)
{
    runWithWatchdog(280, [] {
        constexpr int W = 64, H = 40, kCell = 8;
        engineexr::LinearRgb main;
        {
            Demo d;
            ASSERT_TRUE(d.render("ziziro", W, H, 20, 256, main));
        }
        Cells const a = cellsOf(luminances(main), W, H, kCell, kCell);
        for (char const* solver : {"ares", "dudiv"}) {
            SCOPED_TRACE(solver);
            engineexr::LinearRgb legacy;
            {
                Demo d;
                ASSERT_TRUE(d.render(solver, W, H, 20, 256, legacy));
            }
            ASSERT_EQ(legacy.width, W);
            ASSERT_EQ(legacy.height, H);
            Cells const b = cellsOf(luminances(legacy), W, H, kCell, kCell);
            double frameA = 0, frameB = 0;
            for (size_t i = 0; i < a.mean.size(); ++i) {
                frameA += a.mean[i];
                frameB += b.mean[i];
                double const se = std::hypot(a.se[i], b.se[i]);
                EXPECT_NEAR(b.mean[i], a.mean[i], 4 * se + 0.05 * a.mean[i]) << "cell " << i;
            }
            std::printf("frame main %.5g %s %.5g ratio %.4f\n", frameA, solver, frameB, frameB / frameA);
            EXPECT_GT(frameA, 0);
            EXPECT_NEAR(frameB / frameA, 1.0, 0.02);
        }
    });
}

// One photometric calibration: a 1-nit surround gives the same picture with either solver, the
// analytic pi / (4 N^2 t), for every f-number and exposure time.
TEST(LegacyEndToEnd, TheLegacyPictureHasTheMainSolversScale)
{
    runWithWatchdog(280, [] {
        struct Row {
            double fStop, shutter;
        };
        for (Row const row : {Row {4, 1}, Row {2, 1}, Row {4, 8}}) {
            double const expected = hv::math::kPi / (4 * row.fStop * row.fStop * row.shutter);
            double means[2] = {};
            char const* solvers[2] = {"ziziro", "dudiv"};
            for (int k = 0; k < 2; ++k) {
                GlowBox box(solvers[k], row.fStop, row.shutter);
                ASSERT_TRUE(box.render(means[k])) << solvers[k];
            }
            std::printf("N %g shutter 1/%g: analytic %.6g main %.6g legacy %.6g (legacy/main %.5f)\n",
                row.fStop, row.shutter, expected, means[0], means[1], means[1] / means[0]);
            EXPECT_NEAR(means[1], means[0], 0.02 * means[0]) << "N " << row.fStop << " 1/" << row.shutter;
            EXPECT_NEAR(means[1], expected, 0.03 * expected) << "N " << row.fStop << " 1/" << row.shutter;
        }
    });
}
