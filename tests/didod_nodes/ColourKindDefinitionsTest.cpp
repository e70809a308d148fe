// The core definitions of the colour and image utility kinds: colorBlend, colorRamp, rgbXform,
// bitmapTexture, gratingFilter and smoothNormals, with their inputs' defaults, limits and enums,
// their outputs, labels, flags and bases.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

using hv::String;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;

constexpr double kNone = NAN; // a limit the row does not check

// The input at a dotted path; an object array stands for its element template.
Input inputAt(const Node& def, const std::string& path)
{
    Input in;
    size_t from = 0;
    bool first = true;
    while (true) {
        const size_t dot = path.find('.', from);
        const std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        in = first ? def.input(String(part.c_str())) : in.input(String(part.c_str()));
        first = false;
        if (!in.isNullHandle() && in.isObjectArray() && dot != std::string::npos) in = in.input(0ul);
        if (in.isNullHandle() || dot == std::string::npos) return in;
        from = dot + 1;
    }
}

// The default as text: reals in %g form, colours as four components.
std::string defaultText(const Input& in)
{
    char buf[128];
    switch (in.type()) {
    case AttrType::Bool:
        return in.asBool(false, nullptr) ? "true" : "false";
    case AttrType::UInt:
        return std::to_string(in.asUInt(false, nullptr));
    case AttrType::Real:
        std::snprintf(buf, sizeof buf, "%g", in.asReal(false, nullptr));
        return buf;
    case AttrType::Rgba: {
        const auto c = in.asRgba(false, nullptr);
        std::snprintf(buf, sizeof buf, "%g %g %g %g", c.r, c.g, c.b, c.a);
        return buf;
    }
    case AttrType::String:
        return in.asString(false, nullptr).buf();
    default:
        return "";
    }
}

std::vector<std::string> enumTexts(const Input& in)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < in.enumItemCount(); ++i) {
        const auto item = in.enumItem(i);
        out.push_back(in.type() == AttrType::UInt ? std::to_string(item.intValue()) : item.strValue().buf());
    }
    return out;
}

struct Row {
    const char* kind;
    const char* input;
    AttrType type;
    const char* value; // default as text; nullptr: not checked
    double min, max, smin, smax, step;
    long prec; // -1: not checked
    std::vector<std::string> enumValues;
    bool enumOpen = false; // the values are the enum's first ones; a provider adds more
};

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
    const hv::didod_sdk::Scene scene = coreonly::coreScene();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.kind) + "." + r.input);
        const Input in = inputAt(scene.findDef(String(r.kind)), r.input);
        ASSERT_FALSE(in.isNullHandle());
        EXPECT_EQ(in.type(), r.type);
        if (r.value) {
            EXPECT_EQ(defaultText(in), r.value);
        }
        const auto* info = static_cast<hv::didod_sdk::impl::Input*>(in.impl())->info();
        const double limits[4] = {r.min, r.max, r.smin, r.smax};
        for (int slot = 1; slot <= 4; ++slot) {
            if (std::isnan(limits[slot - 1])) continue;
            ASSERT_TRUE(info) << "limit " << slot;
            const auto& p = info->item(slot).p;
            const double limit = in.type() == AttrType::UInt ? double(p.uintValue) : p.realValue;
            EXPECT_EQ(limit, limits[slot - 1]) << "limit " << slot;
        }
        if (!std::isnan(r.step)) {
            EXPECT_EQ(in.step(), r.step);
        }
        if (r.prec >= 0) {
            EXPECT_EQ(long(in.precision()), r.prec);
        }
        std::vector<std::string> values = enumTexts(in);
        if (r.enumOpen && values.size() > r.enumValues.size()) values.resize(r.enumValues.size());
        EXPECT_EQ(values, r.enumValues);
    }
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
