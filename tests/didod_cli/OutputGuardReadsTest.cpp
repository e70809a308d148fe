// The output guard sees every file the render opens by a name its scene gives, as the node
// definitions tell them, and every file the render writes for itself: through the real executable
// and the SDK's engine.
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/FilesRead.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_cli/OutputGuardScenes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;
using namespace output_guard_test;
namespace fs = std::filesystem;
namespace sdk = hv::didod_sdk;

namespace {

// An input of a node definition that names a file the render opens: a kind's own path (input
// empty) or a string input whose text names one ("overrides.color").
struct FileInput {
    std::string kind;
    std::string input;
};

std::string memberPath(const sdk::Input& input)
{
    const sdk::Input parent = input.parent();
    const std::string name = input.name().c_str();
    return parent.isNullHandle() ? name : memberPath(parent) + "." + name;
}

void addNamingInputs(const std::string& kind, const sdk::InputVector& inputs, std::vector<FileInput>& out)
{
    for (const sdk::Input& input : inputs) {
        if (sdk::namesFile(input)) out.push_back({kind, memberPath(input)});
        addNamingInputs(kind, input.inputs(), out);
    }
}

// Every such input of the built-in definitions, found as the definitions give them.
std::vector<FileInput> fileInputsOfTheDefinitions()
{
    sdk::Scene defs;
    defs.loadDefs("");
    std::vector<FileInput> found;
    for (unsigned long i = 0; i < defs.defCount(); ++i) {
        const sdk::Node def = defs.findDef(i);
        if (def.isNullHandle() || def.isAbstract()) continue;
        const std::string kind = def.type().c_str();
        if (def.isTypeOf("inputPath")) found.push_back({kind, ""});
        addNamingInputs(kind, def.inputs(), found);
    }
    return found;
}

// The node of the case: "n<i>", or the scene's own settings "s" (the colour reader reads the
// configuration its settings name, and no other settings node's).
std::string nodeName(const FileInput& in, size_t i)
{
    return in.kind == "settings" ? "s" : "n" + std::to_string(i);
}

// The node of the case, naming the file <dir>/<file>.png (a complex IOR reads its file for its type
// "path" only).
std::string nodeNaming(const FileInput& in, size_t i, const std::string& dir, const std::string& file)
{
    std::string text = in.kind + " " + nodeName(in, i) + ":\n";
    if (in.kind == "complexIor") text += "  .type = \"path\";\n";
    if (in.input.empty())
        return text + "  .dir = \"" + dir + "\";\n  .file = \"" + file + "\";\n  .ext = \".png\";\n";
    return text + "  ." + in.input + " = \"" + dir + "/" + file + ".png\";\n";
}

std::string caseTrace(const FileInput& in) { return in.kind + (in.input.empty() ? "" : "." + in.input); }

struct StartErrors : sdk::EngineObserver {
    std::string said;
    void onError(hv::String, hv::String text) override { said += std::string(text.c_str()) + "\n"; }
};

void renderToTheEnd(sdk::Engine& engine)
{
    ASSERT_TRUE(engine.start());
    for (int i = 0; i < 1200 && !engine.stopped(); ++i) ::usleep(100000);
    ASSERT_TRUE(engine.stopped());
}

} // namespace

