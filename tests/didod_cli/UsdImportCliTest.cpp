// USD stages on the real executable: a stage read by -i: gets one camera and one beauty pass,
// and a stage imported into a scene by --import: renders with the scene's own set-up. A disk
// light imported from a stage lights a diffuse plane by its view factor.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "hv_core/math/Constants.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace didod_cli_test;

namespace {

const char* kPlain = R"(#usda 1.0
(
    upAxis = "Y"
)
def Xform "World" {
    def Xform "Geom" {
        double3 xformOp:translate = (0, 1, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}
)";

// The last line of a node listing: the names, comma-separated.
std::string listed(const DidodRun& run)
{
    const size_t end = run.out.size() >= 2 ? run.out.rfind('\n', run.out.size() - 2) : std::string::npos;
    return end == std::string::npos ? run.out : run.out.substr(end + 1);
}

TEST(CliUsdImport, AStageGetsOneCameraAndOneBeautyPassAndImportsIntoAScene)
{
    TempDir dir;
    const std::string plain = dir.write("plain.usda", kPlain);

    const DidodRun cameras = runDidod({"-i:" + plain, "-ln:camera"});
    EXPECT_EQ(cameras.status, 0) << cameras.both;
    EXPECT_EQ(listed(cameras), "camera\n") << cameras.out;
    const DidodRun passes = runDidod({"-i:" + plain, "-ln:beautyPass"});
    EXPECT_EQ(passes.status, 0) << passes.both;
    const std::string names = listed(passes);
    EXPECT_EQ(names.find(','), std::string::npos) << names;
    EXPECT_GT(names.size(), 1u) << passes.out;
    const DidodRun transforms = runDidod({"-i:" + plain, "-ln:xform"});
    EXPECT_NE(transforms.out.find("plain_usda_World_Geom_xf"), std::string::npos) << transforms.out;

    SceneSpec spec;
    spec.outputDir = dir.path();
    const std::string scene = dir.write("scene.qsa", sceneText(spec));
    DidodRun render = runDidod({"-i:" + scene, "--import:" + plain, "-res:32x32", "-od:" + dir.path(),
        "-pf:with nnbeautyPass:\n .timeLimit = 0.0333;"});
    if (refusedForLackOfSolver(render.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(render.status, 0) << render.both;
    EXPECT_NE(render.both.find("Imported root node 'plain_usda'"), std::string::npos) << render.both;
    EXPECT_NE(render.out.find("Done."), std::string::npos) << render.both;

    // The stage on its own renders with the defaults it was given.
    DidodRun own = runDidod(
        {"-i:" + plain, "-res:32x32", "-od:" + dir.path(), "-pf:with nnbeautyPass:\n .timeLimit = 0.0333;"});
    EXPECT_EQ(own.status, 0) << own.both;
    EXPECT_NE(own.out.find("Done."), std::string::npos) << own.both;
}

// Shapes and a mesh under preview-surface materials.
const char* kShapes = R"(#usda 1.0
(
    upAxis = "Z"
)
def Xform "World" {
    def Material "Grey" {
        token outputs:surface.connect = </World/Grey/Surface.outputs:surface>
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor = (0.5, 0.5, 0.5)
            token outputs:surface
        }
    }
    def Plane "Ground" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        double width = 10
        double length = 10
        rel material:binding = </World/Grey>
    }
    def Cube "Box" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        double size = 1
        double3 xformOp:translate = (-1.5, 0, 0.5)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        rel material:binding = </World/Grey>
    }
    def Sphere "Ball" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        double radius = 0.5
        double3 xformOp:translate = (0, 0, 0.5)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        rel material:binding = </World/Grey>
    }
    def Mesh "Wedge" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        point3f[] points = [(1, 0, 0), (2, 0, 0), (2, 1, 0), (1, 1, 1), (1.5, 0.5, 1)]
        int[] faceVertexCounts = [5]
        int[] faceVertexIndices = [0, 1, 2, 4, 3]
        rel material:binding = </World/Grey>
    }
}
)";

