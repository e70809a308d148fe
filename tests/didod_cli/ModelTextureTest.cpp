// Texture coordinates read the way each model format defines them (v = 0 at the bottom of the
// picture), checked in renders by the real program: a quad whose texture is red above and blue
// below, written by hand as OBJ and as Collada, and the duck of assimp-testmodels seen from its own
// camera, whose beak is orange and whose eyes are black only when its texture is the right way up.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

// Lit by a white dome, seen in front of black; a few samples, linear 32-bit output.
const char* kBlackBackground
    = "colorDome back:\n .color = rgba(1 1 1 1);\n .intensity = 0;\ncolorDome light:\n .color = rgba(1 1 1 "
      "1);\n .intensity = 1;\nimageDome lightPicture:\n .intensity = 1;\n .overrides.background = back;\n"
      " .overrides.illumination = light;\n .overrides.reflection = light;\n .overrides.refraction = light;\n"
      "with nnsettings:\n .environment = lightPicture;\nwith nnsensor:\n .tonemapping = null;\n"
      "with nnbeautyPass:\n .samplesLimit = 0.016;\n .timeLimit = 1;\n .outputDepth = 32;";

struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgb;
    const float* at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
    float sum(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2]; }
};

::testing::AssertionResult render(const std::string& input, const std::string& resolution,
    const std::string& out, Picture& p, bool& skipped)
{
    DidodRun run = runDidod(
        {"-i:" + input, "-res:" + resolution, "-o:" + out, std::string("-pf:") + kBlackBackground});
    skipped = refusedForLackOfSolver(run.both);
    if (skipped) return ::testing::AssertionSuccess();
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.both;
    std::string error;
    if (!readRgbPicture(out, p.width, p.height, p.rgb, error))
        return ::testing::AssertionFailure() << error << "\n" << run.both;
    return ::testing::AssertionSuccess();
}

// The rows and columns that hold the object: pixels brighter than a hundredth of the brightest,
// with at least two such neighbours (a lone noisy pixel of the background does not widen the box).
struct Box {
    int x0, y0, x1, y1; // inclusive
};
Box objectBox(const Picture& p, float& threshold)
{
    float brightest = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) brightest = std::max(brightest, p.sum(x, y));
    threshold = 0.01f * brightest;
    const auto lit = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < p.width && y < p.height && p.sum(x, y) > threshold;
    };
    Box b {p.width, p.height, -1, -1};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (!lit(x, y)) continue;
            int neighbours = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) neighbours += (dx || dy) && lit(x + dx, y + dy);
            if (neighbours >= 2)
                b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
        }
    return b;
}

// Mean red, green and blue of the object's pixels in the rectangle.
std::vector<double> meanColour(const Picture& p, float threshold, int x0, int y0, int x1, int y1)
{
    std::vector<double> mean(3, 0.0);
    int count = 0;
    for (int y = std::max(0, y0); y <= std::min(p.height - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(p.width - 1, x1); ++x) {
            if (p.sum(x, y) <= threshold) continue;
            for (int c = 0; c < 3; ++c) mean[c] += p.at(x, y)[c];
            ++count;
        }
    for (double& m : mean) m /= std::max(count, 1);
    return mean;
}

// The unit quad in its x-y plane, facing +z, v = 0 along its bottom edge (y = 0), as OBJ and as
// Collada (Y up, as OBJ is by custom), textured with tex.tga.
const char* kQuadObj = "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                       "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tex\nf 1/1 2/2 3/3 4/4\n";
const char* kQuadMtl = "newmtl tex\nKd 1 1 1\nmap_Kd tex.tga\n";
const char* kQuadDae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <asset><up_axis>Y_UP</up_axis></asset>
 <library_images><image id="img"><init_from>tex.tga</init_from></image></library_images>
 <library_effects><effect id="fx"><profile_COMMON>
  <newparam sid="surf"><surface type="2D"><init_from>img</init_from></surface></newparam>
  <newparam sid="samp"><sampler2D><source>surf</source></sampler2D></newparam>
  <technique sid="t"><lambert><diffuse><texture texture="samp" texcoord="uv"/></diffuse></lambert></technique>
 </profile_COMMON></effect></library_effects>
 <library_materials><material id="mat"><instance_effect url="#fx"/></material></library_materials>
 <library_geometries><geometry id="quad"><mesh>
  <source id="pos"><float_array id="pos-a" count="12">0 0 0 1 0 0 1 1 0 0 1 0</float_array>
   <technique_common><accessor source="#pos-a" count="4" stride="3"><param name="X" type="float"/>
   <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
  <source id="st"><float_array id="st-a" count="8">0 0 1 0 1 1 0 1</float_array>
   <technique_common><accessor source="#st-a" count="4" stride="2"><param name="S" type="float"/>
   <param name="T" type="float"/></accessor></technique_common></source>
  <vertices id="verts"><input semantic="POSITION" source="#pos"/></vertices>
  <polylist count="1" material="m"><input semantic="VERTEX" source="#verts" offset="0"/>
   <input semantic="TEXCOORD" source="#st" offset="0" set="0"/><vcount>4</vcount><p>0 1 2 3</p></polylist>
 </mesh></geometry></library_geometries>
 <library_visual_scenes><visual_scene id="s"><node name="quad">
  <instance_geometry url="#quad"><bind_material><technique_common>
   <instance_material symbol="m" target="#mat"><bind_vertex_input semantic="uv" input_semantic="TEXCOORD" input_set="0"/></instance_material>
  </technique_common></bind_material></instance_geometry>
 </node></visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)";

