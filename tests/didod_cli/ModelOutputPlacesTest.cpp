// A model file's scene text does not choose where pictures are written: a stage whose
// post-processing text names a folder and names of its own for the pictures renders where -o or the
// scene's name says, on every way a model comes in, with a warning naming the inputs it ignored; the
// other settings of the text are kept.
#include "didod/core/control/Engine.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_core/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;
namespace fs = std::filesystem;

namespace {

// The text as the value of a USD string.
std::string usdString(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '"' ? std::string("\\\"") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Scene text that sends the render's picture to photos/holiday.jpg and its denoised picture to
// photos/holiday_d.jpg, and asks for a denoised picture and a short render of the solver.
std::string movingText(const std::string& photos, const std::string& solver)
{
    return "outputImagePath p:\n .dir = \"" + photos + "\";\n .file = \"holiday\";\n .ext = \".jpg\";\n"
        + "outputImagePath d:\n .dir = \"" + photos + "\";\n .file = \"holiday_d\";\n .ext = \".jpg\";\n"
        + "with nnsettings:\n .outputDir = \"" + photos + "\";\n .outputName = \"holiday\";\n"
        + "with nnbeautyPass:\n .overridePath = p;\n .denoisedOverridePath = d;\n"
        + " .denoisedOutputName = \"holiday\";\n .denoiseImage = \"atEnd\";\n .solver = \"" + solver
        + "\";\n .timeLimit = 0.005;\n";
}

// A triangle stage carrying the text as its post-processing data.
std::string stageWith(const std::string& text)
{
    return "#usda 1.0\ndef Mesh \"Tri\" {\n    int[] faceVertexCounts = [3]\n    int[] faceVertexIndices = "
           "[0, 1, 2]\n    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n}\n"
           "def Xform \"didod_postprocess_data\" {\n    custom string didod_qsa = \""
        + usdString(text) + "\"\n}\n";
}

// The inputs the warning names.
const char* const kIgnored[] = {"settings.outputDir", "settings.outputName", "beautyPass.overridePath",
    "beautyPass.denoisedOverridePath", "beautyPass.denoisedOutputName"};

void expectWarned(const std::string& said)
{
    EXPECT_TRUE(contains(said, "which name where pictures and render images are written: ignored")) << said;
    for (const char* input : kIgnored) EXPECT_TRUE(contains(said, input)) << input << "\n" << said;
}

// The folders below the test's folder: the model's, the user's photos and the chosen output.
struct Folders {
    TempDir dir;
    std::string model = dir.file("model"), photos = dir.file("photos"), out = dir.file("out");
    Folders()
    {
        for (const std::string& f : {model, photos, out}) fs::create_directory(f);
    }
    std::string stage(const std::string& solver) const
    {
        return dir.write("model/t1.usda", stageWith(movingText(photos, solver)));
    }
    // A short 32 x 32 render of the test scene into out/, with statements added.
    std::string scene(const std::string& name, const std::string& solver, const std::string& extra) const
    {
        SceneSpec spec;
        spec.outputDir = out;
        spec.width = spec.height = 32;
        spec.minutes = 0.005;
        spec.solver = solver;
        spec.extra = extra;
        return dir.write(name, sceneText(spec));
    }
    bool photosEmpty() const { return fs::is_empty(photos); }
};

} // namespace

// On the command line: -i with and without -o, --import into a scene, and a reference node; in
// both solvers. The pictures go where -o or the scene's name says, the denoised one beside them
// (the text's denoising is kept), and nothing reaches photos/.
TEST(ModelOutputPlaces, AModelsSceneTextDoesNotMoveThePicturesOnTheCommandLine)
{
    for (const std::string solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        Folders f;
        const std::string stage = f.stage(solver);
        const std::string importing = f.scene("imp.qsa", solver, "");
        const std::string referencing
            = f.scene("ref.qsa", solver, referenceTo(f.model, "ref", "t1", ".usda"));
        const struct {
            const char* route;
            std::vector<std::string> args;
            std::string picture; // where the picture goes; the denoised one is beside it
            bool denoised;
        } cases[] = {
            {"-i with -o", {"-i:" + stage, "-res:32x32", "-o:" + f.out + "/mine.png"}, f.out + "/mine", true},
            {"-i", {"-i:" + stage, "-res:32x32"}, f.model + "/t1", true},
            {"--import", {"-i:" + importing, "--import:" + stage}, f.out + "/imp", false},
            {"a reference", {"-i:" + referencing}, f.out + "/ref", false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.route);
            const DidodRun run = runDidod(c.args);
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
            EXPECT_EQ(run.status, 0) << run.both;
            expectWarned(run.both);
            EXPECT_TRUE(fs::exists(c.picture + ".png")) << run.both;
            EXPECT_EQ(fs::exists(c.picture + "_denoised.png"), c.denoised) << run.both;
            EXPECT_TRUE(f.photosEmpty()) << run.both;
        }
    }
}

// Through the SDK: a stage loaded as the engine's scene, and one imported into a scene.
TEST(ModelOutputPlaces, AModelsSceneTextDoesNotMoveThePicturesThroughTheSdk)
{
    for (const std::string solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        Folders f;
        const std::string stage = f.stage(solver);
        const std::string importing = f.scene("imp.qsa", solver, "");
        for (const bool imported : {false, true}) {
            SCOPED_TRACE(imported ? "imported" : "loaded");
            LogCapture log;
            hv::didod_sdk::Engine engine;
            engine.scene().loadDefs("");
            ASSERT_TRUE(engine.loadScene((imported ? importing : stage).c_str(), nullptr));
            if (imported) {
                ASSERT_FALSE(engine.scene().import(stage.c_str(), nullptr, true).isNullHandle());
            } else {
                engine.scene().camera().input("resolution").setVec2(hv::math::Vec2d {{32.0, 32.0}});
            }
            ASSERT_TRUE(engine.start());
            for (int i = 0; i < 1200 && !engine.stopped(); ++i) ::usleep(100000);
            ASSERT_TRUE(engine.stopped());
            std::string said;
            for (const std::string& line : log.lines()) said += line + "\n";
            expectWarned(said);
            const std::string picture = imported ? f.out + "/imp" : f.model + "/t1";
            EXPECT_TRUE(fs::exists(picture + ".png")) << said;
            EXPECT_EQ(fs::exists(picture + "_denoised.png"), !imported) << said;
            EXPECT_TRUE(f.photosEmpty()) << said;
        }
    }
}