TEST(CliUsdImport, ShapesAndAMeshRender)
{
    TempDir dir;
    const std::string stage = dir.write("shapes.usda", kShapes);
    const DidodRun meshes = runDidod({"-i:" + stage, "-ln:mesh"});
    EXPECT_EQ(meshes.status, 0) << meshes.both;
    EXPECT_EQ(listed(meshes), "shapes_usda_World_Wedge\n") << meshes.out;

    DidodRun render = runDidod(
        {"-i:" + stage, "-res:64x64", "-od:" + dir.path(), "-pf:with nnbeautyPass:\n .timeLimit = 0.0333;"});
    if (refusedForLackOfSolver(render.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(render.status, 0) << render.both;
    EXPECT_NE(render.out.find("Done."), std::string::npos) << render.both;
}

// A 2 x 2 RGB checker as a PNG (stored with zlib, computed for this test).
const char kCheckerPng[]
    = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
      "\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x13\x49\x44\x41\x54\x78\xda\x63\xf8"
      "\xff\xff\xbf\x86\x86\x06\x03\x10\x03\x59\x00\x30\x74\x06\xeb\x20\xf9\xc7\xf3\x00\x00\x00"
      "\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// Preview surfaces with a texture, a texture transform, a normal map and a glass surface.
const char* kTextured = R"(#usda 1.0
(
    upAxis = "Z"
)
def Xform "World" {
    def Material "Checker" {
        token outputs:surface.connect = </World/Checker/Surface.outputs:surface>
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </World/Checker/Albedo.outputs:rgb>
            normal3f inputs:normal.connect = </World/Checker/Bumps.outputs:rgb>
            float inputs:roughness = 0.4
            token outputs:surface
        }
        def Shader "Albedo" {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @checker.png@
            float2 inputs:st.connect = </World/Checker/Tiling.outputs:result>
            token inputs:wrapS = "repeat"
            token inputs:wrapT = "repeat"
            token inputs:sourceColorSpace = "sRGB"
            float3 outputs:rgb
        }
        def Shader "Bumps" {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @checker.png@
            token inputs:sourceColorSpace = "raw"
            float3 outputs:rgb
        }
        def Shader "Tiling" {
            uniform token info:id = "UsdTransform2d"
            float2 inputs:scale = (4, 4)
            float2 outputs:result
        }
    }
    def Material "Glass" {
        token outputs:surface.connect = </World/Glass/Surface.outputs:surface>
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor = (0, 0, 0)
            float inputs:opacity = 0.02
            float inputs:roughness = 0.01
            token outputs:surface
        }
    }
    def Plane "Ground" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        double width = 10
        double length = 10
        rel material:binding = </World/Checker>
    }
    def Cube "Box" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        double size = 1
        double3 xformOp:translate = (-1.5, 0, 0.5)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        rel material:binding = </World/Checker>
    }
    def Sphere "Ball" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        double radius = 0.5
        double3 xformOp:translate = (0, 0, 0.5)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        rel material:binding = </World/Glass>
    }
    def Mesh "Wedge" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        point3f[] points = [(1, 0, 0), (2, 0, 0), (2, 1, 0), (1, 1, 1)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (interpolation = "vertex")
        rel material:binding = </World/Checker>
    }
}
)";

