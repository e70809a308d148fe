// An SDK program that renders a scene twice with one engine, as a program that renders, changes
// something and renders again does: between the two renders it makes one edit of the scene through
// the SDK, or rewrites a file the scene reads on disk (a texture, an image dome's picture, a
// referenced scene, a referenced model, the model's material library), or both, or nothing. Each second picture is compared, block
// by block within its noise, with the picture of a fresh engine that renders the scene as it is then;
// the first picture must differ from that one wherever something changed, so that a second render
// that kept anything of the first is seen. Every render must answer success (start, rendered,
// writeImage) and its picture must be finite.
//   sdk_second_render <solver> <saves: on|off> <folder> [<case>]
// Prints one line per case and the count of cases that held; exits 0 when every case held.
#include <sys/stat.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "tests/PictureFixtures.h"
#include "tests/SecondRenderCases.h"

namespace {

namespace fs = std::filesystem;
namespace sdk = hv::didod_sdk;
using hv::String;

// The file of the scene that a case rewrites between the renders (the model's material library: a
// file the model's import opens beside it).
enum class FileChange { None, Texture, Dome, Reference, Model, ModelMaterial };

const char* nameOf(FileChange f)
{
    switch (f) {
    case FileChange::None:
        return "";
    case FileChange::Texture:
        return "texture";
    case FileChange::Dome:
        return "dome";
    case FileChange::Reference:
        return "reference";
    case FileChange::Model:
        return "model";
    case FileChange::ModelMaterial:
        return "modelMaterial";
    }
    return "";
}

// The guide's first scene at 48 x 32 with a dozen or so samples a pixel, the ground's colour from a
// picture file, a referenced scene (a green ball) and a referenced model (a blue quad) beside the red
// ball, under the sky or an image dome.
std::string sceneText(const char* solver, bool saves, bool dome, const std::string& dir)
{
    std::string s = hvtest::firstSceneText(solver, dir) + R"(with camera:
  .resolution = vec2(48 32);
with world:
  .children[*] = part;
  .children[*] = model;
reference part:
  .dir = "@DIR@";
  .file = "part";
  .ext = ".qsa";
  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 1.7 0.5 0.5 1);
reference model:
  .dir = "@DIR@";
  .file = "model";
  .ext = ".obj";
  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 -2.2 0 0 1);
imageDome dome:
  .dir = "@DIR@";
  .file = "dome";
  .ext = ".hdr";
fileTexture groundPicture:
  .dir = "@DIR@";
  .file = "ground";
  .ext = ".png";
with groundMaterial:
  .reflectance |= groundPicture.outColor;
with beauty:
  .samplesLimit = 0.016;
  .targetLevel = 6;
  .resume = "disabled";
with settings:
  .threads = 4;
)";
    if (saves) s += "with beauty:\n  .saveImage = 0;\n  .saveQsi = 0;\n";
    if (dome) s += "with settings:\n  .environment = dome;\n";
    for (size_t at = s.find("@DIR@"); at != std::string::npos; at = s.find("@DIR@", at))
        s.replace(at, 5, dir);
    return s;
}

// The referenced scene: a ball of the colour and radius given.
std::string partText(const char* colour, double radius)
{
    return std::string(R"(global partGlobal:
  .states[*] = partState;
state partState:
  .world = partWorld;
xform partWorld:
  .children[*] = partXform;
xform partXform:
  .material = partPaint;
  .children[*] = partBall;
sphere partBall:
  .radius = )")
        + std::to_string(radius) + R"(;
lambert partPaint:
  .reflectance = rgba()"
        + colour + R"( 1);
)";
}

// The referenced model: a blue quad standing on the ground, facing the camera, `height` tall (its
// material library beside it).
std::string modelText(double height)
{
    const std::string h = std::to_string(height);
    return "mtllib model.mtl\nusemtl paint\nv 0 0 0\nv 1 0 0\nv 1 " + h + " 0\nv 0 " + h + " 0\nf 1 2 3 4\n";
}

