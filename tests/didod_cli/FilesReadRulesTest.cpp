// The record of the files a render read holds what each reader opens by its own rule, on the real
// program: a file the render reads, changed between two runs, refuses the resume and is named; a
// file the render does not open, changed, leaves the render image to be continued from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

// A colour configuration of one plain space and one defined by a look-up table.
const char kOcioConfig[]
    = "ocio_profile_version: 2\n"
      "search_path: \".\"\n"
      "roles:\n  default: raw\n  scene_linear: raw\n"
      "file_rules:\n  - !<Rule> {name: Default, colorspace: raw}\n"
      "displays:\n  sRGB:\n    - !<View> {name: Raw, colorspace: raw}\n"
      "colorspaces:\n"
      "  - !<ColorSpace>\n    name: raw\n    isdata: true\n"
      "  - !<ColorSpace>\n    name: lutspace\n"
      "    to_scene_reference: !<FileTransform> {src: lut.spi1d, interpolation: linear}\n";
const char kLut[] = "Version 1\nFrom 0.0 1.0\nLength 2\nComponents 1\n{\n0.0\n1.0\n}\n";

const char kQuadObj[] = "mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvn 0 0 1\nusemtl m\n"
                        "f 1//1 2//1 3//1 4//1\n";

std::string plainTga(char level)
{
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 2, tga[14] = 2, tga[16] = 24, tga[17] = 0x20;
    return tga + std::string(12, level);
}

// How the program is started: with the scene, from another working folder (with $MY_CONFIG naming
// the folder's var.ocio), with $OCIO naming the folder's env.ocio, with a model imported into the scene (-imp:), or with a model as its input.
enum class Route { Scene, WorkFolder, OcioVariable, Import, Model };

std::string replaced(std::string text, const std::string& dir)
{
    for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos; at += dir.size())
        text.replace(at, 3, dir);
    return text;
}

} // namespace

