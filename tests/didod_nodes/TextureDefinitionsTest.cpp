// The core definitions of the texture frame, the file texture and the map kinds: defaults,
// limits, steps, precisions and enums of their inputs, and the outputs they declare.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

using hv::String;
using hv::didod_sdk::AttrType;

constexpr double kNone = NAN; // a limit the row does not check

struct Row {
    const char* kind;
    const char* input;
    AttrType type;
    std::vector<double> value; // the default's components; empty: not checked
    double min, max, smin, smax, step;
    long prec; // -1: not checked
    std::vector<std::string> enumValues;
};

std::vector<double> components(const hv::didod_sdk::Input& in)
{
    switch (in.type()) {
    case AttrType::Real:
        return {in.asReal(false, nullptr)};
    case AttrType::Vec2: {
        const auto v = in.asVec2(false, nullptr);
        return {v[0], v[1]};
    }
    case AttrType::Rgba: {
        const auto c = in.asRgba(false, nullptr);
        return {c.r, c.g, c.b, c.a};
    }
    case AttrType::Bool:
        return {in.asBool(false, nullptr) ? 1.0 : 0.0};
    case AttrType::UInt:
        return {double(in.asUInt(false, nullptr))};
    default:
        return {};
    }
}

TEST(TextureDefinitions, InputsOfTheTextureKinds)
{
    using T = AttrType;
    const std::vector<Row> rows = {
        {"texture", "uvCoord", T::Vec2, {0, 0}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"texture3d", "projection", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {"surface", "cubic", "planar", "spherical", "cylindrical", "screen", "screenFit"}},
        {"texture3d", "space", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {"object", "uniform", "world"}},
        {"texture3d", "xform", T::Mat4, {}, -1e11, 1e11, kNone, kNone, 0.01, 3, {}},
        {"texform", "repeat", T::Vec2, {1, 1}, -1e6, 1e6, 0, 2, 0.01, 4, {}},
        {"texform", "offset", T::Vec2, {0, 0}, -1000, 1000, -1, 1, 0.01, 4, {}},
        {"texform", "rotate", T::Real, {0}, -360, 360, -180, 180, 1, 2, {}},
        // The soft minimum 0 lies below the minimum, which then stands for it.
        {"texform", "center", T::Vec2, {0.5, 0.5}, 1e-11, 1e11, 1e-11, 1, 0.01, 4, {}},
        {"texform", "wrapU", T::Bool, {1}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"texform", "mode", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {"standard", "decal", "usd"}},
        {"mayaTexform", "coverage", T::Vec2, {1, 1}, 0, 1000, 1, 2, 0.01, 2, {}},
        {"mayaTexform", "rotateFrame", T::Real, {0}, -360, 360, -180, 180, 1, 1, {}},
        {"fileTexture", "ext", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".tif", ".tiff", ".iff", ".dpx", ".exr", ".hdr", "*"}},
        {"fileTexture", "borderColor", T::Rgba, {0.2, 0.2, 0.2, 0}, kNone, kNone, kNone, kNone, kNone, -1,
            {}},
        {"fileTexture", "variation", T::Real, {0}, -1, 1, kNone, kNone, 0.01, 2, {}},
        {"fileTexture", "interpolation", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {"none", "bilinear", "bicubic"}},
        {"fileTexture", "orientation", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {"normal", "useExif", "flipHorizontal", "rotate180", "flipVertical", "transpose", "rotateRight",
                "transverse", "rotateLeft"}},
        {"fileTexture", "strictAlpha", T::Bool, {1}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"fileTexture", "invert", T::Bool, {0}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"bumpMap", "strength", T::Real, {0.25}, -1000, 1000, -1, 1, 0.001, 3, {}},
        {"bumpMap", "map", T::Real, {}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"bumpMap", "tangentFrame", T::Mat3, {}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"normalMap", "strength", T::Real, {1}, -10, 10, -1, 1, 0.01, 2, {}},
        {"normalMap", "borderColor", T::Rgba, {0.5, 0.5, 1, 1}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"normalMap", "map", T::Vec3, {}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"normalMap", "fullRangeBlue", T::Bool, {}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"displacementMap", "mode", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {"absolute", "relative"}},
        {"displacementMap", "height", T::Real, {1}, -1000000, 1000000, -2, 2, 0.001, 4, {}},
        {"displacementMap", "offset", T::Real, {0}, -1000000, 1000000, -1, 1, 0.01, 4, {}},
        // Procedural kinds.
        {"color", "color", T::Rgba, {0.5, 0.5, 0.5, 1}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"color", "variation", T::Real, {0}, -1, 1, kNone, kNone, 0.01, 2, {}},
        {"checker", "color1", T::Rgba, {0.2, 0.2, 0.2, 0}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"checker", "color2", T::Rgba, {0.8, 0.8, 0.8, 1}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"checker", "invert", T::Bool, {0}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"checker", "blur", T::Real, {0}, 0, 1, kNone, kNone, 0.01, 3, {}},
        {"grid", "color", T::Rgba, {0.8, 0.8, 0.8, 1}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"grid", "background", T::Rgba, {0.2, 0.2, 0.2, 0}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"grid", "count", T::Vec2, {4, 4}, 1, 1000000, kNone, 10, 1, 2, {}},
        {"grid", "thickness", T::Vec2, {0.1, 0.1}, 0, 1, kNone, kNone, 0.01, 2, {}},
        {"triplanar", "xAxis", T::Rgba, {0.2122, 0.0452, 0.0452, 1}, kNone, kNone, kNone, kNone, kNone, -1,
            {}},
        {"triplanar", "yAxis", T::Rgba, {0.0452, 0.2122, 0.0452, 1}, kNone, kNone, kNone, kNone, kNone, -1,
            {}},
        {"triplanar", "zAxis", T::Rgba, {0.0452, 0.0452, 0.2122, 1}, kNone, kNone, kNone, kNone, kNone, -1,
            {}},
        {"triplanar", "blend", T::Real, {0}, 0, 1, kNone, kNone, 0.01, 3, {}},
        {"thicknessMap", "map", T::Real, {0}, 0, 10000, kNone, 1000, kNone, -1, {}},
        {"thicknessMap", "min", T::Real, {0}, 0, 10000, kNone, 1000, kNone, -1, {}},
        {"thicknessMap", "max", T::Real, {1000}, 0, 10000, kNone, 1000, kNone, -1, {}},
        {"noise", "octaves", T::UInt, {3}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"noise", "scale", T::Real, {0.25}, 1e-11, 1e11, 0.0001, 1, 0.0001, 4, {}},
        {"noise", "amplitude", T::Real, {1}, 0, 10, 0, 1, 0.01, 3, {}},
        {"noise", "lacunarity", T::Real, {2}, 0, 1e11, 0, 10, 0.01, 3, {}},
        {"noise", "persistence", T::Real, {1}, 0, 1e11, 0, 1, 0.01, 3, {}},
        {"noise", "range", T::Real, {0.5}, -10, 10, 0, 1, 0.01, 3, {}},
        {"noise", "offset", T::Real, {0.5}, -10, 10, 0, 1, 0.01, 3, {}},
        {"voronoi", "scale", T::Real, {0.25}, -1e11, 1e11, 0.0001, 1, 0.0001, 6, {}},
        {"voronoi", "jitter", T::Real, {1}, 0, kNone, kNone, kNone, 0.1, 2, {}},
        {"voronoi", "smoothness", T::Real, {0}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"voronoi", "deviation", T::Real, {0.1}, 0, 1, 0, 0.5, 0.01, 3, {}},
        {"voronoi", "dimension", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1, {"2D", "3D"}},
        {"voronoi", "mode", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {"closest", "edge", "voronoise", "watercolor"}},
        {"voronoi", "chromatic", T::Bool, {0}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"voronoi", "saturation", T::Real, {0}, -1, 1, kNone, kNone, 0.01, 3, {}},
        {"voronoi", "brightness", T::Real, {0}, -1, 1, kNone, kNone, 0.01, 3, {}},
        {"voronoi", "contrast", T::Real, {0}, -1, 1, kNone, kNone, 0.01, 3, {}},
        {"voronoi", "min", T::Real, {0}, -1e11, 1e11, 0, 1, 0.01, 3, {}},
        {"voronoi", "max", T::Real, {1}, -1e11, 1e11, 0, 1, 0.01, 3, {}},
        {"voronoi", "tangentFrame", T::Mat3, {}, kNone, kNone, kNone, kNone, kNone, -1, {}},
        {"flakes", "size", T::Real, {0.25}, -1e11, 1e11, 0.0001, 1, 0.0001, 4, {}},
        {"flakes", "density", T::Real, {0.5}, 0, 1, 0, 1, 0.01, 2, {}},
        {"flakes", "variation", T::Real, {0.5}, 0, 1, kNone, kNone, 0.01, 2, {}},
        {"flakes", "deviation", T::Real, {0.1}, 0, 1, 0, 0.5, 0.01, 2, {}},
        {"flakes", "dimension", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1, {"2D", "3D"}},
        {"flakes", "distribution", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {"cellNoise", "vonMisesFisher"}},
        {"scratches", "projection", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1,
            {"surface", "cubic", "planar", "spherical", "cylindrical", "screen", "screenFit"}},
        {"scratches", "scale", T::Real, {0.5}, -1e11, 1e11, 0, 1, 0.0001, 4, {}},
        {"scratches", "width", T::Real, {0.25}, 0, 1e11, 0, 1, 0.001, 3, {}},
        {"scratches", "depth", T::Real, {0.5}, -1, 1, 0, 0.25, 0.001, 3, {}},
        {"scratches", "anisotropy", T::Real, {0}, kNone, kNone, kNone, kNone, 0.01, 3, {}},
        {"scratches", "rotation", T::Real, {0}, -1, 1, 0, 1, 0.01, 2, {}},
        {"scratches", "dimension", T::String, {}, kNone, kNone, kNone, kNone, kNone, -1, {"2D", "3D"}},
    };
    const hv::didod_sdk::Scene scene = coreonly::coreScene();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.kind) + "." + r.input);
        const hv::didod_sdk::Input in = scene.findDef(String(r.kind)).input(String(r.input));
        ASSERT_FALSE(in.isNullHandle());
        EXPECT_EQ(in.type(), r.type);
        if (!r.value.empty()) {
            EXPECT_EQ(components(in), r.value);
        }
        const auto* info = static_cast<hv::didod_sdk::impl::Input*>(in.impl())->info();
        const double limits[4] = {r.min, r.max, r.smin, r.smax};
        for (int slot = 1; slot <= 4; ++slot) {
            if (std::isnan(limits[slot - 1])) continue;
            ASSERT_TRUE(info) << "limit " << slot;
            EXPECT_EQ(info->item(slot).p.realValue, limits[slot - 1]) << "limit " << slot;
        }
        if (!std::isnan(r.step)) {
            EXPECT_EQ(in.step(), r.step);
        }
        if (r.prec >= 0) {
            EXPECT_EQ(long(in.precision()), r.prec);
        }
        std::vector<std::string> values;
        for (unsigned long i = 0; i < in.enumItemCount(); ++i)
            values.push_back(in.enumItem(i).strValue().buf());
        EXPECT_EQ(values, r.enumValues);
    }
}