// Every input the definitions mark as naming a file (a path kind's own path, a texture set's
// overrides...) is a file the guard keeps: one scene holds a node of each, and -o onto each file is
// refused before the render and the file keeps its bytes; the SDK's engine refuses a start whose
// picture is one of them (each case in the other solver) and writeImage onto each.
TEST(OutputGuardReads, EveryInputThatNamesAFileIsGuarded)
{
    const std::vector<FileInput> inputs = fileInputsOfTheDefinitions();
    // The kinds the renderer reads pictures, profiles, data and scenes by, and the texture set's
    // overrides, are among them.
    for (const char* expected : {"fileTexture", "imageDome", "iesLight", "reference", "complexIor", "pbr"}) {
        bool listed = false;
        for (const FileInput& in : inputs) listed = listed || (in.kind == expected && in.input.empty());
        EXPECT_TRUE(listed) << expected;
    }
    bool override = false;
    for (const FileInput& in : inputs)
        override = override || (in.kind == "pbr" && in.input == "overrides.color");
    EXPECT_TRUE(override);

    TempDir dir;
    std::string nodes;
    std::vector<std::string> victims;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string file = "victim" + std::to_string(i);
        nodes += nodeNaming(inputs[i], i, dir.path(), file);
        victims.push_back(dir.write(file + ".png", kPng));
    }
    // The command line renders each case with one solver and the SDK with the other, in turn.
    const std::string solvers[] = {"ziziro", "dudiv"};
    const std::string scenes[]
        = {writeScene(dir, "ziziro.qsa", "ziziro", nodes), writeScene(dir, "dudiv.qsa", "dudiv", nodes)};
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& solver = solvers[i % 2];
        const std::string& scene = scenes[i % 2];
        SCOPED_TRACE(solver + ": " + caseTrace(inputs[i]));
        const DidodRun run = runDidod({"-i:" + scene, "-o:" + victims[i]});
        expectRefused(run, victims[i], victims[i], "");
        EXPECT_TRUE(contains(run.err, "'" + nodeName(inputs[i], i) + "'")) << run.both;
    }

    // The engine of the SDK: a start whose own picture is the file, and writeImage onto each file
    // after a render that saves nothing itself.
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& solver = solvers[(i + 1) % 2];
        SCOPED_TRACE("start, " + solver + ": " + caseTrace(inputs[i]));
        sdk::Engine engine;
        StartErrors errors;
        engine.subscribe(&errors);
        engine.scene().loadDefs("");
        const std::string own = "victim" + std::to_string(i);
        ASSERT_TRUE(engine.loadScene(writeScene(dir, own + ".qsa", solver, nodes).c_str(), nullptr));
        EXPECT_FALSE(engine.start());
        EXPECT_TRUE(contains(errors.said,
            "Cannot render: the picture " + victims[i] + " would replace " + canonical(victims[i])))
            << errors.said;
        engine.unsubscribe(&errors);
        EXPECT_EQ(fileBytes(victims[i]), kPng);
    }
    sdk::Engine engine;
    engine.scene().loadDefs("");
    const std::string quiet = writeScene(
        dir, "quiet.qsa", "dudiv", nodes + "with beauty:\n  .saveImage = -1;\n  .saveQsi = -1;\n");
    ASSERT_TRUE(engine.loadScene(quiet.c_str(), nullptr));
    ASSERT_TRUE(engine.start());
    for (int i = 0; i < 1200 && !engine.stopped(); ++i) ::usleep(100000);
    ASSERT_TRUE(engine.stopped());
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("writeImage: " + caseTrace(inputs[i]));
        EXPECT_FALSE(engine.writeImage("beauty", victims[i].c_str(), 8, "sRGB"));
        EXPECT_EQ(fileBytes(victims[i]), kPng);
    }
}

// A texture set's override given as a file name is guarded on every route a name reaches it by: a
// render with no -o whose scene is named like it, a turntable whose second frame would replace it
// (refused before the first frame), and through a reference; in both solvers.
TEST(OutputGuardReads, ATextureSetOverrideIsGuardedOnEveryRoute)
{
    for (const std::string solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        auto overrideOf = [&](const std::string& file) {
            return "pbr p:\n  .overrides.color = \"" + dir.file(file)
                + "\";\nxform planeXf:\n  .material = p;\n";
        };
        const std::string own = dir.write("own.png", kPng), spin = dir.write("spin_0001.png", kPng);
        const std::string inSub = dir.write("insub.png", kPng);
        const std::string sub = writeScene(dir, "sub.qsa", solver, overrideOf("insub.png"));
        const struct {
            const char* what;
            std::vector<std::string> args;
            std::string written;
            std::string read;
            std::string use;
        } cases[] = {
            {"the scene's own name", {"-i:" + writeScene(dir, "own.qsa", solver, overrideOf("own.png"))}, own,
                own, "texture of 'p')"},
            {"a turntable's second frame",
                {"-i:" + writeScene(dir, "spin.qsa", solver, overrideOf("spin_0001.png")), "-rtt", "-tta:2",
                    "-tts:1"},
                spin, spin, "texture of 'p')"},
            {"through a reference",
                {"-i:" + writeScene(dir, "main.qsa", solver, referenceTo(dir.path(), "ref", "sub", ".qsa")),
                    "-o:" + inSub},
                inSub, inSub, "texture of 'p' in " + canonical(sub) + ")"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            expectRefused(runDidod(c.args), c.written, c.read, c.use);
        }
        EXPECT_FALSE(fs::exists(dir.file("spin_0000.png")));
    }
}

// The files a render writes for itself are guarded too: dudiv's lock and temporary beside the
// render image, and the temporaries of a picture's save and of the render image's copy for -fqd:,
// which a save removes once the process that left them is gone. A texture of such a name is refused
// before anything is saved and keeps its bytes.
TEST(OutputGuardReads, TheFilesARenderWritesForItselfAreGuarded)
{
    TempDir dir;
    const std::string dead = std::to_string(INT32_MAX), copies = dir.file("copies");
    fs::create_directory(copies);
    const std::string refused = "[ERROR] Cannot render: ";
    const struct {
        const char* what;
        std::string solver;
        std::string folder;  // where the file the scene reads is
        std::string texture; // its name
        std::string said;
    } cases[] = {
        {"the render image's lock", "dudiv", dir.path(), "o.qsi.lock",
            refused + "the render image's lock " + dir.file("o.qsi.lock")},
        {"the render image's temporary", "dudiv", dir.path(), "o.qsi.tmp",
            refused + "the render image's temporary " + dir.file("o.qsi.tmp")},
        {"a leftover of the picture's save", "ziziro", dir.path(), "o.png.didod-save-" + dead + "-abcdef.png",
            refused + "a save's temporary " + dir.file("o.png.didod-save-") + "*"},
        {"a leftover of the render image's save", "dudiv", dir.path(), "o.qsi.didod-save-" + dead + "-abcdef",
            refused + "a save's temporary " + dir.file("o.qsi.didod-save-") + "*"},
        {"a leftover of the render image copy's save", "dudiv", copies,
            "o.qsi.didod-save-" + dead + "-abcdef",
            "[ERROR] Cannot save the render, nothing is rendered: a save's temporary " + copies
                + "/o.qsi.didod-save-*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string read
            = dir.write(fs::relative(c.folder, dir.path()).string() + "/" + c.texture, kPng);
        const std::string scene = writeScene(dir, "s.qsa", c.solver,
            "fileTexture tex:\n  .dir = \"" + c.folder + "\";\n  .file = \"o\";\n  .ext = \""
                + c.texture.substr(1)
                + "\";\nlambert ground:\n  .reflectance |= tex.outColor;\n"
                  "with beauty:\n  .saveQsi = 1;\n");
        DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("o.png"), "-fqd:" + copies});
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(
            contains(run.err, c.said + " would replace " + canonical(read) + ", which the scene reads"))
            << run.both;
        EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
        EXPECT_EQ(fileBytes(read), kPng);
        fs::remove(read);
    }
}

