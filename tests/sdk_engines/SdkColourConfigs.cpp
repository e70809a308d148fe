// An SDK program with two engines whose scenes name different colour configurations. Both scenes
// are the guide's first scene with the ball's colour from a flat texture taken in the colour space
// "scenespace", which the two configurations define differently. Each engine renders alone first
// (the reference); then each case puts the other engine's start inside this one's render:
//   during: the second engine starts while the first one's start reads its texture;
//   after:  the second engine starts after the first one stopped, before the first writes its
//           picture in "scenespace";
//   write:  the first engine, stopped, writes its picture while the second one's start reads its
//           texture.
// In each case each engine either renders and writes its scene's picture (the alone one's, within
// its noise) or is refused with a message naming both configurations, and one of them succeeds: no
// engine answers success with a picture in the other configuration's colours.
//   sdk_colour_configs <solver> <folder>
// Prints one line per case; exits 0 when every case held.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/texture/ImageLoad.h"
#include "tests/LogCapture.h"
#include "tests/PictureFixtures.h"
#include "tests/SecondRenderCases.h"

namespace {

namespace fs = std::filesystem;
namespace sdk = hv::didod_sdk;
using hv::String;

// A configuration whose "scenespace" is an exponent of the value given.
std::string configText(double exponent)
{
    return "ocio_profile_version: 2\nroles:\n  default: linear\n  scene_linear: linear\n"
           "file_rules:\n  - !<Rule> {name: Default, colorspace: linear}\n"
           "displays:\n  screen:\n    - !<View> {name: raw, colorspace: linear}\n"
           "colorspaces:\n  - !<ColorSpace>\n    name: linear\n  - !<ColorSpace>\n    name: scenespace\n"
           "    to_scene_reference: !<ExponentTransform> {value: ["
        + std::to_string(exponent) + ", " + std::to_string(exponent) + ", " + std::to_string(exponent)
        + ", 1]}\n";
}

bool writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out.flush());
}

// The scene with its own texture file (a start that finds the other scene's texture in the image
// cache would not open it).
std::string sceneText(
    const char* solver, const fs::path& dir, const std::string& config, const std::string& texture)
{
    return hvtest::firstSceneText(solver, dir.string()) + "fileTexture paint:\n  .dir = \"" + dir.string()
        + "\";\n  .file = \"" + texture
        + "\";\n  .ext = \".exr\";\n  .colorSpace = \"scenespace\";\n"
          "with red:\n  .reflectance |= paint.outColor;\n"
          "with settings:\n  .ocioConfig = \""
        + config + "\";\n";
}

struct Log : sdk::EngineObserver {
    std::atomic<int> stops {0};
    std::string errors;
    void onStopped(String) override { ++stops; }
    void onError(String pass, String text) override
    {
        std::fprintf(stderr, "%s%s%s\n", pass.c_str(), pass.isEmpty() ? "" : ": ", text.c_str());
        errors += std::string(text.c_str()) + "\n";
    }
};

bool waitStopped(sdk::Engine& engine, Log& log, int before)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(log.stops.load() > before && engine.stopped()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return engine.stopped();
}

// The engine's picture in "scenespace" (a float EXR) read back; the reason when it cannot be had.
std::string picture(sdk::Engine& engine, const fs::path& dir, hvtest::LinearRgb& out)
{
    if (engine.failed()) return "the render failed";
    if (!engine.rendered()) return "the render has no picture";
    const std::string file = (dir / "picture.exr").string();
    if (!engine.writeImage(String("beauty"), String(file.c_str()), 32, String("scenespace")))
        return "writeImage failed";
    const bool read = hvtest::readLinearRgb(file, out);
    fs::remove(file);
    return read ? std::string() : "the picture cannot be read back";
}

struct Engine {
    Log log;
    sdk::Engine engine;
    bool load(const fs::path& scene)
    {
        engine.subscribe(&log);
        return engine.scene().loadDefs("") && engine.loadScene(String(scene.c_str()), nullptr);
    }
};

// What is done when a start opens the texture (its canonical path), once.
std::function<void()> g_onOpen;
std::string g_texture;
std::string g_textures[2];

void onOpen(const char* path)
{
    if (fs::path(path) != g_texture || !g_onOpen) return;
    const std::function<void()> call = std::move(g_onOpen);
    g_onOpen = nullptr;
    call();
}

// Starts engine i with `call` made when its start opens its texture; false when it did not open it.
bool startCalling(sdk::Engine& engine, int i, bool& started, std::function<void()> call)
{
    g_texture = g_textures[i];
    g_onOpen = std::move(call);
    hv::didod::setImageOpenedForTesting(&onOpen);
    started = engine.start();
    hv::didod::setImageOpenedForTesting(nullptr);
    const bool opened = !g_onOpen;
    g_onOpen = nullptr;
    return opened;
}

enum class Case { During, After, Write };

