// A camera or an object far from the origin, on the real executable with the bundled sample: what
// the ray tracer cannot take is dropped or left out with one warning, in both solvers the command
// line can choose (and with the GPU accumulation asked for), and the render ends normally; what is
// not a number is refused before the render.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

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

// The sample's diffuse sphere moved to x.
std::string sphereAt(const std::string& x)
{
    return "with diffuseXform:\n .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " + x + " 0 0.6 1);\n";
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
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
    const std::string cameraRays = "Camera rays beyond the renderable range (1.844e+18) are dropped";
    // The legacy solver drops every ray beyond the range with one warning of its own.
    const std::string legacyRays = "A ray beyond the renderable range (1.844e+18) was dropped";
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
            const bool legacy = std::string(solver) == "dudiv";
            const std::string said = legacy && c.said == cameraRays ? legacyRays : c.said;
            if (!said.empty()) {
                EXPECT_EQ(occurrences(run.both, said), 1u) << run.both;
            }
            if (c.noWarning) {
                EXPECT_EQ(run.both.find("renderable range"), std::string::npos) << run.both;
            }
            EXPECT_EQ(isFile(picture), c.status == 0);
        }
    }
}
