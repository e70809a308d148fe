// The core node-definition library: it loads cleanly, every kind and input that the SDK reads
// is declared with its type and default, and a new scene's well-known nodes come from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "tests/didod_nodes/CoreOnlyScene.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using hv::String;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;

using defstest::LogLines;

using coreonly::coreScene;

// The input at a dotted path of a definition ("steps.fStop" reads element 0 of an object array).
Input inputAt(const Node& def, const std::string& path)
{
    Input in;
    bool first = true;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t dot = path.find('.', from);
        const std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        in = first ? def.input(String(part.c_str())) : in.input(String(part.c_str()));
        first = false;
        if (!in.isNullHandle() && in.isObjectArray()) in = in.input(0ul);
        if (in.isNullHandle() || dot == std::string::npos) break;
        from = dot + 1;
    }
    return in;
}

std::string num(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// The default value of an input as text: numbers in %g form, vectors and colours as their
// components joined by blanks.
std::string valueText(const Input& in)
{
    switch (in.type()) {
    case AttrType::Bool:
        return in.asBool(false, nullptr) ? "true" : "false";
    case AttrType::Int:
        return std::to_string(in.asInt(false, nullptr));
    case AttrType::UInt:
        return std::to_string(in.asUInt(false, nullptr));
    case AttrType::Real:
        return num(in.asReal(false, nullptr));
    case AttrType::Vec2: {
        const auto v = in.asVec2(false, nullptr);
        return num(v[0]) + " " + num(v[1]);
    }
    case AttrType::Vec3: {
        const auto v = in.asVec3(false, nullptr);
        return num(v[0]) + " " + num(v[1]) + " " + num(v[2]);
    }
    case AttrType::Rgba: {
        const auto c = in.asRgba(false, nullptr);
        return num(c.r) + " " + num(c.g) + " " + num(c.b) + " " + num(c.a);
    }
    case AttrType::String:
        return in.asString(false, nullptr).buf();
    default:
        return "";
    }
}

std::vector<std::string> enumValues(const Input& in)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < in.enumItemCount(); ++i) out.push_back(in.enumItem(i).strValue().buf());
    return out;
}

// The names of a layout's items, headers as "[caption]", separators as "-".
std::vector<std::string> itemNames(const hv::didod_sdk::Layout& layout)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < layout.layoutCount(); ++i) {
        const hv::didod_sdk::Layout item = layout.layout(i);
        if (item.isSeparator())
            out.push_back("-");
        else if (item.isHeader())
            out.push_back("[" + std::string(item.label(String("en")).buf()) + "]");
        else
            out.push_back(item.name().buf());
    }
    return out;
}

// The first header of a layout with the given English caption.
hv::didod_sdk::Layout headerOf(const hv::didod_sdk::Layout& layout, const char* caption)
{
    for (unsigned long i = 0; i < layout.layoutCount(); ++i) {
        const hv::didod_sdk::Layout item = layout.layout(i);
        if (item.isHeader() && item.label(String("en")) == caption) return item;
    }
    return hv::didod_sdk::Layout();
}

struct InputRow {
    const char* kind;
    const char* input;
    AttrType type;
    const char* value;                   // default as text; nullptr: not checked
    std::vector<std::string> enumPrefix; // the first enum items, in order
};

