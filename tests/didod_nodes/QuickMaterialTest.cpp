// The quick material: definitions, the priority that follows the type, and one table per group of
// types of the hidden subgraph a Prep leaves (kinds, values, connections, the root on `outNode`).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/didod_nodes/PresetTestSupport.h"
#include "tests/didod_nodes/TextureFilesSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using namespace kindtest;
using namespace presettest;
using hv::didod_sdk::AttrType;

const Rgbad kGrey {0.5776, 0.5776, 0.5776, 1};
const Rgbad kWhite {1, 1, 1, 1};

// Sources in every scene: "tex" (a checker), "sc" (a scalar 0.4 on outValue), "cior" (a complex
// index), "nrm" (flakes, for a normal), "bv" (a bevel), "coat" (a layer); "ftex" is a file texture
// of an existing image and "gone" one whose file is missing.
void run(const std::vector<Row>& rows)
{
    texfiles::ScratchDir dir;
    const String image(dir.path("wood.png").c_str());
    ASSERT_TRUE(texfiles::writeImage(image.buf(), 2, 2, 4, std::vector<float>(16, 0.5f)));
    runRows(rows, [&](Kit& kit) {
        kit.make("checker", "tex");
        kit.make("scalarOp", "sc").input(String("valueA")).set(0.4);
        kit.make("complexIor", "cior");
        kit.make("flakes", "nrm");
        kit.make("bevel", "bv");
        kit.make("layer", "coat");
        kit.make("fileTexture", "ftex").setPath(image);
        kit.make("normalMap", "nmap").setPath(image);
        kit.make("fileTexture", "gone").setPath(String(dir.path("missing.png").c_str()));
        for (const char* s : {"sc", "cior", "tex", "nrm", "ftex", "nmap"})
            kit.scene.findNode(String(s)).nodePrep();
    });
}

Setup type(const char* t)
{
    return [t](Node& n) { set(n, "type", t); };
}