TEST(CliUsdImport, PreviewSurfacesWithTexturesRender)
{
    TempDir dir;
    dir.write("checker.png", std::string(kCheckerPng, sizeof kCheckerPng - 1));
    const std::string stage = dir.write("textured.usda", kTextured);
    const DidodRun materials = runDidod({"-i:" + stage, "-ln:uber"});
    EXPECT_EQ(materials.status, 0) << materials.both;
    EXPECT_EQ(listed(materials), "textured_usda_World_Checker_Surface,textured_usda_World_Glass_Surface\n")
        << materials.out;
    const DidodRun textures = runDidod({"-i:" + stage, "-ln:texture"});
    EXPECT_NE(textures.out.find("textured_usda_World_Checker_Albedo"), std::string::npos) << textures.out;
    EXPECT_NE(textures.out.find("textured_usda_World_Checker_Tiling"), std::string::npos) << textures.out;
    const DidodRun meshes = runDidod({"-i:" + stage, "-ln:mesh"});
    EXPECT_EQ(listed(meshes), "textured_usda_World_Wedge\n") << meshes.out;

    DidodRun render = runDidod(
        {"-i:" + stage, "-res:64x64", "-od:" + dir.path(), "-pf:with nnbeautyPass:\n .timeLimit = 0.0333;"});
    if (refusedForLackOfSolver(render.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(render.status, 0) << render.both;
    EXPECT_NE(render.out.find("Done."), std::string::npos) << render.both;
    EXPECT_EQ(render.both.find("Cyclic"), std::string::npos) << render.both;
}

// A white Lambert plane seen from above in a square frame of the given size, 64 samples a pixel,
// its pictures written into the folder.
AnalyticScene whitePlane(const TempDir& dir, int size)
{
    AnalyticScene scene;
    scene.outputDir = dir.path();
    scene.plane = 1.0;
    scene.size = size;
    scene.samplesLimit = 0.064;
    return scene;
}

// printf-style text.
template <class... A>
std::string formatted(const char* pattern, A... args)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

// The outcome of rendering a scene with a stage imported into it.
enum class ImportedRender { done, noSolver, failed };

// Writes the scene as <name>.qsa and the stage as <name>.usda, renders the scene with the stage
// imported (and the extra arguments) and reads <name>.exr back; a failure is recorded.
ImportedRender renderImported(const TempDir& dir, const AnalyticScene& scene, const std::string& name,
    const std::string& stage, const std::vector<std::string>& extra, LinearPicture& picture)
{
    const std::string usd = dir.write(name + ".usda", stage);
    const std::string qsa = dir.write(name + ".qsa", scene.text());
    std::vector<std::string> args {"-i:" + qsa, "--import:" + usd};
    args.insert(args.end(), extra.begin(), extra.end());
    const DidodRun run = runDidod(args);
    if (refusedForLackOfSolver(run.both)) return ImportedRender::noSolver;
    std::string error;
    if (run.status != 0 || !readLinearPicture(dir.file(name + ".exr"), picture, error)) {
        ADD_FAILURE() << "status " << run.status << ": " << error << "\n" << run.both;
        return ImportedRender::failed;
    }
    return ImportedRender::done;
}

// a / b with its standard error from those of the two estimates.
double ratioOf(const PixelEstimate& a, const PixelEstimate& b, double& se)
{
    const double ratio = a.mean / b.mean;
    se = ratio * std::hypot(a.standardError / a.mean, b.standardError / b.mean);
    return ratio;
}

// The head of a Z-up stage in metres with a camera 5 m above the origin looking down at it:
// focal length 50, apertures 36 x 36.
const std::string kLookingDown = R"(#usda 1.0
(
    upAxis = "Z"
    metersPerUnit = 1
)
def Camera "Cam" {
    float focalLength = 50
    float horizontalAperture = 36
    float verticalAperture = 36
    double3 xformOp:translate = (0, 0, 5)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)";

// The fragment lines that light a scene by a white dome of intensity 1.
const char* kWhiteDome
    = "colorDome white:\n .color = rgba(1 1 1 1);\nwith settings:\n .environment = white;\n";

// Renders the stage file on its own at width x height into <stem>.exr (32-bit channels) with the
// fragment lines (and the beauty pass's limits) applied.
DidodRun renderStageExr(const TempDir& dir, const std::string& stage, int width, int height,
    const std::string& fragment, const std::string& limits = " .timeLimit = 0.0333;\n")
{
    return runDidod(
        {"-i:" + stage, "-res:" + std::to_string(width) + "x" + std::to_string(height), "-od:" + dir.path(),
            "-pf:" + fragment + "with nnbeautyPass:\n" + limits
                + " .outputExt = \".exr\";\n .outputDepth = 32;"});
}

// A 2 x 2 checker of pure red and pure blue as a PNG (zlib, computed for this test): red at the
// top left and bottom right.
const char kRedBluePng[]
    = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
      "\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
      "\x00\x04\x20\xe2\x3f\x90\x00\x00\x1b\xf2\x03\xfd\x5c\x61\x17\x8e\x00\x00\x00\x00\x49\x45\x4e"
      "\x44\xae\x42\x60\x82";

// A quad under a UsdUVTexture of that checker fills the middle of the stage camera's view; a
// white dome lights it. The quad is opaque and both colours show: in its middle each quarter
// reads as its own colour, red or blue clearly above the other and above the green, while the
// dome around it is grey.
TEST(CliUsdImport, CheckerTextureShowsItsTwoColours)
{
    TempDir dir;
    dir.write("checker.png", std::string(kRedBluePng, sizeof kRedBluePng - 1));
    const std::string stage = dir.write(
        "checker.usda", kLookingDown + R"(def Mesh "Quad" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3]
    point3f[] points = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]
    texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] ( interpolation = "vertex" )
    rel material:binding = </Checker>
}
def Material "Checker" {
    token outputs:surface.connect = </Checker/Surface.outputs:surface>
    def Shader "Surface" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor.connect = </Checker/Albedo.outputs:rgb>
        float inputs:roughness = 1
        token outputs:surface
    }
    def Shader "Albedo" {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @checker.png@
        float2 inputs:st.connect = </Checker/Uv.outputs:result>
        token inputs:sourceColorSpace = "sRGB"
        float3 outputs:rgb
    }
    def Shader "Uv" {
        uniform token info:id = "UsdPrimvarReader_float2"
        string inputs:varname = "st"
        float2 outputs:result
    }
}
)");
    const int size = 40;
    DidodRun render = renderStageExr(dir, stage, size, size, kWhiteDome);
    if (refusedForLackOfSolver(render.both)) GTEST_SKIP() << "no path-tracing solver";
    ASSERT_EQ(render.status, 0) << render.both;
    std::vector<float> rgb;
    std::string error;
    int width = 0, height = 0;
    ASSERT_TRUE(readRgbPicture(dir.file("checker.exr"), width, height, rgb, error)) << error << "\n"
                                                                                    << render.both;
    ASSERT_EQ(width, size);
    ASSERT_EQ(height, size);
    // Mean colour of a square of pixels around (x, y).
    const auto mean = [&](int x, int y) {
        std::array<double, 3> m {0, 0, 0};
        for (int j = y - 2; j <= y + 2; ++j)
            for (int i = x - 2; i <= x + 2; ++i)
                for (int c = 0; c < 3; ++c) m[c] += rgb[3 * (j * size + i) + c] / 25.0;
        return m;
    };
    // The quad covers 2 / 3.6 of the view's width: its quarters' centres lie at a seventh of the
    // picture from its middle. The image's top row is the top of the quad (v = 1), where the
    // texture's first row lies: red on the left.
    const int lo = size / 2 - size / 7, hi = size / 2 + size / 7;
    struct Quarter {
        int x, y;
        bool red;
    } quarters[] = {{lo, lo, true}, {hi, lo, false}, {lo, hi, false}, {hi, hi, true}};
    for (const Quarter& q : quarters) {
        const std::array<double, 3> m = mean(q.x, q.y);
        SCOPED_TRACE(::testing::Message()
            << "quarter at " << q.x << ", " << q.y << ": " << m[0] << " " << m[1] << " " << m[2]);
        const double own = q.red ? m[0] : m[2], other = q.red ? m[2] : m[0];
        EXPECT_GT(own, 5 * other);
        EXPECT_GT(own, 5 * m[1]);
    }
    const std::array<double, 3> dome = mean(3, 3);
    EXPECT_NEAR(dome[0], dome[2], 0.05 * dome[0]);
}

