// A camera or an object far from the origin, on the real executable with the bundled sample: what
// the ray tracer cannot take is dropped or left out with one warning, in both solvers the command
// line can choose (and with the GPU accumulation asked for), and the render ends normally; what is
// not a number is refused before the render.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace didod_cli_test;

namespace {

const std::string kDemo = std::string(HV_SOURCE_DIR) + "/samples/demo.qsa";

// The sample's camera placement with its position's x replaced.
std::string cameraAt(const std::string& x)
{
    return "with cameraXform:\n .steps[0].xform = mat4(1 0 0 0 0 -0.233373 -0.972387 0 0 0.972387 -0.233373 "
           "0 "
        + x + " -7.5 2.4 1);\n";
}

// The sample's camera given a thick lens of its own (without dispersion, whose single-wavelength rays
// would make the small renders far noisier).
const std::string kThickLens = "thickLens thick:\n .dispersion = false;\nwith nncamera:\n .lens = thick;\n";

// The sample's diffuse sphere moved to x.
std::string sphereAt(const std::string& x)
{
    return "with diffuseXform:\n .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " + x + " 0 0.6 1);\n";
}

bool isFile(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

struct FarCase {
    const char* what;
    std::string fragment;
    int status;
    std::string said; // a line the console shows exactly once (empty: none)
    bool noWarning;   // the render says nothing about the range
};

} // namespace

TEST(CliFarPlacement, FarCamerasAndObjectsRenderOrAreRefusedWithTheirMessage)
{
    // Both solvers name the camera when its rays are beyond the range.
    const std::string cameraRays
        = "Camera rays beyond the renderable range (1.844e+18) are dropped: the camera "
          "lies too far out.";
    const std::string sphereLeftOut = "Object 'diffuseSphere' lies beyond the renderable range (1.84216e+18 "
                                      "from the origin) and is left out.";
    const std::string notFinite
        = "Cannot render with camera 'camera': its transform holds a value that is not a finite number.";
    const FarCase cases[] = {
        {"camera at 1e18", cameraAt("1e18"), 0, "", true},
        {"camera at 2e18", cameraAt("2e18"), 0, cameraRays, false},
        {"camera at -1e30", cameraAt("-1e30"), 0, cameraRays, false},
        {"camera at infinity", cameraAt("inf"), 2, notFinite, false},
        {"camera at NaN", cameraAt("nan"), 2, notFinite, false},
        {"thick-lens camera at 1e18", kThickLens + cameraAt("1e18"), 0, "", true},
        {"thick-lens camera at 2e18", kThickLens + cameraAt("2e18"), 0, cameraRays, false},
        // Past the input's range: a failed override, the render goes on with the scene's own.
        {"focal length 0", "with lens:\n .steps[0].focalLen = 0;\n", 1,
            "RANGE ERROR (2,23): 0 is outside the range of Real @ lens.steps[0].focalLen (from 0.01 to "
            "1e+06).",
            false},
        {"sphere at 1e18", sphereAt("1e18"), 0, "", false},
        {"sphere at 2e18", sphereAt("2e18"), 0, sphereLeftOut, false},
        {"sphere at 1e30", sphereAt("1e30"), 0, sphereLeftOut, false},
    };
    const char* const solvers[] = {"ziziro", "ziziro with the GPU", "dudiv"};
    for (const char* solver : solvers) {
        for (const FarCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + solver);
            TempDir dir;
            std::string fragment = c.fragment + "with beauty:\n .timeLimit = 0.005;\n";
            if (std::string(solver) == std::string("dudiv")) fragment += " .solver = \"dudiv\";\n";
            if (std::string(solver) == "ziziro with the GPU")
                fragment += "with settings:\n .useGpu = true;\n";
            const std::string picture = dir.file("far.png");
            DidodRun run = runDidod({"-i:" + kDemo, "-res:64x36", "-pf:" + fragment, "-o:" + picture});
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
            ASSERT_EQ(run.status, c.status) << run.both;
            EXPECT_EQ(run.both.find("Assertion"), std::string::npos) << run.both;
            const std::string& said = c.said;
            if (!said.empty()) {
                EXPECT_EQ(occurrences(run.both, said), 1u) << run.both;
            }
            if (c.noWarning) {
                EXPECT_EQ(run.both.find("renderable range"), std::string::npos) << run.both;
            }
            EXPECT_EQ(isFile(picture), c.status != 2);
        }
    }
}