TEST(QuickMaterial, DefinitionsDeclareEveryInputWithItsDefault)
{
    const Scene scene = coreonly::coreScene();
    const Node def = scene.findDef(String("quickMaterial"));
    ASSERT_FALSE(def.isNullHandle());
    EXPECT_EQ(def.label(String("en")), "Quick");
    EXPECT_TRUE(def.isTypeOf("smart"));
    EXPECT_TRUE(def.isTypeOf("material"));
    struct R {
        const char* kind;
        const char* input;
        AttrType type;
        double value;
        const char* text;
        std::vector<const char*> items;
    };
    const std::vector<R> rows {
        {"quickMaterial", "type", AttrType::String, 0, "diffuse",
            {"diffuse", "metal", "plastic", "ceramic", "glass", "gem", "archGlass", "liquid", "emitter",
                "leaf"}},
        {"quickMaterial", "roughness", AttrType::Real, 0, nullptr, {}},
        {"quickMaterial", "specularity", AttrType::Real, 0.5, nullptr, {}},
        {"quickMaterial", "translucence", AttrType::Real, 0.25, nullptr, {}},
        {"quickMaterial", "topcoat", AttrType::Node, 0, nullptr, {}},
        {"quickMaterial", "metalAnisotropy", AttrType::Real, 0, nullptr, {}},
        {"quickMaterial", "metalRotation", AttrType::Real, 0, nullptr, {}},
        {"quickMaterial", "glassIor", AttrType::Real, 1.51, nullptr, {}},
        {"quickMaterial", "glassDepth", AttrType::Real, 3, nullptr, {}},
        {"quickMaterial", "gemType", AttrType::String, 0, "diamond",
            {"custom", "amber", "amethyst", "aquamarine", "emerald", "diamond", "ruby", "sapphire"}},
        {"quickMaterial", "gemIor", AttrType::Real, 2.42, nullptr, {}},
        {"quickMaterial", "archGlassIor", AttrType::Real, 1.51, nullptr, {}},
        {"quickMaterial", "archGlassFilmWeight", AttrType::Real, 0, nullptr, {}},
        {"quickMaterial", "liquidIor", AttrType::Real, 1.33, nullptr, {}},
        {"quickMaterial", "liquidDepth", AttrType::Real, 50, nullptr, {}},
        {"quickMaterial", "emitterUnit", AttrType::String, 0, "lumen",
            {"lumen", "lux", "candela", "luminance", "watts", "exitance", "intensity", "radiance", "source"}},
        {"quickMaterial", "emitterEnergy", AttrType::Real, 1000, nullptr, {}},
        {"quickMaterial", "leafHue", AttrType::Real, 0, nullptr, {}},
        {"quickMaterial", "leafSaturation", AttrType::Real, 0, nullptr, {}},
        {"quickMaterial", "priority", AttrType::Int, 0, nullptr, {}},
        {"quickMaterial", "grass", AttrType::Object, 0, nullptr, {}},
        {"quickMaterial", "juice", AttrType::Object, 0, nullptr, {}},
        {"refMaterial", "ext", AttrType::String, 0, ".qsa", {".qsa", ".qsx", ".qsz"}},
        {"refMaterial", "node", AttrType::Node, 0, nullptr, {}},
        {"pbr", "specularity", AttrType::Real, 0.5, nullptr, {}},
        {"pbr", "ext", AttrType::String, 0, ".png", {".png", ".jpg", ".jpeg"}},
        {"pbr", "normalFlipGreen", AttrType::Bool, 1, nullptr, {}},
        {"pbr", "overrides.ao", AttrType::String, 0, "", {}},
        {"dielectric", "autoBoolean", AttrType::Bool, 0, nullptr, {}},
    };
    for (const R& r : rows) {
        SCOPED_TRACE(std::string(r.kind) + "." + r.input);
        const Input in = at(scene.findDef(String(r.kind)), r.input);
        ASSERT_FALSE(in.isNullHandle());
        EXPECT_EQ(in.type(), r.type);
        if (r.text) {
            EXPECT_EQ(in.asString(false, nullptr), r.text);
        } else if (r.type == AttrType::Real || r.type == AttrType::Bool || r.type == AttrType::Int) {
            EXPECT_DOUBLE_EQ(in.asReal(false, nullptr), r.value);
        }
        ASSERT_GE(in.enumItemCount(), r.items.size());
        for (size_t i = 0; i < r.items.size(); ++i) EXPECT_EQ(in.enumItem(i).strValue(), r.items[i]);
    }
    EXPECT_EQ(def.input(String("type")).enumItemCount(), 10u);
    const Input unit = def.input(String("emitterUnit"));
    EXPECT_EQ(unit.enumItemCount(), 9u);
    EXPECT_EQ(unit.enumItem(1ul).label(String("en")), "Lux (lm/m\u00b2)");
    EXPECT_EQ(unit.enumItem(8ul).label(String("en")), "Source");
    EXPECT_EQ(def.input(String("color")).asRgba(false, nullptr).r, 0.5776);
    EXPECT_TRUE(def.input(String("glassIor")).accepts(String("complexIor")));
    EXPECT_TRUE(scene.findDef(String("refMaterial")).input(String("node")).accepts(String("material")));
    EXPECT_TRUE(scene.findDef(String("refNode")).isAbstract());
    for (const char* base : {"smart", "inputPath"})
        EXPECT_TRUE(scene.findDef(String("refNode")).isTypeOf(base));
    const Node pbr = scene.findDef(String("pbr"));
    EXPECT_EQ(pbr.outputCount(), 21u);
    EXPECT_TRUE(at(pbr, "overrides.bump").accepts(String("bumpMap")));
    EXPECT_TRUE(at(pbr, "overrides.displacement").accepts(String("displacementMap")));
}

TEST(QuickMaterial, ThePriorityFollowsTheType)
{
    Kit kit;
    Node q = kit.make("quickMaterial", "q");
    struct R {
        const char* type;
        long priority;
    };
    for (const R& r : {R {"liquid", 2}, R {"gem", 1}, R {"glass", 1}, R {"archGlass", 1}, R {"plastic", 0},
             R {"Glass", 0}, R {"liquid", 2}}) {
        q.input(String("type")).set(String(r.type));
        EXPECT_FALSE(q.nodeChanged(q.input(String("type"))));
        EXPECT_EQ(q.input(String("priority")).asInt(false, nullptr), r.priority) << r.type;
    }
    q.input(String("priority")).setInt(7);
    EXPECT_FALSE(q.nodeChanged(q.input(String("color"))));
    EXPECT_EQ(q.input(String("priority")).asInt(false, nullptr), 7);
}

