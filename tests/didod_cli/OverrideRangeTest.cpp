// Values outside their inputs' ranges, through the real executable: a -pf fragment with one, or
// with a value of another type than its input's, is a failed override that the render goes on
// without; a scene file's value that its input's type cannot hold is refused with its line, one
// past the declared range kept with a warning; a dome kept brighter than its range renders bright.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

// A short render into the folder, saved there under the name; its path.
std::string writeScene(const TempDir& dir, const std::string& name, SceneSpec spec)
{
    spec.outputDir = dir.path();
    spec.width = spec.height = 32;
    return dir.write(name, sceneText(spec));
}

// Kills a render that has not ended by then: one that renders forever fails the test instead of
// hanging it.
constexpr int kProcessSeconds = 60;

// A -pf fragment and what the reader says of it; null: the fragment works.
struct FragmentRow {
    const char* fragment;
    const char* said;
};

// A short 32 x 32 render with all fragments in one run: each one that fails is named in the last
// line, in order, with the reader's reason before; the others take effect, the last of them
// leaving a short render whose picture is saved. False, with nothing checked, when the program has
// no path-tracing solver.
bool renderWithFragments(const std::vector<FragmentRow>& rows, DidodRun& run)
{
    TempDir dir;
    SceneSpec spec;
    spec.minutes = 0.005;
    const std::string scene = writeScene(dir, "scene.qsa", spec);
    std::vector<std::string> args {"-i:" + scene};
    std::string failed;
    for (const auto& row : rows) {
        args.push_back(std::string("-pf:") + row.fragment);
        if (row.said) failed += (failed.empty() ? "" : ", ") + args.back();
    }
    run = runDidod(args, {}, {}, kProcessSeconds);
    if (refusedForLackOfSolver(run.both)) return false;
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_TRUE(contains(run.both, "Saved PNG: " + dir.file("scene.png") + " [8-bit PNG, sRGB, 32 x 32]"))
        << run.both;
    EXPECT_TRUE(contains(run.out, " Done.")) << run.both;
    for (const auto& row : rows) {
        if (!row.said) continue;
        EXPECT_TRUE(contains(run.both, row.said)) << row.fragment << "\n" << run.both;
    }
    EXPECT_EQ(lastLine(run.both), "[ERROR] Overrides that failed: " + failed) << run.both;
    return true;
}

} // namespace

