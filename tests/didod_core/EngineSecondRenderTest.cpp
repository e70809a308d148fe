// An engine that renders, takes one edit and renders again: the second picture is that of the edited
// scene. Each case is one edit of a kind between two renders of a scene file loaded as a program
// loads it, in both solvers; the second render is compared, block by block within its noise, with a
// fresh engine's render of the same scene edited before its first start. The first picture must
// differ from the fresh one somewhere, so that a second render that missed the edit is seen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "didod/core/control/Engine.h"
#include "tests/didod_core/EngineExr.h"
#include "tests/didod_core/Watchdog.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;

struct Folder {
    std::filesystem::path path;
    explicit Folder(const std::string& name)
        : path(std::filesystem::temp_directory_path()
            / ("didod_second_render_" + std::to_string(getpid()) + "_" + name))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// Every case of the table in one solver.
void checkEachEditBetweenTwoRenders(const char* solver)
{
    runWithWatchdog(300, [solver] {
        for (const hvtest::NamedEdit& c : hvtest::editsBetweenRenders()) {
            SCOPED_TRACE(std::string(solver) + ", " + c.name);
            const Folder folder(std::string(solver) + "_" + c.name);
            const std::filesystem::path file = folder.path / "scene.qsa";
            std::ofstream(file) << hvtest::firstSceneText(solver, folder.path.string());

            engineexr::LinearRgb first, second, fresh;
            {
                engineexr::Stopped stopped; // outlives the engine
                sdk::Engine engine;
                engine.subscribe(&stopped);
                ASSERT_TRUE(hvtest::loadSceneFile(engine, file));
                ASSERT_TRUE(engineexr::renderEngineLinearExr(engine, stopped, folder.path, first));
                sdk::Scene s = engine.scene();
                c.edit(s);
                ASSERT_TRUE(engineexr::renderEngineLinearExr(engine, stopped, folder.path, second));
                engine.unsubscribe(&stopped);
            }
            {
                engineexr::Stopped stopped;
                sdk::Engine engine;
                engine.subscribe(&stopped);
                ASSERT_TRUE(hvtest::loadSceneFile(engine, file));
                sdk::Scene s = engine.scene();
                c.edit(s);
                ASSERT_TRUE(engineexr::renderEngineLinearExr(engine, stopped, folder.path, fresh));
                engine.unsubscribe(&stopped);
            }
            EXPECT_GT(hvtest::differingBlocks(first, fresh), 0) << "the edit does not show";
            EXPECT_EQ(hvtest::differingBlocks(second, fresh), 0);
        }
    });
}

} // namespace

TEST(EngineSecondRender, AnEditBetweenTwoZiziroRendersGivesThePictureOfTheEditedScene)
{
    checkEachEditBetweenTwoRenders("ziziro");
}

TEST(EngineSecondRender, AnEditBetweenTwoDudivRendersGivesThePictureOfTheEditedScene)
{
    checkEachEditBetweenTwoRenders("dudiv");
}
