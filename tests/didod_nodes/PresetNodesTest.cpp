// The Changed callbacks of the camera's resolution presets and of the place kinds' city presets,
// driven through the SDK's input setters as an editor drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/didod_nodes/NodeKindTestSupport.h"

extern "C" bool cameraChanged(hv::didod_sdk::interfaces::IInput* input);
extern "C" bool locationChanged(hv::didod_sdk::interfaces::IInput* input);

namespace {

using namespace kindtest;
using hv::math::Vec2d;

Vec2d resolution(const Node& camera) { return camera.input(String("resolution")).asVec2(false, nullptr); }
String preset(const Node& camera) { return camera.input(String("preset")).asString(false, nullptr); }

TEST(CameraPresets, PresetAndResolutionEditsKeepEachOtherInStep)
{
    const struct {
        const char* start;     // preset before the edit ("" leaves the default)
        const char* setPreset; // the edit: a preset text, or null for a resolution edit
        Vec2d setResolution;
        const char* preset; // afterwards
        Vec2d resolution;
    } cases[] = {
        {"", "1080p", {}, "1080p", {{1920, 1080}}},
        {"", "hd720", {}, "hd720", {{1280, 720}}}, // names compare ignoring case
        {"720p", nullptr, {{800, 600}}, "custom", {{800, 600}}},
        {"", nullptr, {{800, 600}}, "custom", {{800, 600}}}, // custom stays custom
        {"1080p", "custom", {}, "custom", {{1920, 1080}}},
        {"1080p", nullptr, {{640, 640}}, "custom", {{640, 640}}},
        {"Custom", nullptr, {{900, 700}}, "custom", {{900, 700}}}, // a capital C is no custom
        {"1080p", "Custom", {}, "Custom", {{1920, 1080}}},         // ... and matches no preset
        {"", "240p", {}, "240p", {{426, 240}}},
        {"", "Res320", {}, "Res320", {{320, 240}}},
        {"", "HD1080", {}, "HD1080", {{1920, 1080}}},
        {"", "HD540", {}, "HD540", {{960, 540}}},
        {"", "540p", {}, "540p", {{960, 540}}},
        {"", "TargaPAL", {}, "TargaPAL", {{512, 576}}},
        {"", "8kUHDTV", {}, "8kUHDTV", {{7680, 4320}}},
        {"", "NoSuchPreset", {}, "NoSuchPreset", {{1920, 1080}}},
    };
    for (const auto& c : cases) {
        Kit kit;
        Node camera = kit.make("camera", "cam");
        camera.input(String("preset")).set(String("1080p"));
        if (c.start[0])
            camera.input(String("preset")).set(String(c.start));
        else
            camera.input(String("preset")).set(String("custom"));
        if (c.setPreset)
            camera.input(String("preset")).set(String(c.setPreset));
        else
            camera.input(String("resolution")).set(c.setResolution);
        EXPECT_EQ(preset(camera), c.preset) << c.start << " " << (c.setPreset ? c.setPreset : "resolution");
        EXPECT_EQ(resolution(camera).c[0], c.resolution.c[0]) << c.preset;
        EXPECT_EQ(resolution(camera).c[1], c.resolution.c[1]) << c.preset;
    }
}

TEST(CameraPresets, OtherInputsNullInputsAndOneUndoStep)
{
    Kit kit;
    kit.scene.enableUndo();
    Node camera = kit.make("camera", "cam");
    camera.input(String("preset")).set(String("720p"));
    ASSERT_EQ(resolution(camera).c[0], 1280);
    camera.input(String("zoom")).set(2.0);
    EXPECT_EQ(preset(camera), "720p");
    EXPECT_EQ(resolution(camera).c[0], 1280);
    EXPECT_TRUE(cameraChanged(nullptr));

    camera.input(String("preset")).set(String("2160p"));
    ASSERT_EQ(resolution(camera).c[0], 3840);
    ASSERT_TRUE(kit.scene.undo(1));
    EXPECT_EQ(preset(camera), "720p");
    EXPECT_EQ(resolution(camera).c[0], 1280);
    EXPECT_EQ(resolution(camera).c[1], 720);
}

// The guard is per thread: two threads adjusting two cameras of their own scenes at once.
TEST(CameraPresets, ThreadsAdjustTheirOwnCamerasIndependently)
{
    auto run = [](const char* name, double* width) {
        Kit kit;
        Node camera = kit.make("camera", "cam");
        for (int i = 0; i < 50; ++i) {
            camera.input(String("preset")).set(String(name));
            camera.input(String("resolution")).set(Vec2d {{100.0 + i, 100.0}});
            camera.input(String("preset")).set(String(name));
        }
        *width = resolution(camera).c[0];
    };
    double a = 0, b = 0;
    std::thread ta(run, "Square1k", &a), tb(run, "PAL780", &b);
    ta.join();
    tb.join();
    EXPECT_EQ(a, 1024);
    EXPECT_EQ(b, 780);
}

struct Place {
    double latitude, longitude;
    const char* city;
};

Place place(const Node& n)
{
    return {n.input(String("latitude")).asReal(false, nullptr),
        n.input(String("longitude")).asReal(false, nullptr), nullptr};
}

TEST(CityPresets, CityAndCoordinateEditsKeepEachOtherInStep)
{
    const double kBarcelonaLat = 41.3870165, kBarcelonaLon = 2.170094;
    const struct {
        const char* input; // the edited input
        const char* city;  // the city set (input "city")
        double value;      // the coordinate set otherwise
        Place expected;
    } cases[] = {
        {"city", "Madrid", 0, {40.41539, -3.707425, "Madrid"}},
        {"city", "Minneapolis", 0, {44.9778, -93.265, "Minneapolis"}},
        {"city", "Custom", 0, {kBarcelonaLat, kBarcelonaLon, "Custom"}},
        {"city", "Atlantis", 0, {kBarcelonaLat, kBarcelonaLon, "Atlantis"}},
        {"latitude", nullptr, 41.0, {41.0, kBarcelonaLon, "Custom"}},
        {"latitude", nullptr, kBarcelonaLat + 0.0009, {kBarcelonaLat + 0.0009, kBarcelonaLon, "Barcelona"}},
        {"longitude", nullptr, kBarcelonaLon - 0.0011, {kBarcelonaLat, kBarcelonaLon - 0.0011, "Custom"}},
    };
    for (const auto& c : cases) {
        Kit kit;
        Node node = kit.make("location");
        if (c.city)
            node.input(String("city")).set(String(c.city));
        else
            node.input(String(c.input)).set(c.value);
        const Place got = place(node);
        EXPECT_EQ(got.latitude, c.expected.latitude) << c.input << " " << (c.city ? c.city : "");
        EXPECT_EQ(got.longitude, c.expected.longitude) << c.input;
        EXPECT_EQ(node.input(String("city")).asString(false, nullptr), c.expected.city) << c.input;
    }
}

// The double nearest c + 0.001 * sign whose distance from c is at least 0.001 (atLeast) or at
// most 0.001: "exactly 0.001 away" as closely as doubles allow on either side.
double edge(double c, double sign, bool atLeast)
{
    const double away = sign * HUGE_VAL, toward = -away;
    double v = c + sign * 0.001;
    while (std::fabs(v - c) < 0.001) v = std::nextafter(v, away);
    while (std::fabs(std::nextafter(v, toward) - c) >= 0.001) v = std::nextafter(v, toward);
    if (!atLeast && std::fabs(v - c) > 0.001) v = std::nextafter(v, toward);
    return v;
}

// Through the editor's path: a coordinate exactly 0.001 from Madrid's (as closely as doubles
// allow) matches no preset, one just inside still matches; choosing a city whose place lies within
// 0.001 (inclusive) of the current coordinates assigns nothing and records no undo step.
TEST(CityPresets, ToleranceIsStrictForMatchingAndInclusiveForAssigning)
{
    const double lat = 40.41539, lon = -3.707425;
    const struct {
        const char* input;
        double value;
        const char* city;
    } cases[] = {
        {"latitude", 40.4159, "Madrid"},
        {"latitude", edge(lat, 1, true), "Custom"},
        {"latitude", edge(lat, 1, false), "Madrid"},
        {"longitude", edge(lon, -1, true), "Custom"},
        {"longitude", edge(lon, -1, false), "Madrid"},
        {"longitude", edge(lon, 1, true), "Custom"},
    };
    for (const auto& c : cases) {
        Kit kit;
        Node node = kit.make("skyDome");
        node.input(String("city")).set(String("Madrid"));
        node.input(String(c.input)).set(c.value);
        EXPECT_EQ(node.input(String("city")).asString(false, nullptr), c.city) << c.input << " " << c.value;
    }

    Kit kit;
    kit.scene.enableUndo();
    Node node = kit.make("sun");
    node.input(String("city")).set(String("Madrid"));
    const double near = edge(lat, 1, false);
    node.input(String("latitude")).set(near);
    kit.scene.clearUndo();
    EXPECT_TRUE(locationChanged(node.input(String("city")).impl()));
    EXPECT_FALSE(kit.scene.canUndo());
    EXPECT_EQ(place(node).latitude, near);
    // Other inputs change nothing; a null input is ignored.
    node.input(String("latitude")).set(edge(lat, 1, true));
    ASSERT_EQ(node.input(String("city")).asString(false, nullptr), "Custom");
    node.input(String("day")).set(3ul);
    EXPECT_EQ(node.input(String("city")).asString(false, nullptr), "Custom");
    EXPECT_TRUE(locationChanged(nullptr));
}

// All three kinds run the same routine (sun binds its base kind's); a connected coordinate is
// read by its stored value; choosing Madrid from the defaults ends at Madrid after the nested
// change notices, one undo step takes it back to Barcelona.
TEST(CityPresets, EveryPlaceKindFollowsTheCityAndOneUndoRevertsIt)
{
    for (const char* kind : {"location", "skyDome", "sun"}) {
        Kit kit;
        kit.scene.enableUndo();
        Node node = kit.make(kind);
        kit.feedReal(node, "latitude", 12.0);
        kit.scene.clearUndo();
        node.input(String("city")).set(String("Madrid"));
        EXPECT_EQ(node.input(String("city")).asString(false, nullptr), "Madrid") << kind;
        EXPECT_EQ(place(node).latitude, 40.41539) << kind;
        EXPECT_EQ(place(node).longitude, -3.707425) << kind;
        ASSERT_TRUE(kit.scene.undo(1)) << kind;
        EXPECT_EQ(node.input(String("city")).asString(false, nullptr), "Barcelona") << kind;
        EXPECT_EQ(place(node).latitude, 41.3870165) << kind;
        EXPECT_EQ(place(node).longitude, 2.170094) << kind;
    }
}

} // namespace