// The reason a case fails, or empty: each engine renders and writes its scene's picture or is
// refused with a message naming both configurations, and one of them succeeds.
std::string runCase(Case which, const fs::path& dir, const fs::path (&scenes)[2],
    const std::string (&configs)[2], const hvtest::LinearRgb (&alone)[2])
{
    hvtest::LogCapture log;
    Engine e[2];
    if (!e[0].load(scenes[0]) || !e[1].load(scenes[1])) return "cannot load the scenes";
    bool started[2] = {false, false};
    hvtest::LinearRgb got[2];
    std::string reason[2];
    if (which == Case::During) {
        if (!startCalling(e[0].engine, 0, started[0], [&] { started[1] = e[1].engine.start(); }))
            return "the first engine's start did not open its texture";
    } else {
        started[0] = e[0].engine.start();
    }
    if (!waitStopped(e[0].engine, e[0].log, 0)) return "the first render did not stop within 120 s";
    if (which == Case::After) started[1] = e[1].engine.start();
    if (which == Case::Write
        && !startCalling(e[1].engine, 1, started[1], [&] { reason[0] = picture(e[0].engine, dir, got[0]); }))
        return "the second engine's start did not open its texture";
    if (!waitStopped(e[1].engine, e[1].log, 0)) return "the second render did not stop within 120 s";
    for (int i = 0; i < 2; ++i)
        if (!started[i])
            reason[i] = "its start answered false";
        else if (reason[i].empty() && got[i].rgb.empty())
            reason[i] = picture(e[i].engine, dir, got[i]);
    std::string errors;
    for (const std::string& line : log.lines()) errors += line + "\n";
    errors += e[0].log.errors + e[1].log.errors;
    std::string why;
    int right = 0;
    for (int i = 0; i < 2; ++i) {
        if (reason[i].empty()) {
            const int n = hvtest::differingBlocks(got[i], alone[i]);
            if (n == 0) {
                ++right;
                continue;
            }
            reason[i]
                = "its picture differs from the alone render in " + std::to_string(n) + " block channels";
        } else if (errors.find(configs[0]) != std::string::npos
            && errors.find(configs[1]) != std::string::npos) {
            continue; // refused, naming both configurations
        }
        why += "engine " + std::to_string(i + 1) + ": " + reason[i] + "; ";
    }
    if (why.empty() && right == 0) why = "neither engine rendered";
    return why;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sdk_colour_configs <solver> <folder>\n");
        return 2;
    }
    const char* solver = argv[1];
    const fs::path dir = fs::absolute(argv[2]);
    fs::create_directories(dir);
    const std::string configs[2] = {(dir / "cube.ocio").string(), (dir / "root.ocio").string()};
    const fs::path scenes[2] = {dir / "cube.qsa", dir / "root.qsa"};
    const std::vector<float> flat(4 * 4 * 3, 0.6f);
    if (!writeText(configs[0], configText(3.0)) || !writeText(configs[1], configText(0.5))
        || !writeText(scenes[0], sceneText(solver, dir, configs[0], "flat0"))
        || !writeText(scenes[1], sceneText(solver, dir, configs[1], "flat1"))
        || !hvtest::writePictureFile((dir / "flat0.exr").string(), 4, 4, 3, OIIO::TypeDesc::FLOAT, flat)
        || !hvtest::writePictureFile((dir / "flat1.exr").string(), 4, 4, 3, OIIO::TypeDesc::FLOAT, flat)) {
        std::fprintf(stderr, "cannot write the scenes' files in %s\n", dir.c_str());
        return 1;
    }
    std::error_code error;
    for (int i = 0; i < 2; ++i)
        g_textures[i] = fs::canonical(dir / ("flat" + std::to_string(i) + ".exr"), error).string();
    hvtest::LinearRgb alone[2];
    for (int i = 0; i < 2; ++i) {
        Engine e;
        if (!e.load(scenes[i]) || !e.engine.start() || !waitStopped(e.engine, e.log, 0)) return 1;
        const std::string why = picture(e.engine, dir, alone[i]);
        if (!why.empty()) {
            std::fprintf(stderr, "alone render %d: %s\n", i + 1, why.c_str());
            return 1;
        }
    }
    if (hvtest::differingBlocks(alone[0], alone[1]) == 0) {
        std::fprintf(stderr, "the two configurations give the same picture: the cases would show nothing\n");
        return 1;
    }
    int failed = 0;
    const struct {
        Case which;
        const char* name;
    } cases[] = {{Case::During, "during"}, {Case::After, "after"}, {Case::Write, "write"}};
    for (const auto& c : cases) {
        const std::string why = runCase(c.which, dir, scenes, configs, alone);
        std::printf("%s: %s\n", c.name, why.empty() ? "held" : why.c_str());
        failed += !why.empty();
    }
    return failed == 0 ? 0 : 1;
}
