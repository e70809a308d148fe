// An SDK program that holds several engines at once, as a program rendering scene copies side by
// side does: each engine loads its own copy of the scene (written to the folder, where the saves go
// too) and renders it small. Three ways:
//   sdk_engines one-by-one <count> <folder> <scene> <solver>
//     each engine renders to its end before the next is made, and is kept. Prints "held N engines,
//     address space M MB" and exits 0 when every engine rendered; otherwise prints what the engine
//     reported and exits 1.
//   sdk_engines together <count> <rounds> <folder> <scene> <solver>
//     each round makes the engines, starts them all, waits until every one has stopped (at most a
//     minute) and lets them go. Each engine renders or fails with its reason. Prints "every engine
//     stopped in N rounds" and exits 0; exits 1 when one never stopped, or stopped neither rendered
//     nor failed.
//   sdk_engines exhaust <folder> <scene> <solver>
//     makes engines, each rendering to its end, until one cannot; then, with every bit of memory
//     the process could still be given taken before each call, calls every public entry of the
//     engine, and entries of each SDK handle, on that engine and on an engine made then. Prints
//     "every call answered" and exits 0 when each call returned (nothing thrown into the program)
//     and the fresh engine answered failure; otherwise exits 1. Why each call failed is logged
//     ("Out of memory: ...", with what is left) before its answer ("<who>: <entry> answered ...").
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using hv::didod_sdk::Engine;

// Prints what the engines report as errors.
struct ErrorPrinter : hv::didod_sdk::EngineObserver {
    void onError(hv::String pass, hv::String text) override
    {
        std::fprintf(stderr, "%s%s%s\n", pass.c_str(), pass.isEmpty() ? "" : ": ", text.c_str());
    }
};