// A distant light from a stage, turned by theta from the zenith so that its light comes from the
// +x side, over a white Lambert plane and a black sphere of radius 0.5 half sunk into it at the
// origin, seen from above. In a Z-up stage of metres and in a Y-up stage of centimetres (where the
// same light needs other turns): the plane beside the sphere on the +x side, never shadowed, reads
// cos(theta) of what it reads under the zenith light (the cosine law), and at theta = 60 degrees
// the plane just beyond the sphere on the -x side lies in its shadow.
TEST(CliUsdImport, ImportedDistantLightFollowsTheCosineLawAndCastsItsShadow)
{
    TempDir dir;
    AnalyticScene scene = whitePlane(dir, 32);
    scene.sphereRadius = 0.5;
    scene.sphereAlbedo = 0.0;
    struct Frame {
        const char* what;
        const char* metadata;
        const char* turns; // xform ops for the angle %g
    } frames[] = {
        {"Z-up, metres", "upAxis = \"Z\"\n    metersPerUnit = 1",
            "float xformOp:rotateY = %g\n    uniform token[] xformOpOrder = [\"xformOp:rotateY\"]"},
        {"Y-up, centimetres", "upAxis = \"Y\"\n    metersPerUnit = 0.01",
            "float xformOp:rotateZ = %g\n    float xformOp:rotateX = -90\n"
            "    uniform token[] xformOpOrder = [\"xformOp:rotateZ\", \"xformOp:rotateX\"]"},
    };
    // Columns 24 to 31 are x from 0.89 to 1.79 m; columns 8 to 11, rows 14 to 17 the plane and the
    // sphere's unlit side just beyond it on the -x side.
    const double half = 0.5 * scene.sensorWidth / scene.focalLength * scene.cameraHeight;
    ASSERT_NEAR(half, 1.786, 1e-3);
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        PixelEstimate lit[2], shade;
        const double angles[2] = {0.0, 60.0};
        for (int i = 0; i < 2; ++i) {
            // The Y-up stage turns the light about its z axis the other way (see the test's notes).
            const bool yUp = std::string(f.what).rfind("Y-up", 0) == 0;
            char turns[256], stage[768];
            std::snprintf(turns, sizeof turns, f.turns, yUp ? -angles[i] : angles[i]);
            std::snprintf(stage, sizeof stage,
                "#usda 1.0\n(\n    %s\n)\ndef DistantLight \"Sun\" {\n    float inputs:intensity = 5\n"
                "    float inputs:angle = 0.5\n    %s\n}\n",
                f.metadata, turns);
            LinearPicture picture;
            const ImportedRender done = renderImported(
                dir, scene, std::string(yUp ? "y" : "z") + std::to_string(i), stage, {}, picture);
            if (done == ImportedRender::noSolver) GTEST_SKIP() << "no path-tracing solver";
            ASSERT_EQ(done, ImportedRender::done);
            lit[i] = picture.estimate(24, 4, 8, 24);
            if (i == 1) shade = picture.estimate(8, 14, 4, 4, 2);
        }
        ASSERT_GT(lit[0].mean, 0.0);
        double se = 0;
        const double ratio = ratioOf(lit[1], lit[0], se);
        EXPECT_NEAR(ratio, 0.5, 4.0 * se + 0.01);
        EXPECT_LT(shade.mean, 0.1 * lit[1].mean);
    }
}