TEST(CliFilesRead, EachFileTheRenderOpensIsRecordedAndNoOther)
{
    const std::string sunLibrary = HV_TEST_SOLTRACK_LIB;
    const std::string ior = "complexIor ior:\n  .dir = \"DIR\";\n  .file = \"metal\";\n  .ext = \".txt\";\n";
    const std::string subScene = sceneText(SceneSpec())
        + "imageDome dome:\n  .dir = \"DIR\";\n  .file = \"dome\";\n  .ext = \".tga\";\nsettings s:\n"
          "  .environment = dome;\n";
    // A scene of two materials, the second coloured by a texture.
    const std::string materials
        = "global g:\n  .states[*] = st;\nstate st:\n  .world = mw;\nxform mw;\n"
          "lambert taken:\n  .reflectance |= ttex.outColor;\n"
          "lambert other:\n  .reflectance |= otex.outColor;\n"
          "fileTexture ttex:\n  .dir = \"DIR\";\n  .file = \"taken\";\n  .ext = \".tga\";\n"
          "fileTexture otex:\n  .dir = \"DIR\";\n  .file = \"other\";\n  .ext = \".tga\";\n";
    const std::string refMaterial
        = "refMaterial rm:\n  .dir = \"DIR\";\n  .file = \"mat\";\n  .ext = \".qsa\";\n";
    using Files = std::vector<std::pair<std::string, std::string>>;
    const Files materialFiles {
        {"mat.qsa", materials}, {"taken.tga", plainTga('\x40')}, {"other.tga", plainTga('\x40')}};
    const struct {
        const char* what;
        std::string extra; // the scene's statements ("DIR": the folder)
        Files files;       // made in the folder before the first run ("DIR" in them too)
        std::string changed, after;
        bool read;
        Route route = Route::Scene;
        std::string said = ""; // what the first run says of the reader's open, where it says it
    } cases[] = {
        {"a relative ocioConfig, from the working folder", "settings s:\n  .ocioConfig = \"cfg.ocio\";\n",
            {{"work/cfg.ocio", kOcioConfig}, {"cfg.ocio", kOcioConfig}}, "work/cfg.ocio",
            std::string(kOcioConfig) + "# edited\n", true, Route::WorkFolder,
            "OCIO: Using specified OCIO config: "},
        {"a relative ocioConfig beside the scene, not in the working folder",
            "settings s:\n  .ocioConfig = \"cfg.ocio\";\n", {{"cfg.ocio", kOcioConfig}}, "cfg.ocio",
            std::string(kOcioConfig) + "# edited\n", false, Route::WorkFolder},
        {"the configuration of the variable ocioConfig names",
            "settings s:\n  .ocioConfig = \"$MY_CONFIG\";\n", {{"var.ocio", kOcioConfig}}, "var.ocio",
            std::string(kOcioConfig) + "# edited\n", true, Route::WorkFolder,
            "according to the 'MY_CONFIG' env var."},
        {"the configuration $OCIO names", "", {{"env.ocio", kOcioConfig}, {"lut.spi1d", kLut}}, "env.ocio",
            std::string(kOcioConfig) + "# edited\n", true, Route::OcioVariable,
            "according to the 'OCIO' env var."},
        {"a look-up table of the configuration", "", {{"env.ocio", kOcioConfig}, {"lut.spi1d", kLut}},
            "lut.spi1d", std::string(kLut) + "\n", true, Route::OcioVariable},
        {"the configuration the user folder's ocio.txt names", "",
            {{"user/ocio.txt", "DIR/txt.ocio\n"}, {"txt.ocio", kOcioConfig}}, "txt.ocio",
            std::string(kOcioConfig) + "# edited\n", true, Route::Scene, "ocio.txt."},
        {"the user folder's ocio.txt", "", {{"user/ocio.txt", "DIR/txt.ocio\n"}, {"txt.ocio", kOcioConfig}},
            "user/ocio.txt", "DIR/txt.ocio\n\n", true},
        {"a complexIor's file, read for its type path", ior + "  .type = \"path\";\n",
            {{"metal.txt", "400\t1.5\t0\n700\t1.5\t0\n"}}, "metal.txt", "400\t1.6\t0\n700\t1.6\t0\n", true},
        {"a complexIor's file, not read for the built-in gold", ior, {{"metal.txt", "400\t1.5\t0\n"}},
            "metal.txt", "400\t1.6\t0\n", false},
        {"a referenced scene's image dome, which the reference leaves out", referenceTo("DIR", "ref", "sub"),
            {{"sub.qsa", subScene}, {"dome.tga", plainTga('\x40')}}, "dome.tga", plainTga('\x80'), false},
        {"the texture of the material a referenced material takes", refMaterial, materialFiles, "taken.tga",
            plainTga('\x80'), true},
        {"the texture of the material a referenced material takes from a fragment", refMaterial,
            {{"mat.qsa", materials.substr(materials.find("lambert taken"))}, {"taken.tga", plainTga('\x40')},
                {"other.tga", plainTga('\x40')}},
            "taken.tga", plainTga('\x80'), true},
        {"a texture of another material of that file", refMaterial, materialFiles, "other.tga",
            plainTga('\x80'), false},
        {"a referenced material's file, when it stands for a material of the scene",
            refMaterial + "  .node = ground;\n", materialFiles, "mat.qsa", materials + "\n", false},
        {"the sun-position library of the user folder", "sun sunny;\nsettings s:\n  .sun = sunny;\n",
            {{"user/SolTrack.so", fileBytes(sunLibrary)}}, "user/SolTrack.so", fileBytes(sunLibrary) + "\n",
            true, Route::Scene, "Loaded user SolTrack library: "},
        {"a model imported by -imp:", "", {{"quad.obj", kQuadObj}, {"quad.mtl", "newmtl m\nKd 1 1 1\n"}},
            "quad.obj", std::string(kQuadObj) + "v 0 0 1\n", true, Route::Import},
        {"a model given by -i:", "", {{"quad.obj", kQuadObj}, {"quad.mtl", "newmtl m\nKd 1 1 1\n"}},
            "quad.obj", std::string(kQuadObj) + "v 0 0 1\n", true, Route::Model},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir.file("user"));
        fs::create_directories(dir.file("work"));
        for (const auto& [name, text] : c.files) dir.write(name, replaced(text, dir.path()));
        SceneSpec spec;
        spec.solver = "dudiv";
        spec.outputDir = dir.path();
        spec.minutes = 0.0;
        spec.width = spec.height = 32;
        spec.extra = "with beauty:\n  .targetLevel = 2u;\n  .saveQsi = 1;\n  .saveImage = -1;\n"
            + replaced(c.extra, dir.path());
        const std::string scene = dir.write("scene.qsa", sceneText(spec));
        std::vector<std::string> args {"-i:" + scene};
        if (c.route == Route::Import) args.push_back("-imp:" + dir.file("quad.obj"));
        if (c.route == Route::Model)
            args = {"-i:" + dir.file("quad.obj"), "-res:32x32", "-o:" + dir.file("scene.png"),
                "-pf:with nnbeautyPass:\n .targetLevel = 2u;\n .timeLimit = 0;\n .saveQsi = 1;\n .saveImage "
                "= "
                "-1;\n .solver = \"dudiv\";"};
        DidodEnv env;
        env.userDir = dir.file("user");
        env.unset = {"OCIO"};
        if (c.route == Route::OcioVariable) env.extra = {"OCIO=" + dir.file("env.ocio")};
        if (c.route == Route::WorkFolder) {
            env.launcher = {"/usr/bin/env", "-C", dir.file("work")};
            env.extra = {"MY_CONFIG=" + dir.file("var.ocio")};
        }

        const DidodRun first = runDidod(args, env);
        ASSERT_EQ(first.status, 0) << first.both;
        const std::string qsi = dir.file("scene.qsi");
        ASSERT_TRUE(fs::exists(qsi)) << first.both;
        EXPECT_TRUE(contains(first.both, c.said)) << first.both;
        dir.write(c.changed, replaced(c.after, dir.path()));
        const DidodRun second = runDidod(args, env);
        ASSERT_EQ(second.status, 0) << second.both;
        const std::string changed = fs::canonical(dir.file(c.changed)).string();
        if (c.read) {
            EXPECT_TRUE(contains(second.both,
                ": it was made from other contents of " + changed + " (the file changed since)."))
                << second.both;
            EXPECT_FALSE(contains(second.both, "Resume QSI")) << second.both;
            EXPECT_TRUE(fs::exists(qsi + ".bak-1"));
        } else {
            EXPECT_TRUE(contains(second.both, "Resume QSI: " + qsi)) << second.both;
            EXPECT_FALSE(contains(second.both, "Cannot resume")) << second.both;
            EXPECT_FALSE(fs::exists(qsi + ".bak-1"));
        }
    }
}