// What the SDK reads from the core definitions: kinds, inputs, types and the defaults that a
// new node starts from.
const std::vector<InputRow>& inputRows()
{
    static const std::vector<InputRow> rows = {
        {"node", "name", AttrType::String, "", {}},
        {"node", "_libID", AttrType::String, "", {}},
        {"node", "_libPrefix", AttrType::String, "", {}},
        {"global", "states", AttrType::Array, nullptr, {}},
        {"global", "currentState", AttrType::UInt, "0", {}},
        {"global", "writeDefaults", AttrType::Bool, "false", {}},
        {"global", "writeMinimalQsz", AttrType::Bool, "true", {}},
        {"global", "nodeLibs.sdkVersion", AttrType::String, "", {}},
        {"state", "world", AttrType::Node, nullptr, {}},
        {"state", "settings", AttrType::Node, nullptr, {}},
        {"xform", "children", AttrType::Array, nullptr, {}},
        {"xform", "steps.time", AttrType::Real, "0", {}},
        {"xform", "steps.xform", AttrType::Mat4, nullptr, {}},
        {"xform", "visibility", AttrType::String, "inherit", {"inherit", "visible", "hidden"}},
        {"xform", "material", AttrType::Node, nullptr, {}},
        {"xform", "subdivision", AttrType::Node, nullptr, {}},
        {"xform", "renderFlags", AttrType::Node, nullptr, {}},
        {"instancer", "steps.instances", AttrType::Buffer, nullptr, {}},
        {"settings", "camera", AttrType::Node, nullptr, {}},
        {"settings", "environment", AttrType::Node, nullptr, {}},
        {"settings", "sun", AttrType::Node, nullptr, {}},
        {"settings", "groundPlane", AttrType::Node, nullptr, {}},
        {"settings", "beautyPass", AttrType::Node, nullptr, {}},
        {"settings", "extraPasses", AttrType::Array, nullptr, {}},
        {"settings", "defaultMaterial", AttrType::Node, nullptr, {}},
        {"settings", "overrideMaterial", AttrType::Node, nullptr, {}},
        {"settings", "ocioConfig", AttrType::String, "", {}},
        {"settings", "colorSpace", AttrType::String, "sRGB", {"linear", "sRGB", "Rec709"}},
        {"settings", "outputName", AttrType::String, "", {}},
        {"settings", "outputDir", AttrType::String, "", {}},
        {"settings", "threads", AttrType::Int, "0", {}},
        {"settings", "iprThreads", AttrType::Int, "0", {}},
        {"settings", "iprScale", AttrType::Real, "100", {}},
        {"settings", "iprDenoise", AttrType::Bool, "false", {}},
        {"settings", "subdivLevel", AttrType::Int, "0", {}},
        {"settings", "iprSubdivLevel", AttrType::Int, "-1", {}},
        {"settings", "maxSubdivLevel", AttrType::Int, "8", {}},
        {"settings", "displacement", AttrType::String, "enabled", {"enabled", "disabled"}},
        {"renderPass", "outputName", AttrType::String, "", {}},
        {"renderPass", "outputExt", AttrType::String, ".png", {".png"}},
        {"renderPass", "overridePath", AttrType::Node, nullptr, {}},
        {"renderPass", "colorSpace", AttrType::String, "Auto", {"Auto", "linear", "sRGB", "Rec709"}},
        {"beautyPass", "solver", AttrType::String, "ziziro", {"ziziro", "dudiv"}},
        {"beautyPass", "resume", AttrType::String, "enabled", {"enabled", "byName", "disabled"}},
        {"beautyPass", "denoiseImage", AttrType::String, "never", {"never", "atEachUpdate", "atEnd"}},
        {"beautyPass", "timeLimit", AttrType::Real, "0", {}},
        {"beautyPass", "samplesLimit", AttrType::Real, "0", {}},
        {"beautyPass", "targetNoise", AttrType::Int, "8", {}},
        {"beautyPass", "colorSpace", AttrType::String, "Auto", {"Auto"}},
        {"path", "dir", AttrType::String, "", {}},
        {"path", "file", AttrType::String, "", {}},
        {"path", "ext", AttrType::String, ".qsa", {".qsa", ".qsx", ".qsz", ".qsi"}},
        {"inputImagePath", "ext", AttrType::String, ".png", {".png", ".jpg"}},
        {"outputImagePath", "ext", AttrType::String, ".png", {".png", ".jpg"}},
        {"reference", "dir", AttrType::String, "", {}},
        {"reference", "file", AttrType::String, "", {}},
        {"reference", "ext", AttrType::String, ".qsx",
            {".qsa", ".qsx", ".qsz", ".usd", ".usda", ".usdc", ".usdz", ".abc", ".obj", ".fbx", ".3ds",
                ".dae", ".stl", ".blend", "*"}},
        {"reference", "children", AttrType::Array, nullptr, {}},
        {"reference", "steps.xform", AttrType::Mat4, nullptr, {}},
        {"reference", "visibility", AttrType::String, "inherit", {"inherit", "visible", "hidden"}},
        {"camera", "resolution", AttrType::Vec2, "500 500", {}},
        {"camera", "preset", AttrType::String, "custom", {"custom", "240p", "360p"}},
        {"camera", "region", AttrType::Node, nullptr, {}},
        {"camera", "lens", AttrType::Node, nullptr, {}},
        {"camera", "sensor", AttrType::Node, nullptr, {}},
        {"camera", "exposureMode", AttrType::String, "both", {"aperture", "shutter", "both", "manual"}},
        {"camera", "ev", AttrType::Real, "14", {}},
        {"camera", "zoom", AttrType::Real, "1", {}},
        {"camera", "projection", AttrType::String, "perspective", {"perspective", "parallel", "vertical"}},
        {"region", "offset", AttrType::Vec2, "0 0", {}},
        {"region", "size", AttrType::Vec2, nullptr, {}},
        {"thinLens", "steps.fStop", AttrType::Real, "5.6", {}},
        {"thinLens", "steps.focalLen", AttrType::Real, "42", {}},
        {"thinLens", "steps.focusDist", AttrType::Real, "8", {}},
        {"thinLens", "vignetting.natural", AttrType::Real, "0", {}},
        {"thickLens", "steps.fStop", AttrType::Real, "32", {}},
        {"thickLens", "steps.focalLen", AttrType::Real, "85", {}},
        {"thickLens", "steps.focusDist", AttrType::Real, "0.43", {}},
        {"thickLens", "radius", AttrType::Real, "4", {}},
        {"thickLens", "thickness", AttrType::Real, "0.1", {}},
        {"thickLens", "abbe", AttrType::Real, "30", {}},
        {"thickLens", "dispersion", AttrType::Bool, "true", {}},
        {"thickLens", "vignetting", AttrType::Real, "0", {}},
        {"thickLens", "aperture.blades", AttrType::UInt, "6", {}},
        {"liveLights", "groups.multiplier", AttrType::Real, "1", {}},
        {"liveLights", "groups.elements", AttrType::Array, nullptr, {}},
        {"sensor", "filmFit", AttrType::String, "horizontal", {"horizontal", "vertical", "fill", "overscan"}},
        {"sensor", "iso", AttrType::Real, "100", {}},
        {"sensor", "tonemapping", AttrType::Node, nullptr, {}},
        {"aces", "exposureBias", AttrType::Real, "1", {}},
        {"reinhard", "burn", AttrType::Real, "75", {}},
        {"falseColor", "gamma", AttrType::Real, "1", {}},
        {"filmicHable", "type", AttrType::String, "custom", {"custom", "uncharted2"}},
        {"filmicHable", "whitePoint", AttrType::Real, "11.2", {}},
        {"filmicHable", "toe", AttrType::Object, nullptr, {}},
        {"visionTone", "exposureBias", AttrType::Real, "1", {}},
        {"visionTone", "contrast", AttrType::Real, "2", {}},
        {"visionTone", "vibrance", AttrType::Real, "1", {}},
        {"cameraResponse", "model", AttrType::String, "KODACHROME_64CD",
            {"ADVANTIX_100CD", "ADVANTIX_200CD"}},
        {"cameraResponse", "burn", AttrType::Real, "75", {}},
        {"sun", "city", AttrType::String, "Barcelona", {"Custom", "Barcelona", "Madrid", "Minneapolis"}},
        {"sun", "latitude", AttrType::Real, "41.3870165", {}},
        {"sun", "longitude", AttrType::Real, "2.170094", {}},
        {"sun", "month", AttrType::String, "september", {"january", "february"}},
        {"sun", "day", AttrType::UInt, "23", {}},
        {"sun", "year", AttrType::Int, "2000", {}},
        {"sun", "hour", AttrType::UInt, "16", {}},
        {"sun", "useDst", AttrType::Bool, "false", {}},
        {"sun", "direction", AttrType::Node, nullptr, {}},
        {"sun", "intensity", AttrType::Real, "1", {}},
        {"location", "city", AttrType::String, "Barcelona", {"Custom", "Barcelona"}},
        {"dateTime", "minute", AttrType::UInt, "0", {}},
        {"skyDome", "lowerDome", AttrType::String, "extend", {}},
        {"imageDome", "xform", AttrType::Mat3, nullptr, {}},
        {"imageDome", "projection", AttrType::String, "spherical", {}},
        {"imageDome", "intensity", AttrType::Real, "1", {}},
        {"imageDome", "overrides.illumination", AttrType::Node, nullptr, {}},
        {"imageDome", "dir", AttrType::String, "", {}},
        {"groundPlane", "elevation", AttrType::Real, "0", {}},
        {"groundPlane", "uvTransform.repeat", AttrType::Vec2, "1 1", {}},
        {"material", "opacity", AttrType::Real, "100", {}},
        {"orenNayar", "reflectance", AttrType::Rgba, "0.8 0.8 0.8 1", {}},
        {"orenNayar", "gd", AttrType::Real, "0", {}},
        {"orenNayar", "opacity", AttrType::Real, "100", {}},
        {"subsurface", "color", AttrType::Rgba, "1 1 1 1", {}},
        {"subsurface", "radius", AttrType::Rgba, "1 1 1 1", {}},
        {"subsurface", "scale", AttrType::Real, "0.1", {}},
        {"subsurface", "anisotropy", AttrType::Real, "0", {}},
        {"conductor", "reflectance", AttrType::Rgba, "0.8 0.8 0.8 1", {}},
        {"conductor", "roughness", AttrType::Real, "0", {}},
        {"conductor", "thinFilm", AttrType::Node, nullptr, {}},
        {"dielectric", "ior", AttrType::Real, "1.5", {}},
        {"dielectric", "dispersion", AttrType::Bool, "false", {}},
        {"dielectric", "depth", AttrType::Real, "0", {}},
        {"dielectric", "scattering", AttrType::Node, nullptr, {}},
        {"complexMaterial", "transmittance", AttrType::Rgba, "1 1 1 1", {}},
        {"thicknessMap", "map", AttrType::Real, "0", {}},
        {"thicknessMap", "max", AttrType::Real, "1000", {}},
        {"material", "preview.buf", AttrType::Buffer, nullptr, {}},
        {"pbr", "ext", AttrType::String, ".png",
            {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".tif", ".tiff", ".iff", ".dpx", ".exr", ".hdr", ".zip",
                "*"}},
        {"pbr", "normalFlipGreen", AttrType::Bool, "true", {}},
        {"pbr", "overrides.ao", AttrType::String, "", {}},
        {"pbr", "priority", AttrType::Int, "0", {}},
        {"uber", "base.color", AttrType::Rgba, "0.5 0.5 0.5 1", {}},
        {"uber", "thinMedium.substrate", AttrType::String, "enabled", {"enabled", "disabled"}},
        {"principled", "specular.ior", AttrType::Real, "1.5", {}},
        {"texture", "uvCoord", AttrType::Vec2, "0 0", {}},
        {"texture3d", "projection", AttrType::String, "surface",
            {"surface", "cubic", "planar", "spherical", "cylindrical", "screen", "screenFit"}},
        {"texture3d", "space", AttrType::String, "uniform", {"object", "uniform", "world"}},
        {"texture3d", "xform", AttrType::Mat4, nullptr, {}},
        {"texform", "repeat", AttrType::Vec2, "1 1", {}},
        {"texform", "flipV", AttrType::Bool, "false", {}},
        {"mayaTexform", "coverage", AttrType::Vec2, "1 1", {}},
        {"fileTexture", "colorSpace", AttrType::String, "Auto", {"Auto", "linear", "sRGB", "Rec709"}},
        {"fileTexture", "ext", AttrType::String, ".png", {".png"}},
        {"fileTexture", "borderColor", AttrType::Rgba, "0.2 0.2 0.2 0", {}},
        {"fileTexture", "orientation", AttrType::String, "normal", {"normal", "useExif"}},
        {"bumpMap", "colorSpace", AttrType::String, "Auto", {"Auto"}},
        {"bumpMap", "strength", AttrType::Real, "0.25", {}},
        {"normalMap", "borderColor", AttrType::Rgba, "0.5 0.5 1 1", {}},
        {"displacementMap", "mode", AttrType::String, "absolute", {"absolute", "relative"}},
        {"checker", "color1", AttrType::Rgba, "0.2 0.2 0.2 0", {}},
        {"grid", "background", AttrType::Rgba, "0.2 0.2 0.2 0", {}},
        {"scratches", "projection", AttrType::String, "cubic", {"surface", "cubic"}},
        {"invert", "colorSpace", AttrType::String, "linear", {"linear", "sRGB", "Rec709"}},
        {"number", "value", AttrType::Real, "50", {}},
        {"number", "max", AttrType::Real, "100", {}},
        {"percent", "value", AttrType::Real, "50", {}},
        {"percent", "max", AttrType::Real, "100", {}},
        {"string", "value", AttrType::String, "", {}},
        {"dir", "dir", AttrType::String, "", {}},
        {"scalarOp", "valueA", AttrType::Real, "0", {}},
        {"scalarOp", "operation", AttrType::String, "add",
            {"add", "subtract", "multiply", "divide", "min", "max", "average", "power", "threshold",
                "thresholdValue"}},
        {"vectorOp", "valueB", AttrType::Vec3, nullptr, {}},
        {"vectorOp", "operation", AttrType::String, "add",
            {"add", "subtract", "multiply", "divide", "min", "max", "average", "power"}},
        {"compare", "b", AttrType::Real, "0", {}},
        {"compare", "relation", AttrType::String, "lesser",
            {"lesser", "lesserOrEqual", "equal", "greaterOrEqual", "greater"}},
        {"scalarToVector", "all", AttrType::Real, "0", {}},
        {"scalarToVector", "w", AttrType::Real, "0", {}},
        {"vectorToScalar", "vec2", AttrType::Vec2, "0 0", {}},
        {"vectorToScalar", "vec4", AttrType::Vec4, nullptr, {}},
        {"invert", "scalar", AttrType::Real, "0", {}},
        {"invert", "vector", AttrType::Vec4, nullptr, {}},
        {"randomNumber", "seed", AttrType::Int, "0", {}},
        {"randomNumber", "mean", AttrType::Real, "0.5", {}},
        {"randomNumber", "deviation", AttrType::Real, "0.5", {}},
        {"decimalTime", "time", AttrType::Real, "12", {}},
        {"texform", "uvCoord", AttrType::Vec2, "0 0", {}},
        {"texform", "wrapU", AttrType::Bool, "true", {}},
        {"texform", "center", AttrType::Vec2, "0.5 0.5", {}},
        {"texform", "mode", AttrType::String, "standard", {"standard", "decal", "usd"}},
        {"mayaTexform", "rotateFrame", AttrType::Real, "0", {}},
        {"mayaTexform", "translateFrame", AttrType::Vec2, "0 0", {}},
        {"location", "latitude", AttrType::Real, "41.3870165", {}},
        {"dateTime", "month", AttrType::String, "september", {"january"}},
        {"dateTime", "day", AttrType::UInt, "23", {}},
        {"dateTime", "year", AttrType::Int, "2000", {}},
        {"dateTime", "useDst", AttrType::Bool, "false", {}},
        {"sun", "rotation", AttrType::Real, "0", {}},
        {"sun", "location", AttrType::Node, nullptr, {}},
        {"sun", "dateTime", AttrType::Node, nullptr, {}},
        {"complexIor", "type", AttrType::String, "gold", {"path", "data", "aluminum"}},
        {"complexIor", "ext", AttrType::String, ".txt", {".yml", ".ior", ".txt", "*"}},
        {"spectrum", "points", AttrType::Buffer, nullptr, {}},
        {"mesh", "polygons", AttrType::Buffer, nullptr, {}},
        {"mesh", "steps.points", AttrType::Buffer, nullptr, {}},
        {"mesh", "steps.uvs", AttrType::Buffer, nullptr, {}},
        {"mesh", "renderAs", AttrType::String, "mesh", {"mesh", "box"}},
        {"mesh", "modifiers", AttrType::Array, nullptr, {}},
        {"mesh", "subdivision.level", AttrType::Int, "-1", {}},
        {"mesh", "subdivision.maxMemory", AttrType::UInt, "128", {}},
        {"subdivision", "scheme", AttrType::String, "catmark", {"catmark", "loop", "bilinear"}},
        {"subdivision", "modifies", AttrType::String, "", {}},
        {"gridSurface", "mode", AttrType::String, "minmax", {"minmax", "raw"}},
        {"renderFlags", "visibleToCamera", AttrType::Bool, "true", {}},
        {"renderFlags", "boolean", AttrType::String, "off", {"off", "cut", "subtract", "remove"}},
        {"mesh", "grass", AttrType::Node, nullptr, {}},
        {"mesh", "renderAs", AttrType::String, "mesh", {"mesh", "box", "infinityCove"}},
        {"areaLight", "shape", AttrType::String, "rectangle", {"rectangle", "disk", "polygon"}},
        {"areaLight", "sizeX", AttrType::Real, "1", {}},
        {"areaLight", "sizeY", AttrType::Real, "1", {}},
        {"areaLight", "sides", AttrType::UInt, "4", {}},
        {"areaLight", "falloff", AttrType::String, "quadratic", {"quadratic", "linear", "constant"}},
        {"areaLight", "output", AttrType::String, "absolute", {"absolute", "scaleByArea"}},
        {"areaLight", "intensity", AttrType::Real, "1", {}},
        {"pointLight", "multiplier", AttrType::Real, "1", {}},
        {"spotLight", "radius", AttrType::Real, "0", {}},
        {"iesLight", "color", AttrType::Rgba, "1 1 1 1", {}},
        {"sphere", "radius", AttrType::Real, "0.5", {}},
        {"cylinder", "radius", AttrType::Real, "0.5", {}},
        {"cylinder", "height", AttrType::Real, "1", {}},
        {"box", "sizeX", AttrType::Real, "1", {}},
        {"box", "sizeZ", AttrType::Real, "1", {}},
        {"box", "radius", AttrType::Real, "0", {}},
        {"box", "topFace", AttrType::String, "on", {"on", "off", "roundingOnly"}},
        {"box", "rounding", AttrType::String, "relative", {"relative", "absolute"}},
        {"plane", "sizeX", AttrType::Real, "1", {}},
        {"grassPlane", "sizeY", AttrType::Real, "1", {}},
        {"terrain", "sizeX", AttrType::Real, "1", {}},
        {"disk", "radius", AttrType::Real, "0.5", {}},
        {"polygon", "sides", AttrType::UInt, "4", {}},
        {"polygon", "radius", AttrType::Real, "0.5", {}},
        {"clipPlane", "opaque", AttrType::Bool, "false", {}},
        {"mesh", "channels", AttrType::Array, nullptr, {}},
        {"xform", "channels.channel", AttrType::String, "", {}},
        {"xform", "channels.texture", AttrType::Node, nullptr, {}},
        {"scatter", "surfaces", AttrType::Array, nullptr, {}},
        {"scatter", "density", AttrType::UInt, "25", {}},
        {"scatter", "maxInstances", AttrType::UInt, "1000", {}},
        {"scatter", "densityMultiplier", AttrType::Real, "1", {}},
        {"scatter", "angle", AttrType::Vec3, "0.5 0.5 0.5", {}},
        {"scatter", "angleMultiplier", AttrType::Vec3, "1 1 1", {}},
        {"scatter", "angleVariation", AttrType::Vec3, "0 0 0.5", {}},
        {"scatter", "orientation", AttrType::String, "normal", {"normal", "verticalLocal", "verticalWorld"}},
        {"scatter", "scale", AttrType::Vec3, "1 1 1", {}},
        {"scatter", "scaleMultiplier", AttrType::Vec3, "1 1 1", {}},
        {"scatter", "scaleVariation", AttrType::Vec3, "0.25 0.25 0.25", {}},
        {"scatter", "steps.instances", AttrType::Buffer, nullptr, {}},
        {"hair", "priority", AttrType::Int, "-1", {}},
        {"refMaterial", "node", AttrType::Node, nullptr, {}},
        {"refMaterial", "ext", AttrType::String, ".qsa", {".qsa", ".qsx", ".qsz"}},
        {"ndFilter", "ndNumber", AttrType::Real, "1", {}},
    };
    return rows;
}