// A stage camera's field of view: a black square of half-width 0.9 m at 5 m in front of the
// camera, against a white dome, covers the share of the picture that the focal length and the
// apertures give (half-widths of the view 5 x aperture / (2 x focal length)); apertures in tenths
// of a unit (3.6 x 2.4 with focal length 5) give the same view as 36 x 24 with 50.
TEST(CliUsdImport, StageCameraSeesItsFieldOfView)
{
    struct Row {
        const char* what;
        double hAperture, vAperture, focal;
        int width, height;
    } rows[] = {{"36 x 36, 50", 36, 36, 50, 40, 40}, {"3.6 x 2.4, 5", 3.6, 2.4, 5, 48, 32}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TempDir dir;
        char stage[1024];
        std::snprintf(stage, sizeof stage, R"(#usda 1.0
(
    upAxis = "Z"
    metersPerUnit = 1
)
def Camera "Cam" {
    float focalLength = %g
    float horizontalAperture = %g
    float verticalAperture = %g
    double3 xformOp:translate = (0, 0, 5)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
def Mesh "Square" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3]
    point3f[] points = [(-0.9, -0.9, 0), (0.9, -0.9, 0), (0.9, 0.9, 0), (-0.9, 0.9, 0)]
    rel material:binding = </Black>
}
def Material "Black" {
    token outputs:surface.connect = </Black/Surface.outputs:surface>
    def Shader "Surface" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor = (0, 0, 0)
        float inputs:roughness = 1
        token outputs:surface
    }
}
)",
            r.focal, r.hAperture, r.vAperture);
        const std::string usd = dir.write("fov.usda", stage);
        DidodRun render = renderStageExr(dir, usd, r.width, r.height, kWhiteDome);
        if (refusedForLackOfSolver(render.both)) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_EQ(render.status, 0) << render.both;
        LinearPicture picture;
        std::string error;
        ASSERT_TRUE(readLinearPicture(dir.file("fov.exr"), picture, error)) << error << "\n" << render.both;
        ASSERT_EQ(picture.width, r.width);
        // The dome's level from the picture's corner, then the pixels darker than half of it.
        const double dome = picture.luminance[0];
        ASSERT_GT(dome, 0.0);
        int dark = 0;
        for (double v : picture.luminance) dark += v < 0.5 * dome ? 1 : 0;
        const double halfX = 5 * r.hAperture / (2 * r.focal), halfY = 5 * r.vAperture / (2 * r.focal);
        const double want = std::min(0.9 / halfX, 1.0) * std::min(0.9 / halfY, 1.0) * r.width * r.height;
        // Pixels on the square's edge could go either way: a quarter of its perimeter in pixels
        // bounds the count (the edges fall on pixel borders here, so the count is near exact).
        const double edge = 0.5 * (0.9 / halfX * r.width + 0.9 / halfY * r.height);
        EXPECT_NEAR(dark, want, edge);
    }
}