namespace {

// Camera orientations (rows right, down, view direction): the sample's own, straight down at the
// ground and straight up at the sky.
enum class View { Sample, Down, Up };

std::string viewRows(View v)
{
    switch (v) {
    case View::Sample:
        return "1 0 0 0 0 -0.233373 -0.972387 0 0 0.972387 -0.233373 0";
    case View::Down:
        return "1 0 0 0 0 -1 0 0 0 0 -1 0";
    case View::Up:
        return "1 0 0 0 0 1 0 0 0 0 1 0";
    }
    return {};
}

struct FarRender {
    DidodRun run;
    LinearPicture picture;
    std::string error; // why the picture could not be read
};

// The sample at 32 x 32 with a fixed sample count (ziziro 16 per pixel, dudiv level 4), the camera
// at the position with the view's orientation (and the lens fragment's lens), as a 32-bit linear EXR.
FarRender renderFrom(const TempDir& dir, const std::string& name, bool legacy, View view,
    const std::string& x, const std::string& y, const std::string& z, const std::string& lens)
{
    std::string fragment = lens + "with cameraXform:\n .steps[0].xform = mat4(" + viewRows(view) + " " + x
        + " " + y + " " + z + " 1);\nwith beauty:\n .timeLimit = 0;\n .outputDepth = 32;\n";
    fragment += legacy ? " .solver = \"dudiv\";\n .targetLevel = 4;\n" : " .samplesLimit = 0.016;\n";
    FarRender r;
    const std::string picture = dir.file(name + ".exr");
    r.run = runDidod({"-i:" + kDemo, "-res:32x32", "-pf:" + fragment, "-o:" + picture});
    if (r.run.status == 0) readLinearPicture(picture, r.picture, r.error);
    return r;
}

// The mean difference of two pictures of one view and its standard error, from the differences of
// their 4 x 4 block means: what both see alike cancels, so the spread is the renders' noise alone.
struct Difference {
    double mean = 0, standardError = 0, reference = 0;
};

Difference difference(const LinearPicture& a, const LinearPicture& b)
{
    Difference out;
    std::vector<double> d;
    double sumB = 0;
    for (int by = 0; by + 4 <= a.height; by += 4)
        for (int bx = 0; bx + 4 <= a.width; bx += 4) {
            double sa = 0, sb = 0;
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    sa += a.luminance[size_t(y) * a.width + x];
                    sb += b.luminance[size_t(y) * b.width + x];
                }
            d.push_back((sa - sb) / 16.0);
            sumB += sb / 16.0;
        }
    if (d.size() < 2) return out;
    for (double v : d) out.mean += v;
    out.mean /= double(d.size());
    out.reference = sumB / double(d.size());
    double s2 = 0;
    for (double v : d) s2 += (v - out.mean) * (v - out.mean);
    out.standardError = std::sqrt(s2 / double(d.size() - 1) / double(d.size()));
    return out;
}

struct FarView {
    const char* x;
    const char* y;
    const char* z;
    bool groundLeftOut; // the ground the camera looks at lies beyond the range
};

// The render at a position far from the origin ends normally, says nothing of the range (but for the
// ground it sees beyond it) and of floating point, and has a finite, lit picture.
void expectCleanRender(const FarRender& r, bool groundLeftOut)
{
    ASSERT_EQ(r.run.status, 0) << r.run.both;
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.run.both.find("floating point"), std::string::npos) << r.run.both;
    const std::string ground = "The ground plane beyond the renderable range (1.844e+18) is left out.";
    EXPECT_EQ(occurrences(r.run.both, ground), groundLeftOut ? 1u : 0u) << r.run.both;
    EXPECT_EQ(occurrences(r.run.both, "renderable range"), groundLeftOut ? 1u : 0u) << r.run.both;
    ASSERT_EQ(r.picture.luminance.size(), 32u * 32u);
    double sum = 0;
    for (double v : r.picture.luminance) {
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
    }
    EXPECT_GT(sum, 0.0);
}