TEST(QuickMaterial, SharedStepsAndSingleNodeTypes)
{
    run({
        {"defaults", "quickMaterial", "q", nullptr, nullptr,
            {root("q_diffuse"), kind("q_diffuse", "orenNayar"), color("q_diffuse", "reflectance", kGrey),
                loose("q_diffuse", "reflectance"), ref("q_diffuse", "layer", ""),
                real("q_diffuse", "priority", 0)}},
        {"a capital P builds the fallback under its own name", "quickMaterial", "q", type("Plastic"), nullptr,
            {root("q_Plastic"), kind("q_Plastic", "orenNayar")}},
        {"grass is diffuse", "quickMaterial", "q", type("grass"), nullptr,
            {root("q_grass"), kind("q_grass", "orenNayar")}},
        {"a type change leaves the old root", "quickMaterial", "q", type("glass"), type("metal"),
            {root("q_metal"), kind("q_metal", "conductor"), kind("q_glass", "dielectric")}},
        {"diffuse with a top coat", "quickMaterial", "q",
            [](Node& n) { at(n, "topcoat").set(n.scene(true).findNode(String("coat"))); }, nullptr,
            {ref("q_diffuse", "layer", "coat")}},
        {"alpha of a file texture", "quickMaterial", "q",
            [](Node& n) { plug(n, "color", "ftex", "outColor"); }, nullptr,
            {conn("q_diffuse", "opacity", "ftex", "outAlpha"), loose("q_diffuse", "normal"),
                conn("q_diffuse", "reflectance", "ftex", "outColor")}},
        {"alpha and normal of a normal map's file", "quickMaterial", "q",
            [](Node& n) { plug(n, "color", "nmap", "outColor"); }, nullptr,
            {conn("q_diffuse", "opacity", "nmap", "outAlpha"),
                conn("q_diffuse", "normal", "nmap", "outNormal")}},
        {"opacity 99.999999 keeps the texture's alpha out", "quickMaterial", "q",
            [](Node& n) {
                plug(n, "color", "ftex", "outColor");
                set(n, "opacity", 99.999999);
            },
            nullptr, {loose("q_diffuse", "opacity"), real("q_diffuse", "opacity", 99.999999)}},
        {"a connected normal wins over the texture's", "quickMaterial", "q",
            [](Node& n) {
                plug(n, "color", "nmap", "outColor");
                plug(n, "normal", "nrm", "outNormal");
            },
            nullptr, {conn("q_diffuse", "normal", "nrm", "outNormal")}},
        {"a missing texture file lends nothing", "quickMaterial", "q",
            [](Node& n) { plug(n, "color", "gone", "outColor"); }, nullptr,
            {loose("q_diffuse", "opacity"), loose("q_diffuse", "normal")}},
        {"a procedural texture lends nothing", "quickMaterial", "q",
            [](Node& n) { plug(n, "color", "tex", "outColor"); }, nullptr,
            {loose("q_diffuse", "opacity"), loose("q_diffuse", "normal")}},
        {"bevel", "quickMaterial", "q",
            [](Node& n) { at(n, "bevel").set(n.scene(true).findNode(String("bv"))); }, nullptr,
            {ref("q_diffuse", "bevel", "bv")}},
        {"metal", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "metal");
                set(n, "metalAnisotropy", 30.0);
                set(n, "metalRotation", 45.0);
                plug(n, "roughness", "sc", "outValue");
            },
            nullptr,
            {root("q_metal"), kind("q_metal", "conductor"), real("q_metal", "anisotropy", 30),
                real("q_metal", "rotation", 45), conn("q_metal", "roughness", "sc", "outValue"),
                color("q_metal", "reflectance", kGrey)}},
        {"glass", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "glass");
                set(n, "roughness", 20.0);
                plug(n, "glassIor", "cior", "outAverage");
            },
            nullptr,
            {kind("q_glass", "dielectric"), conn("q_glass", "ior", "cior", "outAverage"),
                real("q_glass", "ior", 1.51), real("q_glass", "depth", 3), real("q_glass", "roughness", 20),
                color("q_glass", "transmittance", kGrey), real("q_glass", "dispersion", 0)}},
        {"liquid", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "liquid");
                set(n, "roughness", 30.0);
            },
            nullptr,
            {kind("q_liquid", "dielectric"), real("q_liquid", "depth", 500), real("q_liquid", "ior", 1.33),
                real("q_liquid", "roughness", 0), loose("q_liquid", "roughness")}},
        {"liquid depth from the stored value", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "liquid");
                set(n, "liquidDepth", 7.0);
                plug(n, "liquidDepth", "sc", "outValue");
            },
            nullptr, {real("q_liquid", "depth", 70), loose("q_liquid", "depth")}},
        {"emitter", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "emitter");
                set(n, "emitterUnit", "watts");
                set(n, "emitterEnergy", 60.0);
                plug(n, "color", "tex", "outColor");
            },
            nullptr,
            {kind("q_emitter", "emitter"), text("q_emitter", "unit", "watts"),
                real("q_emitter", "energy", 60), conn("q_emitter", "color", "tex", "outColor")}},
    });
}