TEST(TextureDefinitions, OutputsAndLabels)
{
    const hv::didod_sdk::Scene scene = coreonly::coreScene();
    const String en("en");
    struct Out {
        const char* kind;
        const char* output;
        AttrType type;
    };
    const Out outs[] = {
        {"fileTexture", "outVector", AttrType::Vec3},
        {"fileTexture", "outVectorInv", AttrType::Vec3},
        {"fileTexture", "outRes", AttrType::Vec2},
        {"fileTexture", "outAspect", AttrType::Real},
        {"fileTexture", "outColorSpace", AttrType::String},
        {"fileTexture", "outDir", AttrType::String},
        {"normalMap", "outNormal", AttrType::Vec3},
        {"displacementMap", "outDisplacement", AttrType::Vec3},
        {"displacementMap", "outNormal", AttrType::Vec3},
        {"texform", "outUV", AttrType::Vec2},
        {"triplanar", "outVector", AttrType::Vec3},
        {"triplanar", "outVectorInv", AttrType::Vec3},
        {"thicknessMap", "outThickness", AttrType::Real},
        {"noise", "outValue", AttrType::Real},
        {"noise", "outVector", AttrType::Vec3},
        {"noise", "outVectorInv", AttrType::Vec3},
        {"voronoi", "outValue", AttrType::Real},
        {"voronoi", "outNormal", AttrType::Vec3},
        {"flakes", "outNormal", AttrType::Vec3},
        {"scratches", "outNormal", AttrType::Vec3},
        {"randomColor", "outColor", AttrType::Rgba},
        {"color", "outAInv", AttrType::Real},
    };
    for (const Out& o : outs)
        EXPECT_TRUE(scene.findDef(String(o.kind)).hasOutput(String(o.output), o.type))
            << o.kind << "." << o.output;
    const hv::didod_sdk::Node normalMap = scene.findDef(String("normalMap"));
    EXPECT_EQ(std::string(normalMap.input(String("flipRed")).label(en).buf()), "Flip R");
    EXPECT_EQ(std::string(normalMap.input(String("fullRangeBlue")).label(en).buf()), "Full-range B");
    EXPECT_EQ(normalMap.input(String("normal")).help(en), "Accepts the outNormal of a bump or normal map.");
    EXPECT_TRUE(normalMap.input(String("map")).accepts(String("texture")));
    EXPECT_EQ(
        std::string(
            scene.findDef(String("fileTexture")).input(String("orientation")).enumItem(6ul).label(en).buf()),
        "Rotate 90\u00b0 right");
    EXPECT_FALSE(scene.findDef(String("displacementMap")).input(String("height")).realtime());
}