// |a - b| within four standard errors and a relative allowance for what the two share unequally.
void expectAlike(const LinearPicture& a, const LinearPicture& b, double relative, const std::string& what)
{
    const Difference d = difference(a, b);
    EXPECT_NEAR(d.mean, 0.0, 4.0 * d.standardError + relative * d.reference)
        << what << ": mean difference " << d.mean << " of " << d.reference << ", standard error "
        << d.standardError;
}

// The two solvers differ by a few per cent on the sample (their spectral and light sampling is not
// the same, and the difference is the same from every position): each far render is held against
// the same solver's, and the solvers against each other within that. Measured over repeated runs,
// the mean difference is up to 10 % of the picture (dudiv's noise changes with its threads' order), so
// the allowance leaves that spread room; a far placement that fails is black, not finite or misses
// the ground, far outside it.
constexpr double kSolverAllowance = 0.10;
// dudiv against itself: two renders to one level differ by more than their noise shows (the order
// of its threads changes which samples a pixel takes), up to about 4 % of the picture.
constexpr double kLegacyRunAllowance = 0.05;

// Each camera position (a table row) rendered by both solvers, looking the same way as from the
// reference position; every far render must match its solver's reference (what the camera sees
// depends on the direction alone: the sky, or the uniform ground lit by the sky and the sun) and
// the other solver's render.
void expectFarViewsAsNear(
    View view, const FarView& reference, const std::vector<FarView>& rows, const std::string& lens = "")
{
    TempDir dir;
    FarRender near[2];
    for (int legacy = 0; legacy < 2; ++legacy) {
        near[legacy] = renderFrom(dir, "near" + std::to_string(legacy), legacy != 0, view, reference.x,
            reference.y, reference.z, lens);
        if (refusedForLackOfSolver(near[legacy].run.both)) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_NO_FATAL_FAILURE(expectCleanRender(near[legacy], false));
    }
    int n = 0;
    for (const FarView& row : rows) {
        const std::string at = std::string("(") + row.x + ", " + row.y + ", " + row.z + ")";
        FarRender far[2];
        for (int legacy = 0; legacy < 2; ++legacy) {
            SCOPED_TRACE(at + (legacy ? ", dudiv" : ", ziziro"));
            far[legacy]
                = renderFrom(dir, "far" + std::to_string(n++), legacy != 0, view, row.x, row.y, row.z, lens);
            ASSERT_NO_FATAL_FAILURE(expectCleanRender(far[legacy], row.groundLeftOut));
            if (view != View::Sample)
                expectAlike(
                    far[legacy].picture, near[legacy].picture, legacy ? kLegacyRunAllowance : 0.0, at);
        }
        expectAlike(far[0].picture, far[1].picture, kSolverAllowance, at + ", ziziro against dudiv");
    }
}

} // namespace

// The sample's own view: the ground up to the horizon, the sky above it.
TEST(CliFarPlacement, FarCamerasSeeWhatTheyLookAtInBothSolvers)
{
    expectFarViewsAsNear(View::Sample, {"0", "-7.5", "2.4", false},
        {
            {"0", "1e3", "1e3", false},
            {"0", "1e6", "1e6", false},
            {"0", "1e8", "1e8", false},
            {"0", "3e8", "3e8", false},
            {"0", "1e9", "1e9", false},
            {"0", "0", "1e9", false},
            {"0", "1e9", "0", false},
            {"1e12", "1e12", "1e12", false},
            {"1e15", "1e15", "1e15", true},
            {"1e18", "1e18", "1e18", true},
            {"0", "1e18", "1e18", true},
            {"1e18", "0", "1e18", true},
            {"1.8e18", "-7.5", "2.4", false},
            {"1.8e18", "1.8e18", "2.4", false},
        });
}

// Straight down from 10 m (or higher): the lit ground, as far from the sample's objects near the
// origin.
TEST(CliFarPlacement, FarCamerasSeeTheGroundAsNearTheOrigin)
{
    expectFarViewsAsNear(View::Down, {"1000", "1000", "10", false},
        {
            {"1e6", "0", "10", false},
            {"0", "-1e9", "10", false},
            {"1e12", "1e12", "10", false},
            {"-1e15", "1e15", "10", false},
            {"1.8e18", "0", "10", false},
            {"1.8e18", "-1.8e18", "10", false},
            {"0", "0", "1e9", false},
        });
}

