// The material presets, one table: a preset with its inputs set (and, for some rows, a second
// Prep after an edit) -> the hidden nodes it leaves: kind, input values and connections.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "didod_sdk/scene/Scene.h"
#include "tests/didod_nodes/PresetTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace kindtest;
using namespace presettest;
using defstest::LogLines;

// Sources in every scene: "tex" (a checker), "sc" (a scalar 0.4 on outValue), "sc0" (a scalar 0),
// "cior" (a complex index), "fl" (flakes, for normals) and "bv" (a bevel).
void run(const std::vector<Row>& rows)
{
    runRows(rows, [](Kit& kit) {
        kit.make("checker", "tex");
        kit.make("scalarOp", "sc").input(String("valueA")).set(0.4);
        kit.make("scalarOp", "sc0");
        kit.make("complexIor", "cior");
        kit.make("flakes", "fl");
        kit.make("bevel", "bv");
        for (const char* s : {"sc", "sc0", "cior", "tex", "fl"}) kit.scene.findNode(String(s)).nodePrep();
    });
}

const Rgbad kWhite {1, 1, 1, 1};

TEST(MaterialPresets, GlassAndWater)
{
    run({
        {"default glass", "glass", "g", nullptr, nullptr,
            {root("g_base"), kind("g_base", "dielectric"), color("g_base", "transmittance", {0.94, 1, 1, 1}),
                real("g_base", "roughness", 5), real("g_base", "ior", 1.51), real("g_base", "depth", 10),
                real("g_base", "priority", 0), real("g_base", "opacity", 100)}},
        {"default water", "water", "w", nullptr, nullptr,
            {root("w_base"), kind("w_base", "dielectric"), color("w_base", "transmittance", kWhite),
                real("w_base", "ior", 1.33), real("w_base", "depth", 1000), real("w_base", "roughness", 0)}},
        {"glass ior from a complex index: the stored value", "glass", "g",
            [](Node& n) { plug(n, "ior", "cior", "outValue"); }, nullptr,
            {conn("g_base", "ior", "cior", "outValue"), real("g_base", "ior", 1.51)}},
        {"water ior from a complex index: the evaluated value", "water", "w",
            [](Node& n) { plug(n, "ior", "sc", "outValue"); }, nullptr,
            {conn("w_base", "ior", "sc", "outValue"), real("w_base", "ior", 0.4)}},
        {"glass roughness disconnected again", "glass", "g",
            [](Node& n) { plug(n, "roughness", "sc", "outValue"); },
            [](Node& n) {
                at(n, "roughness").disconnect();
                set(n, "roughness", 12.0);
            },
            {loose("g_base", "roughness"), real("g_base", "roughness", 12)}},
        {"glass colour from a texture", "glass", "g", [](Node& n) { plug(n, "color", "tex", "outColor"); },
            nullptr, {conn("g_base", "transmittance", "tex", "outColor")}},
        {"renamed glass leaves g_base", "glass", "g", nullptr,
            [](Node& n) {
                ASSERT_TRUE(static_cast<hv::didod_sdk::impl::Scene*>(n.scene(true).impl())
                                ->renameNode(n.impl(), "h"));
            },
            {root("h_base"), exists("g_base"), exists("h_base")}},
    });
}

TEST(MaterialPresets, PlasticAndCeramic)
{
    run({
        {"default plastic", "plastic", "p", nullptr, nullptr,
            {root("p_base"), kind("p_base", "conductor"), kind("p_layer", "layer"),
                color("p_base", "reflectance", {0.008, 0.027, 0.262, 1}), real("p_base", "roughness", 100),
                ref("p_base", "layer", "p_layer"), real("p_layer", "ior", 1.225),
                real("p_layer", "roughness", 12.5)}},
        {"default ceramic", "ceramic", "c", nullptr, nullptr,
            {root("c_base"), color("c_base", "reflectance", {0.643, 0.643, 0.643, 1}),
                real("c_base", "roughness", 92.5), real("c_layer", "ior", 1.4),
                real("c_layer", "roughness", 12.5)}},
        {"specularity 3", "plastic", "p", [](Node& n) { set(n, "specularity", 3.0); }, nullptr,
            {real("p_layer", "ior", 1.4)}},
        {"specularity -1", "plastic", "p", [](Node& n) { set(n, "specularity", -1.0); }, nullptr,
            {real("p_layer", "ior", 1.05)}},
        {"roughness 250", "plastic", "p", [](Node& n) { set(n, "roughness", 250.0); }, nullptr,
            {real("p_layer", "roughness", 50)}},
        {"roughness -10", "ceramic", "c", [](Node& n) { set(n, "roughness", -10.0); }, nullptr,
            {real("c_layer", "roughness", 0)}},
        {"connected roughness", "plastic", "p", [](Node& n) { plug(n, "roughness", "sc", "outValue"); },
            nullptr,
            {conn("p_base", "roughness", "sc", "outValue"), real("p_base", "roughness", 100),
                real("p_layer", "roughness", 0.2), loose("p_layer", "roughness")}},
        {"connected colour", "plastic", "p", [](Node& n) { plug(n, "color", "tex", "outColor"); }, nullptr,
            {conn("p_base", "reflectance", "tex", "outColor")}},
    });
}

