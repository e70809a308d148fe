// An SDK program that holds several engines at once, as a program rendering scene copies side by
// side does: each engine loads its own copy of the scene (written to the folder, where the saves go
// too), renders it small to its end and is kept.
//   sdk_engines <count> <folder> <scene> <solver>
// Prints "held N engines, address space M MB" and exits 0 when every engine rendered; otherwise
// prints what the engine reported and exits 1.
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ErrorPrinter : hv::didod_sdk::EngineObserver {
    void onError(hv::String pass, hv::String text) override
    {
        std::fprintf(stderr, "%s%s%s\n", pass.c_str(), pass.isEmpty() ? "" : ": ", text.c_str());
    }
};

// The scene of the copy made ready as each engine renders it: 32 x 32 pixels, one thread, the
// solver given, about a second.
void prepare(hv::didod_sdk::Scene scene, const char* solver)
{
    scene.camera().input("resolution").set(hv::math::Vec2d {{32.0, 32.0}});
    scene.settings(true).input("threads").set(1l);
    hv::didod_sdk::Node pass = scene.beautyPass();
    pass.input("solver").set(solver);
    pass.input("timeLimit").set(0.01);
}

// The process's address space in MB (VmSize), 0 when unknown.
long addressSpaceMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::atol(line.c_str() + 7) / 1024;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: sdk_engines <count> <folder> <scene> <solver>\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const std::string folder = argv[2];
    ErrorPrinter errors; // made before the engines, so that it outlives them
    std::vector<std::unique_ptr<hv::didod_sdk::Engine>> engines;
    for (int i = 0; i < count; ++i) {
        const std::string scene = folder + "/copy" + std::to_string(i) + ".qsa";
        std::ofstream(scene) << std::ifstream(argv[3]).rdbuf();
        engines.push_back(std::make_unique<hv::didod_sdk::Engine>());
        hv::didod_sdk::Engine& engine = *engines.back();
        engine.subscribe(&errors);
        if (!engine.scene().loadDefs("") || !engine.loadScene(scene.c_str(), nullptr)) {
            std::fprintf(stderr, "engine %d cannot read the scene %s\n", i + 1, scene.c_str());
            return 1;
        }
        prepare(engine.scene(), argv[4]);
        if (!engine.start()) {
            std::fprintf(stderr, "engine %d cannot start the render\n", i + 1);
            return 1;
        }
        while (!engine.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (engine.failed()) {
            std::fprintf(stderr, "engine %d: the render failed\n", i + 1);
            return 1;
        }
        std::printf("engine %d rendered, address space %ld MB\n", i + 1, addressSpaceMb());
        std::fflush(stdout);
    }
    std::printf("held %d engines, address space %ld MB\n", count, addressSpaceMb());
    return 0;
}
