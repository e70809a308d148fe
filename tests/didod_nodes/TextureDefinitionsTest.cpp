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

} // namespace