TEST(MaterialPresets, UrethaneAndPolypropylene)
{
    run({
        {"default urethane", "urethane", "u", nullptr, nullptr,
            {root("u_base"), kind("u_base", "dielectric"), real("u_base", "roughness", 0),
                real("u_base", "ior", 1.5), ref("u_base", "layer", "u_layer"),
                color("u_base", "transmittance", kWhite), real("u_layer", "roughness", 12.5),
                real("u_layer", "ior", 1.5), ref("u_layer", "scattering", "u_sss"),
                color("u_layer", "transmittance", kWhite), kind("u_sss", "scattering"),
                color("u_sss", "color", {0.308054, 0.005526, 0.044205, 1}, 1e-6),
                real("u_sss", "anisotropy", -0.147), real("u_base", "depth", 0)}},
        {"translucence 0", "urethane", "u", [](Node& n) { set(n, "translucence", 0.0); }, nullptr,
            {color("u_sss", "color", {0.223, 0.004, 0.032, 1}), real("u_sss", "anisotropy", -0.49)}},
        {"grey at translucence 1", "urethane", "u",
            [](Node& n) {
                set(n, "translucence", 1.0);
                set(n, "color", Rgbad {0.5, 0.5, 0.5, 1});
            },
            nullptr,
            {color("u_sss", "color", {0.676777, 0.676777, 0.676777, 1}, 1e-6),
                real("u_sss", "anisotropy", 0.882)}},
        {"colour at translucence 1", "urethane", "u",
            [](Node& n) {
                set(n, "translucence", 1.0);
                set(n, "color", Rgbad {0.2, 0.4, 0.6, 1});
            },
            nullptr, {color("u_sss", "color", {0.265892, 0.531785, 0.797677, 1}, 1e-6)}},
        {"black", "urethane", "u",
            [](Node& n) {
                set(n, "color", Rgbad {0, 0, 0, 1});
            },
            nullptr, {color("u_sss", "color", {0, 0, 0, 1})}},
        {"white", "urethane", "u", [](Node& n) { set(n, "color", kWhite); }, nullptr,
            {color("u_sss", "color", kWhite)}},
        {"urethane roughness connected", "urethane", "u",
            [](Node& n) { plug(n, "roughness", "sc", "outValue"); }, nullptr,
            {conn("u_base", "roughness", "sc", "outValue"), real("u_base", "roughness", 0),
                conn("u_layer", "roughness", "sc", "outValue"), real("u_layer", "roughness", 0.2)}},
        {"default polypropylene", "polypropylene", "q", nullptr, nullptr,
            {root("q_base"), real("q_base", "roughness", 20), real("q_base", "ior", 1.49),
                real("q_base", "depth", 0), ref("q_base", "layer", "q_layer"),
                real("q_layer", "roughness", 20), real("q_layer", "ior", 1.49),
                ref("q_layer", "scattering", "q_sss"), color("q_sss", "color", {0.643, 0.643, 0.643, 1}),
                real("q_sss", "anisotropy", 0), real("q_sss", "albedo", 1)}},
        {"transparency 1", "polypropylene", "q", [](Node& n) { set(n, "transparency", 1.0); }, nullptr,
            {real("q_sss", "anisotropy", 0.995)}},
        {"transparency 2, unclamped", "polypropylene", "q", [](Node& n) { set(n, "transparency", 2.0); },
            nullptr, {real("q_sss", "anisotropy", 1.99)}},
        {"roughness 300, unclamped", "polypropylene", "q", [](Node& n) { set(n, "roughness", 300.0); },
            nullptr, {real("q_base", "roughness", 150), real("q_layer", "roughness", 150)}},
        {"polypropylene colour follows a texture", "polypropylene", "q",
            [](Node& n) { plug(n, "color", "tex", "outColor"); }, nullptr,
            {conn("q_sss", "color", "tex", "outColor")}},
    });
}