TEST(CoreQnd, LoadsIntoANewSceneWithoutErrorOrWarning)
{
    LogLines log;
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("")));
    EXPECT_EQ(scene.defCount(), 160u);
    for (const std::string& line : log.lines()) ADD_FAILURE() << line;
    const hv::didod_sdk::LibInfo lib = scene.libInfo(String("didod_nodes.qnd"));
    ASSERT_FALSE(lib.isNullHandle());
    EXPECT_EQ(lib.version(), "26.4.0.0");
    EXPECT_EQ(lib.sdkVersion(), "26.4.0.0");
    EXPECT_TRUE(lib.prefix().isEmpty());
}

TEST(CoreQnd, InputsHaveTheTypesDefaultsAndEnumsTheSdkReads)
{
    const Scene scene = coreScene();
    for (const InputRow& row : inputRows()) {
        SCOPED_TRACE(std::string(row.kind) + "." + row.input);
        const Node def = scene.findDef(String(row.kind));
        ASSERT_FALSE(def.isNullHandle());
        const Input in = inputAt(def, row.input);
        ASSERT_FALSE(in.isNullHandle());
        EXPECT_EQ(in.type(), row.type);
        if (row.value) {
            EXPECT_EQ(valueText(in), row.value);
        }
        const std::vector<std::string> items = enumValues(in);
        ASSERT_GE(items.size(), row.enumPrefix.size());
        for (size_t i = 0; i < row.enumPrefix.size(); ++i) EXPECT_EQ(items[i], row.enumPrefix[i]);
    }
}