TEST(OverrideRange, FragmentsPastTheirInputsRangesFailAndTheRenderGoesOn)
{
    const std::vector<FragmentRow> rows = {
        {"with nnbeautyPass: .targetLevel = 1;", nullptr},
        {"with nnbeautyPass: .targetLevel = 100;", nullptr},
        {"with nnbeautyPass: .targetLevel = 0;",
            "0 is outside the range of UInt @ beauty.targetLevel (from 1 to 100)."},
        {"with nnbeautyPass: .targetLevel = 101;",
            "101 is outside the range of UInt @ beauty.targetLevel (from 1 to 100)."},
        {"with nnbeautyPass: .targetLevel = -1;",
            "cannot store -1 (a negative number) in UInt @ beauty.targetLevel."},
        {"with nnbeautyPass: .targetLevel = -0.5;",
            "cannot store -0.5 (a negative number) in UInt @ beauty.targetLevel."},
        {"with nnbeautyPass: .targetLevel = -inf;",
            "cannot store -inf (not a finite number) in UInt @ beauty.targetLevel."},
        {"with nnbeautyPass: .targetLevel = 1e300;",
            "cannot store 1e300 (beyond the largest uint) in UInt @ beauty.targetLevel."},
        {"with nnbeautyPass: .targetLevel = 12.5;",
            "cannot store 12.5 (not a whole number) in UInt @ beauty.targetLevel."},
        {"with nnbeautyPass: .timeLimit = nan;", "nan is not a finite number, for Real @ beauty.timeLimit."},
        {"with nnbeautyPass: .timeLimit = inf;", "inf is not a finite number, for Real @ beauty.timeLimit."},
        {"with nnbeautyPass: .timeLimit = -1;",
            "-1 is outside the range of Real @ beauty.timeLimit (from 0 to 1e+06)."},
        {"with nnbeautyPass: .timeLimit = 1e7;",
            "1e7 is outside the range of Real @ beauty.timeLimit (from 0 to 1e+06)."},
        {"with nnbeautyPass: .samplesLimit = 1e999;",
            "1e999 is not a finite number, for Real @ beauty.samplesLimit."},
        {"with nnbeautyPass: .targetNoise = inf;",
            "cannot store inf (not a finite number) in Int @ beauty.targetNoise."},
        {"with nnenvironment: .intensity = 1e20;",
            "1e20 is outside the range of Real @ sky.intensity (from 0 to 1e+11)."},
        {"with nnenvironment: .intensity = -1;",
            "-1 is outside the range of Real @ sky.intensity (from 0 to 1e+11)."},
        {"with nnenvironment: .intensity = 0;", nullptr},
        {"with nnenvironment: .intensity = 1e11;", nullptr},
        {"with nnlens: .shift = vec2(-1000 1000);", nullptr},
        {"with nnlens: .shift = vec2(0 1001);",
            "vec2(0 1001) is outside the range of Vec2 @ lens1.shift (from -1000 to 1000)."},
        {"with nnlens: .shift = vec2(0 0);", nullptr},
        {"with nnbeautyPass: .timeLimit = 0.005;", nullptr},
    };
    DidodRun run;
    if (!renderWithFragments(rows, run)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_TRUE(contains(run.both, "[ERROR] RANGE ERROR (1,")) << run.both;
}

// Values of another type than their inputs', a node's name where a value goes and a node of a
// kind that no definition gives fail their fragments alike; the picture keeps the scene's
// resolution.
TEST(OverrideRange, FragmentsOfTheWrongTypeFailAndTheRenderGoesOn)
{
    const std::vector<FragmentRow> rows = {
        {"with nncamera: .resolution = 64;",
            "TYPE ERROR (1,26): expected Vec2 @ cam.resolution but found Int."},
        {"with nnbeautyPass: .timeLimit = \"0.5\";", "expected Real @ beauty.timeLimit but found String."},
        {"with nnbeautyPass: .solver = 5;", "expected String @ beauty.solver but found Int."},
        {"with nncamera: .ev = rgba(1 1 1 1);", "expected Real @ cam.ev but found Rgba."},
        {"with nnbeautyPass: .timeLimit = nncamera;",
            "expected Real @ beauty.timeLimit but found the node cam."},
        {"with nnbeautyPass: .timeLimit = nosuch;",
            "expected Real @ beauty.timeLimit but found nosuch, which names no node."},
        {"bogusKind x;", "UNKNOWN NODE KIND (1,11): no node kind 'bogusKind' for node 'x'."},
        {"with nnbeautyPass: .timeLimit = 0.005;", nullptr},
    };
    DidodRun run;
    if (!renderWithFragments(rows, run)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_FALSE(contains(run.both, "Cannot set ")) << run.both;
}

// The legacy solver without a time limit ends at its level target: a level given below 0, not whole
// or past the unsigned range never wraps into a huge level that would render forever.
TEST(OverrideRange, LegacySolverWithoutATimeLimitEndsWhateverLevelIsGiven)
{
    TempDir dir;
    const struct {
        const char* value;
        const char* reason;
    } rows[] = {{"-1", "a negative number"}, {"-0.5", "a negative number"}, {"-inf", "not a finite number"},
        {"1e300", "beyond the largest uint"}};
    for (const auto& row : rows)
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(row.value) + (fromFile ? " in the scene file" : " by -pf"));
            SceneSpec spec;
            spec.solver = "dudiv";
            spec.minutes = 0;
            const std::string statement = std::string(".targetLevel = ") + row.value + ";";
            if (fromFile) spec.extra = "with beauty:\n  " + statement + "\n";
            const std::string scene = writeScene(dir, "level.qsa", spec);
            std::vector<std::string> args {"-i:" + scene};
            if (!fromFile) args.push_back("-pf:with nnbeautyPass: " + statement);
            DidodRun run = runDidod(args, {}, {}, kProcessSeconds);
            EXPECT_EQ(run.status, fromFile ? 0 : 1) << run.both;
            EXPECT_TRUE(contains(run.out, " Done.")) << run.both;
            EXPECT_TRUE(contains(run.both, "| Level: 12 |")) << run.both;
            const std::string said = std::string("cannot store ") + row.value + " (" + row.reason
                + ") in UInt @ beauty.targetLevel" + (fromFile ? "; the input keeps its value." : ".");
            // A scene file's refused value is a warning (the render goes on with the input's own
            // value); a refused fragment is an error and fails the run.
            EXPECT_TRUE(contains(run.both, fromFile ? "[WARN] RANGE WARNING (" : "[ERROR] RANGE ERROR ("))
                << run.both;
            EXPECT_EQ(contains(run.both, "[ERROR]"), !fromFile) << run.both;
            EXPECT_TRUE(contains(run.both, said)) << run.both;
        }
}