TEST(MaterialPresets, Principled)
{
    const Rgbad grey {0.5, 0.5, 0.5, 1};
    run({
        {"defaults", "principled", "p", nullptr, nullptr,
            {root("p_blend"), kind("p_layer", "layer"), kind("p_blend", "blendMaterial"),
                kind("p_blendS", "subsurface"), kind("p_blendD", "dielectric"), kind("p_blendC", "conductor"),
                kind("p_blendO", "orenNayar"), text("p_blend", "mixing", "ordered"),
                count("p_blend", "materials", 4), ref("p_blend", "materials.0.material", ""),
                ref("p_blend", "materials.1.material", ""), ref("p_blend", "materials.2.material", ""),
                ref("p_blend", "materials.3.material", "p_blendO"),
                real("p_blend", "materials.3.opacity", 100), ref("p_blendO", "layer", "p_layer"),
                ref("p_blendS", "layer", "p_layer"), ref("p_blendD", "layer", "p_layer"),
                ref("p_blendC", "layer", "p_layer"), real("p_layer", "surfaceOpacity", 100),
                real("p_layer", "roughness", 10), real("p_layer", "ior", 1.5),
                text("p_layer", "mediumOpacity", "ignore"), real("p_blendC", "roughness", 75),
                color("p_blendO", "reflectance", grey), color("p_blendC", "reflectance", grey),
                loose("p_blendO", "reflectance"), loose("p_blendC", "reflectance"), absent("p_blendColorAO"),
                absent("p_baseWeightS2V"), real("p_blendD", "depth", 3), real("p_blendD", "ior", 1.5),
                color("p_blendS", "radius", kWhite)}},
        {"metallic 1", "principled", "p", [](Node& n) { set(n, "base.metallic", 1.0); }, nullptr,
            {ref("p_blend", "materials.0.material", "p_blendC"), real("p_blend", "materials.0.opacity", 100),
                ref("p_blend", "materials.1.material", ""), ref("p_blend", "materials.2.material", ""),
                ref("p_blend", "materials.3.material", "")}},
        {"metallic 0.9999995 is not full", "principled", "p",
            [](Node& n) { set(n, "base.metallic", 0.9999995); }, nullptr,
            {ref("p_blend", "materials.0.material", "p_blendC"),
                real("p_blend", "materials.0.opacity", 99.99995),
                ref("p_blend", "materials.3.material", "")}},
        {"metallic 0.5, transmission 0.3", "principled", "p",
            [](Node& n) {
                set(n, "base.metallic", 0.5);
                set(n, "transmission.weight", 0.3);
            },
            nullptr,
            {real("p_blend", "materials.0.opacity", 50), ref("p_blend", "materials.1.material", ""),
                ref("p_blend", "materials.2.material", "p_blendD"),
                real("p_blend", "materials.2.opacity", 30),
                ref("p_blend", "materials.3.material", "p_blendO")}},
        {"subsurface 1", "principled", "p", [](Node& n) { set(n, "subsurface.weight", 1.0); }, nullptr,
            {ref("p_blend", "materials.1.material", "p_blendS"), real("p_blend", "materials.1.opacity", 100),
                ref("p_blend", "materials.2.material", ""), ref("p_blend", "materials.3.material", "")}},
        {"transmission 1.5 clamps", "principled", "p", [](Node& n) { set(n, "transmission.weight", 1.5); },
            nullptr,
            {ref("p_blend", "materials.2.material", "p_blendD"), real("p_blend", "materials.2.opacity", 100),
                ref("p_blend", "materials.3.material", "")}},
        {"metallic connected at 0", "principled", "p",
            [](Node& n) { plug(n, "base.metallic", "sc0", "outValue"); }, nullptr,
            {ref("p_blend", "materials.0.material", "p_blendC"), real("p_blend", "materials.0.opacity", 0),
                conn("p_blend", "materials.0.opacity", "sc0", "outValue"),
                ref("p_blend", "materials.3.material", "p_blendO")}},
        {"weight 0 wins over a connected colour", "principled", "p",
            [](Node& n) {
                set(n, "base.weight", 0.0);
                plug(n, "base.color", "tex", "outColor");
            },
            nullptr,
            {color("p_blendO", "reflectance", {0, 0, 0, 1}), loose("p_blendO", "reflectance"),
                color("p_blendC", "reflectance", {0, 0, 0, 1}), loose("p_blendC", "reflectance"),
                absent("p_blendColorAO")}},
        {"weight 0.000001 still weights", "principled", "p", [](Node& n) { set(n, "base.weight", 0.000001); },
            nullptr, {color("p_blendO", "reflectance", {0.0000005, 0.0000005, 0.0000005, 1})}},
        {"colour connected: the colour-blend path", "principled", "p",
            [](Node& n) {
                set(n, "base.weight", 0.5);
                set(n, "base.color", Rgbad {0.6, 0.2, 0.4, 1});
                plug(n, "base.color", "tex", "outColor");
            },
            nullptr,
            {kind("p_blendColorAO", "colorBlend"), absent("p_baseWeightS2V"),
                text("p_blendColorAO", "colors.0.blendMode", "multiply"),
                color("p_blendColorAO", "colors.0.color", {0.5, 0.5, 0.5, 1}),
                loose("p_blendColorAO", "colors.0.color"),
                color("p_blendColorAO", "colors.1.color", {0.3, 0.1, 0.2, 1}),
                conn("p_blendColorAO", "colors.1.color", "tex", "outColor"),
                conn("p_blendO", "reflectance", "p_blendColorAO", "outColor"),
                conn("p_blendC", "reflectance", "p_blendColorAO", "outColor")}},
        {"weight connected", "principled", "p", [](Node& n) { plug(n, "base.weight", "sc", "outValue"); },
            nullptr,
            {kind("p_baseWeightS2V", "scalarToVector"), real("p_baseWeightS2V", "all", 1),
                conn("p_baseWeightS2V", "all", "sc", "outValue"),
                conn("p_blendColorAO", "colors.0.color", "p_baseWeightS2V", "outVec3"),
                color("p_blendColorAO", "colors.1.color", grey), loose("p_blendColorAO", "colors.1.color")}},
        {"complex index colour", "principled", "p",
            [](Node& n) { plug(n, "base.color", "cior", "outColor"); }, nullptr,
            {conn("p_blendO", "reflectance", "cior", "outColor"),
                conn("p_blendC", "reflectance", "cior", "outColor"), absent("p_blendColorAO")}},
        {"specular weight 0: no layer", "principled", "p", [](Node& n) { set(n, "specular.weight", 0.0); },
            nullptr,
            {ref("p_blendO", "layer", ""), ref("p_blendS", "layer", ""), ref("p_blendD", "layer", ""),
                ref("p_blendC", "layer", "")}},
        {"specular weight 2", "principled", "p", [](Node& n) { set(n, "specular.weight", 2.0); }, nullptr,
            {real("p_layer", "surfaceOpacity", 200)}},
        {"specular 1 then 0", "principled", "p", nullptr, [](Node& n) { set(n, "specular.weight", 0.0); },
            {ref("p_blendO", "layer", ""), ref("p_blendC", "layer", "")}},
        {"metallic 1 then 0", "principled", "p", [](Node& n) { set(n, "base.metallic", 1.0); },
            [](Node& n) { set(n, "base.metallic", 0.0); },
            {ref("p_blend", "materials.0.material", ""), real("p_blend", "materials.0.opacity", 100),
                ref("p_blend", "materials.3.material", "p_blendO")}},
        {"normal and bevel reach the blend", "principled", "p",
            [](Node& n) {
                plug(n, "normal", "fl", "outNormal");
                at(n, "bevel").set(n.scene(true).findNode(String("bv")));
                set(n, "opacity", 70.0);
            },
            nullptr,
            {conn("p_blend", "normal", "fl", "outNormal"), ref("p_blend", "bevel", "bv"),
                real("p_blend", "opacity", 70)}},
    });
}