TEST(CoreQnd, KindsDeriveFromTheirBases)
{
    const Scene scene = coreScene();
    const std::vector<std::pair<const char*, std::vector<const char*>>> rows = {
        {"sun", {"directionalLight", "light", "geometry", "solarContext", "maths", "node"}},
        {"bumpMap",
            {"fileTexture", "inputImagePath", "inputPath", "path", "normalTexture", "texture3d", "texture"}},
        {"normalMap", {"fileTexture", "normalTexture"}},
        {"displacementMap", {"fileTexture", "normalTexture"}},
        {"pbr", {"smart", "material", "inputImagePath", "path"}},
        {"uber", {"smart", "material"}},
        {"principled", {"smart", "material"}},
        {"sheet", {"material", "layer"}},
        {"beautyPass", {"renderPass"}},
        {"albedoPass", {"renderPass"}},
        {"uvPass", {"renderPass"}},
        {"zPass", {"renderPass"}},
        {"normalPass", {"renderPass"}},
        {"tangentPass", {"renderPass"}},
        {"materialPass", {"renderPass"}},
        {"objectPass", {"renderPass"}},
        {"alphaPass", {"renderPass"}},
        {"shadowPass", {"renderPass"}},
        {"falsePass", {"renderPass"}},
        {"thinLens", {"lens"}},
        {"aces", {"tonemapping"}},
        {"cameraResponse", {"tonemapping"}},
        {"skyDome", {"environment", "solarContext"}},
        {"imageDome", {"environment", "inputImagePath", "path"}},
        {"instancer", {"xform"}},
        {"subdivision", {"modifier"}},
        {"mesh", {"geometry"}},
        {"grassPlane", {"plane", "procedural", "geometry"}},
        {"terrain", {"plane", "procedural", "geometry"}},
        {"spheres", {"plane", "procedural"}},
        {"blobSystem", {"procedural", "geometry"}},
        {"clipPlane", {"geometry"}},
        {"areaLight", {"light", "geometry"}},
        {"mayaTexform", {"texform", "texture"}},
        {"checker", {"texture3d", "texture"}},
        {"voronoi", {"normalTexture", "texture3d"}},
        {"flakes", {"normalTexture", "texture3d"}},
        {"scratches", {"normalTexture", "texture3d"}},
        {"complexIor", {"texture", "inputPath", "path"}},
        {"spectrum", {"texture"}},
        {"invert", {"maths"}},
        {"number", {"maths"}},
        {"percent", {"maths"}},
        {"scalarOp", {"maths"}},
        {"vectorOp", {"maths"}},
        {"compare", {"maths"}},
        {"scalarToVector", {"maths"}},
        {"vectorToScalar", {"maths"}},
        {"randomNumber", {"random", "maths"}},
        {"decimalTime", {"maths"}},
        {"location", {"maths"}},
        {"outputImagePath", {"outputPath", "path"}},
        {"ndFilter", {"lensFilter"}},
    };
    for (const auto& [kind, bases] : rows) {
        const Node def = scene.findDef(String(kind));
        ASSERT_FALSE(def.isNullHandle()) << kind;
        for (const char* base : bases) EXPECT_TRUE(def.isTypeOf(base)) << kind << " is a " << base;
    }
    EXPECT_FALSE(scene.findDef(String("sun")).isTypeOf("environment"));
    EXPECT_FALSE(scene.findDef(String("bumpMap")).isTypeOf("material"));
    EXPECT_FALSE(scene.findDef(String("pbr")).isTypeOf("texture"));
}

