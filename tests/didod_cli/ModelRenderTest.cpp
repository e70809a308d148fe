// Model files of Debian's assimp-testmodels rendered by the real program and checked against what
// the light must do: boxes without usable normals shade flat, a finely divided sphere without
// normals shades smooth, and surfaces are opaque or clear as their file's format says.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/ColladaMeshText.h"
#include "hv_core/math/Constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

const std::string kModels = "/usr/share/assimp/models/";

// Linear pictures (no tone curve) of 32-bit floats, after a few samples.
const char* kLinearPicture
    = "with nnsensor:\n .tonemapping = null;\nwith nnbeautyPass:\n .samplesLimit = 0.016;\n"
      " .timeLimit = 1;\n .outputDepth = 32;";

// Every material replaced by a Lambert one of that albedo, under a uniform white sky.
std::string clayUnderSky(double albedo)
{
    char text[256];
    std::snprintf(text, sizeof text,
        "colorDome sky:\n .color = rgba(1 1 1 1);\n .intensity = 1;\nlambert clay:\n .reflectance = rgba(%g "
        "%g %g "
        "1);\nwith nnsettings:\n .environment = sky;\n .overrideMaterial = clay;",
        albedo, albedo, albedo);
    return text;
}

// Renders the input with the fragments into out (an EXR) and reads its luminance.
::testing::AssertionResult render(const std::string& input, const std::vector<std::string>& fragments,
    const std::string& resolution, const std::string& out, LinearPicture& picture, bool& skipped)
{
    std::vector<std::string> args {"-i:" + input, "-res:" + resolution, "-o:" + out};
    for (const std::string& f : fragments) args.push_back("-pf:" + f);
    args.push_back(std::string("-pf:") + kLinearPicture);
    DidodRun run = runDidod(args);
    skipped = refusedForLackOfSolver(run.both);
    if (skipped) return ::testing::AssertionSuccess();
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.both;
    std::string error;
    if (!readLinearPicture(out, picture, error))
        return ::testing::AssertionFailure() << error << "\n" << run.both;
    return ::testing::AssertionSuccess();
}

double at(const LinearPicture& p, int x, int y) { return p.luminance[size_t(y) * p.width + x]; }

// The pixels of the object: darker than half the sky in a render of black clay (which reflects
// nothing, so the object is black and the sky, the brightest value, is seen directly).
std::vector<bool> objectMask(const LinearPicture& black)
{
    const double sky = *std::max_element(black.luminance.begin(), black.luminance.end());
    std::vector<bool> mask(black.luminance.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = black.luminance[i] < 0.5 * sky;
    return mask;
}

// Boxes whose files hold no normals, or (Blender) normals averaged over the faces whatever their
// shading, in a white furnace: white Lambert surfaces under a uniform sky of radiance S. Every
// point of such a surface sends back all it receives, so a face with its own flat normal is of
// radiance S at every point, up to the Monte-Carlo noise; normals bent over the box's edges tilt
// part of the shading hemisphere into the box and leave dark and black regions near its corners.
// The box's outline is where black clay hides the sky. Inside it the pixels' spread may exceed the
// noise (from differences of pixels two apart, beyond the pixel filter's reach) only by a per cent
// of S, and no pixel may fall far below the faces' mean.
TEST(CliModelRender, BoxesWithoutUsableNormalsShadeEachFaceFlat)
{
    if (!std::filesystem::is_directory(kModels)) GTEST_SKIP() << "assimp-testmodels are not installed";
    TempDir dir;
    for (const char* file : {"BLEND/BlenderDefault_276.blend", "BLEND/AreaLight_269.blend",
             "BLEND/TexturedCube_ImageGlob_248.blend", "BLEND/4Cubes4Mats_248.blend", "OBJ/box.obj"}) {
        SCOPED_TRACE(file);
        LinearPicture black, white;
        bool skipped = false;
        ASSERT_TRUE(
            render(kModels + file, {clayUnderSky(0)}, "64x48", dir.file("black.exr"), black, skipped));
        if (skipped) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_TRUE(
            render(kModels + file, {clayUnderSky(1)}, "64x48", dir.file("white.exr"), white, skipped));
        const std::vector<bool> mask = objectMask(black);
        const double sky = *std::max_element(black.luminance.begin(), black.luminance.end());
        std::vector<double> inside, differences;
        for (int y = 0; y < white.height; ++y)
            for (int x = 0; x < white.width; ++x) {
                if (!mask[size_t(y) * white.width + x]) continue;
                inside.push_back(at(white, x, y));
                if (x + 2 < white.width && mask[size_t(y) * white.width + x + 2])
                    differences.push_back(std::fabs(at(white, x, y) - at(white, x + 2, y)));
            }
        ASSERT_GT(inside.size(), white.luminance.size() / 20) << "the box fills too little of the picture";
        double mean = 0;
        for (double v : inside) mean += v;
        mean /= double(inside.size());
        double spread = 0;
        for (double v : inside) spread += (v - mean) * (v - mean);
        spread = std::sqrt(spread / double(inside.size() - 1));
        // The noise from the median difference, which the edges of a dark region do not move: the
        // difference of two independent normal values has a median magnitude of 0.954 sigma.
        std::nth_element(
            differences.begin(), differences.begin() + differences.size() / 2, differences.end());
        const double noise = differences.empty() ? 0.0 : differences[differences.size() / 2] / 0.954;
        // White clay returns a little less than all it receives (its spectrum from white RGB).
        EXPECT_NEAR(mean, sky, 0.05 * sky);
        EXPECT_LE(spread, 1.5 * noise + 0.01 * sky) << "noise " << noise;
        const double darkest = *std::min_element(inside.begin(), inside.end());
        EXPECT_GT(darkest, mean - std::max(6 * noise, 0.2 * mean)) << "a dark region inside the outline";
    }
}

} // namespace