TEST(QuickMaterial, ClampsOfRoughnessAndSpecularity)
{
    run({
        {"roughness 150 and specularity -1", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "plastic");
                set(n, "roughness", 150.0);
                set(n, "specularity", -1.0);
            },
            nullptr, {real("q_plastic_layer", "roughness", 50), real("q_plastic_layer", "ior", 1.2)}},
        {"specularity 3", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "ceramic");
                set(n, "specularity", 3.0);
            },
            nullptr, {real("q_ceramic_layer", "ior", 1.5)}},
    });
}

TEST(QuickMaterial, PlasticAndCeramic)
{
    run({
        {"plastic defaults", "quickMaterial", "q", type("plastic"), nullptr,
            {root("q_plastic"), kind("q_plastic", "blendMaterial"), text("q_plastic", "mixing", "unordered"),
                count("q_plastic", "materials", 2), ref("q_plastic", "materials.0.material", "q_plastic_sss"),
                real("q_plastic", "materials.0.opacity", 25),
                ref("q_plastic", "materials.1.material", "q_plastic_base"),
                real("q_plastic", "materials.1.opacity", 100), kind("q_plastic_base", "orenNayar"),
                kind("q_plastic_sss", "subsurface"), kind("q_plastic_layer", "layer"),
                real("q_plastic_layer", "ior", 1.325), real("q_plastic_layer", "roughness", 0),
                real("q_plastic_base", "gd", 50), ref("q_plastic_base", "layer", "q_plastic_layer"),
                ref("q_plastic_sss", "layer", "q_plastic_layer"), real("q_plastic_sss", "scale", 2.5),
                real("q_plastic_sss", "anisotropy", 0.5), color("q_plastic_sss", "color", kGrey),
                color("q_plastic_sss", "radius", kGrey), color("q_plastic_base", "reflectance", kGrey),
                loose("q_plastic_base", "reflectance")}},
        {"ceramic defaults", "quickMaterial", "q", type("ceramic"), nullptr,
            {kind("q_ceramic_base", "conductor"), real("q_ceramic_layer", "ior", 1.35),
                real("q_ceramic_base", "roughness", 90), real("q_ceramic_sss", "scale", 0.125),
                real("q_ceramic_sss", "anisotropy", -0.5)}},
        {"translucence 5", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "plastic");
                set(n, "translucence", 5.0);
            },
            nullptr,
            {real("q_plastic", "materials.0.opacity", 100), real("q_plastic_sss", "scale", 50),
                real("q_plastic_sss", "anisotropy", -1)}},
        {"connected roughness and colour", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "plastic");
                set(n, "roughness", 40.0);
                plug(n, "roughness", "sc", "outValue");
                plug(n, "color", "tex", "outColor");
            },
            nullptr,
            // The coat halves the evaluated roughness (0.4); the connection carries it unscaled.
            {real("q_plastic_layer", "roughness", 0.2),
                conn("q_plastic_layer", "roughness", "sc", "outValue"),
                conn("q_plastic_base", "reflectance", "tex", "outColor"),
                conn("q_plastic_sss", "color", "tex", "outColor"),
                conn("q_plastic_sss", "radius", "tex", "outColor")}},
        {"a third element is kept, the members get the normal", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "plastic");
                plug(n, "normal", "nrm", "outNormal");
            },
            [](Node& n) {
                Node blend = n.scene(true).findNode(String("q_plastic"));
                Input third = at(blend, "materials").appendElement();
                third.input(String("material")).set(n.scene(true).findNode(String("q_plastic_base")));
                third.input(String("opacity")).set(12.0);
                at(blend, "materials.0.opacity").set(3.0);
            },
            {count("q_plastic", "materials", 3), real("q_plastic", "materials.2.opacity", 12),
                real("q_plastic", "materials.0.opacity", 25), loose("q_plastic", "normal"),
                conn("q_plastic_sss", "normal", "nrm", "outNormal"),
                conn("q_plastic_base", "normal", "nrm", "outNormal")}},
    });
}

