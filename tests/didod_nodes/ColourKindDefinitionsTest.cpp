// The core definitions of the colour and image utility kinds: colorBlend, colorRamp, rgbXform,
// bitmapTexture, gratingFilter and smoothNormals, with their inputs' defaults, limits and enums,
// their outputs, labels, flags and bases.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/didod_nodes/KindDefinitionRows.h"

namespace {

using hv::String;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using kinddefs::kNone;
using kinddefs::Row;

const std::vector<std::string> kBlendModes = {"add", "average", "colorBurn", "colorDodge", "darken",
    "difference", "exclusion", "glow", "hardLight", "hardMix", "ignore", "lighten", "linearBurn",
    "linearDodge", "linearLight", "multiply", "negation", "normal", "overlay", "phoenix", "pinLight",
    "reflect", "screen", "softLight", "subtract", "vividLight"};

TEST(ColourKindDefinitions, InputsDefaultsLimitsAndEnums)
{
    using T = AttrType;
    const double n = kNone;
    const std::vector<Row> rows = {
        {"colorBlend", "colors", T::Array, nullptr, n, n, n, n, n, -1, {}},
        {"colorBlend", "colors.color", T::Rgba, "0 0 0 1", n, n, n, n, n, -1, {}},
        {"colorBlend", "colors.opacity", T::Real, "1", 0, 1, n, n, n, 2, {}},
        {"colorBlend", "colors.blendMode", T::String, "normal", n, n, n, n, n, -1, kBlendModes},
        {"colorRamp", "mode", T::String, "linear", n, n, n, n, n, -1, {"closest", "linear", "smoothStep"}},
        {"colorRamp", "value", T::Real, "0", 0, 1, n, n, 0.01, 3, {}},
        {"colorRamp", "stops", T::Array, nullptr, n, n, n, n, n, -1, {}},
        {"colorRamp", "stops.color", T::Rgba, "0 0 0 1", n, n, n, n, n, -1, {}},
        {"colorRamp", "stops.position", T::Real, "0", 0, 1, n, n, 0.01, 3, {}},
        {"rgbXform", "map", T::Rgba, "0.5 0.5 0.5 1", n, n, n, n, n, -1, {}},
        {"rgbXform", "invert", T::Bool, "false", n, n, n, n, n, -1, {}},
        {"rgbXform", "hue", T::Real, "0", -1, 1, n, n, 0.01, 3, {}},
        {"rgbXform", "saturation", T::Real, "0", -1, 1, n, n, 0.01, 3, {}},
        {"rgbXform", "brightness", T::Real, "0", -1, 1, n, n, 0.01, 3, {}},
        {"rgbXform", "contrast", T::Real, "0", -1, 1, n, n, 0.01, 3, {}},
        {"rgbXform", "min", T::Real, "0", -1e11, 1e11, 0, 1, 0.01, 3, {}},
        {"rgbXform", "max", T::Real, "1", -1e11, 1e11, 0, 1, 0.01, 3, {}},
        {"bitmapTexture", "xRes", T::UInt, nullptr, n, n, n, n, n, -1, {}},
        {"bitmapTexture", "yRes", T::UInt, nullptr, n, n, n, n, n, -1, {}},
        {"bitmapTexture", "ldrRgb", T::Buffer, nullptr, n, n, n, n, n, -1, {}},
        {"bitmapTexture", "ldrRgba", T::Buffer, nullptr, n, n, n, n, n, -1, {}},
        {"bitmapTexture", "hdrRgb", T::Buffer, nullptr, n, n, n, n, n, -1, {}},
        {"bitmapTexture", "hdrRgba", T::Buffer, nullptr, n, n, n, n, n, -1, {}},
        {"bitmapTexture", "colorSpace", T::String, "Auto", n, n, n, n, n, -1, {"Auto", "linear"}, true},
        {"bitmapTexture", "interpolation", T::String, "none", n, n, n, n, n, -1,
            {"none", "bilinear", "bicubic"}},
        {"bitmapTexture", "borderColor", T::Rgba, nullptr, n, n, n, n, n, -1, {}},
        {"bitmapTexture", "uvCoord", T::Vec2, nullptr, n, n, n, n, n, -1, {}},
        {"gratingFilter", "type", T::String, "6star", n, n, n, n, n, -1,
            {"parallel", "4star", "6star", "8star", "random"}},
        {"gratingFilter", "resolution", T::UInt, "4096", n, n, n, n, n, -1, {"1024", "2048", "4096", "8192"}},
        {"gratingFilter", "rotation", T::Real, nullptr, 0, 360, n, n, n, 2, {}},
        {"gratingFilter", "opacity", T::Real, "100", 0, 100, n, n, n, 2, {}},
        {"gratingFilter", "lineThickness", T::UInt, "1", n, n, n, n, n, -1, {"1", "4", "8", "16", "64"}},
        {"gratingFilter", "lineSpacing", T::UInt, "128", n, n, n, n, n, -1,
            {"8", "16", "32", "128", "256", "512", "1024"}},
        {"gratingFilter", "randomLines", T::UInt, "1000", 1, 1000000, n, 1000, n, -1, {}},
        {"smoothNormals", "mode", T::String, "angleAndAreaWeighted", n, n, n, n, n, -1,
            {"flat", "average", "angleWeighted", "areaWeighted", "angleAndAreaWeighted"}},
        {"smoothNormals", "modifies", T::String, "normals", n, n, n, n, n, -1, {}},
        {"smoothNormals", "priority", T::Int, nullptr, n, n, n, n, n, -1, {}},
    };
    kinddefs::checkRows(coreonly::coreScene(), rows);
}

TEST(ColourKindDefinitions, OutputsBasesFlagsAndLabels)
{
    const hv::didod_sdk::Scene scene = coreonly::coreScene();
    const String en("en");
    // Each kind: its base, whether it is internal, and the outputs it declares beyond its base's.
    struct Kind {
        const char* kind;
        const char* base;
        bool internal;
        std::vector<std::pair<const char*, AttrType>> outputs;
    };
    const AttrType vec3 = AttrType::Vec3;
    const std::vector<Kind> kinds = {
        {"colorBlend", "texture", false,
            {{"outVector", vec3}, {"outVectorInv", vec3}, {"outColor", AttrType::Rgba}}},
        {"colorRamp", "texture", false, {{"outAInv", AttrType::Real}}},
        {"rgbXform", "texture", false, {{"outVector", vec3}, {"outVectorInv", vec3}}},
        {"bitmapTexture", "texture", true,
            {{"outVector", vec3}, {"outVectorInv", vec3}, {"outRes", AttrType::Vec2}}},
        {"gratingFilter", "lensFilter", false, {{"outBuffer", AttrType::Buffer}}},
        {"smoothNormals", "modifier", true, {}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        const Node def = scene.findDef(String(k.kind));
        ASSERT_FALSE(def.isNullHandle());
        EXPECT_TRUE(def.isTypeOf(String(k.base)));
        EXPECT_EQ(def.isInternal(), k.internal);
        EXPECT_FALSE(def.isAbstract());
        for (const auto& [name, type] : k.outputs) EXPECT_TRUE(def.hasOutput(String(name), type)) << name;
    }
    EXPECT_FALSE(scene.findDef(String("colorRamp")).hasOutput(String("outVector"), AttrType::Vec3));
    EXPECT_EQ(std::string(scene.findDef(String("rgbXform")).label(en).buf()), "RGB Xform");

    // Every grating input is kept out of interactive updates.
    const Node grating = scene.findDef(String("gratingFilter"));
    for (const char* name :
        {"type", "resolution", "rotation", "opacity", "lineThickness", "lineSpacing", "randomLines"})
        EXPECT_FALSE(grating.input(String(name)).realtime()) << name;
    EXPECT_EQ(std::string(grating.input(String("lineThickness")).label(en).buf()), "Thickness");
    EXPECT_EQ(std::string(grating.input(String("lineSpacing")).label(en).buf()), "Spacing");
    EXPECT_EQ(std::string(grating.input(String("type")).enumItem(1ul).label(en).buf()), "4-point Star");
    EXPECT_EQ(std::string(grating.input(String("opacity")).units().buf()), "%");

    const Input mode = scene.findDef(String("smoothNormals")).input(String("mode"));
    const std::vector<std::string> labels
        = {"Flat", "Average", "Weighted (angle)", "Weighted (area)", "Weighted (angle + area)"};
    for (unsigned long i = 0; i < labels.size(); ++i)
        EXPECT_EQ(std::string(mode.enumItem(i).label(en).buf()), labels[i]);
    // The modifier base keeps its own empty default.
    EXPECT_EQ(std::string(
                  scene.findDef(String("modifier")).input(String("modifies")).asString(false, nullptr).buf()),
        "");
    EXPECT_EQ(scene.findDef(String("smoothNormals")).input(String("priority")).asInt(false, nullptr), -1);
}

// Every callback of the kinds is exported under its own name; the modifier has Modify alone.
TEST(ColourKindDefinitions, CallbacksAreFoundByName)
{
    std::vector<std::string> names = {"smoothNormalsModify"};
    for (const char* kind : {"colorBlend", "colorRamp", "rgbXform", "bitmapTexture", "gratingFilter"})
        for (const char* callback : {"Init", "Prep", "Eval", "Free"})
            names.push_back(std::string(kind) + callback);
    for (const std::string& name : names) EXPECT_NE(::dlsym(RTLD_DEFAULT, name.c_str()), nullptr) << name;
    for (const char* callback : {"smoothNormalsInit", "smoothNormalsPrep", "smoothNormalsEval"})
        EXPECT_EQ(::dlsym(RTLD_DEFAULT, callback), nullptr) << callback;
}

} // namespace
