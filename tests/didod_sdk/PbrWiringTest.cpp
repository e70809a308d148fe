// Texture sets wired into uber and principled materials, by applying a set and by converting a
// pbr material: one table of set contents against the connections and values both give.
#include <gtest/gtest.h>

#include <map>

#include "tests/didod_sdk/PbrTestSupport.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/edit/MaterialConversion.h"

using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::PbrTextureSet;
using hv::didod_sdk::Scene;

namespace {

const char* kDefs = R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
    "node": {"inputs": {"name": {"type": "string"}}},
    "fileTexture": {"inputs": {"dir": {"type": "string", "value": ""}, "file": {"type": "string", "value": ""},
                               "ext": {"type": "string", "value": ""}, "uvCoord": {"type": "vec2"},
                               "interpolation": {"type": "string", "value": "none"},
                               "borderColor": {"type": "rgba"}, "invert": {"type": "bool", "value": false}},
                    "outputs": {"outColor": {"type": "rgba"}, "outAlpha": {"type": "real"},
                                "outAverage": {"type": "real"}}},
    "bumpMap": {"bases": ["fileTexture"], "inputs": {"strength": {"type": "real", "value": 1}},
                "outputs": {"outNormal": {"type": "vec3"}}},
    "normalMap": {"bases": ["fileTexture"], "inputs": {"strength": {"type": "real", "value": 1},
                                                      "flipGreen": {"type": "bool", "value": false}},
                  "outputs": {"outNormal": {"type": "vec3"}}},
    "texform": {"outputs": {"outUV": {"type": "vec2"}}},
    "principled": {"inputs": {"opacity": {"type": "real", "value": 1}, "normal": {"type": "vec3"},
        "base": {"type": "object", "inputs": {"weight": {"type": "real"}, "metallic": {"type": "real"},
            "metallicRoughness": {"type": "real"}, "color": {"type": "rgba"}, "anisotropy": {"type": "real"},
            "rotation": {"type": "real"}}},
        "specular": {"type": "object", "inputs": {"weight": {"type": "real"}, "roughness": {"type": "real"},
            "ior": {"type": "real"}, "anisotropy": {"type": "real"}, "rotation": {"type": "real"}}},
        "transmission": {"type": "object", "inputs": {"anisotropy": {"type": "real"}, "rotation": {"type": "real"}}},
        "subsurface": {"type": "object", "inputs": {"weight": {"type": "real"}, "color": {"type": "rgba"}}}}},
    "uber": {"bases": ["principled"]},
    "pbr": {"inputs": {"dir": {"type": "string", "value": ""}, "file": {"type": "string", "value": ""},
        "ext": {"type": "string", "value": ""}, "normalFlipGreen": {"type": "bool", "value": true},
        "normalStrength": {"type": "real", "value": 0.8}, "borderColor": {"type": "rgba"},
        "interpolation": {"type": "string", "value": "bicubic"}, "opacity": {"type": "real", "value": 0.25},
        "uvCoord": {"type": "vec2"}, "specularity": {"type": "real", "value": 0.5}, "normal": {"type": "vec3"},
        "overrides": {"type": "object", "inputs": {"opacity": {"type": "string"}, "color": {"type": "string"},
            "roughness": {"type": "string"}, "metallic": {"type": "string"}, "specular": {"type": "string"},
            "glossiness": {"type": "string"}, "aniso": {"type": "string"}, "anisoRotation": {"type": "string"},
            "bump": {"type": "string"}, "normal": {"type": "string"}, "displacement": {"type": "string"},
            "emission": {"type": "string"}, "scattering": {"type": "string"}, "ao": {"type": "string"}}}}}})";

std::string source(Node material, const char* path)
{
    const Input input = material.parseInputPath(path);
    if (!input.connected()) return "";
    return std::string(input.output().node().name().c_str()) + "." + input.output().name().c_str();
}

double real(Node material, const char* path) { return material.parseInputPath(path).asReal(false, nullptr); }

} // namespace

using PbrWiring = PbrFolderTest;