TEST(QuickMaterial, ArchitecturalGlassAndLeaf)
{
    run({
        {"archGlass defaults", "quickMaterial", "q", type("archGlass"), nullptr,
            {root("q_archGlass_sheet"), kind("q_archGlass_sheet", "sheet"),
                color("q_archGlass_sheet", "transmittance", {0.95776, 0.95776, 0.95776, 1}, 1e-12),
                real("q_archGlass_sheet", "ior", 1.51), real("q_archGlass_sheet", "roughness", 0),
                absent("q_archGlass_blend"), absent("q_archGlass_coating")}},
        {"archGlass red", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "archGlass");
                set(n, "color", Rgbad {1, 0, 0, 1});
            },
            nullptr, {color("q_archGlass_sheet", "transmittance", {1, 0.7, 0.7, 1}, 1e-12)}},
        {"archGlass film 0.4", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "archGlass");
                set(n, "archGlassFilmWeight", 0.4);
            },
            nullptr,
            {root("q_archGlass_blend"), text("q_archGlass_blend", "mixing", "unordered"),
                ref("q_archGlass_blend", "materials.0.material", "q_archGlass_coating"),
                real("q_archGlass_blend", "materials.0.opacity", 30),
                ref("q_archGlass_blend", "materials.1.material", "q_archGlass_sheet"),
                real("q_archGlass_blend", "materials.1.opacity", 100),
                kind("q_archGlass_coating", "conductor"), real("q_archGlass_coating", "roughness", 0),
                color("q_archGlass_coating", "reflectance", {0.7, 0.7, 0.7, 1}),
                color("q_archGlass_sheet", "transmittance", {0.97888, 0.97888, 0.97888, 1}, 1e-12)}},
        {"archGlass film weight connected", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "archGlass");
                set(n, "archGlassFilmWeight", 1.0);
                plug(n, "archGlassFilmWeight", "sc", "outValue");
                plug(n, "archGlassFilmColor", "cior", "outColor");
            },
            nullptr,
            {real("q_archGlass_blend", "materials.0.opacity", 75),
                conn("q_archGlass_blend", "materials.0.opacity", "sc", "outValue"),
                conn("q_archGlass_coating", "reflectance", "cior", "outColor")}},
        {"archGlass film 1e-13 is no film", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "archGlass");
                set(n, "archGlassFilmWeight", 1e-13);
            },
            nullptr, {root("q_archGlass_sheet"), absent("q_archGlass_blend")}},
        {"leaf defaults", "quickMaterial", "q", type("leaf"), nullptr,
            {root("q_leaf"), kind("q_leaf", "sheet"), real("q_leaf", "ior", 1.275),
                real("q_leaf", "roughness", 0), color("q_leaf", "transmittance", {0.8, 0.8, 0.8, 1}),
                ref("q_leaf", "scattering", "q_leaf_scattering"), kind("q_leaf_scattering", "scattering"),
                real("q_leaf_scattering", "albedo", 1),
                real("q_leaf_scattering", "anisotropy", -0.075, 1e-12),
                conn("q_leaf_scattering", "color", "q_leaf_cm", "outColor"), kind("q_leaf_cm", "rgbXform"),
                color("q_leaf_cm", "map", kGrey), real("q_leaf_cm", "hue", 0),
                real("q_leaf_cm", "saturation", 0)}},
        {"leaf hue connected, translucence 2", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "leaf");
                set(n, "translucence", 2.0);
                plug(n, "leafHue", "sc", "outValue");
                plug(n, "roughness", "sc", "outValue");
            },
            nullptr,
            {conn("q_leaf_cm", "hue", "sc", "outValue"), real("q_leaf_scattering", "anisotropy", 0.45, 1e-12),
                conn("q_leaf", "roughness", "sc", "outValue"), real("q_leaf", "roughness", 0.4)}},
    });
}