TEST(MaterialPresets, Uber)
{
    const Rgbad grey {0.5, 0.5, 0.5, 1};
    const char* R = "ut1gy2fk_w4";
    run({
        {"defaults", "uber", "u", nullptr, nullptr,
            {root(R), kind(R, "blendMaterial"), kind("ut1gy2fk_w4S", "subsurface"),
                kind("ut1gy2fk_w4D", "dielectric"), kind("ut1gy2fk_w4C", "conductor"),
                kind("ut1gy2fk_w4O", "orenNayar"), count(R, "materials", 6),
                ref(R, "materials.0.material", ""), ref(R, "materials.1.material", ""),
                ref(R, "materials.4.material", ""), ref(R, "materials.5.material", "ut1gy2fk_w4O"),
                real(R, "materials.5.opacity", 100), ref("ut1gy2fk_w4O", "layer", "u_sheet"),
                ref("ut1gy2fk_w4S", "layer", "u_sheet"), ref("ut1gy2fk_w4D", "layer", "u_sheet"),
                ref("ut1gy2fk_w4C", "layer", "u_sheet"), real("ut1gy2fk_w4C", "roughness", 75),
                real("ut1gy2fk_w4C", "anisotropy", 0), real("ut1gy2fk_w4O", "gd", 0),
                color("ut1gy2fk_w4O", "reflectance", grey), loose("ut1gy2fk_w4C", "reflectance"),
                real("ut1gy2fk_w4D", "ior", 1.5), real("ut1gy2fk_w4D", "depth", 3),
                real("ut1gy2fk_w4D", "abbe", 59), ref("ut1gy2fk_w4D", "thinFilm", ""),
                absent("u_blendColorAO"), absent("u_baseWeightS2V"), absent("u_TF"), absent("u_tcb"),
                absent("u_lss"), absent("u_lssa"), kind("u_sheet", "sheet"),
                real("u_sheet", "surfaceOpacity", 100), real("u_sheet", "roughness", 10),
                real("u_sheet", "ior", 1.5), text("u_sheet", "mediumOpacity", "ignore"),
                color("u_sheet", "transmittance", kWhite), loose("u_sheet", "transmittance"),
                ref("u_sheet", "scattering", ""), ref("u_sheet", "thinFilm", "")}},
        {"metallic 0.5, transmission 0.3", "uber", "u",
            [](Node& n) {
                set(n, "base.metallic", 0.5);
                set(n, "transmission.weight", 0.3);
            },
            nullptr,
            {ref(R, "materials.1.material", "ut1gy2fk_w4C"), real(R, "materials.1.opacity", 50),
                ref(R, "materials.2.material", ""), ref(R, "materials.3.material", "ut1gy2fk_w4D"),
                real(R, "materials.3.opacity", 30), ref(R, "materials.5.material", "ut1gy2fk_w4O")}},
        {"metallic 1", "uber", "u", [](Node& n) { set(n, "base.metallic", 1.0); }, nullptr,
            {ref(R, "materials.1.material", "ut1gy2fk_w4C"), ref(R, "materials.5.material", "")}},
        {"substrate disabled", "uber", "u",
            [](Node& n) {
                set(n, "thinMedium.substrate", "disabled");
                set(n, "specular.weight", 0.0);
                set(n, "base.metallic", 1.0);
            },
            nullptr,
            {ref(R, "materials.0.material", "u_sheet"), real(R, "materials.0.opacity", 100),
                ref(R, "materials.1.material", ""), ref(R, "materials.5.material", ""),
                real("u_sheet", "surfaceOpacity", 0), ref("ut1gy2fk_w4C", "layer", "u_sheet")}},
        {"specular 0, thin medium at defaults: no sheet", "uber", "u",
            [](Node& n) { set(n, "specular.weight", 0.0); }, nullptr,
            {absent("u_sheet"), ref("ut1gy2fk_w4O", "layer", "")}},
        {"thin film 500 on both", "uber", "u", [](Node& n) { set(n, "thinFilm.thickness", 500.0); }, nullptr,
            {kind("u_TF", "thinFilm"), real("u_TF", "thickness", 500), real("u_TF", "ior", 1.2),
                ref("ut1gy2fk_w4C", "thinFilm", "u_TF"), ref("u_sheet", "thinFilm", "u_TF")}},
        {"thin film on the metal", "uber", "u",
            [](Node& n) {
                set(n, "thinFilm.thickness", 500.0);
                set(n, "thinFilm.applyTo", "metallic");
            },
            nullptr, {ref("ut1gy2fk_w4C", "thinFilm", "u_TF"), ref("u_sheet", "thinFilm", "")}},
        {"thin film on the specular sheet", "uber", "u",
            [](Node& n) {
                set(n, "thinFilm.thickness", 500.0);
                set(n, "thinFilm.applyTo", "specular");
            },
            nullptr, {ref("ut1gy2fk_w4C", "thinFilm", ""), ref("u_sheet", "thinFilm", "u_TF")}},
        {"thin medium active without specular", "uber", "u",
            [](Node& n) {
                set(n, "specular.weight", 0.0);
                set(n, "thinMedium.weight", 0.5);
                set(n, "thinMedium.color", Rgbad {0.8, 0.2, 0.2, 1});
            },
            nullptr,
            {real("u_sheet", "surfaceOpacity", 0), kind("u_tcb", "colorBlend"),
                text("u_tcb", "colors.0.blendMode", "multiply"),
                color("u_tcb", "colors.0.color", {0.8, 0.2, 0.2, 1}), real("u_tcb", "colors.0.opacity", 0.5),
                text("u_tcb", "colors.1.blendMode", "normal"), color("u_tcb", "colors.1.color", kWhite),
                real("u_tcb", "colors.1.opacity", 1), conn("u_sheet", "transmittance", "u_tcb", "outColor")}},
        {"white medium is not active", "uber", "u",
            [](Node& n) {
                set(n, "specular.weight", 0.0);
                set(n, "thinMedium.weight", 0.5);
            },
            nullptr, {absent("u_sheet"), absent("u_tcb")}},
        {"tinted alpha", "uber", "u",
            [](Node& n) {
                set(n, "thinMedium.color", Rgbad {1, 1, 1, 0.5});
            },
            nullptr, {exists("u_tcb"), real("u_tcb", "colors.0.opacity", 0)}},
        {"scattering black: off", "uber", "u",
            [](Node& n) {
                set(n, "thinMedium.weight", 1.0);
                set(n, "thinMedium.albedo", 1.0);
                set(n, "thinMedium.scattering", Rgbad {0, 0, 0, 1});
            },
            nullptr, {ref("u_sheet", "scattering", ""), absent("u_lss")}},
        {"scattering amount", "uber", "u",
            [](Node& n) {
                set(n, "thinMedium.weight", 0.4);
                set(n, "thinMedium.albedo", 0.5);
            },
            nullptr,
            {ref("u_sheet", "scattering", "u_lss"), color("u_lss", "color", kWhite),
                real("u_lss", "anisotropy", 0), real("u_lss", "albedo", 0.2), loose("u_lss", "albedo"),
                absent("u_lssa")}},
        {"albedo connected: the scalar product", "uber", "u",
            [](Node& n) {
                set(n, "thinMedium.weight", 0.5);
                plug(n, "thinMedium.albedo", "sc", "outValue");
            },
            nullptr,
            {conn("u_lssa", "valueA", "sc", "outValue"), real("u_lssa", "valueB", 0.5),
                text("u_lssa", "operation", "multiply"), conn("u_lss", "albedo", "u_lssa", "outValue"),
                real("u_lss", "albedo", 0.2)}},
        {"normal to every member, bevel to the root", "uber", "u",
            [](Node& n) {
                set(n, "base.metallic", 0.5);
                plug(n, "normal", "fl", "outNormal");
                at(n, "bevel").set(n.scene(true).findNode(String("bv")));
                set(n, "priority", 4.0);
            },
            nullptr,
            {conn("ut1gy2fk_w4C", "normal", "fl", "outNormal"),
                conn("ut1gy2fk_w4O", "normal", "fl", "outNormal"), loose(R, "normal"), ref(R, "bevel", "bv"),
                real(R, "priority", 4)}},
        {"colour connected: the colour blend", "uber", "u",
            [](Node& n) {
                set(n, "base.weight", 0.5);
                plug(n, "base.color", "tex", "outColor");
            },
            nullptr,
            {color("u_blendColorAO", "colors.0.color", grey),
                conn("u_blendColorAO", "colors.1.color", "tex", "outColor"),
                conn("ut1gy2fk_w4O", "reflectance", "u_blendColorAO", "outColor"),
                absent("u_baseWeightS2V")}},
        {"specular 1 then 0", "uber", "u", nullptr, [](Node& n) { set(n, "specular.weight", 0.0); },
            {ref("ut1gy2fk_w4O", "layer", ""), ref("ut1gy2fk_w4C", "layer", "")}},
    });
}