// The files a model's reader opens that no node names are guarded too: an OBJ model's material
// library (here of a picture's name) and a USD stage's sublayer (here of a name the picture's save
// takes for its temporaries), read as the input and through a reference.
TEST(OutputGuardReads, AModelsMaterialLibraryAndAStagesLayersAreGuarded)
{
    TempDir dir;
    const std::string mtl = dir.write("lib.png", "newmtl m\nKd 1 1 1\n");
    const std::string obj
        = dir.write("chair.obj", "mtllib lib.png\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n");
    const std::string layerName = "o.png.didod-save-" + std::to_string(INT32_MAX) + "-abcdef.usda";
    const std::string layer = dir.write(layerName, "#usda 1.0\ndef Xform \"Extra\" {\n}\n");
    const std::string stage = dir.write("stage.usda",
        "#usda 1.0\n(\n    subLayers = [@./" + layerName
            + "@]\n)\ndef Mesh \"Tri\" {\n    int[] faceVertexCounts = [3]\n"
              "    int[] faceVertexIndices = [0, 1, 2]\n    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, "
              "0)]\n}\n");
    const std::string limits = "-pf:with nnbeautyPass:\n .timeLimit = 0.005;";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string read;
        std::string said; // what the render would write
    } cases[] = {
        {"an OBJ model's material library", {"-i:" + obj, limits, "-o:" + mtl}, mtl, "the picture " + mtl},
        {"a stage's sublayer", {"-i:" + stage, limits, "-o:" + dir.file("o.png")}, layer,
            "a save's temporary " + dir.file("o.png.didod-save-") + "*"},
        {"a material library through a reference",
            {"-i:" + writeScene(dir, "main.qsa", "ziziro", referenceTo(dir.path(), "ref", "chair", ".obj")),
                "-o:" + mtl},
            mtl, "the picture " + mtl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = fileBytes(c.read);
        const DidodRun run = runDidod(c.args);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.err,
            "[ERROR] Cannot render: " + c.said + " would replace " + canonical(c.read)
                + ", which the scene reads (file of the model"))
            << run.both;
        EXPECT_EQ(fileBytes(c.read), before);
    }
}

// The list of files a render reads is made once per render and kept for the scene as it was: an
// edit through the SDK between two renders of one engine, after which the scene reads another
// texture, is seen by the guard of writeImage and by the second render image's record (both solvers;
// dudiv writes the render image).
TEST(OutputGuardReads, AnEditBetweenTwoRendersIsSeenByTheGuardAndTheRecord)
{
    for (const std::string solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        const std::string first = dir.write("first.png", kPng), second = dir.write("second.png", kPng);
        const std::string texture = "fileTexture tex:\n  .dir = \"" + dir.path()
            + "\";\n  .file = \"first\";\n  .ext = \".png\";\nlambert ground:\n  .reflectance |= "
              "tex.outColor;\nwith beauty:\n  .saveImage = -1;\n  .saveQsi = 1;\n";
        sdk::Engine engine;
        engine.scene().loadDefs("");
        ASSERT_TRUE(engine.loadScene(writeScene(dir, "edit.qsa", solver, texture).c_str(), nullptr));
        const std::string qsi = dir.file("edit.qsi");
        renderToTheEnd(engine);
        EXPECT_FALSE(engine.writeImage("beauty", first.c_str(), 8, "sRGB"));
        if (solver == "dudiv") {
            EXPECT_EQ(recordedFiles(qsi), std::vector<std::string> {"first.png"});
        }

        ASSERT_TRUE(engine.scene().findNode("tex")["file"].setString("second"));
        renderToTheEnd(engine);
        EXPECT_FALSE(engine.writeImage("beauty", second.c_str(), 8, "sRGB"));
        EXPECT_EQ(fileBytes(second), kPng);
        if (solver == "dudiv") {
            EXPECT_EQ(recordedFiles(qsi), std::vector<std::string> {"second.png"});
        }
    }
}