TEST_F(PbrWiring, ApplyingAndConvertingWireTheSameTextures)
{
    struct Case {
        const char* name;
        std::vector<const char*> files; // the first is picked
        bool uber;
        std::map<std::string, std::string> sources; // input path -> "node.output" ("" not connected)
        std::vector<const char*> made;              // texture suffixes that exist afterwards
    } cases[] = {
        {"colour and roughness", {"Color", "Rough"}, false,
            {{"base.color", "M_colorTex.outColor"}, {"subsurface.color", "M_colorTex.outColor"},
                {"base.metallicRoughness", "M_roughnessTex.outAverage"},
                {"specular.roughness", "M_roughnessTex.outAverage"}, {"base.weight", ""},
                {"base.metallic", ""}, {"specular.weight", ""}, {"opacity", ""}, {"normal", ""}},
            {"_colorTex", "_roughnessTex"}},
        {"metallic beside specular", {"Color", "Metal", "Spec"}, false,
            {{"specular.weight", "M_metallicInvTex.outAverage"},
                {"base.metallic", "M_metallicTex.outAverage"}},
            {"_metallicTex", "_metallicInvTex", "_specularTex"}},
        {"glossiness without metallic", {"Color", "Gloss"}, false,
            {{"specular.roughness", "M_glossinessInvTex.outAverage"}}, {"_glossinessInvTex"}},
        {"bump and displacement", {"Color", "Bump", "Height"}, false, {{"normal", "M_bumpTex.outNormal"}},
            {"_bumpTex", "_displacementTex"}},
        {"normal map", {"Color", "Normal_GL"}, false, {{"normal", "M_normalTex.outNormal"}}, {"_normalTex"}},
        {"opacity and ao", {"Color", "Opacity", "AO"}, false,
            {{"opacity", "M_opacityTex.outAlpha"}, {"base.weight", "M_aoTex.outAverage"}},
            {"_opacityTex", "_aoTex"}},
        {"uber anisotropy", {"Color", "Aniso", "Rotation"}, true,
            {{"base.anisotropy", "M_anisoTex.outAverage"}, {"specular.anisotropy", "M_anisoTex.outAverage"},
                {"transmission.anisotropy", "M_anisoTex.outAverage"},
                {"base.rotation", "M_anisoRotationTex.outAverage"},
                {"specular.rotation", "M_anisoRotationTex.outAverage"},
                {"transmission.rotation", "M_anisoRotationTex.outAverage"}},
            {"_anisoTex", "_anisoRotationTex"}},
        {"principled anisotropy", {"Color", "Aniso", "Rotation"}, false,
            {{"base.anisotropy", ""}, {"specular.rotation", ""}}, {"_anisoTex"}},
    };
    int folder = 0;
    for (const Case& c : cases) {
        std::string picked;
        for (const char* f : c.files) {
            const std::string path = write("set" + std::to_string(folder) + "/Mat_" + f + ".png");
            if (picked.empty()) picked = path;
        }
        ++folder;
        for (bool convert : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (convert ? " (convert)" : " (apply)"));
            Scene scene;
            ASSERT_TRUE(scene.parseDefs(kDefs));
            Node material = scene.createNode(c.uber ? "uber" : "principled", "M", "");
            if (convert) {
                Node pbr = scene.createNode("pbr", "P", "");
                pbr.setPath(picked.c_str());
                hv::didod_sdk::impl::convertMaterial(pbr, material);
            } else {
                PbrTextureSet set;
                ASSERT_GT(set.resolve(picked.c_str(), Node()), 0u);
                EXPECT_TRUE(set.applyTo(material, false));
            }
            for (const auto& [path, expected] : c.sources)
                EXPECT_EQ(source(material, path.c_str()), expected) << path;
            for (const char* suffix : c.made)
                EXPECT_FALSE(scene.findNode(std::string("M").append(suffix).c_str()).name().isEmpty())
                    << suffix;
            EXPECT_EQ(real(material, "base.weight"), 1.0);
            EXPECT_EQ(real(material, "base.metallicRoughness"), 75.0);
            EXPECT_EQ(real(material, "subsurface.weight"), 0.0);
            // Where the two differ.
            EXPECT_EQ(real(material, "specular.roughness"), convert ? 22.5 : 50.0);
            EXPECT_EQ(real(material, "specular.ior"), 1.5);
            const Node colorTex = scene.findNode("M_colorTex");
            EXPECT_EQ(std::string(colorTex["interpolation"].asString(false, nullptr).c_str()),
                convert ? "bicubic" : "none");
            EXPECT_EQ(source(colorTex, "uvCoord"), convert ? "" : "MTexform.outUV");
            const Node bump = scene.findNode("M_bumpTex");
            if (!bump.name().isEmpty()) {
                EXPECT_DOUBLE_EQ(bump["strength"].asReal(false, nullptr), convert ? 0.4 : 0.5);
            }
            const Node normal = scene.findNode("M_normalTex");
            if (!normal.name().isEmpty()) {
                EXPECT_EQ(normal["flipGreen"].asBool(false, nullptr),
                    convert); // the pbr says true; the name says GL
            }
            if (!convert) {
                EXPECT_EQ(material.parseInputPath("opacity").asReal(false, nullptr), 1.0);
            } else
                EXPECT_EQ(material.parseInputPath("opacity").asReal(false, nullptr), 0.25);
        }
    }
}