TEST(MaterialPresets, CarPaint)
{
    run({
        {"defaults", "carPaint", "cp", nullptr, nullptr,
            {root("cp__blend__"), text("cp__blend__", "mixing", "unordered"),
                count("cp__blend__", "materials", 1),
                ref("cp__blend__", "materials.0.material", "cp__paintMat__"),
                real("cp__blend__", "materials.0.opacity", 100), real("cp__paintMat__", "roughness", 59),
                ref("cp__paintMat__", "layer", "cp__paintLayer__"), real("cp__paintLayer__", "roughness", 0),
                real("cp__paintLayer__", "ior", 1.35), real("cp__flakesMat__", "roughness", 25),
                conn("cp__paintLayer__", "transmittance", "cp__candyRgb__", "outColor"),
                conn("cp__flakesLayer__", "transmittance", "cp__candyRgb__", "outColor"),
                conn("cp__candyRgb__", "brightness", "cp__candyVal__", "outValue"),
                real("cp__candyVal__", "valueA", 0.6), real("cp__candyVal__", "valueB", 0.35),
                text("cp__candyVal__", "operation", "power"), absent("cp__flakes__"),
                absent("cp__orangePeelTex__"), absent("cp__orangePeelBump__"), absent("cp__scratches__"),
                loose("cp__paintMat__", "normal")}},
        {"candy 0", "carPaint", "cp", [](Node& n) { set(n, "candy", 0.0); }, nullptr,
            {absent("cp__candyRgb__"), absent("cp__candyVal__"),
                color("cp__paintLayer__", "transmittance", kWhite),
                color("cp__flakesLayer__", "transmittance", kWhite),
                loose("cp__paintLayer__", "transmittance")}},
        {"flakes 0.5", "carPaint", "cp", [](Node& n) { set(n, "flakes.strength", 0.5); }, nullptr,
            {count("cp__blend__", "materials", 2),
                ref("cp__blend__", "materials.1.material", "cp__flakesMat__"),
                real("cp__blend__", "materials.1.opacity", 50), real("cp__flakes__", "size", 0.125),
                real("cp__flakes__", "density", 0.75), real("cp__flakes__", "variation", 0.5),
                real("cp__flakes__", "deviation", 0.1), text("cp__flakes__", "space", "world"),
                conn("cp__flakesMat__", "normal", "cp__flakes__", "outNormal"),
                conn("cp__flakesMat__", "opacity", "cp__flakes__", "outAlpha")}},
        {"one flake member 0", "carPaint", "cp",
            [](Node& n) {
                set(n, "flakes.strength", 0.5);
                set(n, "flakes.density", 0.0);
            },
            nullptr, {absent("cp__flakes__"), count("cp__blend__", "materials", 1)}},
        {"flakes switched off again", "carPaint", "cp", [](Node& n) { set(n, "flakes.strength", 0.5); },
            [](Node& n) { set(n, "flakes.strength", 0.0); },
            {count("cp__blend__", "materials", 1), loose("cp__flakesMat__", "normal"),
                loose("cp__flakesMat__", "opacity"), exists("cp__flakes__")}},
        {"peel 0.2", "carPaint", "cp", [](Node& n) { set(n, "orangePeel.strength", 0.2); }, nullptr,
            {real("cp__orangePeelBump__", "strength", 0.0625), real("cp__orangePeelTex__", "scale", 0.025),
                text("cp__orangePeelTex__", "mode", "voronoise"),
                real("cp__orangePeelTex__", "deviation", 0.2), real("cp__orangePeelTex__", "min", -100),
                conn("cp__paintMat__", "normal", "cp__orangePeelBump__", "outNormal"),
                conn("cp__orangePeelBump__", "map", "cp__orangePeelTex__", "outValue"),
                loose("cp__orangePeelBump__", "normal")}},
        {"peel 0.2 with scratches", "carPaint", "cp",
            [](Node& n) {
                set(n, "orangePeel.strength", 0.2);
                set(n, "scratches.size", 0.5);
            },
            nullptr,
            {real("cp__orangePeelBump__", "strength", 0.0875), real("cp__scratches__", "depth", 0.075),
                real("cp__scratches__", "scale", 0.5),
                conn("cp__orangePeelBump__", "normal", "cp__scratches__", "outNormal")}},
        {"negative peel", "carPaint", "cp", [](Node& n) { set(n, "orangePeel.strength", -0.2); }, nullptr,
            {real("cp__orangePeelBump__", "strength", -0.0625)}},
        {"metallic 1", "carPaint", "cp", [](Node& n) { set(n, "metallic", 1.0); }, nullptr,
            {real("cp__paintMat__", "roughness", 20)}},
        {"metallic 0", "carPaint", "cp", [](Node& n) { set(n, "metallic", 0.0); }, nullptr,
            {real("cp__paintMat__", "roughness", 80)}},
        {"roughness connected", "carPaint", "cp", [](Node& n) { plug(n, "roughness", "sc", "outValue"); },
            nullptr,
            {conn("cp__paintLayer__", "roughness", "sc", "outValue"),
                real("cp__paintLayer__", "roughness", 40), loose("cp__flakesLayer__", "roughness"),
                real("cp__flakesLayer__", "roughness", 0)}},
        {"metallic connected", "carPaint", "cp", [](Node& n) { plug(n, "metallic", "sc", "outValue"); },
            nullptr,
            {conn("cp__paintMat__", "roughness", "sc", "outValue"), real("cp__paintMat__", "roughness", 59)}},
        {"peel switched off, scratches on", "carPaint", "cp",
            [](Node& n) {
                set(n, "orangePeel.strength", 0.2);
                set(n, "scratches.size", 0.5);
            },
            [](Node& n) { set(n, "orangePeel.strength", 0.0); },
            {conn("cp__paintMat__", "normal", "cp__scratches__", "outNormal"), exists("cp__orangePeelBump__"),
                real("cp__scratches__", "depth", 0.05)}},
    });
}