// Labels, help texts, precisions and steps of the maths kinds.
TEST(CoreQnd, MathKindsCarryTheirLabelsHelpPrecisionsAndSteps)
{
    const Scene scene = coreScene();
    const String en("en");
    EXPECT_EQ(scene.findDef(String("scalarOp")).label(en), "Scalar Op");
    EXPECT_EQ(scene.findDef(String("vectorOp")).label(en), "Vector Op");
    EXPECT_EQ(std::string(scene.findDef(String("vectorToScalar")).help(en).buf())
                  .rfind("Used to drive a scalar", 0),
        0u);
    EXPECT_EQ(scene.findDef(String("scalarToVector")).input(String("all")).help(en),
        "If connected, supersedes all other inputs.");
    EXPECT_EQ(std::string(scene.findDef(String("scalarOp")).input(String("operation")).help(en).buf())
                  .rfind("The valueA attribute will be on the left hand side", 0),
        0u);
    const Input relation = scene.findDef(String("compare")).input(String("relation"));
    ASSERT_EQ(relation.enumItemCount(), 5u);
    EXPECT_EQ(relation.enumItem(0ul).label(en), "A < B");
    EXPECT_EQ(relation.enumItem(4ul).label(en), "A > B");
    struct Row {
        const char* kind;
        const char* input;
        unsigned long precision;
        double step;
    };
    for (const Row& r : {Row {"scalarOp", "valueA", 4, 0.01}, Row {"vectorOp", "valueB", 4, 0.01},
             Row {"compare", "a", 4, 0.01}, Row {"number", "value", 6, 0.001},
             Row {"percent", "min", 6, 0.001}, Row {"randomNumber", "mean", 2, 0.01},
             Row {"randomNumber", "deviation", 2, 0.01}, Row {"texform", "repeat", 4, 0.01},
             Row {"mayaTexform", "rotateFrame", 1, 1}}) {
        const Input in = scene.findDef(String(r.kind)).input(String(r.input));
        EXPECT_EQ(in.precision(), r.precision) << r.kind << "." << r.input;
        EXPECT_EQ(in.step(), r.step) << r.kind << "." << r.input;
    }
    EXPECT_EQ(scene.findDef(String("invert")).input(String("scalar")).step(), 0.01);
}