bool writeUniformPicture(
    const std::string& path, int w, int h, float r, float g, float b, OIIO::TypeDesc format)
{
    std::vector<float> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b});
    return hvtest::writePictureFile(path, w, h, 3, format, px);
}

// The scene's files as the first render reads them (changed false) or as the change leaves them.
bool writeFile(const fs::path& dir, FileChange which, bool changed)
{
    switch (which) {
    case FileChange::None:
        return true;
    case FileChange::Texture:
        return changed ? writeUniformPicture(
                   (dir / "ground.png").string(), 8, 8, 0.15f, 0.55f, 0.2f, OIIO::TypeDesc::UINT8)
                       : writeUniformPicture(
                           (dir / "ground.png").string(), 8, 8, 0.7f, 0.7f, 0.7f, OIIO::TypeDesc::UINT8);
    case FileChange::Dome:
        return changed ? writeUniformPicture(
                   (dir / "dome.hdr").string(), 16, 8, 90.0f, 35.0f, 12.0f, OIIO::TypeDesc::FLOAT)
                       : writeUniformPicture(
                           (dir / "dome.hdr").string(), 16, 8, 25.0f, 35.0f, 60.0f, OIIO::TypeDesc::FLOAT);
    case FileChange::Reference:
        return bool(std::ofstream(dir / "part.qsa")
            << (changed ? partText("0.9 0.8 0.1", 0.8) : partText("0.1 0.6 0.15", 0.5)));
    case FileChange::Model:
        return bool(std::ofstream(dir / "model.obj") << modelText(changed ? 2.4 : 1.0));
    case FileChange::ModelMaterial:
        return bool(std::ofstream(dir / "model.mtl")
            << (changed ? "newmtl paint\nKd 0.9 0.5 0.1\n" : "newmtl paint\nKd 0.1 0.2 0.9\n"));
    }
    return false;
}

