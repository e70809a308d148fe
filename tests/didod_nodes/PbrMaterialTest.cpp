// The pbr kind over texture sets the tests write (tiny PNGs named by the channel keywords): its
// outputs, the overrides its Changed fills, the channel textures and the material network a Prep
// builds, archives with hostile entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <zip.h>

#include <fstream>
#include <iterator>

#include "tests/didod_sdk/PbrTestSupport.h"
#include "tests/didod_nodes/PresetTestSupport.h"
#include "tests/didod_nodes/TextureFilesSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using namespace kindtest;
using namespace presettest;

// A folder of texture files "wood_<keyword>.png", removed with the set. Its name says nothing of
// a normal-map convention ("dx", "gl"), since the convention is read from a file's whole path.
struct TextureSet {
    std::string dir;
    explicit TextureSet(const std::vector<std::string>& keywords, const std::string& stem = "wood_")
    {
        while (dir.empty()) {
            char tmpl[] = "/tmp/didod-pbr-XXXXXX";
            if (!::mkdtemp(tmpl)) break;
            if (!PbrFolderTest::namesAConvention(std::filesystem::path(tmpl).filename().string()))
                dir = tmpl;
            else
                std::filesystem::remove(tmpl);
        }
        for (const std::string& k : keywords) add(stem + k + ".png");
    }
    ~TextureSet()
    {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    TextureSet(const TextureSet&) = delete;
    TextureSet& operator=(const TextureSet&) = delete;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void add(const std::string& name)
    {
        EXPECT_TRUE(texfiles::writeImage(path(name), 2, 2, 4, std::vector<float>(16, 0.5f))) << name;
    }
    String file(const std::string& name) const { return String(path(name).c_str()); }
};

struct PbrScene {
    Kit kit;
    Node pbr;
    PbrScene(const TextureSet& set, const std::string& file)
    {
        kit.make("checker", "tex");
        kit.make("scalarOp", "sc").input(String("valueA")).set(0.4);
        kit.make("flakes", "nrm");
        kit.make("rgbXform", "xf").input(String("hue")).set(0.25);
        kit.make("fileTexture", "ftex").setPath(set.file("wood_color.png"));
        for (const char* s : {"sc", "tex", "nrm", "xf", "ftex"}) kit.scene.findNode(String(s)).nodePrep();
        pbr = kit.make("pbr", "p");
        if (!file.empty()) pbr.setPath(set.file(file));
    }
    bool prep() { return pbr.nodePrep(); }
    void wants(const std::vector<Want>& ws, const std::string& label) const
    {
        for (const Want& w : ws) check(kit.scene, pbr, w, label);
    }
    String path(const char* output) const { return text(pbr, output); }
};

String canonical(const String& p) { return hv::Path(p, true).canonical(); }

// A set of the files "wood_<keyword>.png", the pbr node on the first of them (none for no files),
// an edit, and what the Prep is to leave.
struct SetRow {
    const char* label;
    std::vector<std::string> files;
    std::function<void(PbrScene&)> setup;
    std::vector<Want> wants;
};

void runSets(const std::vector<SetRow>& rows)
{
    for (const SetRow& r : rows) {
        TextureSet set(r.files);
        PbrScene s(set, r.files.empty() ? "" : "wood_" + r.files.front() + ".png");
        if (r.setup) r.setup(s);
        ASSERT_TRUE(s.prep()) << r.label;
        s.wants(r.wants, r.label);
    }
}

TEST(PbrMaterial, OutputsBeforeAndAfterPrep)
{
    TextureSet set({"color", "roughness", "normal"});
    PbrScene s(set, "wood_color.png");
    EXPECT_EQ(s.path("outSummary"), "");
    EXPECT_EQ(s.path("outColorPath"), "");
    EXPECT_EQ(s.path("outNode"), "");
    EvalCtx ctx = freshCtx();
    const Rgbad grey = s.pbr.output(String("outColor")).asRgba(&ctx);
    EXPECT_EQ(grey.r, 0.5);
    EXPECT_EQ(grey.a, 1.0);

    ASSERT_TRUE(s.prep());
    EXPECT_EQ(s.path("outNode"), "p_blendMat");
    EXPECT_EQ(s.path("outColorPath"), canonical(set.file("wood_color.png")));
    EXPECT_EQ(s.path("outRoughnessPath"), canonical(set.file("wood_roughness.png")));
    EXPECT_EQ(s.path("outAoPath"), "");
    EXPECT_EQ(s.path("outSummary"),
        String("color:\t\t") + canonical(set.file("wood_color.png")) + "\nroughness:\t"
            + canonical(set.file("wood_roughness.png")) + "\nnormal:\t\t"
            + canonical(set.file("wood_normal.png")));
    EXPECT_EQ(s.path("outFile"), "wood_color");
    EXPECT_EQ(s.path("outExt"), ".png");

    // The path output joins the extension as it stands: without a dot, none is added.
    s.pbr.input(String("ext")).set(String("png"));
    ASSERT_TRUE(s.prep());
    EXPECT_EQ(s.path("outPath"), hv::Path::join(String(set.dir.c_str()), String("wood_colorpng")));
    const Rgbad still = s.pbr.output(String("outColor")).asRgba(&ctx);
    EXPECT_EQ(still.g, 0.5);
}

TEST(PbrMaterial, ChangedFillsTheOverridesInOneUndoStep)
{
    TextureSet set({"color", "roughness", "normalgl"});
    set.add("lone.png");
    PbrScene s(set, "");
    Input overrides = s.pbr.input(String("overrides"));

    // Any other input changes nothing.
    overrides.input(String("ao")).set(String("typed.png"));
    EXPECT_TRUE(s.pbr.nodeChanged(s.pbr.input(String("specularity"))));
    EXPECT_EQ(overrides.input(String("ao")).asString(false, nullptr), "typed.png");

    ASSERT_TRUE(s.prep());
    s.kit.scene.enableUndo();
    s.pbr.setPath(set.file("wood_color.png"));
    EXPECT_TRUE(s.pbr.nodeChanged(s.pbr.input(String("file"))));
    EXPECT_EQ(overrides.input(String("color")).asString(false, nullptr), "wood_color.png");
    EXPECT_EQ(overrides.input(String("normal")).asString(false, nullptr), "wood_normalgl.png");
    EXPECT_EQ(overrides.input(String("metallic")).asString(false, nullptr), "");
    EXPECT_FALSE(s.pbr.input(String("normalFlipGreen")).asBool(false, nullptr));
    // The paths report the last Prep until the next one.
    EXPECT_EQ(s.path("outColorPath"), "");
    ASSERT_TRUE(s.prep());
    EXPECT_EQ(s.path("outColorPath"), canonical(set.file("wood_color.png")));

    // A lone file finds no set: every member is emptied, names typed before too; one undo restores them.
    overrides.input(String("ao")).set(String("typed.png"));
    s.pbr.setPath(set.file("lone.png"));
    EXPECT_TRUE(s.pbr.nodeChanged(s.pbr.input(String("file"))));
    for (const char* m : {"ao", "color", "normal"})
        EXPECT_EQ(overrides.input(String(m)).asString(false, nullptr), "") << m;
    ASSERT_TRUE(s.kit.scene.undo(1));
    EXPECT_EQ(overrides.input(String("ao")).asString(false, nullptr), "typed.png");
    EXPECT_EQ(overrides.input(String("color")).asString(false, nullptr), "wood_color.png");

    auto changedProc = proc<bool (*)(hv::didod_sdk::interfaces::IInput*)>("pbrChanged");
    ASSERT_TRUE(changedProc);
    EXPECT_FALSE(changedProc(nullptr));
}

TEST(PbrMaterial, FreeOfABlockThatNeverHadASet)
{
    Kit kit;
    Node p = kit.make("pbr", "p");
    auto init = proc<InitProc>("pbrInit");
    auto free = proc<bool (*)(INode*, void**)>("pbrFree");
    ASSERT_TRUE(init && free);
    void* data = nullptr;
    ASSERT_TRUE(init(p.impl(), &data));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(init(p.impl(), &data)); // a second Init keeps the block
    EXPECT_TRUE(free(p.impl(), &data));
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(free(p.impl(), &data));
}

TEST(PbrMaterial, ChannelTextures)
{
    runSets({
        {"empty node: only the plastic member", {}, nullptr,
            {root("p_blendMat"), absent("p_colorTex"), absent("p_metallicMat"), absent("p_subsurfaceMat"),
                ref("p_blendMat", "materials.0.material", ""), real("p_blendMat", "materials.0.opacity", 0),
                ref("p_blendMat", "materials.1.material", ""),
                ref("p_blendMat", "materials.2.material", "p_plasticMat"),
                real("p_blendMat", "materials.2.opacity", 100), count("p_blendMat", "materials", 3),
                text("p_blendMat", "mixing", "ordered")}},
        {"colour, roughness and normal", {"color", "roughness", "normal"}, nullptr,
            {kind("p_colorTex", "fileTexture"), kind("p_roughnessTex", "fileTexture"),
                kind("p_normalTex", "normalMap"), absent("p_metallicTex"),
                text("p_colorTex", "file", "wood_color"), real("p_colorTex", "strictAlpha", 0),
                text("p_colorTex", "interpolation", "none")}},
        {"displacement is a bump map", {"color", "displacement"}, nullptr,
            {kind("p_displacementTex", "bumpMap"), real("p_displacementTex", "strength", 0.5)}},
        // A string member connects to a string output of the texture (its path): the channel then
        // takes the texture's own output of the channel.
        {"colour override from a file texture", {"color", "roughness"},
            [](PbrScene& s) { plug(s.pbr, "overrides.color", "ftex", "outPath"); },
            {absent("p_colorTex"), conn("p_metallicMat", "reflectance", "ftex", "outColor"),
                conn("p_plasticMat", "reflectance", "ftex", "outColor")}},
        {"roughness override from a texture", {"color", "roughness"},
            [](PbrScene& s) { plug(s.pbr, "overrides.roughness", "ftex", "outPath"); },
            {absent("p_roughnessTex"), conn("p_specularLayer", "roughness", "ftex", "outAverage"),
                color("ftex", "borderColor", {0.5, 0.5, 0.5, 1})}},
        {"an override from a node that is no texture counts as its value", {"color", "roughness"},
            [](PbrScene& s) {
                Node name = s.kit.make("string", "name");
                name.input(String("value")).set(String("wood_roughness.png"));
                plug(s.pbr, "overrides.color", "name", "outValue");
            },
            {text("p_colorTex", "file", "wood_roughness")}},
        {"bicubic reaches four channels only", {"color", "roughness", "bump", "normal", "displacement"},
            [](PbrScene& s) { set(s.pbr, "interpolation", "bicubic"); },
            {text("p_colorTex", "interpolation", "bicubic"), text("p_bumpTex", "interpolation", "bicubic"),
                text("p_normalTex", "interpolation", "bicubic"),
                text("p_displacementTex", "interpolation", "bicubic"),
                text("p_roughnessTex", "interpolation", "none")}},
        {"mapping inputs copied", {"color", "roughness"},
            [](PbrScene& s) {
                set(s.pbr, "projection", "cubic");
                set(s.pbr, "space", "world");
            },
            {text("p_colorTex", "projection", "cubic"), text("p_roughnessTex", "space", "world")}},
    });
}

TEST(PbrMaterial, TheTextureNodesAreMadeInChannelOrderAndFoundAgain)
{
    TextureSet set({"normal", "roughness", "color"});
    PbrScene s(set, "wood_normal.png");
    ASSERT_TRUE(s.prep());
    std::vector<std::string> made;
    for (const Node& n : s.kit.scene.nodes(String("texture"), false)) {
        const std::string id = n.id().buf();
        if (id.rfind("p_", 0) == 0) made.push_back(id);
    }
    EXPECT_EQ(made, (std::vector<std::string> {"p_colorTex", "p_roughnessTex", "p_normalTex"}));
    const unsigned long before = s.kit.scene.nodes(String(), false).size();
    ASSERT_TRUE(s.prep());
    EXPECT_EQ(s.kit.scene.nodes(String(), false).size(), before);
    EXPECT_EQ(s.path("outNormalPath"), canonical(set.file("wood_normal.png")));
}

TEST(PbrMaterial, MaterialNetwork)
{
    runSets({
        {"metallic workflow", {"color", "roughness", "metallic", "normal"},
            [](PbrScene& s) { plug(s.pbr, "normal", "nrm", "outNormal"); },
            {kind("p_metallicMat", "conductor"), ref("p_blendMat", "materials.0.material", "p_metallicMat"),
                conn("p_blendMat", "materials.0.opacity", "p_metallicTex", "outAlpha"),
                real("p_specularLayer", "surfaceOpacity", 100),
                conn("p_specularLayer", "surfaceOpacity", "p_metallicTex", "outAlphaInv"),
                conn("p_specularLayer", "roughness", "p_roughnessTex", "outAverage"),
                conn("p_metallicMat", "roughness", "p_roughnessTex", "outAverage"),
                conn("p_metallicMat", "reflectance", "p_colorTex", "outColor"),
                conn("p_metallicMat", "normal", "p_normalTex", "outNormal"),
                conn("p_plasticMat", "normal", "p_normalTex", "outNormal"), loose("p_blendMat", "normal"),
                conn("p_normalTex", "normal", "nrm", "outNormal"), real("p_normalTex", "flipGreen", 1),
                real("p_normalTex", "strength", 1), ref("p_plasticMat", "layer", "p_specularLayer"),
                real("p_plasticMat", "gd", 0), real("p_metallicMat", "roughness", 75),
                color("p_metallicTex", "borderColor", {0.5, 0.5, 0.5, 1}),
                text("p_specularLayer", "mediumOpacity", "inherit"),
                real("p_specularLayer", "multiScattering", 0)}},
        {"specular workflow", {"color", "specular", "glossiness"}, nullptr,
            {conn("p_metallicMat", "reflectance", "p_specularTex", "outColor"),
                conn("p_metallicMat", "roughness", "p_glossinessTex", "outAverageInv"),
                conn("p_blendMat", "materials.0.opacity", "p_specularTex", "outAlpha"),
                conn("p_specularLayer", "surfaceOpacity", "p_specularTex", "outAlpha"),
                conn("p_specularLayer", "roughness", "p_glossinessTex", "outAverageInv")}},
        {"specular workflow with AO", {"color", "specular", "glossiness", "ao"}, nullptr,
            {conn("p_metallicMat", "reflectance", "p_blendSpecularAO", "outColor"),
                conn("p_blendSpecularAO", "colors.0.color", "p_aoTex", "outColor"),
                conn("p_blendSpecularAO", "colors.1.color", "p_specularTex", "outColor")}},
        {"colour and AO", {"color", "ao"}, nullptr,
            {conn("p_plasticMat", "reflectance", "p_blendColorAO", "outColor"),
                text("p_blendColorAO", "colors.0.blendMode", "multiply"),
                color("p_blendColorAO", "colors.0.color", {1, 1, 1, 1}),
                conn("p_blendColorAO", "colors.0.color", "p_aoTex", "outColor"),
                conn("p_blendColorAO", "colors.1.color", "p_colorTex", "outColor")}},
        {"AO without colour", {"ao", "roughness"}, nullptr,
            {loose("p_plasticMat", "reflectance"), absent("p_blendColorAO")}},
        {"bump only", {"bump", "color"}, nullptr,
            {real("p_bumpTex", "strength", 0.5), conn("p_plasticMat", "normal", "p_bumpTex", "outNormal")}},
        {"displacement only", {"displacement", "color"},
            [](PbrScene& s) { set(s.pbr, "normalStrength", 3.0); },
            {real("p_displacementTex", "strength", 1.5),
                conn("p_plasticMat", "normal", "p_displacementTex", "outNormal")}},
        {"a connected normal without maps is not used", {"color", "ao"},
            [](PbrScene& s) { plug(s.pbr, "normal", "nrm", "outNormal"); },
            {loose("p_plasticMat", "normal"), loose("p_blendMat", "normal")}},
        {"connected opacity wins over the file", {"color", "opacity"},
            [](PbrScene& s) { plug(s.pbr, "opacity", "sc", "outValue"); },
            {conn("p_blendMat", "opacity", "sc", "outValue"), real("p_opacityTex", "strictAlpha", 0)}},
        {"disabled opacity gives the file's alpha", {"color", "opacity"},
            [](PbrScene& s) {
                plug(s.pbr, "opacity", "sc", "outValue");
                at(s.pbr, "opacity").disableOutput(true);
            },
            {conn("p_blendMat", "opacity", "p_opacityTex", "outAlpha")}},
        {"rgbXform without a colour file", {"roughness", "ao"},
            [](PbrScene& s) { at(s.pbr, "rgbXform").set(s.kit.scene.findNode(String("xf"))); },
            {kind("p_rgbXform", "rgbXform"), loose("p_rgbXform", "map"), real("p_rgbXform", "hue", 0.25),
                conn("p_plasticMat", "reflectance", "p_blendColorAO", "outColor"),
                conn("p_blendColorAO", "colors.1.color", "p_rgbXform", "outColor"), absent("p_metallicMat")}},
        {"rgbXform over a colour file", {"color", "roughness"},
            [](PbrScene& s) { at(s.pbr, "rgbXform").set(s.kit.scene.findNode(String("xf"))); },
            {conn("p_rgbXform", "map", "p_colorTex", "outColor"),
                conn("p_metallicMat", "reflectance", "p_rgbXform", "outColor")}},
        {"subsurface member", {"color", "scattering"}, nullptr,
            {ref("p_blendMat", "materials.1.material", "p_subsurfaceMat"),
                conn("p_blendMat", "materials.1.opacity", "p_scatteringTex", "outAlpha"),
                conn("p_subsurfaceMat", "color", "p_colorTex", "outColor"),
                real("p_subsurfaceMat", "scale", 0.1)}},
    });
}

TEST(PbrMaterial, TheCoatFollowsTheSpecularityWithoutMaps)
{
    struct R {
        double s, opacity, roughness, ior;
    };
    for (const R& r : {R {0, 25, 45, 1}, R {0.5, 62.5, 22.5, 1.5}, R {1, 100, 0, 2}}) {
        TextureSet set({"color", "ao"});
        PbrScene s(set, "wood_color.png");
        s.pbr.input(String("specularity")).set(r.s);
        ASSERT_TRUE(s.prep());
        s.wants({real("p_specularLayer", "surfaceOpacity", r.opacity),
                    real("p_specularLayer", "roughness", r.roughness), real("p_specularLayer", "ior", r.ior),
                    loose("p_specularLayer", "surfaceOpacity"), loose("p_specularLayer", "roughness")},
            "specularity " + std::to_string(r.s));
    }
}

TEST(PbrMaterial, AppendingToABlendThatCannotGrowEnds)
{
    TextureSet set({"color", "ao"});
    PbrScene s(set, "wood_color.png");
    s.kit.make("conductor", "p_blendMat");
    s.kit.make("conductor", "p_blendColorAO");
    defstest::LogLines log;
    ASSERT_TRUE(s.prep());
    EXPECT_EQ(s.path("outNode"), "p_blendMat");
    int warnings = 0;
    for (const std::string& line : log.lines()) warnings += line.find("Cannot grow") != std::string::npos;
    EXPECT_EQ(warnings, 2);
}

// An archive whose entries try to leave the expansion folder: nothing lands outside it, and the set
// resolves from the other entries.
class PbrArchive : public PbrFolderTest { };

TEST_F(PbrArchive, EscapingEntriesLeaveNothingOutsideAndTheSetResolvesFromTheRest)
{
    const std::string png = root() + "/src.png";
    ASSERT_TRUE(texfiles::writeImage(png, 2, 2, 4, std::vector<float>(16, 0.5f)));
    std::string bytes;
    {
        std::ifstream in(png, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(bytes.empty());
    const std::string outside = root() + "/outside_color.png";
    const std::vector<std::string> names {
        "../../../outside_color.png", outside, "stone_color.png", "stone_roughness.png"};
    const std::string archive = root() + "/sets/stone.zip";
    std::filesystem::create_directories(root() + "/sets");
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const std::string& name : names) {
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_RAW), 0) << name;
    }
    ASSERT_EQ(zip_close(za), 0);

    Kit kit;
    Node p = kit.make("pbr", "p");
    p.setPath(String(archive.c_str()));
    ASSERT_TRUE(p.nodePrep());
    const std::string colour = text(p, "outColorPath").buf();
    EXPECT_NE(colour.find("stone_color.png"), std::string::npos) << colour;
    EXPECT_NE(std::string(text(p, "outRoughnessPath").buf()).find("stone_roughness.png"), std::string::npos);
    EXPECT_EQ(colour.rfind(tmp(), 0), 0u) << colour; // expanded under the private temporary folder
    EXPECT_EQ(kit.scene.findNode(String("p_colorTex")).type(), "fileTexture");
    // Every file on disk below the test's root is one the test made or one inside the expansion.
    EXPECT_FALSE(std::filesystem::exists(outside));
    for (const auto& e : std::filesystem::recursive_directory_iterator(root())) {
        if (!e.is_regular_file()) continue;
        const std::string f = e.path().string();
        const bool ours = f == png || f == archive;
        EXPECT_TRUE(ours || f.rfind(tmp() + "/", 0) == 0) << f;
        EXPECT_EQ(f.find("outside_color"), std::string::npos) << f;
    }
}

} // namespace
