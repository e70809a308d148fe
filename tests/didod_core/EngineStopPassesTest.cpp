// A stop through the SDK's engine ends the whole render of a scene with extra passes, in both
// solvers: the beauty pass saves what it has, no extra pass starts, and a waiting stop returns then,
// however long the extra passes would render.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Didod.h"
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/qsi/QsiOld.h"
#include "tests/didod_core/WaitFor.h"

namespace {

namespace sdk = hv::didod_sdk;
namespace stdfs = std::filesystem;
using hv::String;

// The passes that started, and whether the beauty pass reported a speed (samples were taken).
struct Passes : sdk::EngineObserver {
    std::mutex mutex;
    std::vector<std::string> started;
    std::atomic<bool> beautySampled {false};
    void onRenderStart(String pass) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        started.emplace_back(pass.c_str());
    }
    void onProgress(String pass, sdk::Progress progress) override
    {
        if (pass == "beauty" && progress.benchmark() != 0) beautySampled.store(true);
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }
};

// A 32 x 32 plane under a white sky, a beauty pass and two extra passes of the solver, each
// rendering until it is stopped; everything is written to the folder.
std::string sceneText(const std::string& solver, const std::string& dir)
{
    std::string t = "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n  .settings = s;\n"
                    "xform w:\n  .children[*] = planeXf;\n  .children[*] = camXf;\n"
                    "xform camXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 5 1);\n"
                    "  .children[*] = cam;\n"
                    "camera cam:\n  .resolution = vec2(32 32);\n  .lens = lens1;\n  .sensor = sens;\n"
                    "thinLens lens1;\nsensor sens;\n"
                    "xform planeXf:\n  .material = ground;\n  .children[*] = pl;\n"
                    "plane pl:\n  .sizeX = 100;\n  .sizeY = 100;\n"
                    "lambert ground:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n"
                    "colorDome sky:\n  .color = rgba(1 1 1 1);\n"
                    "settings s:\n  .environment = sky;\n  .camera = cam;\n  .beautyPass = beauty;\n"
                    "  .threads = 2;\n  .outputDir = \""
        + dir + "\";\n";
    for (const char* pass : {"beauty", "second", "third"}) {
        t += std::string("beautyPass ") + pass + ":\n  .solver = \"" + solver + "\";\n  .timeLimit = 0;\n"
            + "  .targetLevel = 100u;\n  .targetNoise = 0;\n  .samplesLimit = 0;\n  .outputName = \"" + pass
            + "\";\n";
        if (std::string(pass) != "beauty") t += std::string("with s:\n  .extraPasses[*] = ") + pass + ";\n";
    }
    return t;
}

} // namespace

TEST(EngineStop, AStopEndsTheRenderAtThePassItReachedAndAWaitingStopReturnsThen)
{
    for (const char* solver : {"dudiv", "ziziro"}) {
        SCOPED_TRACE(solver);
        const stdfs::path dir = stdfs::temp_directory_path()
            / ("didod_engine_stop_" + std::to_string(::getpid()) + "_" + solver);
        stdfs::create_directories(dir);
        const std::string scene = (dir / "scene.qsa").string();
        std::ofstream(scene) << sceneText(solver, dir.string());

        Passes passes; // outlives the engine
        {
            sdk::Engine engine;
            engine.subscribe(&passes);
            ASSERT_TRUE(engine.loadScene(String(scene.c_str()), nullptr));
            ASSERT_TRUE(engine.start());
            ASSERT_TRUE(waitFor([&] { return passes.beautySampled.load(); },
                std::chrono::seconds(30 * checkedbuild::kSlowdown), std::chrono::milliseconds(5)));
            // The extra passes never end on their own: a stop that waited for them would not return,
            // and is ended by an abort of the run beside it (the waiting stop holds the engine's lock).
            const bool returned = returnsWithin(
                std::chrono::seconds(20), [&] { engine.stop(true, false); },
                [&] { static_cast<sdk::impl::Engine*>(engine.impl())->renderFront()->stop(false, true); });
            EXPECT_TRUE(returned) << "the waiting stop waited for the later passes";
            EXPECT_TRUE(engine.stopped());
            EXPECT_FALSE(engine.failed());
            EXPECT_TRUE(engine.rendered());
            EXPECT_EQ(passes.get(), std::vector<std::string> {"beauty"});
            engine.unsubscribe(&passes);
        }
        std::set<std::string> files;
        for (const auto& entry : stdfs::directory_iterator(dir))
            files.insert(entry.path().filename().string());
        std::set<std::string> expected = {"scene.qsa", "beauty.png"};
        if (std::string(solver) == "dudiv") {
            expected.insert("beauty.qsi");
            hv::didod::QsiOld q;
            hv::didod::QsiHeader header;
            hv::String error;
            EXPECT_TRUE(q.loadWithCreate(header, (dir / "beauty.qsi").c_str(), &error)) << error.buf();
            EXPECT_GT(q.header.iterations, 0u);
        }
        EXPECT_EQ(files, expected);
        stdfs::remove_all(dir);
    }
}
