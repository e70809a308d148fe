// The path tracer's adapter and main loop driven as render control drives them, with the test job:
// navigation, stops and aborts, requests, pictures and files, failures.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "didod/core/base/Clock.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;

namespace {

// This process's folder of test outputs (other test programs may run the same tests at the same
// time), removed at exit.
struct ProcessFolder {
    std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("didod_engine_test_" + std::to_string(::getpid()));
    ~ProcessFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A fresh output folder for one test.
std::string outputFolder(char const* name)
{
    static ProcessFolder const root;
    std::filesystem::path const dir = root.path / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

int filesIn(std::string const& dir)
{
    int n = 0;
    for (auto const& f : std::filesystem::directory_iterator(dir)) n += f.is_regular_file();
    return n;
}

} // namespace

TEST(ZiziroNavigation, SixCyclesFivePicturesSixReportsAndStopsInTheFirstOrThirdPictureCycle)
{
    runWithWatchdog(120, [] {
        {
            Engine e;
            e.create();
            e.start();
            ASSERT_TRUE(e.wait());
            // Images before the sixth navigation report: the five navigation pictures.
            int reports = 0, images = 0;
            for (Event const& ev : e.recorder.snapshot()) {
                if (ev.kind == "progress" && ev.targetNoise == 8 && ++reports == 6) break;
                if (ev.kind == "image") ++images;
            }
            EXPECT_EQ(reports, 6);
            EXPECT_EQ(images, 5);
            for (float v : e.recorder.progressValues())
                EXPECT_GE(v, 0.0f); // never negative unless interactive
        }
        struct Row {
            int stopAtCycle; // cycle 1 is the start cycle
            int pictures;    // pictures of the render
        } const rows[] = {{1, 1}, {4, 2}};
        for (Row row : rows) {
            Engine e;
            ZiziroCpuDummy& a = e.create();
            job().onCycle = [&a, row](int cycle) {
                if (cycle == row.stopAtCycle) a.stopRequest();
            };
            e.start();
            ASSERT_TRUE(e.wait());
            EXPECT_EQ(int(e.recorder.images().size()), row.pictures) << row.stopAtCycle;
            EXPECT_EQ(a.solver->phaseTracker.phase, Phase::NAVIGATION);
            EXPECT_EQ(e.recorder.count("stop"), 1);
            EXPECT_EQ(e.recorder.count("end"), 1);
        }
    });
}

TEST(ZiziroNavigation, InteractiveReportsCountOverTimeAndWritesNoFiles)
{
    runWithWatchdog(120, [] {
        Engine e;
        std::string const dir = outputFolder("interactive");
        e.settings[String("outputDir")].set(String(dir.c_str()));
        e.beauty[String("saveImage")].set(0l);
        ZiziroCpuDummy& a = e.create(true);
        e.start();
        ASSERT_TRUE(e.wait());
        std::vector<float> nav;
        for (Event const& ev : e.recorder.snapshot())
            if (ev.kind == "progress" && ev.targetNoise == 8) nav.push_back(ev.progress);
        ASSERT_GE(nav.size(), 6u);
        // -count / t: the first report counts 1, the last 5; t grows, so 5 / -last > 1 / -first.
        EXPECT_LT(nav[0], 0.0f);
        EXPECT_LT(nav[5], 0.0f);
        EXPECT_GT(-5.0f / nav[5], -1.0f / nav[0]);
        EXPECT_EQ(filesIn(dir), 0);
        EXPECT_EQ(e.recorder.count("end"), 0); // interactive ends are not announced
        EXPECT_TRUE(a.finished);
        EXPECT_FALSE(e.recorder.images().empty()); // the final pictures still reach the observers
    });
}

TEST(ZiziroAdapter, LaunchTwiceUpdateImageModesAndTheFinishedPicture)
{
    runWithWatchdog(120, [] {
        Engine e;
        ZiziroCpuDummy& a = e.create();
        EXPECT_TRUE(
            a.usesQsiOld() == false && a.outputSuffix(true).isEmpty() && a.outputSuffix(false).isEmpty());
        EXPECT_FALSE(a.applyOwnSetting(hv::didod::SolverSetting()));
        EXPECT_FALSE(a.generateSdkImage().isValid()); // not finished yet
        e.start();
        ASSERT_TRUE(e.wait());
        int const first = job().cycles.load();
        e.start(); // the second launch joins the first control thread first
        ASSERT_TRUE(e.wait());
        EXPECT_EQ(job().cycles.load(), 2 * first);
        EXPECT_EQ(e.recorder.count("start"), 2);

        size_t const before = e.recorder.snapshot().size();
        a.updateImage(false, true);
        std::vector<Event> ev = e.recorder.snapshot();
        ev.erase(ev.begin(), ev.begin() + long(before));
        ASSERT_EQ(ev.size(), 3u);
        EXPECT_EQ(ev[0].kind, "progress");
        EXPECT_EQ(ev[0].progress, 2.0f);
        EXPECT_EQ(ev[1].kind, "progress");
        EXPECT_EQ(ev[1].progress, 1.0f); // finished
        EXPECT_EQ(ev[2].kind, "image");
        EXPECT_EQ(ev[2].name, "beauty");
        EXPECT_EQ(ev[2].benchmark, 0); // the whole frame: the empty region
        size_t const again = e.recorder.snapshot().size();
        a.updateImage(true, false); // no live lights, no denoising: a picture and no progress
        EXPECT_EQ(e.recorder.snapshot().size(), again + 1);
        EXPECT_EQ(e.recorder.snapshot().back().kind, "image");

        sdk::Image const picture = a.generateSdkImage();
        ASSERT_TRUE(picture.isValid());
        EXPECT_EQ(picture.width(), 32ul);
        EXPECT_EQ(picture.height(), 32ul);
        EXPECT_EQ(e.recorder.snapshot().size(), again + 1); // made without notifying
    });
}

TEST(ZiziroAdapter, RequestsDuringCyclesAreServedAndRacingTheEndOnce)
{
    runWithWatchdog(120, [] {
        Engine e;
        std::string const dir = outputFolder("requests");
        ZiziroCpuDummy& a = e.create();
        job().stallMicroseconds = 3000;
        std::atomic<int> asked {0};
        job().onCycle = [&](int cycle) {
            if (cycle == 12) {
                a.requestImage();
                a.queueWriteImage(e.beauty, String((dir + "/request.png").c_str()), 8, String("sRGB"));
                asked = 1;
            }
        };
        e.start();
        // Requests racing the end, from this thread.
        int requests = 0;
        while (!a.finished) {
            a.requestImage();
            ++requests;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(e.wait());
        EXPECT_EQ(asked.load(), 1);
        EXPECT_TRUE(std::filesystem::exists(dir + "/request.png"));
        EXPECT_FALSE(a.imageRequested); // nothing left pending after the end
        EXPECT_FALSE(a.writeRequestPending);
        EXPECT_GT(requests, 0);
    });
}

TEST(ZiziroAdapter, DenoisedPicturesRequestedEveryMillisecondWhileCyclesRun)
{
    // Each served request denoises with the guide sums the render threads are adding to.
    runWithWatchdog(180, [] {
        Engine e;
        e.beauty[String("denoiseImage")].set(String("atEachUpdate"));
        ZiziroCpuDummy& a = e.create();
        job().stallMicroseconds = 2000;
        e.start();
        int requests = 0;
        while (!a.finished) {
            a.requestImage();
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(e.wait());
        EXPECT_GT(requests, 0);
        EXPECT_FALSE(a.imageRequested);
        EXPECT_TRUE(a.solver->renderImage.denoise);
        sdk::Image const picture = a.generateSdkImage();
        ASSERT_TRUE(picture.isValid());
        for (uint64_t i = 0; i < picture.width() * picture.height(); ++i)
            ASSERT_TRUE(std::isfinite(picture.rgbf()[i].r)) << i;
    });
}

TEST(ZiziroAdapter, WriteImageOfBeautySourcePassesTwiceAndForeignNodes)
{
    runWithWatchdog(120, [] {
        Engine e;
        std::string const dir = outputFolder("writes");
        sdk::Node const z = e.extraPass("zPass", "depth");
        ZiziroCpuDummy& a = e.create();
        e.start();
        ASSERT_TRUE(e.wait());
        Solver& s = *a.solver;

        // The beauty pass with a source picture writes that picture.
        std::vector<hv::math::Rgbf> red(32 * 32, hv::math::Rgbf {1.0f, 0.0f, 0.0f});
        std::vector<hv::math::Rgba8> rgba(32 * 32);
        sdk::Image const source(32, 32, rgba.data(), red.data());
        std::string const beautyFile = dir + "/source.exr";
        ASSERT_TRUE(a.writeImage(e.beauty, String(beautyFile.c_str()), 32, String("linear"), &source));
        auto in = OIIO::ImageInput::open(beautyFile);
        ASSERT_TRUE(in);
        std::vector<float> px(size_t(in->spec().width) * in->spec().height * in->spec().nchannels);
        ASSERT_TRUE(in->read_image(0, 0, 0, -1, OIIO::TypeDesc::FLOAT, px.data()));
        EXPECT_NEAR(px[0], 1.0f, 1e-6);
        EXPECT_NEAR(px[1], 0.0f, 1e-6);
        in->close();

        // A pass node: one picture to the observers, named after the node, then the file.
        size_t const before = e.recorder.images().size();
        ASSERT_TRUE(a.writeImage(z, String((dir + "/z.png").c_str()), 8, String("sRGB"), nullptr));
        EXPECT_EQ(e.recorder.images().size(), before + 1);
        EXPECT_EQ(e.recorder.images().back(), "depth");
        EXPECT_TRUE(std::filesystem::exists(dir + "/z.png"));

        // The same node twice in the pass list: a successful first write ends the search (one picture);
        // when every write fails, false and nothing posted.
        ASSERT_EQ(s.passes.all.size, 1u);
        Passes::Pass* const first = s.passes.all[0];
        ASSERT_TRUE(s.passes.all.push_back(first));
        ASSERT_TRUE(a.writeImage(z, String((dir + "/z1.png").c_str()), 8, String("sRGB"), nullptr));
        EXPECT_EQ(e.recorder.images().size(), before + 2);
        hv::didod::Vector2d<uint32_t, true> counts = s.renderImage.sampleCounts;
        s.renderImage.sampleCounts.release();
        {
            LogCapture log;
            EXPECT_FALSE(a.writeImage(z, String((dir + "/z2.png").c_str()), 8, String("sRGB"), nullptr));
            EXPECT_GE(log.count("Cannot write pass 'depth'"), 1);
        }
        EXPECT_EQ(e.recorder.images().size(), before + 2);
        EXPECT_FALSE(std::filesystem::exists(dir + "/z2.png"));
        s.renderImage.sampleCounts = counts;
        s.passes.all.size = 1;

        // A node of another scene with the same name is not the solver's pass.
        updatekit::World other;
        sdk::Node const foreign = other.make("zPass", "depth");
        EXPECT_FALSE(a.writeImage(foreign, String((dir + "/z3.png").c_str()), 8, String("sRGB"), nullptr));
        EXPECT_FALSE(std::filesystem::exists(dir + "/z3.png"));
        EXPECT_EQ(e.recorder.images().size(), before + 2);
    });
}

TEST(ZiziroPictureOutput, FinalFilesByDepthSaveImageAndPassKinds)
{
    runWithWatchdog(180, [] {
        struct Row {
            long saveImage;
            unsigned long beautyDepth;
            int files; // beauty + zPass (the falsePass gets no pass object)
        } const rows[] = {{-1, 8, 0}, {0, 32, 2}, {0, 16, 2}};
        for (Row row : rows) {
            Engine e;
            std::string const dir = outputFolder("final");
            e.settings[String("outputDir")].set(String(dir.c_str()));
            e.beauty[String("saveImage")].set(row.saveImage);
            e.beauty[String("outputDepth")].set(row.beautyDepth);
            e.beauty[String("outputExt")].set(String(row.beautyDepth == 8 ? ".png" : ".exr"));
            sdk::Node const z = e.extraPass("zPass", "depth");
            z[String("outputDepth")].set(16ul);
            z[String("outputExt")].set(String(".png"));
            e.extraPass("falsePass", "false");
            ZiziroCpuDummy& a = e.create();
            e.start();
            ASSERT_TRUE(e.wait());
            EXPECT_FALSE(a.failed);
            EXPECT_EQ(filesIn(dir), row.files) << row.saveImage << " " << row.beautyDepth;
            std::vector<std::string> images = e.recorder.images();
            ASSERT_GE(images.size(), 2u);
            EXPECT_EQ(images[images.size() - 2], "depth"); // the pass picture, then the beauty picture
            EXPECT_EQ(images.back(), "beauty");
            if (row.files == 0) continue;
            for (auto const& f : std::filesystem::directory_iterator(dir)) {
                auto in = OIIO::ImageInput::open(f.path().string());
                ASSERT_TRUE(in) << f.path();
                bool const isPass = f.path().extension() == ".png";
                OIIO::TypeDesc const want = isPass ? OIIO::TypeDesc::UINT16
                    : row.beautyDepth == 32        ? OIIO::TypeDesc::FLOAT
                                                   : OIIO::TypeDesc::HALF;
                EXPECT_EQ(in->spec().format, want) << f.path();
                EXPECT_EQ(in->spec().width, 32);
            }
        }
    });
}

TEST(ZiziroPictureOutput, AFinalPictureThatCannotBeWrittenFailsTheRender)
{
    runWithWatchdog(120, [] {
        Engine e;
        e.settings[String("outputDir")].set(String("/proc"));
        e.beauty[String("saveImage")].set(0l);
        ZiziroCpuDummy& a = e.create();
        e.start();
        ASSERT_TRUE(e.wait());
        EXPECT_TRUE(a.failed);
        EXPECT_GE(e.recorder.count("error"), 1);
        EXPECT_EQ(e.recorder.count("end"), 1); // the render still ends normally
    });
}

TEST(ZiziroAdapter, AbortEndsWithoutFinalPicturesAndAPreparationFailureReportsMemory)
{
    runWithWatchdog(120, [] {
        {
            Engine e;
            std::string const dir = outputFolder("abort");
            e.settings[String("outputDir")].set(String(dir.c_str()));
            e.beauty[String("saveImage")].set(0l);
            ZiziroCpuDummy& a = e.create();
            job().onCycle = [&a](int cycle) {
                if (cycle == 9) a.abortRequest();
            };
            e.start();
            ASSERT_TRUE(e.wait());
            EXPECT_EQ(filesIn(dir), 0);
            EXPECT_EQ(e.recorder.count("abort"), 1);
            for (float v : e.recorder.progressValues()) EXPECT_NE(v, 2.0f); // no final pictures
        }
        for (uint64_t failAt : {1ull, 5ull, 9ull}) {
            Engine e;
            ZiziroCpuDummy& a = e.create();
            a.init(&e.world.render);
            a.solver->startupDone = true;
            hv::didod::detail::t_failAllocationAt = failAt;
            a.solver->run(); // on this thread, so that the allocation hook reaches preparation
            hv::didod::detail::t_failAllocationAt = 0;
            EXPECT_TRUE(a.failed) << failAt;
            EXPECT_TRUE(a.finished) << failAt;
            std::vector<Event> ev = e.recorder.snapshot();
            ASSERT_FALSE(ev.empty());
            EXPECT_EQ(ev.back().kind, "error");
            EXPECT_EQ(
                ev.back().name.rfind(
                    "Not enough memory to render 32 x 32: its buffers could not be allocated (it needs ", 0),
                0u)
                << ev.back().name;
            EXPECT_EQ(e.recorder.count("end"), 0);
        }
    });
}

TEST(ZiziroPictureOutput, PeriodicSavesComeEverySaveImageTimesTenMinutesOfTheClock)
{
    runWithWatchdog(180, [] {
        // At each listed cycle (past the six of navigation), after checking whether the beauty
        // file is there (then removing it), the test clock moves on until the save timer shows
        // `shows` seconds: 60 s short of "saveImage" x 600 s, then 60 s past it (margins for the
        // real time a slow build takes between the step and the control thread's check). The
        // render is aborted at the last step, so the end writes nothing.
        struct Step {
            int cycle;
            double shows;
            bool fileBefore; // a save happened since the previous step
        };
        struct Row {
            long saveImage;
            std::vector<Step> steps;
        } const rows[] = {
            {3,
                {{8, 1740.0, false}, {9, 1860.0, false}, {10, 1740.0, true}, {11, 1860.0, false},
                    {12, 0.0, true}}},
            {1, {{8, 540.0, false}, {9, 660.0, false}, {10, 0.0, true}}},
            {0, {{8, 1e5, false}, {9, 2e5, false}, {10, 0.0, false}}},
            {-1, {{8, 1e5, false}, {9, 0.0, false}}},
        };
        for (Row const& row : rows) {
            Engine e;
            std::string const dir = outputFolder("periodic");
            e.settings[String("outputDir")].set(String(dir.c_str()));
            e.beauty[String("saveImage")].set(row.saveImage);
            e.beauty[String("samplesLimit")].set(1.0); // far more cycles than the steps use
            ZiziroCpuDummy& a = e.create();
            std::vector<int> seen; // files found at each step
            job().onCycle = [&](int cycle) {
                for (Step const& s : row.steps) {
                    if (s.cycle != cycle) continue;
                    seen.push_back(filesIn(dir));
                    std::filesystem::remove_all(dir);
                    std::filesystem::create_directories(dir);
                    if (&s == &row.steps.back()) {
                        a.abortRequest();
                    } else {
                        // The control thread restarts the timer only between cycles.
                        double const elapsed = a.qsiSaveTimer.seconds();
                        if (s.shows > elapsed)
                            hv::didod::advanceTestClock(int64_t((s.shows - elapsed) * 1e9));
                    }
                }
            };
            e.start();
            ASSERT_TRUE(e.wait());
            ASSERT_EQ(seen.size(), row.steps.size()) << row.saveImage;
            for (size_t i = 0; i < seen.size(); ++i)
                EXPECT_EQ(seen[i], row.steps[i].fileBefore ? 1 : 0) << row.saveImage << " step " << i;
            EXPECT_EQ(filesIn(dir), 0) << row.saveImage; // aborted: no final files
            EXPECT_FALSE(a.failed);
        }
    });
}

TEST(ZiziroAdapter, PicturesCarryTheCameraRegionUnlessItIsTheWholeFrame)
{
    runWithWatchdog(120, [] {
        struct Row {
            bool hasRegion;
            hv::math::Vec2d offset, size;
            sdk::Region expected; // width, height, x, y
        } const rows[] = {
            {false, {{0, 0}}, {{0, 0}}, {0, 0, 0, 0}},
            {true, {{0, 0}}, {{48, 32}}, {0, 0, 0, 0}}, // the whole 48 x 32 frame
            {true, {{0, 0}}, {{16, 8}}, {16, 8, 0, 0}}, {true, {{4, 6}}, {{16, 8}}, {16, 8, 4, 6}},
            {true, {{8, 0}}, {{40, 32}}, {40, 32, 8, 0}}, // reaches the right and lower edges
        };
        for (Row const& row : rows) {
            Engine e(48, 32);
            if (row.hasRegion) {
                sdk::Node const area = e.world.make("region", "area");
                e.camera[String("region")].set(area);
                area[String("offset")].set(row.offset);
                area[String("size")].set(row.size);
            }
            ZiziroCpuDummy& a = e.create();
            e.start();
            ASSERT_TRUE(e.wait());
            int images = 0;
            std::vector<sdk::Region> regions;
            {
                std::lock_guard<std::mutex> lock(e.recorder.m);
                regions = e.recorder.regions;
            }
            for (sdk::Region const& r : regions) {
                ++images;
                EXPECT_EQ(r.width, row.expected.width) << row.offset[0] << " " << row.size[0];
                EXPECT_EQ(r.height, row.expected.height) << row.offset[0] << " " << row.size[0];
                EXPECT_EQ(r.x, row.expected.x) << row.offset[0] << " " << row.size[0];
                EXPECT_EQ(r.y, row.expected.y) << row.offset[0] << " " << row.size[0];
            }
            for (Event const& ev : e.recorder.snapshot())
                if (ev.kind == "image") {
                    EXPECT_EQ(ev.targetNoise, 48); // the picture keeps the frame's width
                }
            EXPECT_GT(images, 0);
            sdk::Image const picture = a.generateSdkImage();
            ASSERT_TRUE(picture.isValid());
            EXPECT_EQ(picture.region().width, row.expected.width);
            EXPECT_EQ(picture.region().x, row.expected.x);
            EXPECT_EQ(picture.height(), 32ul);
        }
    });
}