namespace {
// Appends "kind.path" for the input and each input inside it (an object's members, an object array's
// element members) whose help is empty or a placeholder. An object array shows its element's help.
void collectUnhelped(const Input& in, const std::string& path, std::vector<std::string>& out)
{
    const Input members = in.isObjectArray() ? in.input(0ul) : in;
    if (members.isNullHandle()) {
        out.push_back(path);
        return;
    }
    const String help = members.help(String("en")).trim(true, true);
    if (help.isEmpty() || help.compareNoCase(String("todo")) == 0) out.push_back(path);
    if (!members.isObject()) return;
    for (unsigned long i = 0; i < members.inputCount(); ++i) {
        const Input child = members.input(i);
        collectUnhelped(child, path + "." + child.name().buf(), out);
    }
}
} // namespace

// Every input of every kind, inherited ones and those inside objects included, says what it does.
TEST(CoreQnd, EveryInputHasHelp)
{
    const Scene scene = coreScene();
    std::vector<std::string> unhelped;
    size_t inputs = 0;
    for (const Node& def : scene.defs(String(""))) {
        for (unsigned long i = 0; i < def.inputCount(); ++i, ++inputs) {
            const Input in = def.input(i);
            collectUnhelped(in, std::string(def.type().buf()) + "." + in.name().buf(), unhelped);
        }
    }
    EXPECT_GT(inputs, 1000u) << "the walk reaches the inherited inputs";
    for (const std::string& path : unhelped) ADD_FAILURE() << path << " has no help";
}