TEST(QuickMaterial, Gem)
{
    const Rgbad ruby {0.7454, 0.0056, 0.1144, 1};
    run({
        {"default gem: diamond", "quickMaterial", "q", type("gem"), nullptr,
            {root("q_gem"), kind("q_gem", "dielectric"), real("q_gem", "roughness", 0),
                real("q_gem", "depth", 0.2), real("q_gem", "dispersion", 1), real("q_gem", "abbe", 40),
                real("q_gem", "autoBoolean", 1), real("q_gem", "ior", 2.42),
                conn("q_gem", "ior", "q_gem_ior", "outAverage"), kind("q_gem_ior", "complexIor"),
                text("q_gem_ior", "type", "diamond"), real("q_gem_ior", "ignoreK", 0),
                color("q_gem", "transmittance", kWhite), loose("q_gem", "transmittance"),
                loose("q_gem", "roughness"), real("q", "priority", 1)}},
        {"ruby", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "gem");
                set(n, "gemType", "ruby");
            },
            nullptr,
            {real("q_gem", "ior", 1.76), loose("q_gem", "ior"), color("q_gem", "transmittance", ruby),
                loose("q_gem", "transmittance"), absent("q_gem_ior")}},
        {"sapphire", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "gem");
                set(n, "gemType", "sapphire");
            },
            nullptr,
            {real("q_gem", "ior", 1.76), conn("q_gem", "ior", "q_gem_ior", "outAverage"),
                text("q_gem_ior", "type", "sapphire"), real("q_gem_ior", "ignoreK", 1),
                color("q_gem", "transmittance", {0.0048, 0.0844, 0.491, 1})}},
        {"custom colour and index", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "gem");
                set(n, "gemType", "custom");
                set(n, "gemIor", 1.9);
                plug(n, "color", "tex", "outColor");
            },
            nullptr,
            {real("q_gem", "ior", 1.9), loose("q_gem", "ior"),
                conn("q_gem", "transmittance", "tex", "outColor")}},
        {"custom index from a complex index", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "gem");
                set(n, "gemType", "custom");
                plug(n, "gemIor", "cior", "outAverage");
            },
            nullptr, {conn("q_gem", "ior", "cior", "outAverage"), absent("q_gem_ior")}},
        {"AMBER in capitals", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "gem");
                set(n, "gemType", "AMBER");
            },
            nullptr, {real("q_gem", "ior", 1.546), color("q_gem", "transmittance", {1.0, 0.2086, 0.0, 1})}},
        {"the quick roughness is ignored", "quickMaterial", "q",
            [](Node& n) {
                set(n, "type", "gem");
                set(n, "roughness", 50.0);
                plug(n, "roughness", "sc", "outValue");
            },
            nullptr, {real("q_gem", "roughness", 0), loose("q_gem", "roughness")}},
        {"diamond then ruby leaves the index node unused", "quickMaterial", "q", type("gem"),
            [](Node& n) { set(n, "gemType", "ruby"); },
            {exists("q_gem_ior"), loose("q_gem", "ior"), real("q_gem", "ior", 1.76)}},
    });
}

