// An engine that renders, takes one edit and renders again: the second picture is that of the edited
// scene. Each case is one edit of a kind between two renders of a scene file loaded as a program
// loads it, in both solvers; the second render is compared, block by block within its noise, with a
// fresh engine's render of the same scene edited before its first start. The first picture must
// differ from the fresh one somewhere, so that a second render that missed the edit is seen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "didod/core/control/Engine.h"
#include "tests/didod_core/EngineExr.h"
#include "tests/didod_core/Watchdog.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;

// The guide's first scene at 64 x 36, a few dozen samples a pixel (a samples limit for ziziro, a
// target level for dudiv), its own saves off.
std::string sceneText(const char* solver, const std::string& dir)
{
    return std::string(R"(global firstGlobal:
  .states[*] = firstState;
state firstState:
  .world = world;
  .settings = settings;
xform world:
  .children[*] = cameraXform;
  .children[*] = ballXform;
xform cameraXform:
  .steps[0].xform = mat4(1 0 0 0 0 -0.233373 -0.972387 0 0 0.972387 -0.233373 0 0 -7.5 2.4 1);
  .children[*] = camera;
camera camera:
  .resolution = vec2(64 36);
  .ev = 13;
  .lens = lens;
  .sensor = sensor;
thinLens lens;
sensor sensor:
  .tonemapping = tonemapping;
aces tonemapping;
xform ballXform:
  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0.6 1);
  .material = red;
  .children[*] = ball;
sphere ball:
  .radius = 0.6;
lambert red:
  .reflectance = rgba(0.7 0.18 0.12 1);
skyDome sky:
  .hour = 17;
  .turbidity = 3;
lambert groundMaterial:
  .reflectance = rgba(0.45 0.45 0.45 1);
groundPlane ground:
  .material = groundMaterial;
beautyPass beauty:
  .solver = ")")
        + solver + R"(";
  .samplesLimit = 0.032;
  .targetLevel = 8;
  .targetNoise = 0;
  .saveImage = -1;
  .saveQsi = -1;
settings settings:
  .camera = camera;
  .environment = sky;
  .groundPlane = ground;
  .beautyPass = beauty;
  .threads = 2;
  .outputDir = ")"
        + dir + R"(";
)";
}

using Edit = std::function<void(sdk::Scene&)>;

struct Case {
    const char* name;
    Edit edit;
};

sdk::Node node(sdk::Scene& s, const char* name) { return s.findNode(String(name)); }

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"camera", [](sdk::Scene& s) { node(s, "camera").input(String("ev")).set(11.5); }},
        {"lens",
            [](sdk::Scene& s) {
                node(s, "lens").input(String("steps")).input(0ul).input(String("focalLen")).set(20.0);
            }},
        {"sensor",
            [](sdk::Scene& s) {
                node(s, "sensor").input(String("size")).set(hv::math::Vec2d {{15.0, 10.0}});
            }},
        {"material",
            [](sdk::Scene& s) {
                node(s, "red").input(String("reflectance")).set(hv::math::Rgbad {0.1, 0.2, 0.8, 1.0});
            }},
        {"light", [](sdk::Scene& s) { node(s, "sky").input(String("hour")).set(uint64_t(12)); }},
        {"geometry", [](sdk::Scene& s) { node(s, "ball").input(String("radius")).set(1.0); }},
        {"transform",
            [](sdk::Scene& s) {
                node(s, "ballXform")
                    .input(String("steps"))
                    .input(0ul)
                    .input(String("xform"))
                    .set(hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5, 0, 0.6, 1}});
            }},
        {"settings",
            [](sdk::Scene& s) { node(s, "settings").input(String("groundPlane")).set(sdk::Node()); }},
        {"pass", [](sdk::Scene& s) { node(s, "beauty").input(String("bouncesDiffuse")).set(0l); }},
        {"resolution",
            [](sdk::Scene& s) {
                node(s, "camera").input(String("resolution")).set(hv::math::Vec2d {{96.0, 54.0}});
            }},
        {"nodeAdded",
            [](sdk::Scene& s) {
                sdk::Node extra = s.createNode(String("sphere"), String("extra"), String());
                extra.input(String("radius")).set(0.8);
                sdk::Node x = s.createNode(String("xform"), String("extraXform"), String());
                x.input(String("steps"))
                    .input(0ul)
                    .input(String("xform"))
                    .set(hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1.8, 0, 0.8, 1}});
                x.input(String("children")).appendElement().set(extra);
                node(s, "world").input(String("children")).appendElement().set(x);
            }},
        {"nodeRemoved", [](sdk::Scene& s) { s.removeNode(String("ball")); }},
    };
    return table;
}

// Block means of each channel, and their standard errors from the pixels' spread (which also holds
// the picture's own structure, so the bound is generous, never tight).
struct Blocks {
    std::vector<double> mean, error;
};

constexpr int kBlock = 8;

Blocks blocks(const engineexr::LinearRgb& p)
{
    Blocks b;
    for (int by = 0; by < p.height; by += kBlock)
        for (int bx = 0; bx < p.width; bx += kBlock)
            for (int c = 0; c < 3; ++c) {
                double sum = 0, sum2 = 0;
                int n = 0;
                for (int y = by; y < std::min(p.height, by + kBlock); ++y)
                    for (int x = bx; x < std::min(p.width, bx + kBlock); ++x) {
                        const double v = p.at(x, y)[c];
                        sum += v;
                        sum2 += v * v;
                        ++n;
                    }
                b.mean.push_back(sum / n);
                b.error.push_back(std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / std::max(1, n - 1)) / n));
            }
    return b;
}

// The block channels where the two pictures differ by more than their noise allows (all, for
// pictures of other sizes).
int differingBlocks(const engineexr::LinearRgb& a, const engineexr::LinearRgb& b)
{
    if (a.width != b.width || a.height != b.height) return 1 << 20;
    const Blocks x = blocks(a), y = blocks(b);
    int n = 0;
    for (size_t i = 0; i < x.mean.size(); ++i) {
        const double bound
            = 4.0 * std::hypot(x.error[i], y.error[i]) + 0.03 * std::max(x.mean[i], y.mean[i]) + 1e-4;
        n += std::abs(x.mean[i] - y.mean[i]) > bound;
    }
    return n;
}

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

// Loads the scene file into a new engine as a program does (definitions first).
bool load(sdk::Engine& engine, const std::filesystem::path& file)
{
    engine.scene().loadDefs(String(""));
    return engine.loadScene(String(file.c_str()), nullptr);
}

// Every case of the table in one solver.
void checkEachEditBetweenTwoRenders(const char* solver)
{
    runWithWatchdog(300, [solver] {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(solver) + ", " + c.name);
            const Folder folder(std::string(solver) + "_" + c.name);
            const std::filesystem::path file = folder.path / "scene.qsa";
            std::ofstream(file) << sceneText(solver, folder.path.string());

            engineexr::LinearRgb first, second, fresh;
            {
                engineexr::Stopped stopped; // outlives the engine
                sdk::Engine engine;
                engine.subscribe(&stopped);
                ASSERT_TRUE(load(engine, file));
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
                ASSERT_TRUE(load(engine, file));
                sdk::Scene s = engine.scene();
                c.edit(s);
                ASSERT_TRUE(engineexr::renderEngineLinearExr(engine, stopped, folder.path, fresh));
                engine.unsubscribe(&stopped);
            }
            EXPECT_GT(differingBlocks(first, fresh), 0) << "the edit does not show";
            EXPECT_EQ(differingBlocks(second, fresh), 0);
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