TEST(CoreQnd, AbstractAndInternalFlagsAreTheKindsOwn)
{
    const Scene scene = coreScene();
    const std::vector<const char*> abstractKinds = {"maths", "smart", "material", "light", "geometry",
        "modifier", "renderPass", "lens", "lensFilter", "tonemapping", "environment", "path", "texture",
        "texture3d", "normalTexture", "solarContext", "random", "procedural", "generator", "refNode"};
    const std::vector<const char*> internalKinds = {"global", "state", "principled", "defaultUVs",
        "impactInfo", "namedUV", "spheres", "bitmapTexture", "smoothNormals", "glass", "water", "plastic",
        "ceramic", "urethane", "polypropylene", "blobSystem", "metal"};
    for (unsigned long i = 0; i < scene.defCount(); ++i) {
        const Node def = scene.findDef(i);
        const std::string type = def.type().buf();
        bool isAbstract = false, isInternal = false;
        for (const char* k : abstractKinds) isAbstract = isAbstract || type == k;
        for (const char* k : internalKinds) isInternal = isInternal || type == k;
        EXPECT_EQ(def.isAbstract(), isAbstract) << type;
        EXPECT_EQ(def.isInternal(), isInternal) << type;
    }
}

TEST(CoreQnd, DerivedKindsNarrowInheritedInputsWithoutTouchingTheBase)
{
    const Scene scene = coreScene();
    // The texture-set extensions come from the pbr kind alone.
    EXPECT_EQ(enumValues(scene.findDef(String("path")).input(String("ext"))).back(), "*");
    EXPECT_EQ(scene.findDef(String("path")).input(String("ext")).asString(false, nullptr), ".qsa");
    // An input of two types lives on each derived kind, not on the base.
    EXPECT_FALSE(scene.findDef(String("lens")).hasInput(String("vignetting"), AttrType::Null));
    EXPECT_EQ(scene.findDef(String("thinLens")).input(String("vignetting")).type(), AttrType::Object);
    // A texture that overrides the projection default keeps the base's choices.
    EXPECT_EQ(
        scene.findDef(String("texture3d")).input(String("projection")).asString(false, nullptr), "surface");
    EXPECT_EQ(enumValues(scene.findDef(String("scratches")).input(String("projection"))).size(), 7u);
    // The reference kind: a transform and an input path, with its own extension list.
    const Node reference = scene.findDef(String("reference"));
    EXPECT_TRUE(reference.isTypeOf("xform") && reference.isTypeOf("inputPath"));
    EXPECT_EQ(enumValues(reference.input(String("ext"))).size(), 15u);
    EXPECT_EQ(reference.help(String("en")), "This node references model files at render time.");
    EXPECT_EQ(enumValues(scene.findDef(String("camera")).input(String("preset"))).size(), 30u);
    // The materials' normal input takes normal textures.
    EXPECT_TRUE(scene.findDef(String("pbr")).input(String("normal")).accepts(String("normalTexture")));
}