// The scene of the copy made ready as each engine renders it: 32 x 32 pixels, one thread, the
// solver given, the time limit given.
void prepare(hv::didod_sdk::Scene scene, const char* solver, double minutes)
{
    scene.camera().input("resolution").set(hv::math::Vec2d {{32.0, 32.0}});
    scene.settings(true).input("threads").set(1l);
    hv::didod_sdk::Node pass = scene.beautyPass();
    pass.input("solver").set(solver);
    pass.input("timeLimit").set(minutes);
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

std::string copyScene(const std::string& folder, const char* scene, int i)
{
    const std::string copy = folder + "/copy" + std::to_string(i) + ".qsa";
    std::ofstream(copy) << std::ifstream(scene).rdbuf();
    return copy;
}

// Subscribes, reads the copy and starts its render; false when the engine refused any step.
bool startCopy(
    Engine& engine, ErrorPrinter& errors, const std::string& copy, const char* solver, double minutes)
{
    engine.subscribe(&errors);
    if (!engine.scene().loadDefs("") || !engine.loadScene(copy.c_str(), nullptr)) return false;
    prepare(engine.scene(), solver, minutes);
    return engine.start();
}

bool waitStopped(const Engine& engine, std::chrono::seconds most)
{
    const auto end = std::chrono::steady_clock::now() + most;
    while (!engine.stopped()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int oneByOne(int count, const std::string& folder, const char* scene, const char* solver)
{
    ErrorPrinter errors; // made before the engines, so that it outlives them
    std::vector<std::unique_ptr<Engine>> engines;
    for (int i = 0; i < count; ++i) {
        engines.push_back(std::make_unique<Engine>());
        Engine& engine = *engines.back();
        if (!startCopy(engine, errors, copyScene(folder, scene, i), solver, 0.01)) {
            std::fprintf(stderr, "engine %d cannot read the scene or start the render\n", i + 1);
            return 1;
        }
        waitStopped(engine, std::chrono::seconds(120));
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

int together(int count, int rounds, const std::string& folder, const char* scene, const char* solver)
{
    ErrorPrinter errors;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<Engine>> engines;
        std::vector<bool> started;
        for (int i = 0; i < count; ++i) {
            engines.push_back(std::make_unique<Engine>());
            started.push_back(startCopy(*engines.back(), errors, copyScene(folder, scene, i), solver, 0.05));
        }
        for (int i = 0; i < count; ++i) {
            const Engine& engine = *engines[size_t(i)];
            if (!waitStopped(engine, std::chrono::seconds(60))) {
                std::fprintf(stderr, "round %d: engine %d never stopped\n", round + 1, i + 1);
                std::fflush(stderr);
                std::_Exit(1); // its threads would keep the destructors waiting
            }
            if (!started[size_t(i)] && !engine.failed() && !engine.isNullHandle()) {
                std::fprintf(
                    stderr, "round %d: engine %d refused its start but is not failed\n", round + 1, i + 1);
                return 1;
            }
            if (started[size_t(i)] && !engine.failed() && !engine.rendered()) {
                std::fprintf(
                    stderr, "round %d: engine %d stopped without a picture or a failure\n", round + 1, i + 1);
                return 1;
            }
            std::printf(
                "round %d: engine %d %s\n", round + 1, i + 1, engine.failed() ? "failed" : "rendered");
        }
        std::fflush(stdout);
    }
    std::printf("every engine stopped in %d rounds\n", rounds);
    return 0;
}

// What the process can still be given, taken: the address space left (mapped, never touched) and
// every block the allocator still holds free, so that any allocation on this thread fails. Taken
// again before each call (a call may give memory back); given back as it goes.
class MemoryTaken {
public:
    MemoryTaken() = default;
    MemoryTaken(const MemoryTaken&) = delete;
    MemoryTaken& operator=(const MemoryTaken&) = delete;
    ~MemoryTaken()
    {
        while (m_blocks) {
            void* next = *static_cast<void**>(m_blocks);
            std::free(m_blocks);
            m_blocks = next;
        }
        for (size_t i = 0; i < m_mapCount; ++i) ::munmap(m_maps[i].p, m_maps[i].size);
    }
    void take()
    {
        for (size_t size = size_t(1) << 36; size >= 4096 && m_mapCount < kMaps; size /= 2)
            for (void* p; m_mapCount < kMaps
                 && (p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
                     != MAP_FAILED;)
                m_maps[m_mapCount++] = {p, size};
        for (size_t size = size_t(1) << 20; size >= sizeof(void*); size /= 2)
            while (void* p = std::malloc(size)) {
                *static_cast<void**>(p) = m_blocks;
                m_blocks = p;
            }
    }

private:
    static constexpr size_t kMaps = 4096;
    struct Map {
        void* p;
        size_t size;
    } m_maps[kMaps] = {};
    size_t m_mapCount = 0;
    void* m_blocks = nullptr; // a list through the blocks themselves
};

// What each entry is called with, made while there is memory: the program's own strings would
// throw where memory has run out, and are not the SDK's to answer for.
struct Arguments {
    hv::String copy, picture, written, empty, beauty, solverName, typeName, sRgb, parsed, svg;
    hv::didod_sdk::NodeVector noNodes;
    hv::ds::UInt64Vector noIds;
};

// Every public entry of the engine, and entries of each handle it hands out, called once with all
// the memory taken; false (printed) when one threw into the program. The answers of a fresh engine
// are judged by the caller; the fresh engine itself is made here, where nothing can be had.
struct Answers {
    bool made = false, subscribed = false, loaded = false, started = false, stopped = false, failed = false;
};
bool callEveryEntry(Engine* given, ErrorPrinter& errors, const Arguments& a, const char* who, Answers& out)
{
    int thrown = 0;
    MemoryTaken taken;
    std::unique_ptr<Engine> fresh;
    auto call = [&](const char* name, auto&& body) {
        taken.take();
        try {
            if constexpr (std::is_same_v<decltype(body()), bool>)
                std::printf("%s: %s answered %s\n", who, name, body() ? "true" : "false");
            else
                body();
        } catch (const std::exception& e) {
            std::printf("%s: %s threw into the program: %s\n", who, name, e.what());
            ++thrown;
        } catch (...) {
            std::printf("%s: %s threw into the program\n", who, name);
            ++thrown;
        }
    };
    // Made before the memory is taken: a pointer, so that the fresh engine's own making is a call.
    alignas(Engine) static unsigned char room[sizeof(Engine)];
    Engine* engine = given;
    if (!engine) call("Engine()", [&] { engine = new (room) Engine(); });
    if (!engine) return false;
    using namespace hv::didod_sdk;
    call("subscribe", [&] { return out.subscribed = engine->subscribe(&errors); });
    // Twice each: a call that fails again says why again.
    for (int i = 0; i < 2; ++i) {
        call("scene().loadDefs", [&] { return engine->scene().loadDefs(a.empty); });
        call("loadScene(path)", [&] { return out.loaded = engine->loadScene(a.copy, nullptr); });
    }
    call("loadScene(scene)", [&] { return engine->loadScene(engine->scene()); });
    call("subscribeTo", [&] { return engine->subscribeTo(engine->scene()); });
    call("unsubscribeFrom", [&] { return engine->unsubscribeFrom(engine->scene()); });
    call("setFilter", [&] { engine->setFilter(a.noNodes); });
    call("start", [&] { return out.started = engine->start(); });
    call("running", [&] { return engine->running(); });
    call("paused", [&] { return engine->paused(); });
    call("rendering", [&] { return engine->rendering(); });
    call("stopping", [&] { return engine->stopping(); });
    call("aborting", [&] { return engine->aborting(); });
    call("stopped", [&] { return out.stopped = engine->stopped(); });
    call("failed", [&] { return out.failed = engine->failed(); });
    call("rendered", [&] { return engine->rendered(); });
    call("pause", [&] { return engine->pause(true, false); });
    call("resume", [&] { return engine->resume(); });
    call("reRender", [&] { return engine->reRender(a.beauty); });
    call("stop", [&] { return engine->stop(true, false); });
    call("abort", [&] { return engine->abort(true); });
    call("writeImage", [&] { return engine->writeImage(a.beauty, a.picture, 8, a.sRgb); });
    call("modes", [&] {
        engine->enableInteractiveMode();
        engine->interactiveModeEnabled();
        engine->disableInteractiveMode();
        engine->enableDisplayTransform();
        engine->displayTransformEnabled();
        engine->disableDisplayTransform();
        engine->enableFileWatcher();
        engine->fileWatcherEnabled();
        engine->disableFileWatcher();
    });
    call("viewport questions", [&] {
        Node instance, material;
        hv::String id;
        hv::math::Vec3f origin {}, direction {}, min {}, max {};
        engine->pickCameraDistance(16, 16);
        engine->pickInstance(16, 16);
        engine->pickMaterial(16, 16);
        engine->pickInstanceAndMaterial(instance, material, id, 16, 16);
        engine->generateRay(origin, direction, 16, 16);
        engine->projectNearestRayPointToPivotAxis(origin, direction, 16, 16);
        engine->instancesBoundingBoxes(min, max, a.noIds);
        engine->translate(origin, 1.0f, a.noIds);
    });
    call("static operations", [&] {
        Engine::checkMesh(Node());
        Engine::checkMeshes(a.noNodes);
        Engine::optimizeMesh(Node());
        Engine::optimizeMeshes(a.noNodes);
        Engine::version();
        Engine::buildDate();
        Engine::thirdPartyLicenseInfo();
    });
    // The handles: the scene's, a node's, an input's, an output's, the lists' and a path's, and the
    // handles a program makes itself.
    call("scene handle", [&] {
        Scene scene = engine->scene();
        scene.nodeTypes();
        scene.nodes(a.typeName, true);
        scene.beautyPasses();
        scene.paths(a.typeName, false);
        scene.createNode(a.typeName, a.empty, a.empty);
        scene.parse(a.parsed);
        scene.serialize(false, nullptr);
        scene.clone();
        scene.write(a.written, nullptr);
    });
    call("node, input and list handles", [&] {
        Node pass = engine->scene().beautyPass();
        pass.inputs();
        pass.outputs();
        pass.clone(false);
        pass.serialize(false, false);
        pass.input(a.solverName).set(0.02);
        pass.input(a.solverName).valueToString();
        pass.input(a.solverName).enumItems();
        pass.input(a.solverName).typeString();
        pass.input(a.solverName).help(a.empty);
        engine->scene().cameraPath().nodes();
    });
    call("Scene()", [&] {
        Scene made;
        made.loadDefs(a.empty);
        made.read(a.copy, false, nullptr);
    });
    call("Svg()", [&] {
        Svg svg;
        svg.render(16, 16, a.svg, 0, false);
    });
    call("PbrTextureSet()", [&] {
        PbrTextureSet textures;
        textures.summary();
    });
    // An empty list is made without memory too; filling one is the program's own allocation (as its
    // strings are), which throws std::bad_alloc as the standard containers do.
    call("NodeVector()", [&] {
        NodeVector nodes;
        return nodes.empty() && nodes.find(Node()) < 0 && nodes.begin() == nodes.end();
    });
    call("unsubscribe", [&] {
        engine->unsubscribe(&errors);
        engine->unsubscribeAll();
    });
    out.made = !engine->isNullHandle();
    if (engine != given) call("~Engine()", [&] { engine->~Engine(); });
    return thrown == 0;
}

int exhaust(const std::string& folder, const char* scene, const char* solver)
{
    ErrorPrinter errors;
    std::vector<std::unique_ptr<Engine>> engines;
    int failed = -1;
    for (int i = 0; i < 60 && failed < 0; ++i) {
        engines.push_back(std::make_unique<Engine>());
        Engine& engine = *engines.back();
        const bool started = startCopy(engine, errors, copyScene(folder, scene, i), solver, 0.001);
        if (started && !waitStopped(engine, std::chrono::seconds(120))) {
            std::fprintf(stderr, "engine %d never stopped\n", i + 1);
            std::_Exit(1);
        }
        if (!started || engine.failed()) failed = i;
        std::printf("engine %d %s, address space %ld MB\n", i + 1, failed < 0 ? "rendered" : "failed",
            addressSpaceMb());
        std::fflush(stdout);
    }
    if (failed < 0) {
        std::fprintf(stderr, "60 engines rendered: the limit is not one that runs out\n");
        return 1;
    }
    const std::string copy = folder + "/copy" + std::to_string(failed) + ".qsa";
    Arguments a {copy.c_str(), (copy + ".png").c_str(), (copy + ".written.qsa").c_str(), "", "beauty",
        "timeLimit", "lambert", "sRGB", "lambert parsed:\n  .reflectance = rgba(1 0 0 1);\n", "<svg/>", {},
        {}};
    // An engine whose own making ran out is null: it answers as a null handle does, its reason told
    // when it was made.
    if (engines[size_t(failed)]->isNullHandle()) std::printf("the engine that failed is null\n");
    Answers ofFailed, ofFresh;
    bool answered
        = callEveryEntry(engines[size_t(failed)].get(), errors, a, "the engine that failed", ofFailed);
    answered = callEveryEntry(nullptr, errors, a, "a fresh engine", ofFresh) && answered;
    std::fflush(stdout);
    // Made where nothing can be had, it cannot render: a null engine, or one that refuses.
    if (ofFresh.started || !ofFresh.failed || !ofFresh.stopped) {
        std::fprintf(stderr, "a fresh engine made without memory did not answer failure\n");
        answered = false;
    }
    if (!answered) return 1;
    std::printf("every call answered\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "one-by-one" && argc == 6) return oneByOne(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    if (mode == "together" && argc == 7)
        return together(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5], argv[6]);
    if (mode == "exhaust" && argc == 5) return exhaust(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
        "usage: sdk_engines one-by-one <count> <folder> <scene> <solver>\n"
        "       sdk_engines together <count> <rounds> <folder> <scene> <solver>\n"
        "       sdk_engines exhaust <folder> <scene> <solver>\n");
    return 2;
}