TEST(MaterialPresets, TheTintValueIsTheCandyPowerOfAFixedBase)
{
    Kit kit;
    Node cp = kit.make("carPaint", "cp");
    ASSERT_TRUE(cp.nodePrep());
    EXPECT_NEAR(
        kindtest::real(kit.scene.findNode(String("cp__candyVal__")), "outValue"), std::pow(0.6, 0.35), 1e-12);
}

TEST(MaterialPresets, ThePeelPatternIsTurnedByAQuarterOfPi)
{
    Kit kit;
    Node cp = kit.make("carPaint", "cp");
    at(cp, "orangePeel.strength").set(0.2);
    ASSERT_TRUE(cp.nodePrep());
    const Node peel = kit.scene.findNode(String("cp__orangePeelTex__"));
    const hv::math::Mat4d m = at(peel, "xform").asMat4(false, nullptr);
    const double c = std::cos(hv::math::kPi / 4), s = std::sin(hv::math::kPi / 4);
    const double want[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], want[i]) << i;
    EXPECT_TRUE(at(peel, "invert").asBool(false, nullptr));
    EXPECT_EQ(at(peel, "max").asReal(false, nullptr), 100.0);
}

// The 8-bit rescale divides the RGB of a stored colour with a component above 1, then weights it;
// an ordinary colour at a weight above 1 is weighted as it is, and the alpha stays 1.
TEST(MaterialPresets, TheBaseColourIsRescaledBeforeItIsWeighted)
{
    const struct {
        const char* kind;
        const char* member;
        Rgbad color;
        double weight;
        Rgbad want;
    } rows[] = {
        {"principled", "p_blendO", {128, 64, 32, 1}, 1, {128 / 255.0, 64 / 255.0, 32 / 255.0, 1}},
        {"principled", "p_blendC", {0.6, 0.2, 0.2, 1}, 2, {1.2, 0.4, 0.4, 1}},
        {"uber", "pt1gy2fk_w4O", {128, 64, 32, 1}, 1, {128 / 255.0, 64 / 255.0, 32 / 255.0, 1}},
        {"uber", "pt1gy2fk_w4C", {0.6, 0.2, 0.2, 1}, 2, {1.2, 0.4, 0.4, 1}},
    };
    for (const auto& r : rows) {
        Kit kit;
        Node p = kit.make(r.kind, "p");
        at(p, "base.color").set(r.color);
        at(p, "base.weight").set(r.weight);
        ASSERT_TRUE(p.nodePrep());
        const Rgbad c = at(kit.scene.findNode(String(r.member)), "reflectance").asRgba(false, nullptr);
        EXPECT_NEAR(c.r, r.want.r, 1e-12) << r.kind << " " << r.weight;
        EXPECT_NEAR(c.g, r.want.g, 1e-12) << r.kind;
        EXPECT_NEAR(c.b, r.want.b, 1e-12) << r.kind;
        EXPECT_EQ(c.a, 1.0) << r.kind;
    }
}