// A scene file's value past its input's declared range renders as stored, with a warning naming
// the range; the render succeeds.
TEST(OverrideRange, ASceneFilesValuesPastTheirRangesAreKeptWithAWarning)
{
    TempDir dir;
    SceneSpec spec;
    spec.minutes = 0.005;
    spec.extra = "with sky:\n  .intensity = 1e20;\nwith lens1:\n  .shift = vec2(0 1001);\n"
                 "with beauty:\n  .targetLevel = 101;\n";
    const std::string scene = writeScene(dir, "kept.qsa", spec);
    DidodRun run = runDidod({"-i:" + scene}, {}, {}, kProcessSeconds);
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_TRUE(contains(run.out, " Done.")) << run.both;
    for (const char* said : {"1e20 is outside the range of Real @ sky.intensity (from 0 to 1e+11)",
             "vec2(0 1001) is outside the range of Vec2 @ lens1.shift (from -1000 to 1000)",
             "101 is outside the range of UInt @ beauty.targetLevel (from 1 to 100)"})
        EXPECT_TRUE(contains(run.both, std::string("[WARN] RANGE WARNING ("))
            && contains(run.both, std::string(said) + "; the value is kept."))
            << said << "\n"
            << run.both;
    EXPECT_FALSE(contains(run.both, "[ERROR]")) << run.both;
}

// A dome kept brighter than its declared maximum (1e11), up to infinity, renders at least as bright
// as at that maximum, never a black picture of overflowed sums: a plane of albedo rho under it shows
// rho x 683 x 1e11 nit through the camera's picture factor, which the legacy solver's picture
// saturates at 1.
TEST(OverrideRange, ADomeBrighterThanItsRangeRendersBright)
{
    TempDir dir;
    for (const char* solver : {"ziziro", "dudiv"})
        for (const char* intensity : {"1e20", "1e300", "1e999f"}) {
            SCOPED_TRACE(std::string(solver) + " at " + intensity);
            AnalyticScene scene;
            scene.outputDir = dir.path();
            scene.sky = true;
            scene.plane = 0.5;
            scene.minutes = 0.01;
            scene.samplesLimit = 0.016;
            const std::string text = scene.text() + "with sky:\n  .intensity = " + intensity
                + ";\nwith beauty:\n  .solver = \"" + solver + "\";\n";
            const std::string path = dir.write("dome.qsa", text);
            DidodRun run = runDidod({"-i:" + path}, {}, {}, kProcessSeconds);
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
            ASSERT_EQ(run.status, 0) << run.both;
            LinearPicture picture;
            std::string error;
            ASSERT_TRUE(readLinearPicture(dir.file("dome.exr"), picture, error)) << error;
            AnalyticScene brightest = scene;
            brightest.skyIntensity = 1e11;
            double expected = scene.plane * brightest.skyLuminance() * scene.exposure.pictureFactor();
            const bool legacy = std::string(solver) == "dudiv";
            if (legacy) expected = 1;
            int dark = 0;
            for (double v : picture.luminance) dark += !(std::isfinite(v) && (!legacy || v >= 1 - 2e-3));
            EXPECT_EQ(dark, 0) << "of " << picture.luminance.size() << " pixels";
            // Four standard errors of the mean and a relative 2e-3 for the float sums and the
            // wavelength sets.
            const PixelEstimate e = picture.estimate(0, 0, picture.width, picture.height);
            EXPECT_GE(e.mean, expected - 4 * e.standardError - 2e-3 * expected) << e.standardError;
        }
}

// A value a scene file keeps past its input's range reaches the renderer's own check: a lens of
// focal length 0 (its range starts at 0.01) is warned about when read and refused by name.
TEST(OverrideRange, AKeptValueMeetsTheRenderersOwnCheck)
{
    TempDir dir;
    SceneSpec spec;
    spec.minutes = 0.005;
    spec.extra = "with lens1:\n  .steps[0].focalLen = 0;\n";
    const std::string scene = writeScene(dir, "lens.qsa", spec);
    DidodRun run = runDidod({"-i:" + scene}, {}, {}, kProcessSeconds);
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(run.status, 2) << run.both;
    EXPECT_TRUE(contains(run.both,
        "0 is outside the range of Real @ lens1.steps[0].focalLen (from 0.01 to 1e+06); the value is kept."))
        << run.both;
    EXPECT_TRUE(contains(run.both,
        "Cannot render with camera 'cam' as its lens 'lens1' has focal length 0 mm (it must be above 0)."))
        << run.both;
}