TEST(CoreQnd, LayoutsGroupInputsAndReuseTheBasesHeaders)
{
    const Scene scene = coreScene();
    using V = std::vector<std::string>;
    const hv::didod_sdk::Layout file = scene.findDef(String("fileTexture")).layout();
    EXPECT_EQ(itemNames(file),
        (V {"name", "dir", "file", "ext", "colorSpace", "borderColor", "invert", "variation", "-",
            "interpolation", "orientation", "strictAlpha", "[Mapping]"}));
    EXPECT_EQ(itemNames(headerOf(file, "Mapping")), (V {"uvCoord", "projection", "space", "xform"}));
    const hv::didod_sdk::Layout bump = scene.findDef(String("bumpMap")).layout();
    const hv::didod_sdk::Layout attributes = headerOf(bump, "File Attributes");
    ASSERT_FALSE(attributes.isNullHandle());
    EXPECT_FALSE(attributes.expand());
    const hv::didod_sdk::Layout common = headerOf(scene.findDef(String("uber")).layout(), "Common");
    ASSERT_FALSE(common.isNullHandle());
    EXPECT_FALSE(common.expand());
    EXPECT_EQ(itemNames(common), (V {"opacity", "normal", "bevel", "-", "priority", "id"}));
    const hv::didod_sdk::Layout maya = scene.findDef(String("mayaTexform")).layout();
    EXPECT_EQ(itemNames(maya), (V {"name", "[Transform]", "[Tiling]", "[Frame]", "[UV Space]"}));
    EXPECT_EQ(itemNames(headerOf(maya, "UV Space")), (V {"flipU", "flipV"}));
    // A kind without a layout of its own shows its last base's.
    EXPECT_EQ(scene.findDef(String("sun")).layout(), scene.findDef(String("solarContext")).layout());
}

TEST(CoreQnd, OutputsOfTexturesAndContextNodes)
{
    const Scene scene = coreScene();
    const Node checker = scene.findDef(String("checker"));
    for (const char* name : {"outColor", "outColorInv", "outAlpha", "outAInv"})
        EXPECT_TRUE(checker.hasOutput(String(name), AttrType::Null)) << name;
    EXPECT_TRUE(checker.hasOutput(String("outColor"), AttrType::Rgba));
    EXPECT_TRUE(scene.findDef(String("bumpMap")).hasOutput(String("outNormal"), AttrType::Vec3));
    EXPECT_TRUE(scene.findDef(String("fileTexture")).hasOutput(String("outPath"), AttrType::String));
    EXPECT_TRUE(scene.findDef(String("defaultUVs")).hasOutput(String("uv15"), AttrType::Vec2));
    EXPECT_TRUE(scene.findDef(String("impactInfo")).hasOutput(String("bboxMax"), AttrType::Pos3));
    EXPECT_TRUE(scene.findDef(String("pbr")).hasOutput(String("outAoPath"), AttrType::String));
    EXPECT_TRUE(scene.findDef(String("uber")).hasOutput(String("outNode"), AttrType::String));
    EXPECT_TRUE(scene.findDef(String("sun")).hasOutput(String("outDir"), AttrType::Vec3));
}

TEST(CoreQnd, TheWellKnownNodesOfANewSceneComeFromTheLibrary)
{
    Scene scene = coreScene();
    const Node state = scene.state(true);
    ASSERT_FALSE(state.isNullHandle());
    EXPECT_EQ(state.type(), "state");
    const Node global = scene.global(false);
    ASSERT_FALSE(global.isNullHandle());
    EXPECT_EQ(global.type(), "global");
    EXPECT_TRUE(global.hasInput(String("states"), AttrType::Array));
    EXPECT_EQ(global.input(String("currentState")).asUInt(false, nullptr), 0u);
    const Node world = scene.world(true);
    ASSERT_FALSE(world.isNullHandle());
    EXPECT_EQ(world.type(), "xform");
    EXPECT_TRUE(world.hasInput(String("children"), AttrType::Array));
    EXPECT_TRUE(world.hasInput(String("steps"), AttrType::Array));
    const Node settings = scene.settings(true);
    ASSERT_FALSE(settings.isNullHandle());
    EXPECT_EQ(settings.type(), "settings");
    EXPECT_EQ(settings.input(String("colorSpace")).asString(false, nullptr), "sRGB");
    EXPECT_EQ(scene.colorSpace(), "sRGB");
    EXPECT_EQ(scene.world(false), world);
    EXPECT_EQ(scene.settings(false), settings);
}

TEST(CoreQnd, ANewBeautyPassUsesTheZiziroSolver)
{
    Scene scene = coreScene();
    Node pass = scene.createNode(String("beautyPass"), String("beauty"), String());
    ASSERT_FALSE(pass.isNullHandle());
    EXPECT_EQ(pass.input(String("solver")).asString(false, nullptr), "ziziro");
    ASSERT_TRUE(scene.settings(true).input(String("beautyPass")).setNode(pass));
    EXPECT_EQ(scene.beautyPass(), pass);

    const String text = scene.serialize(false, nullptr);
    if (text.isEmpty()) GTEST_SKIP() << "scene text writing is not built into this program";
    EXPECT_EQ(std::string(text.buf()).find("solver"), std::string::npos) << text.buf();
    Scene back = coreScene();
    ASSERT_TRUE(back.parse(text)) << text.buf();
    const Node read = back.beautyPass();
    ASSERT_FALSE(read.isNullHandle());
    EXPECT_EQ(read.input(String("solver")).asString(false, nullptr), "ziziro");
}

} // namespace