// A white furnace from a stage: a sphere under a preview surface that absorbs nothing (white
// diffuse colour; an ior of 1 leaves its coat without reflection, so the layering's own balance
// is not what is measured here), lit only by the stage's uniform dome light, seen by the stage
// camera. Every ray ends on the dome, so the sphere reads as the dome around it.
TEST(CliUsdImport, DomeFurnaceWithAPreviewSurface)
{
    TempDir dir;
    const std::string stage = dir.write("furnace.usda", kLookingDown + R"(def DomeLight "Sky" {
    float inputs:intensity = 1
}
def Sphere "Ball" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {
    double radius = 1
    rel material:binding = </White>
}
def Material "White" {
    token outputs:surface.connect = </White/Surface.outputs:surface>
    def Shader "Surface" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor = (1, 1, 1)
        float inputs:roughness = 1
        float inputs:ior = 1
        token outputs:surface
    }
}
)");
    const int size = 32;
    DidodRun render
        = renderStageExr(dir, stage, size, size, "", " .samplesLimit = 0.256;\n .timeLimit = 0.2;\n");
    if (refusedForLackOfSolver(render.both)) GTEST_SKIP() << "no path-tracing solver";
    ASSERT_EQ(render.status, 0) << render.both;
    LinearPicture picture;
    std::string error;
    ASSERT_TRUE(readLinearPicture(dir.file("furnace.exr"), picture, error)) << error << "\n" << render.both;
    ASSERT_EQ(picture.width, size);
    // The sphere fills the middle (its edge at about 0.56 of the half frame); the corners are dome.
    const PixelEstimate ball = picture.estimate(10, 10, 12, 12, 2);
    const PixelEstimate dome = picture.estimate(0, 0, 4, 4, 2);
    ASSERT_GT(dome.mean, 0.0);
    double se = 0;
    const double ratio = ratioOf(ball, dome, se);
    EXPECT_NEAR(ratio, 1.0, 4.0 * se + 0.01);
}

// The view factor from a point of the plane to the parallel rectangle [0, x] x [0, y] (from the
// point's own place) at height h; odd in x and in y, so that corners add up to any rectangle.
double cornerViewFactor(double x, double y, double h)
{
    const double a = std::sqrt(x * x + h * h), b = std::sqrt(y * y + h * h);
    return (x / a * std::atan(y / a) + y / b * std::atan(x / b)) / (2 * hv::math::kPi);
}

// The view factor of a w x l rectangle facing down at height h, centred above the origin, from the
// plane points the pixels see, averaged over the frame.
double rectViewFactor(const AnalyticScene& scene, double w, double l, double h, int width, int height)
{
    const double half = 0.5 * scene.sensorWidth / scene.focalLength * scene.cameraHeight;
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double px = ((x + 0.5) / width * 2.0 - 1.0) * half;
            const double py = ((y + 0.5) / height * 2.0 - 1.0) * half;
            const double x0 = -w / 2 - px, x1 = w / 2 - px, y0 = -l / 2 - py, y1 = l / 2 - py;
            sum += cornerViewFactor(x1, y1, h) - cornerViewFactor(x0, y1, h) - cornerViewFactor(x1, y0, h)
                + cornerViewFactor(x0, y0, h);
        }
    return sum / (width * height);
}