namespace {

// A Collada sphere of unit radius about the origin of 16 x 32 quads over shared points, without
// normals, or with each triangle's own plane normal (flat).
std::string colladaSphere(bool flatNormals)
{
    std::vector<double> points, normals;
    std::vector<unsigned> corners, normalIndices;
    hvtest::uvSphere(16, 32, points, corners);
    for (size_t k = 0; flatNormals && k < corners.size(); k += 3) {
        const double* p0 = &points[3 * corners[k]];
        const double* p1 = &points[3 * corners[k + 1]];
        const double* p2 = &points[3 * corners[k + 2]];
        const double e[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double g[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const double n[3] = {e[1] * g[2] - e[2] * g[1], e[2] * g[0] - e[0] * g[2], e[0] * g[1] - e[1] * g[0]};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        normals.insert(normals.end(), {n[0] / l, n[1] / l, n[2] / l});
        normalIndices.insert(normalIndices.end(), 3, unsigned(k / 3));
    }
    return hvtest::colladaMeshText(points, corners, normals, normalIndices);
}

// The root mean square departure, as a share of the fitted scale, of the picture of a unit sphere
// about the origin lit along the view from a camera 5 m up the z axis (30 mm square sensor, 42 mm
// lens) from what a Lambert sphere shows there: k n_z at the point each pixel's centre ray meets,
// over the pixels whose point faces the light at under 45 degrees.
double sphereDeparture(const LinearPicture& p)
{
    const double half = 15.0 / 42.0;
    std::vector<double> value, cosine;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double u = ((x + 0.5) / p.width * 2 - 1) * half, v = ((y + 0.5) / p.height * 2 - 1) * half;
            // The ray (0, 0, 5) + t (u, -v, -1) against the unit sphere.
            const double a = u * u + v * v + 1, b = -10, c = 24;
            const double disc = b * b - 4 * a * c;
            if (disc < 0) continue;
            const double nz = 5 - (-b - std::sqrt(disc)) / (2 * a);
            if (nz < std::sqrt(0.5)) continue;
            value.push_back(at(p, x, y));
            cosine.push_back(nz);
        }
    double vn = 0, nn = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        vn += value[i] * cosine[i];
        nn += cosine[i] * cosine[i];
    }
    const double k = nn > 0 ? vn / nn : 1;
    double sum = 0;
    for (size_t i = 0; i < value.size(); ++i) sum += (value[i] - k * cosine[i]) * (value[i] - k * cosine[i]);
    return value.empty() ? 1.0 : std::sqrt(sum / double(value.size())) / k;
}

// A sphere of 11.25-degree steps without normals gets normals smooth across its edges (all of
// them meet well under the crease angle): lit along the view it shows what a Lambert sphere shows,
// k cos. Its departure from that is held to the one of the renderer's own sphere in the same light,
// which has no facets (its noise and the measure's own error), and a small part for the polygonal
// outline. The same sphere with its faces' own flat normals in the file keeps them and shows its
// facets, which the same measure finds.
TEST(CliModelRender, ASphereWithoutNormalsShadesSmooth)
{
    TempDir dir;
    AnalyticScene scene;
    scene.size = 64;
    scene.outputDir = dir.path();
    scene.samplesLimit = 0.064;
    scene.sphereAlbedo = 0.8;
    // A light along the camera's view, and every surface white clay.
    const std::string light
        = "xform sunXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 5 1);\n"
          "  .children[*] = sun;\ndirectionalLight sun;\nwith w:\n  .children[*] = sunXf;\n";
    auto departure = [&](const std::string& qsa, const std::string& model, double& rms) {
        std::vector<std::string> args {"-i:" + qsa};
        if (!model.empty()) args.push_back("--import:" + model);
        DidodRun run = runDidod(args);
        if (refusedForLackOfSolver(run.both))
            return ::testing::AssertionFailure() << "no path-tracing solver";
        if (run.status != 0)
            return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.both;
        LinearPicture picture;
        std::string error;
        if (!readLinearPicture(dir.file(std::filesystem::path(qsa).stem().string() + ".exr"), picture, error))
            return ::testing::AssertionFailure() << error << "\n" << run.both;
        rms = sphereDeparture(picture);
        return ::testing::AssertionSuccess();
    };
    scene.sphereRadius = 1;
    double reference = 0;
    const std::string round = dir.write("round.qsa", scene.text() + light);
    const ::testing::AssertionResult made = departure(round, "", reference);
    if (!made && std::string(made.message()) == "no path-tracing solver") GTEST_SKIP() << made.message();
    ASSERT_TRUE(made);
    scene.sphereRadius = 0;
    const std::string lit = dir.write("lit.qsa",
        scene.text() + light
            + "lambert clay:\n  .reflectance = rgba(0.8 0.8 0.8 1);\nwith s:\n  "
              ".overrideMaterial = clay;\n");
    const struct {
        const char* what;
        bool flat;
    } rows[] = {{"without normals", false}, {"with flat normals", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        double rms = 0;
        ASSERT_TRUE(departure(lit, dir.write("ball.dae", colladaSphere(r.flat)), rms));
        if (r.flat)
            EXPECT_GT(rms, 1.5 * reference + 0.005);
        else
            EXPECT_LE(rms, 1.5 * reference + 0.005);
    }
}

} // namespace

namespace {

// Lit by a white dome of intensity 1; the camera sees, where its rays leave the scene, a white
// dome of the given intensity instead.
std::string backgroundOf(double intensity)
{
    char text[512];
    std::snprintf(text, sizeof text,
        "colorDome back:\n .color = rgba(1 1 1 1);\n .intensity = %g;\ncolorDome light:\n .color = rgba(1 1 "
        "1 1);\n"
        " .intensity = 1;\nimageDome lightPicture:\n .intensity = 1;\n .overrides.background = back;\n"
        " .overrides.illumination = light;\n .overrides.reflection = light;\n .overrides.refraction = "
        "light;\nwith nnsettings:\n .environment = lightPicture;",
        intensity);
    return text;
}

// Opacity read as each file's format defines it, from the pictures: the scene is lit the same in
// two renders whose backgrounds differ, so over the object the share of the background's change
// that reaches the camera is the share of the background seen through it (0 for an opaque
// surface). The object is where the render over a black background is brighter than a per cent of
// the light.
// - teapots.DAE, earthCylindrical.DAE: Collada 1.4.0, written before the "opaque" modes, by an
//   exporter that wrote <transparency> as the share of light let through: 0, with a white
//   <transparent>, is opaque (the later default mode would read it as fully clear).
// - phong_cube.fbx: TransparentColor (0.75, 0.5, 0.25) at TransparencyFactor 1 and Opacity 0.5: half
//   of the light passes each face, so at least a quarter of the background shows through both.
TEST(CliModelRender, SurfacesAreOpaqueOrClearAsTheirFileSays)
{
    if (!std::filesystem::is_directory(kModels)) GTEST_SKIP() << "assimp-testmodels are not installed";
    TempDir dir;
    const struct {
        const char* file;
        double least, most; // the median share of the background seen over the object
    } rows[] = {
        {"Collada/teapots.DAE", 0.0, 0.05},
        {"Collada/earthCylindrical.DAE", 0.0, 0.05},
        {"FBX/phong_cube.fbx", 0.25, 1.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        LinearPicture dark, bright;
        bool skipped = false;
        ASSERT_TRUE(
            render(kModels + r.file, {backgroundOf(0)}, "64x48", dir.file("dark.exr"), dark, skipped));
        if (skipped) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_TRUE(
            render(kModels + r.file, {backgroundOf(2)}, "64x48", dir.file("bright.exr"), bright, skipped));
        // The background's own change, where nothing is in front of it: the brightest pixel.
        const double change = *std::max_element(bright.luminance.begin(), bright.luminance.end());
        const double light = change / 2;
        std::vector<double> seen;
        for (size_t i = 0; i < dark.luminance.size(); ++i)
            if (dark.luminance[i] > 0.01 * light)
                seen.push_back((bright.luminance[i] - dark.luminance[i]) / change);
        ASSERT_GT(seen.size(), dark.luminance.size() / 50) << "the object fills too little of the picture";
        std::nth_element(seen.begin(), seen.begin() + seen.size() / 2, seen.end());
        const double median = seen[seen.size() / 2];
        EXPECT_GE(median, r.least);
        EXPECT_LE(median, r.most);
    }
}

} // namespace