// A quad's render: the picture, the quad's box and the threshold of its pixels.
struct QuadRender {
    Picture p;
    Box b {};
    float threshold = 0;
    bool skipped = false;
};

// Renders the model and finds the quad in the picture.
::testing::AssertionResult renderQuad(
    const std::string& model, const std::string& resolution, const std::string& out, QuadRender& r)
{
    ::testing::AssertionResult rendered = render(model, resolution, out, r.p, r.skipped);
    if (!rendered || r.skipped) return rendered;
    r.b = objectBox(r.p, r.threshold);
    if (r.b.y1 - r.b.y0 <= 8)
        return ::testing::AssertionFailure() << "the quad fills too little of the picture";
    return ::testing::AssertionSuccess();
}

// Both files stand the quad upright (their +y becomes the scene's up) before the default camera:
// the upper half of the quad's picture is red, the lower half blue, from either file.
TEST(CliModelTexture, AQuadShowsItsTextureTheSameWayUpFromObjAndCollada)
{
    TempDir dir;
    dir.write("tex.tga", redOverBlueTga());
    dir.write("quad.mtl", kQuadMtl);
    for (const std::string& model : {dir.write("quad.obj", kQuadObj), dir.write("quad.dae", kQuadDae)}) {
        SCOPED_TRACE(model);
        QuadRender r;
        ASSERT_TRUE(renderQuad(model, "48x48", dir.file("quad.exr"), r));
        if (r.skipped) GTEST_SKIP() << "no path-tracing solver";
        const Box& b = r.b;
        // The halves, a pixel short of the middle and of the edges (the filter blends across them).
        const int middle = (b.y0 + b.y1) / 2;
        const std::vector<double> top
            = meanColour(r.p, r.threshold, b.x0 + 1, b.y0 + 1, b.x1 - 1, middle - 2);
        const std::vector<double> bottom
            = meanColour(r.p, r.threshold, b.x0 + 1, middle + 2, b.x1 - 1, b.y1 - 1);
        EXPECT_GT(top[0], 4 * top[2]) << "the upper half is not red";
        EXPECT_GT(bottom[2], 4 * bottom[0]) << "the lower half is not blue";
    }
}

// duck.dae from its own camera, which sees the duck from its side with the beak to the left. The
// texture paints the beak orange and the eyes black on the yellow body. The beak is the duck's
// leftmost tenth; the eyes lie in the upper third of the head's columns (its left half), where the
// darkest pixels must be far darker than the body, which upside-down coordinates paint white.
TEST(CliModelTexture, TheDuckHasAnOrangeBeakAndBlackEyes)
{
    const std::string duck = "/usr/share/assimp/models/Collada/duck.dae";
    if (!std::filesystem::exists(duck)) GTEST_SKIP() << "assimp-testmodels are not installed";
    TempDir dir;
    Picture p;
    bool skipped = false;
    ASSERT_TRUE(render(duck, "320x240", dir.file("duck.exr"), p, skipped));
    if (skipped) GTEST_SKIP() << "no path-tracing solver";
    float threshold = 0;
    const Box b = objectBox(p, threshold);
    const int w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
    ASSERT_GT(w, 30) << "the duck fills too little of the picture";
    const std::vector<double> body = meanColour(p, threshold, b.x0 + w / 2, b.y0 + h / 2, b.x1, b.y1);
    const std::vector<double> beak = meanColour(p, threshold, b.x0, b.y0, b.x0 + w / 10, b.y1);
    // Yellow body: red and green alike, little blue. Orange beak: red well above green and blue.
    EXPECT_GT(body[1], 0.6 * body[0]);
    EXPECT_GT(body[0], 3 * body[2]);
    EXPECT_GT(beak[0], 1.6 * beak[1]) << "the beak is not orange";
    EXPECT_GT(beak[0], 3 * beak[2]) << "the beak is not orange";
    EXPECT_GT(beak[0], 0.3 * body[0]) << "the beak is dark";
    // Pixels two or more from the outline, where the black background blends in.
    auto inside = [&](int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (p.sum(x + dx, y + dy) <= threshold) return false;
        return true;
    };
    float darkest = 1e30f;
    for (int y = std::max(b.y0, 2); y < b.y0 + h / 3; ++y)
        for (int x = std::max(b.x0 + w / 10, 2); x < b.x0 + w / 2; ++x)
            if (inside(x, y)) darkest = std::min(darkest, p.sum(x, y));
    EXPECT_LT(darkest, 0.15 * (body[0] + body[1] + body[2])) << "no black eye on the head";
}