// Straight up: the sky alone, whose radiance depends on the direction only.
TEST(CliFarPlacement, FarCamerasSeeTheSkyAsNearTheOrigin)
{
    expectFarViewsAsNear(View::Up, {"20", "-20", "2", false},
        {
            {"0", "0", "1e12", false},
            {"1e9", "0", "0", false},
            {"-1e15", "-1e15", "1e15", false},
            {"1.8e18", "1.8e18", "1.8e18", false},
            {"0", "-1.8e18", "2.4", false},
        });
}

// The thick lens, from a few of the positions above in each view: as near the origin.
TEST(CliFarPlacement, FarThickLensCamerasSeeAsNearTheOrigin)
{
    expectFarViewsAsNear(View::Sample, {"0", "-7.5", "2.4", false},
        {{"0", "1e6", "1e6", false}, {"1e12", "1e12", "1e12", false}, {"1.8e18", "-7.5", "2.4", false}},
        kThickLens);
    expectFarViewsAsNear(View::Down, {"1000", "1000", "10", false},
        {{"1e12", "1e12", "10", false}, {"1.8e18", "-1.8e18", "10", false}}, kThickLens);
    expectFarViewsAsNear(View::Up, {"20", "-20", "2", false},
        {{"-1e15", "-1e15", "1e15", false}, {"1.8e18", "1.8e18", "1.8e18", false}}, kThickLens);
}

// A model without a camera gets a default camera framed on what renders: an object beyond the range
// (one corner at 3.4e38) is left out of the build with its warning and of the framing too, so the
// picture is the one of the model without it, under a uniform sky on grey clay.
TEST(CliFarPlacement, TheDefaultCameraFramesOnlyWhatRenders)
{
    const std::string nearSquare = "o near\nv -1 -1 0\nv 1 -1 0\nv 1 1 0.5\nv -1 1 0.5\nf 1 2 3 4\n";
    const std::string farTriangle = "o far\nv 3.4e38 0 0\nv 0 1 0\nv 0 0 1\nf 5 6 7\n";
    const std::string fragment
        = "colorDome sky:\n .color = rgba(1 1 1 1);\n .intensity = 1;\nlambert clay:\n"
          " .reflectance = rgba(0.2 0.2 0.2 1);\nwith nnsettings:\n .environment = sky;\n"
          " .overrideMaterial = clay;\nwith nnsensor:\n .tonemapping = null;\n"
          "with nnbeautyPass:\n .samplesLimit = 0.016;\n .timeLimit = 0;\n"
          " .outputDepth = 32;\n";
    TempDir dir;
    FarRender r[2];
    for (int withFar = 0; withFar < 2; ++withFar) {
        const std::string model = dir.write(
            "model" + std::to_string(withFar) + ".obj", nearSquare + (withFar ? farTriangle : ""));
        const std::string picture = dir.file("framed" + std::to_string(withFar) + ".exr");
        r[withFar].run = runDidod({"-i:" + model, "-res:32x32", "-pf:" + fragment, "-o:" + picture});
        if (refusedForLackOfSolver(r[withFar].run.both)) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_EQ(r[withFar].run.status, 0) << r[withFar].run.both;
        ASSERT_TRUE(readLinearPicture(picture, r[withFar].picture, r[withFar].error)) << r[withFar].error;
    }
    const std::string leftOut
        = "Object 'far' lies beyond the renderable range (1.84216e+18 from the origin) and is left out.";
    EXPECT_EQ(occurrences(r[1].run.both, leftOut), 1u) << r[1].run.both;
    EXPECT_EQ(occurrences(r[1].run.both, "renderable range"), 1u) << r[1].run.both;
    EXPECT_EQ(occurrences(r[0].run.both, "renderable range"), 0u) << r[0].run.both;
    // The square fills part of the picture: the sky (radiance 1) around it, the clay darker.
    const LinearPicture& p = r[1].picture;
    ASSERT_EQ(p.luminance.size(), 32u * 32u);
    const double sky = *std::max_element(p.luminance.begin(), p.luminance.end());
    size_t square = 0;
    for (double v : p.luminance) square += v < 0.5 * sky;
    EXPECT_GT(sky, 0.0);
    EXPECT_GT(square, p.luminance.size() / 10) << "the square is framed";
    EXPECT_LT(square, p.luminance.size() * 9 / 10) << "the square is framed";
    expectAlike(p, r[0].picture, 0.0, "with the far object against without it");
}