// The procedural kinds: text defaults, bases, own outputs, enum labels and the texts that carry
// behaviour.
TEST(TextureDefinitions, ProceduralKinds)
{
    const hv::didod_sdk::Scene scene = coreonly::coreScene();
    const String en("en");
    struct Text {
        const char* kind;
        const char* input;
        const char* value;
    };
    const Text texts[] = {
        {"voronoi", "dimension", "3D"},
        {"voronoi", "mode", "closest"},
        {"flakes", "dimension", "3D"},
        {"flakes", "distribution", "cellNoise"},
        {"scratches", "projection", "cubic"},
        {"scratches", "dimension", "3D"},
        {"noise", "projection", "surface"},
        {"noise", "space", "uniform"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(scene.findDef(String(t.kind)).input(String(t.input)).asString(false, nullptr), t.value)
            << t.kind << "." << t.input;
    struct Base {
        const char* kind;
        const char* base;
    };
    const Base bases[]
        = {{"color", "texture"}, {"randomColor", "texture"}, {"checker", "texture3d"}, {"grid", "texture3d"},
            {"triplanar", "texture3d"}, {"thicknessMap", "texture3d"}, {"noise", "texture3d"},
            {"voronoi", "texture3d"}, {"voronoi", "normalTexture"}, {"flakes", "normalTexture"},
            {"flakes", "texture3d"}, {"scratches", "normalTexture"}, {"scratches", "texture3d"}};
    for (const Base& b : bases) EXPECT_TRUE(scene.findDef(String(b.kind)).isTypeOf(b.base)) << b.kind;
    const hv::didod_sdk::Node flakes = scene.findDef(String("flakes"));
    // Enum labels are shown sentence-cased.
    EXPECT_EQ(
        std::string(flakes.input(String("distribution")).enumItem(1ul).label(en).buf()), "Von Mises-Fisher");
    EXPECT_EQ(flakes.input(String("size")).help(en), "The average size of each flake.");
    EXPECT_EQ(
        std::string(scene.findDef(String("checker")).input(String("color1")).label(en).buf()), "Color 1");
    EXPECT_EQ(scene.findDef(String("checker")).input(String("blur")).help(en), "Blur between color 1 and 2.");
    EXPECT_EQ(scene.findDef(String("thicknessMap")).input(String("max")).units(), "\u00b5m");
    EXPECT_EQ(scene.findDef(String("color")).input(String("variation")).help(en),
        "Randomly varies color on each instance using this material. The variation is not truly random, such "
        "that it will remain consistent across sessions and machines.");
    // Every layout starts with the node's name.
    EXPECT_EQ(scene.findDef(String("randomColor")).layout().layoutCount(), 1ul);
    EXPECT_EQ(scene.findDef(String("color")).layout().layoutCount(), 3ul);
}

} // namespace