// Rewrites the file and gives it a modification time within the second of its old one (a file
// rewritten in the second it was read in), so that only a finer look than the second sees it.
bool rewriteFile(const fs::path& dir, FileChange which)
{
    if (which == FileChange::None) return true;
    static const char* const kNames[] = {"", "ground.png", "dome.hdr", "part.qsa", "model.obj", "model.mtl"};
    const std::string path = (dir / kNames[int(which)]).string();
    struct stat before { };
    if (::stat(path.c_str(), &before) != 0 || !writeFile(dir, which, true)) return false;
    struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    times[1].tv_nsec = (before.st_mtim.tv_nsec + 1) % 1000000000;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

struct Stopped : sdk::EngineObserver {
    std::atomic<int> count {0};
    void onStopped(hv::String) override { count.fetch_add(1); }
    void onError(hv::String pass, hv::String text) override
    {
        std::fprintf(stderr, "%s%s%s\n", pass.c_str(), pass.isEmpty() ? "" : ": ", text.c_str());
    }
};

// One render of the engine to its end, its picture written as a linear EXR and read back; the
// reason when any answer is not success or the picture is not finite.
std::string render(sdk::Engine& engine, Stopped& stopped, const fs::path& dir, hvtest::LinearRgb& out)
{
    const int before = stopped.count.load();
    if (!engine.start()) return "the render did not start";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(stopped.count.load() > before && engine.stopped()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!engine.stopped()) return "the render did not stop within 120 s";
    if (engine.failed()) return "the render failed";
    if (!engine.rendered()) return "the render has no picture";
    const std::string file = (dir / "picture.exr").string();
    if (!engine.writeImage(String("beauty"), String(file.c_str()), 32, String("linear")))
        return "writeImage failed";
    const bool read = hvtest::readLinearRgb(file, out);
    fs::remove(file);
    if (!read) return "the picture cannot be read back";
    for (const float v : out.rgb)
        if (!std::isfinite(v)) return "the picture holds a value that is not finite";
    return std::string();
}

struct Case {
    std::string name;
    const hvtest::SceneEdit* edit; // null: none
    FileChange file;
};

const FileChange kFiles[] = {FileChange::Texture, FileChange::Dome, FileChange::Reference, FileChange::Model,
    FileChange::ModelMaterial};

// Each edit of the table with one of the first four files changed beside it; nothing changed; and
// each file changed alone.
std::vector<Case> cases()
{
    std::vector<Case> all;
    const std::vector<hvtest::NamedEdit>& edits = hvtest::editsBetweenRenders();
    for (size_t i = 0; i < edits.size(); ++i) {
        const FileChange file = kFiles[i % 4];
        all.push_back({std::string(edits[i].name) + "+" + nameOf(file), &edits[i].edit, file});
    }
    all.push_back({"nothing", nullptr, FileChange::None});
    for (const FileChange file : kFiles) all.push_back({nameOf(file), nullptr, file});
    return all;
}

// The case's verdict: empty when it passed.
std::string run(const Case& c, const char* solver, bool saves, const fs::path& folder)
{
    const fs::path dir = folder / c.name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "scene.qsa";
    std::ofstream(file) << sceneText(solver, saves, c.file == FileChange::Dome, dir.string());
    for (const FileChange f : kFiles)
        if (!writeFile(dir, f, false)) return "cannot write the scene's files";

    hvtest::LinearRgb first, second, fresh;
    std::string why;
    {
        Stopped stopped; // outlives the engine
        sdk::Engine engine;
        engine.subscribe(&stopped);
        if (!hvtest::loadSceneFile(engine, file)) return "the scene does not load";
        why = render(engine, stopped, dir, first);
        if (why.empty()) {
            sdk::Scene s = engine.scene();
            if (c.edit) (*c.edit)(s);
            if (!rewriteFile(dir, c.file)) return "cannot rewrite the file";
            why = render(engine, stopped, dir, second);
            if (!why.empty()) why = "second render: " + why;
        } else {
            why = "first render: " + why;
        }
        engine.unsubscribe(&stopped);
    }
    if (!why.empty()) return why;
    {
        Stopped stopped;
        sdk::Engine engine;
        engine.subscribe(&stopped);
        if (!hvtest::loadSceneFile(engine, file)) return "the scene does not load";
        sdk::Scene s = engine.scene();
        if (c.edit) (*c.edit)(s);
        why = render(engine, stopped, dir, fresh);
        engine.unsubscribe(&stopped);
    }
    if (!why.empty()) return "fresh render: " + why;
    const bool changed = c.edit || c.file != FileChange::None;
    if (changed && hvtest::differingBlocks(first, fresh) == 0)
        why = "the change does not show";
    else if (const int n = hvtest::differingBlocks(second, fresh))
        why = "the second picture differs from the fresh one in " + std::to_string(n) + " block channels";
    if (why.empty()) {
        fs::remove_all(dir);
        return why;
    }
    // A case that failed keeps its folder, with the three pictures beside the scene.
    for (const auto& [name, p] : {std::pair {"first", &first}, {"second", &second}, {"fresh", &fresh}})
        hvtest::writePictureFile((dir / (std::string(name) + ".exr")).string(), p->width, p->height, 3,
            OIIO::TypeDesc::FLOAT, p->rgb);
    return why;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: sdk_second_render <solver> <saves: on|off> <folder> [<case>]\n");
        return 2;
    }
    const char* solver = argv[1];
    const bool saves = std::string(argv[2]) == "on";
    const fs::path folder = argv[3];
    int passed = 0, failed = 0;
    for (const Case& c : cases()) {
        if (argc == 5 && c.name != argv[4]) continue;
        const std::string why = run(c, solver, saves, folder);
        std::printf("%s %s%s%s\n", why.empty() ? "ok  " : "FAIL", c.name.c_str(), why.empty() ? "" : ": ",
            why.c_str());
        std::fflush(stdout);
        (why.empty() ? passed : failed) += 1;
    }
    std::printf("second renders of %s, saves %s: %d of %d cases hold\n", solver, saves ? "on" : "off", passed,
        passed + failed);
    return failed == 0 ? 0 : 1;
}