// A disk light of radius 0.5 and a rect light of 1 x 0.5 facing down from a stage, each imported
// above a white Lambert plane at the heights h1 and h2 in two renders: the frames' ratio is that
// of the light's view factors over the frame (its falloff), whatever its brightness and units.
// The camera looks down from below the light.
TEST(CliUsdImport, ImportedAreaLightsFallOffByTheirViewFactors)
{
    const double r = 0.5, w = 1.0, l = 0.5, heights[2] = {1.0, 2.0};
    for (const bool disk : {true, false}) {
        SCOPED_TRACE(disk ? "disk light" : "rect light");
        TempDir dir;
        AnalyticScene scene = whitePlane(dir, disk ? 64 : 32);
        scene.cameraHeight = 0.5;
        scene.focalLength = 100;
        PixelEstimate lit[2];
        double viewFactor[2];
        for (int i = 0; i < 2; ++i) {
            const double h = heights[i];
            char stage[512];
            const std::string shape = disk
                ? formatted("def DiskLight \"Lamp\" {\n    float inputs:radius = %g\n", r)
                : formatted(
                    "def RectLight \"Lamp\" {\n    float inputs:width = %g\n    float inputs:height = %g\n",
                    w, l);
            std::snprintf(stage, sizeof stage,
                "#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n)\n%s    float inputs:intensity = "
                "50\n"
                "    double3 xformOp:translate = (0, 0, %g)\n"
                "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n",
                shape.c_str(), h);
            // The imported light is hidden from indirect rays, which makes the renderer drop the
            // share of its light that BSDF-sampled rays bring; the comparison lets them see it.
            LinearPicture picture;
            const ImportedRender done = renderImported(dir, scene, "h" + std::to_string(i + 1), stage,
                {"-pf:with hiddenLightFlags:\n .visibleToIndirect = true;"}, picture);
            if (done == ImportedRender::noSolver) GTEST_SKIP() << "no path-tracing solver";
            ASSERT_EQ(done, ImportedRender::done);
            lit[i] = picture.estimate(0, 0, picture.width, picture.height);
            viewFactor[i] = disk ? scene.diskViewFactor(r, h, picture.width, picture.height)
                                 : rectViewFactor(scene, w, l, h, picture.width, picture.height);
        }
        ASSERT_GT(lit[1].mean, 0.0);
        double se = 0;
        const double ratio = ratioOf(lit[0], lit[1], se), want = viewFactor[0] / viewFactor[1];
        // Near the axis the disk's ratio is (r^2 + h2^2) / (r^2 + h1^2); a small source's falls
        // with the square of the height, a little below 4 here.
        if (disk) {
            EXPECT_NEAR(want, (r * r + 4.0) / (r * r + 1.0), 0.02 * want);
        } else {
            EXPECT_GT(want, 3.0);
            EXPECT_LT(want, 4.0);
        }
        EXPECT_NEAR(ratio, want, 4.0 * se + 4e-3 * want);
    }
}

// A package read by the program is unzipped into a private folder of its own under the
// temporary directory, which is gone when the program has ended.
TEST(CliUsdImport, PackageFolderGoesWithTheProcess)
{
    TempDir dir;
    const std::string temp = dir.file("tmp");
    std::filesystem::create_directories(temp);
    std::filesystem::copy_file(
        std::string(HV_SOURCE_DIR) + "/tests/data/usd/16_package.usdz", dir.file("pkg.usdz"));
    DidodEnv env;
    env.extra.push_back("TMPDIR=" + temp);
    const DidodRun run = runDidod({"-i:" + dir.file("pkg.usdz"), "-ln:mesh"}, env);
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_NE(run.both.find("USD: Unzipping to " + temp + "/didod-usdz-"), std::string::npos) << run.both;
    EXPECT_NE(run.both.find("USD: Found USD file: "), std::string::npos) << run.both;
    for (const auto& entry : std::filesystem::directory_iterator(temp))
        EXPECT_NE(entry.path().filename().string().rfind("didod-usdz-", 0), 0u) << entry.path();
}

} // namespace