// A node of another kind under a hidden name whose array cannot grow: one warning, and the Prep
// completes.
TEST(MaterialPresets, AnArrayThatCannotGrowEndsTheAppendingWithOneWarning)
{
    const struct {
        const char* kind;
        const char* squatter;
        const char* setup;
        const char* warning;
        const char* root;
    } rows[] = {
        {"principled", "p_blend", "", "Cannot grow 'materials' of node 'p_blend'.", "p_blend"},
        {"uber", "pt1gy2fk_w4", "", "Cannot grow 'materials' of node 'pt1gy2fk_w4'.", "pt1gy2fk_w4"},
        {"principled", "p_blendColorAO", "base.weight", "Cannot grow 'colors' of node 'p_blendColorAO'.",
            "p_blend"},
        {"uber", "p_tcb", "thinMedium.color", "Cannot grow 'colors' of node 'p_tcb'.", "pt1gy2fk_w4"},
    };
    for (const auto& r : rows) {
        Kit kit;
        kit.make("conductor", r.squatter);
        Node source = kit.make("scalarOp", "sc");
        Node p = kit.make(r.kind, "p");
        if (std::string(r.setup) == "base.weight") at(p, r.setup) |= source.output(String("outValue"));
        if (std::string(r.setup) == "thinMedium.color") at(p, r.setup).set(Rgbad {0.5, 0.5, 0.5, 1});
        LogLines log;
        EXPECT_TRUE(p.nodePrep()) << r.squatter;
        int warnings = 0;
        for (const std::string& line : log.lines()) warnings += line.find(r.warning) != std::string::npos;
        EXPECT_EQ(warnings, 1) << r.squatter;
        EXPECT_EQ(outNode(p), r.root);
        EXPECT_EQ(kit.scene.findNode(String(r.squatter)).type(), "conductor");
    }
}

} // namespace

