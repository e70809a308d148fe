#pragma once
// The guide's first scene as the tests of an engine's second render load it, the edits of a scene
// between two renders of one engine, one of each kind (camera, lens, sensor, material, light,
// geometry, transform, settings, pass, resolution, a node added, a node removed), and the comparison
// of two renders of a scene block by block within their noise. Shared by the engine's in-process
// tests and the SDK programs that render through it.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "didod/core/control/Engine.h"
#include "didod_sdk/api/Handles.h"

namespace hvtest {

namespace sdk = hv::didod_sdk;

// The guide's first scene at 64 x 36, a few dozen samples a pixel (a samples limit for ziziro, a
// target level for dudiv), its own saves off.
inline std::string firstSceneText(const char* solver, const std::string& dir)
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

// Loads the scene file into the engine as a program does (definitions first).
inline bool loadSceneFile(sdk::Engine& engine, const std::filesystem::path& file)
{
    engine.scene().loadDefs(hv::String(""));
    return engine.loadScene(hv::String(file.c_str()), nullptr);
}

using SceneEdit = std::function<void(sdk::Scene&)>;

struct NamedEdit {
    const char* name;
    SceneEdit edit;
};

inline sdk::Node nodeNamed(sdk::Scene& s, const char* name) { return s.findNode(hv::String(name)); }

// Each edit names nodes of the guide's first scene: camera, lens, sensor, red (the ball's lambert),
// sky, ball, ballXform, settings, beauty and world.
inline const std::vector<NamedEdit>& editsBetweenRenders()
{
    using hv::String;
    static const std::vector<NamedEdit> table = {
        {"camera", [](sdk::Scene& s) { nodeNamed(s, "camera").input(String("ev")).set(11.5); }},
        {"lens",
            [](sdk::Scene& s) {
                nodeNamed(s, "lens").input(String("steps")).input(0ul).input(String("focalLen")).set(20.0);
            }},
        {"sensor",
            [](sdk::Scene& s) {
                nodeNamed(s, "sensor").input(String("size")).set(hv::math::Vec2d {{15.0, 10.0}});
            }},
        {"material",
            [](sdk::Scene& s) {
                nodeNamed(s, "red").input(String("reflectance")).set(hv::math::Rgbad {0.1, 0.2, 0.8, 1.0});
            }},
        {"light", [](sdk::Scene& s) { nodeNamed(s, "sky").input(String("hour")).set(uint64_t(12)); }},
        {"geometry", [](sdk::Scene& s) { nodeNamed(s, "ball").input(String("radius")).set(1.0); }},
        {"transform",
            [](sdk::Scene& s) {
                nodeNamed(s, "ballXform")
                    .input(String("steps"))
                    .input(0ul)
                    .input(String("xform"))
                    .set(hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5, 0, 0.6, 1}});
            }},
        {"settings",
            [](sdk::Scene& s) { nodeNamed(s, "settings").input(String("groundPlane")).set(sdk::Node()); }},
        {"pass", [](sdk::Scene& s) { nodeNamed(s, "beauty").input(String("bouncesDiffuse")).set(0l); }},
        {"resolution",
            [](sdk::Scene& s) {
                nodeNamed(s, "camera").input(String("resolution")).set(hv::math::Vec2d {{96.0, 54.0}});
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
                nodeNamed(s, "world").input(String("children")).appendElement().set(x);
            }},
        {"nodeRemoved", [](sdk::Scene& s) { s.removeNode(String("ball")); }},
    };
    return table;
}

// The linear RGB of a picture, row by row, three values a pixel.
struct LinearRgb {
    int width = 0, height = 0;
    std::vector<float> rgb;
    const float* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Reads the first three channels of a picture file; false when it cannot be read.
inline bool readLinearRgb(const std::string& file, LinearRgb& out)
{
    auto in = OIIO::ImageInput::open(file);
    if (!in) return false;
    const OIIO::ImageSpec spec = in->spec();
    if (spec.nchannels < 3) return false;
    out.width = spec.width;
    out.height = spec.height;
    out.rgb.resize(size_t(spec.width) * spec.height * 3);
    const bool read = in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, out.rgb.data());
    in->close();
    return read;
}

// Block means of each channel, their standard errors from the pixels' spread (which also holds
// the picture's own structure, so the bound is generous, never tight), and the pixels of the block
// whose channel lies far outside the range [low, high].
struct Blocks {
    std::vector<double> mean, error;
    std::vector<int> pixels, outside;
};

constexpr int kBlock = 8;

inline Blocks blocksOf(const LinearRgb& p, const float (&low)[3], const float (&high)[3])
{
    Blocks b;
    for (int by = 0; by < p.height; by += kBlock)
        for (int bx = 0; bx < p.width; bx += kBlock)
            for (int c = 0; c < 3; ++c) {
                double sum = 0, sum2 = 0;
                int n = 0, outside = 0;
                for (int y = by; y < std::min(p.height, by + kBlock); ++y)
                    for (int x = bx; x < std::min(p.width, bx + kBlock); ++x) {
                        const double v = p.at(x, y)[c];
                        sum += v;
                        sum2 += v * v;
                        ++n;
                        outside += !(v >= low[c] && v <= high[c]);
                    }
                b.mean.push_back(sum / n);
                b.error.push_back(std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / std::max(1, n - 1)) / n));
                b.pixels.push_back(n);
                b.outside.push_back(outside);
            }
    return b;
}

// The block channels where a picture differs from the reference (a render of the scene it should
// show, with as many samples) by more than their noise allows, or where a quarter of its pixels lie
// beyond anything the reference holds (below -0.1 or above 10 times its largest value: a picture of
// garbage, whose own spread is huge, is not let through by its noise; a firefly is). All, for
// pictures of other sizes; a value that is not finite differs from everything.
inline int differingBlocks(const LinearRgb& a, const LinearRgb& reference)
{
    if (a.width != reference.width || a.height != reference.height) return 1 << 20;
    float largest[3] = {1e-6f, 1e-6f, 1e-6f};
    for (size_t i = 0; i < reference.rgb.size(); ++i)
        if (std::isfinite(reference.rgb[i])) largest[i % 3] = std::max(largest[i % 3], reference.rgb[i]);
    const float low[3] = {-0.1f * largest[0], -0.1f * largest[1], -0.1f * largest[2]};
    const float high[3] = {10.0f * largest[0], 10.0f * largest[1], 10.0f * largest[2]};
    const Blocks x = blocksOf(a, low, high), y = blocksOf(reference, low, high);
    int n = 0;
    for (size_t i = 0; i < x.mean.size(); ++i) {
        const double bound = 4.0 * std::hypot(x.error[i], y.error[i]) + 0.03 * std::abs(y.mean[i]) + 1e-4;
        n += !(std::abs(x.mean[i] - y.mean[i]) <= bound) || 4 * x.outside[i] > x.pixels[i];
    }
    return n;
}

} // namespace hvtest
