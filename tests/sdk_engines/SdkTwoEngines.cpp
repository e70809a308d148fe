// An SDK program with two engines side by side.
//   sdk_two_engines shared <scene> <folder>
//     Both engines render one scene (the second loads the first's scene) with the passes' saves off,
//     at the same time, and each writes its picture to <folder>/engine<N>.png.
//   sdk_two_engines files <scene> <folder>
//     The same with each engine reading the scene file itself.
//   sdk_two_engines between <scene> <other> <file> <replacement>
//     The first engine renders the scene; when its start has opened the file to read it, the
//     replacement is renamed over the file and the second engine starts a render of the other scene.
// Prints what the log says and "engine N rendered" for each engine that rendered (and wrote its
// picture); exits 0 when both did.
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/texture/ImageLoad.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

struct ErrorPrinter : hv::didod_sdk::EngineObserver {
    void onError(hv::String pass, hv::String text) override
    {
        std::fprintf(stderr, "%s%s%s\n", pass.c_str(), pass.isEmpty() ? "" : ": ", text.c_str());
    }
};

void waitUntilStopped(hv::didod_sdk::Engine& engine)
{
    while (!engine.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// What the second start of `between` needs when the first engine's start opens the file.
struct Between {
    std::string file, replacement;
    hv::didod_sdk::Engine* second = nullptr;
    bool started = false;
};
Between g_between;

void startSecondOnOpen(const char* path)
{
    if (g_between.second == nullptr || std::filesystem::path(path) != g_between.file) return;
    hv::didod_sdk::Engine* second = g_between.second;
    g_between.second = nullptr;
    std::error_code error;
    std::filesystem::rename(g_between.replacement, g_between.file, error);
    if (error) std::fprintf(stderr, "cannot put the replacement in place: %s\n", error.message().c_str());
    g_between.started = second->start();
}

bool loaded(hv::didod_sdk::Engine& engine, const char* path)
{
    if (engine.scene().loadDefs("") && engine.loadScene(path, nullptr)) return true;
    std::fprintf(stderr, "cannot read the scene %s\n", path);
    return false;
}

void savesOff(hv::didod_sdk::Scene scene)
{
    for (hv::didod_sdk::Node pass : scene.beautyPasses()) {
        pass.input("saveImage").set(-1l);
        pass.input("saveQsi").set(-1l);
    }
}

int together(const char* how, const char* scene, const std::string& folder)
{
    ErrorPrinter errors;
    hv::didod_sdk::Engine engines[2];
    for (hv::didod_sdk::Engine& e : engines) e.subscribe(&errors);
    if (!loaded(engines[0], scene)) return 1;
    if (std::strcmp(how, "shared") == 0 ? !engines[1].loadScene(engines[0].scene())
                                        : !loaded(engines[1], scene))
        return 1;
    for (hv::didod_sdk::Engine& e : engines) savesOff(e.scene());
    bool started[2];
    for (int i = 0; i < 2; ++i) started[i] = engines[i].start();
    int rendered = 0;
    for (int i = 0; i < 2; ++i) {
        waitUntilStopped(engines[i]);
        const std::string picture = folder + "/engine" + std::to_string(i + 1) + ".png";
        if (!started[i] || engines[i].failed() || !engines[i].rendered()
            || !engines[i].writeImage("beauty", picture.c_str(), 8, "sRGB"))
            continue;
        std::printf("engine %d rendered\n", i + 1);
        ++rendered;
    }
    return rendered == 2 ? 0 : 1;
}

int between(const char* scene, const char* other, const char* file, const char* replacement)
{
    ErrorPrinter errors;
    hv::didod_sdk::Engine engines[2];
    for (hv::didod_sdk::Engine& e : engines) e.subscribe(&errors);
    if (!loaded(engines[0], scene) || !loaded(engines[1], other)) return 1;
    std::error_code error;
    g_between = {std::filesystem::canonical(file, error).string(), replacement, &engines[1], false};
    hv::didod::setImageOpenedForTesting(&startSecondOnOpen);
    const bool first = engines[0].start();
    hv::didod::setImageOpenedForTesting(nullptr);
    if (!g_between.started) std::fprintf(stderr, "the second engine did not start while the first read\n");
    int rendered = 0;
    for (int i = 0; i < 2; ++i) {
        waitUntilStopped(engines[i]);
        if ((i == 0 ? !first : !g_between.started) || engines[i].failed() || !engines[i].rendered()) continue;
        std::printf("engine %d rendered\n", i + 1);
        ++rendered;
    }
    return rendered == 2 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool pair
        = argc == 4 && (std::strcmp(argv[1], "shared") == 0 || std::strcmp(argv[1], "files") == 0);
    if (pair) return together(argv[1], argv[2], argv[3]);
    if (argc == 6 && std::strcmp(argv[1], "between") == 0) return between(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr,
        "usage: sdk_two_engines shared|files <scene> <folder>\n"
        "       sdk_two_engines between <scene> <other> <file> <replacement>\n");
    return 2;
}