// A 2 x 2 picture of one colour as a TGA.
std::string uniformTga(unsigned char red, unsigned char green, unsigned char blue)
{
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2, tga[14] = 2;
    tga[16] = 24, tga[17] = 0x20;
    for (int i = 0; i < 4; ++i) tga += std::string {char(blue), char(green), char(red)};
    return tga;
}

// A material library in a folder of its own names its texture relative to itself, as the format's
// readers take it: the texture is looked for beside the library first, then beside the model. The
// quad shows the picture found (red beside the library, blue beside the model), with no warning; the
// render image records the file the render read, and the output guard keeps it.
TEST(CliModelTexture, ATextureIsLookedForBesideItsMaterialLibraryThenBesideTheModel)
{
    const std::string named = "tex/kd map.tga";
    const struct {
        const char* what;
        bool besideLibrary, besideModel;
        std::string found;
    } cases[] = {
        {"beside the library", true, false, "mat/" + named},
        {"beside the model", false, true, named},
        {"beside both: the library's", true, true, "mat/" + named},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directories(dir.file("mat/tex"));
        std::filesystem::create_directories(dir.file("tex"));
        if (c.besideLibrary) dir.write("mat/" + named, uniformTga(255, 0, 0));
        if (c.besideModel) dir.write(named, uniformTga(0, 0, 255));
        dir.write("mat/lib.mtl", "newmtl tex\nKd 1 1 1\nmap_Kd " + named + "\n");
        const std::string quad(kQuadObj);
        const std::string model = dir.write("model.obj", "mtllib mat/lib.mtl" + quad.substr(quad.find('\n')));
        QuadRender r;
        ASSERT_TRUE(renderQuad(model, "32x32", dir.file("quad.exr"), r));
        if (r.skipped) GTEST_SKIP() << "no path-tracing solver";
        const std::vector<double> mean
            = meanColour(r.p, r.threshold, r.b.x0 + 1, r.b.y0 + 1, r.b.x1 - 1, r.b.y1 - 1);
        const bool red = c.found.rfind("mat/", 0) == 0;
        EXPECT_GT(mean[red ? 0 : 2], 4 * mean[red ? 2 : 0]) << (red ? "not red" : "not blue");

        const DidodRun run = runDidod({"-i:" + model, "-res:32x32", "-o:" + dir.file("r.png"),
            "-pf:with nnbeautyPass: .solver = \"dudiv\"; .targetLevel = 2;"});
        ASSERT_EQ(run.status, 0) << run.both;
        EXPECT_FALSE(contains(run.both, "Failed to find texture")) << run.both;
        const std::vector<std::string> recorded = recordedFiles(dir.file("r.qsi"));
        EXPECT_NE(std::find(recorded.begin(), recorded.end(), c.found), recorded.end()) << c.found;

        const std::string texture = dir.file(c.found), before = fileBytes(texture);
        const DidodRun guarded = runDidod(
            {"-i:" + model, "-res:32x32", "-o:" + texture, "-pf:with nnbeautyPass: .samplesLimit = 0.004;"});
        EXPECT_EQ(guarded.status, 1) << guarded.both;
        EXPECT_TRUE(contains(guarded.err,
            "would replace " + std::filesystem::canonical(texture).string() + ", which the scene reads"))
            << guarded.both;
        EXPECT_TRUE(fileBytes(texture) == before) << "the texture was written over";
    }
}

} // namespace