// The diamond's index node is prepared with the gem and holds the tables the lobe reads: linear
// between its samples, n at the sodium D line (589.3 nm) is diamond's published 2.417.
TEST(QuickMaterial, TheDiamondsIndexNodeIsPreparedWithItsTables)
{
    Kit kit;
    Node q = kit.make("quickMaterial", "q");
    q.input(String("type")).set(String("gem"));
    ASSERT_TRUE(q.nodePrep());
    const Node table = kit.scene.findNode(String("q_gem_ior"));
    ASSERT_FALSE(table.isNullHandle());
    EvalCtx ctx = freshCtx();
    const hv::BufRef n = table.output(String("outIorN")).asBuffer(&ctx);
    ASSERT_GT(n.count, 1u);
    double atD = 0;
    for (unsigned long i = 0; i + 1 < n.count; ++i) {
        const auto* a = static_cast<const hv::math::Vec2d*>(n.at(i));
        const auto* b = static_cast<const hv::math::Vec2d*>(n.at(i + 1));
        if ((*a)[0] <= 589.3 && 589.3 <= (*b)[0])
            atD = (*a)[1] + ((*b)[1] - (*a)[1]) * (589.3 - (*a)[0]) / ((*b)[0] - (*a)[0]);
    }
    EXPECT_NEAR(atD, 2.417, 0.005);
}

// A node of another kind under a blend's hidden name cannot take elements: the appending ends with
// one warning and the Prep completes.
TEST(QuickMaterial, AppendingToARootThatCannotGrowEnds)
{
    for (const char* t : {"plastic", "archGlass"}) {
        Kit kit;
        Node q = kit.make("quickMaterial", "q");
        q.input(String("type")).set(String(t));
        q.input(String("archGlassFilmWeight")).set(0.5);
        const std::string rootName = std::string("q_") + t + (std::string(t) == "archGlass" ? "_blend" : "");
        kit.make("conductor", rootName.c_str());
        defstest::LogLines log;
        ASSERT_TRUE(q.nodePrep()) << t;
        EXPECT_EQ(outNode(q), rootName.c_str());
        int warnings = 0;
        for (const std::string& line : log.lines())
            warnings += line.find("Cannot grow 'materials'") != std::string::npos;
        EXPECT_EQ(warnings, 1) << t;
    }
}

TEST(QuickMaterial, OutColorIsTheColourEvaluatedThroughItsConnection)
{
    Kit kit;
    Node tex = kit.make("checker", "tex");
    tex.input(String("color1")).set(Rgbad {0.25, 0.5, 0.75, 1});
    tex.input(String("color2")).set(Rgbad {0.25, 0.5, 0.75, 1});
    ASSERT_TRUE(tex.nodePrep());
    Node q = kit.make("quickMaterial", "q");
    ASSERT_TRUE(q.nodePrep());
    EvalCtx ctx = freshCtx();
    Rgbad c = q.output(String("outColor")).asRgba(&ctx);
    EXPECT_DOUBLE_EQ(c.r, 0.5776);
    q.input(String("color")) |= tex.output(String("outColor"));
    ASSERT_TRUE(q.nodePrep());
    c = q.output(String("outColor")).asRgba(&ctx);
    EXPECT_NEAR(c.r, 0.25, 1e-6);
    EXPECT_NEAR(c.b, 0.75, 1e-6);
}

TEST(QuickMaterial, APrepOfAnUnchangedQuickMaterialRaisesNoEvent)
{
    for (const char* t :
        {"diffuse", "metal", "plastic", "ceramic", "glass", "liquid", "emitter", "archGlass", "leaf"}) {
        Kit kit;
        Node q = kit.make("quickMaterial", "q");
        q.input(String("type")).set(String(t));
        q.input(String("archGlassFilmWeight")).set(std::string(t) == "archGlass" ? 0.5 : 0.0);
        // The leaf's scattering colour lags one Prep behind its transform: steady from the second.
        ASSERT_TRUE(q.nodePrep());
        ASSERT_TRUE(q.nodePrep());
        EventCounter events(kit.scene);
        ASSERT_TRUE(q.nodePrep());
        EXPECT_EQ(events.count, 0) << t << " " << events.last;
    }
}

} // namespace