TEST_F(PbrWiring, ApplyingToAPbrMaterialWritesItsOverrides)
{
    Scene scene;
    ASSERT_TRUE(scene.parseDefs(kDefs));
    Node pbr = scene.createNode("pbr", "P", "");
    const std::string picked = write("p/Wood_Color.png");
    write("p/Wood_Normal_GL.png");
    PbrTextureSet set;
    EXPECT_TRUE(set.applyTo(pbr, false)); // an unresolved set clears every override
    EXPECT_TRUE(pbr["overrides"]["color"].asString(false, nullptr).isEmpty());
    EXPECT_TRUE(pbr["normalFlipGreen"].asBool(false, nullptr));

    ASSERT_EQ(set.resolve(picked.c_str(), Node()), 2u);
    EXPECT_TRUE(set.applyTo(pbr, true));
    EXPECT_EQ(std::string(pbr["overrides"]["normal"].asString(false, nullptr).c_str()), "Wood_Normal_GL.png");
    EXPECT_EQ(std::string(pbr["overrides"]["color"].asString(false, nullptr).c_str()), "Wood_Color.png");
    EXPECT_FALSE(pbr["normalFlipGreen"].asBool(false, nullptr));
    EXPECT_EQ(std::string(pbr.asPath().c_str()), canonical(picked));

    Node other = scene.createNode("texform", "T", "");
    EXPECT_FALSE(set.applyTo(other, false));
    EXPECT_FALSE(set.applyTo(Node(), false));
    Node material = scene.createNode("uber", "U", "");
    PbrTextureSet empty;
    EXPECT_FALSE(empty.applyTo(material, false));
    EXPECT_TRUE(scene.findNode("UTexform").name().isEmpty());
}

TEST_F(PbrWiring, ConvertingToPbrTakesTheColourTexturesPathAndTheNormalMapsSettings)
{
    Scene scene;
    ASSERT_TRUE(scene.parseDefs(kDefs));
    Node material = scene.createNode("principled", "M", "");
    Node texture = scene.createNode("fileTexture", "T", "");
    Node texform = scene.createNode("texform", "X", "");
    Node normal = scene.createNode("normalMap", "N", "");
    const std::string file = write("c/a.png");
    texture.setPath(file.c_str());
    texture["uvCoord"] |= texform.output(hv::String("outUV"));
    material["base"]["color"] |= texture.output(hv::String("outColor"));
    normal["flipGreen"].set(true);
    normal["strength"].set(0.3);
    material["normal"] |= normal.output(hv::String("outNormal"));
    material["specular"]["ior"].set(1.33);

    Node pbr = scene.createNode("pbr", "P", "");
    pbr["normal"] |= normal.output(hv::String("outNormal"));
    hv::didod_sdk::impl::convertMaterial(material, pbr);
    EXPECT_EQ(std::string(pbr.asPath().c_str()), std::string(texture.asPath().c_str()));
    EXPECT_EQ(source(pbr, "uvCoord"), "X.outUV");
    EXPECT_TRUE(pbr["normalFlipGreen"].asBool(false, nullptr));
    EXPECT_DOUBLE_EQ(pbr["normalStrength"].asReal(false, nullptr), 0.3);
    EXPECT_NEAR(pbr["specularity"].asReal(false, nullptr), 0.33, 1e-9);
    EXPECT_EQ(source(pbr, "normal"), "");
}

TEST_F(PbrWiring, OtherMaterialsCarryTheirMainColourAndAPbrWithoutFileWiresNothing)
{
    Scene scene;
    ASSERT_TRUE(scene.parseDefs(kDefs));
    ASSERT_TRUE(scene.parseDefs(R"({"libInfo": {"prefix": "u", "version": "1", "sdkVersion": "1"},
        "diffuse": {"inputs": {"color": {"type": "rgba"}}},
        "mirror": {"inputs": {"reflectance": {"type": "rgba"}}}})"));
    Node diffuse = scene.createNode("diffuse", "D", "");
    Node texture = scene.createNode("fileTexture", "T", "");
    diffuse["color"].set(hv::math::Rgbad {0.1, 0.2, 0.3, 1.0});
    diffuse["color"] |= texture.output(hv::String("outColor"));
    Node mirror = scene.createNode("mirror", "R", "");
    hv::didod_sdk::impl::convertMaterial(diffuse, mirror);
    EXPECT_EQ(source(mirror, "reflectance"), "T.outColor");
    EXPECT_DOUBLE_EQ(mirror["reflectance"].asRgba(false, nullptr).g, 0.2);

    Node pbr = scene.createNode("pbr", "P", "");
    pbr.setPath((root() + "/missing/Wood_Color.png").c_str());
    Node uber = scene.createNode("uber", "U", "");
    const unsigned long before = scene.nodeCount();
    hv::didod_sdk::impl::convertMaterial(pbr, uber);
    EXPECT_EQ(scene.nodeCount(), before);
    EXPECT_EQ(source(uber, "base.color"), "");
}