namespace {

// The blend's dependency list is taken before the blend receives the preset's normal: a node fed
// only to the principled `normal` is prepared from the second Prep on, not by the first.
TEST(MaterialPresets, ANormalSourceIsPreparedFromTheSecondPrincipledPrepOn)
{
    Kit kit;
    Node source = kit.make("vectorOp", "vo");
    source.input(String("valueA")).set(hv::math::Vec3d {{1, 0, 0}});
    ASSERT_TRUE(source.nodePrep());
    source.input(String("valueA")).set(hv::math::Vec3d {{0, 1, 0}}); // seen by Eval after its next Prep
    Node p = kit.make("principled", "p");
    p.input(String("normal")) |= source.output(String("outVec3"));
    ASSERT_TRUE(p.input(String("normal")).connected());
    EvalCtx ctx = freshCtx();
    ASSERT_TRUE(p.nodePrep());
    EXPECT_EQ(source.output(String("outVec3")).asVec3(&ctx).c[0], 1.0);
    ASSERT_TRUE(p.nodePrep());
    EXPECT_EQ(source.output(String("outVec3")).asVec3(&ctx).c[1], 1.0);
}

} // namespace

TEST(MaterialPresets, Metal)
{
    const Rgbad grey {0.5, 0.5, 0.5, 1};
    const Rgbad gold {0.982, 0.624, 0.227, 1};
    run({
        // The reflectance value is read before the hidden index node's first Prep.
        {"default gold", "metal", "m", nullptr, nullptr,
            {root("m_custom"), kind("m_custom", "conductor"), real("m_custom", "roughness", 10),
                kind("m_ior", "complexIor"), text("m_ior", "type", "gold"),
                conn("m_custom", "reflectance", "m_ior", "outColor"),
                color("m_custom", "reflectance", grey)}},
        {"a second Prep reads the prepared colour", "metal", "m", nullptr, [](Node&) {},
            {color("m_custom", "reflectance", gold)}},
        {"roughness above the range", "metal", "m", [](Node& n) { set(n, "roughness", 150.0); }, nullptr,
            {real("m_custom", "roughness", 50)}},
        {"roughness below the range", "metal", "m", [](Node& n) { set(n, "roughness", -5.0); }, nullptr,
            {real("m_custom", "roughness", 0)}},
        {"custom colour", "metal", "m",
            [](Node& n) {
                set(n, "type", "custom");
                set(n, "color", Rgbad {0.2, 0.4, 0.6, 1});
            },
            nullptr,
            {root("m_custom"), absent("m_ior"), color("m_custom", "reflectance", {0.2, 0.4, 0.6, 1}),
                loose("m_custom", "reflectance")}},
        {"custom textured colour", "metal", "m",
            [](Node& n) {
                set(n, "type", "custom");
                plug(n, "color", "tex", "outColor");
            },
            nullptr, {conn("m_custom", "reflectance", "tex", "outColor")}},
        {"connected roughness: half its value", "metal", "m",
            [](Node& n) { plug(n, "roughness", "sc", "outValue"); }, nullptr,
            {conn("m_custom", "roughness", "sc", "outValue"), real("m_custom", "roughness", 0.2)}},
        {"a connected type is not followed", "metal", "m",
            [](Node& n) { plug(n, "type", "cior", "outFile"); }, nullptr, {text("m_ior", "type", "gold")}},
        {"Custom is a name for the index node", "metal", "m", [](Node& n) { set(n, "type", "Custom"); },
            nullptr, {text("m_ior", "type", "Custom"), conn("m_custom", "reflectance", "m_ior", "outColor")}},
        {"back to custom drops the index connection", "metal", "m", nullptr,
            [](Node& n) { set(n, "type", "custom"); },
            {exists("m_ior"), loose("m_custom", "reflectance"),
                color("m_custom", "reflectance", {0.8, 0.8, 0.8, 1})}},
    });
}
