// The model's materials: the choice of plastic, metal or glass from the classic properties
// with the colour, roughness and specularity each gives, the default material, and an
// OBJ with its MTL and texture read twice into one scene.
#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/didod_sdk/ModelImportSupport.h"

namespace {

using namespace modeltest;
namespace fs = std::filesystem;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

class ModelImportMaterials : public scenefiles::SceneFileTest { };

struct Props {
    const char* name = "paint";
    bool diffuse = false;
    float dr = 0, dg = 0, db = 0;
    bool specular = false;
    float s = 0;
    bool opacity = false;
    float o = 1;
    bool shininess = false;
    float sh = 0;
    int shading = -1; // none
};

aiMaterial* materialOf(const Props& p)
{
    aiMaterial* m = new aiMaterial;
    aiString name(std::string(p.name));
    m->AddProperty(&name, AI_MATKEY_NAME);
    if (p.diffuse) {
        aiColor3D c(p.dr, p.dg, p.db);
        m->AddProperty(&c, 1, AI_MATKEY_COLOR_DIFFUSE);
    }
    if (p.specular) {
        aiColor3D c(p.s, p.s, p.s);
        m->AddProperty(&c, 1, AI_MATKEY_COLOR_SPECULAR);
    }
    if (p.opacity) m->AddProperty(&p.o, 1, AI_MATKEY_OPACITY);
    if (p.shininess) m->AddProperty(&p.sh, 1, AI_MATKEY_SHININESS);
    if (p.shading >= 0) m->AddProperty(&p.shading, 1, AI_MATKEY_SHADING_MODEL);
    return m;
}

// The material set on the model group by a root with one mesh of that material.
Node importedMaterial(Scene& scene, const Props& p)
{
    auto record = recordOf(nodeOf("root", {0}), {triangle()}, {materialOf(p)});
    Node root;
    EXPECT_EQ(importRecord(record.get(), scene, root, true), 0);
    return scene.findNode("model")["material"].asNode(false, nullptr);
}

TEST_F(ModelImportMaterials, ClassicPropertiesChooseTheQuickMaterial)
{
    const double plainGloss = 100 * std::sqrt(2.0 / 3.0);
    // White diffuse and specular colours, shininess 32, in a shading model.
    auto whiteShiny = [](int shading) {
        return Props {.diffuse = true,
            .dr = 1,
            .dg = 1,
            .db = 1,
            .specular = true,
            .s = 1,
            .shininess = true,
            .sh = 32,
            .shading = shading};
    };
    struct Row {
        const char* what;
        Props props;
        const char* type;
        double r, g, b; // colour
        double roughness;
        double specularity; // -1: not written
    } rows[] = {
        {"no property", Props {}, "plastic", 0, 0, 0, plainGloss, 0.5},
        {"opacity 0.999", Props {.opacity = true, .o = 0.999f}, "archGlass", -1, -1, -1, -1, -1},
        {"opacity 1", Props {.opacity = true, .o = 1.0f}, "plastic", 0, 0, 0, plainGloss, 0.5},
        {"opacity 1.5", Props {.opacity = true, .o = 1.5f}, "plastic", 0, 0, 0, plainGloss, 0.5},
        {"opacity -0.3", Props {.opacity = true, .o = -0.3f}, "archGlass", -1, -1, -1, -1, -1},
        {"metal", whiteShiny(3), "metal", 1, 1, 1, 100 * std::sqrt(2.0 / 34.0), -1},
        {"shading 2 is plastic", whiteShiny(2), "plastic", 1, 1, 1, 100 * std::sqrt(2.0 / 34.0), 1},
        {"specular 2 counts as 1", Props {.specular = true, .s = 2}, "plastic", 0, 0, 0,
            100 * std::sqrt(2.0 / 3.0), 1},
        {"specular 0.01 is none", Props {.specular = true, .s = 0.01f}, "plastic", 0, 0, 0, plainGloss, 0.5},
        {"specular 0.5 with shininess 6", Props {.specular = true, .s = 0.5f, .shininess = true, .sh = 6},
            "plastic", 0, 0, 0, 100 * std::sqrt(2.0 / 5.0), 0.5},
        {"diffuse out of range", Props {.diffuse = true, .dr = 1.5f, .dg = 0.5f, .db = -1}, "plastic", 1, 0.5,
            0, plainGloss, 0.5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node qm = importedMaterial(scene, r.props);
        ASSERT_TRUE(ok(qm));
        EXPECT_EQ(qm.type(), S("quickMaterial"));
        EXPECT_EQ(qm.displayName(), S(r.props.name));
        EXPECT_EQ(qm["type"].asString(false, nullptr), S(r.type));
        if (r.r >= 0) {
            const auto c = qm["color"].asRgba(false, nullptr);
            EXPECT_DOUBLE_EQ(c.r, r.r);
            EXPECT_DOUBLE_EQ(c.g, r.g);
            EXPECT_DOUBLE_EQ(c.b, r.b);
            EXPECT_DOUBLE_EQ(c.a, 1.0);
            EXPECT_NEAR(qm["roughness"].asReal(false, nullptr), r.roughness, 1e-9);
        }
        if (r.specularity >= 0) {
            EXPECT_NEAR(qm["specularity"].asReal(false, nullptr), r.specularity, 1e-7);
        }
        // Marked for a later import of the same file.
        EXPECT_EQ(qm["name"].meta(hv::String(), AttrType::Null)["aiName"].asString(false, nullptr), qm.id());
        EXPECT_EQ(qm.id().substring(0, 2), S("ai"));
    }
}

TEST_F(ModelImportMaterials, TheDefaultMaterialInAnyCaseGivesNone)
{
    for (const char* name : {"AI_DefaultMaterial", "ai_defaultmaterial", "Ai_DEFAULTmaterial"}) {
        SCOPED_TRACE(name);
        Scene scene = coreScene();
        Props p;
        p.name = name;
        EXPECT_FALSE(ok(importedMaterial(scene, p)));
        EXPECT_TRUE(nodesOf(scene, "quickMaterial").empty());
    }
    // Two meshes of one material share its node; a material index past the list gives none.
    auto record = recordOf(nodeOf("root", {}, {nodeOf("a", {0}), nodeOf("b", {1}), nodeOf("c", {2})}),
        {triangle("x"), triangle("y", 2),
            meshOf("z", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, false, 4)},
        {materialOf(Props {})});
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(importRecord(record.get(), scene, root, true), 0);
    EXPECT_EQ(nodesOf(scene, "quickMaterial").size(), 1u);
}

TEST_F(ModelImportMaterials, AnObjWithItsMtlFindsItsTextureAndIsFoundAgain)
{
    fs::create_directories(work("textures"));
    scenefiles::writeText(work("textures/wood.png"), "not read by the import");
    scenefiles::writeText(work("box.mtl"),
        "newmtl wood\nKd 0.8 0.6 0.4\nKs 0 0 0\nmap_Kd wood.png\n\nnewmtl lost\nKd 0.1 0.2 0.3\nmap_Kd "
        "nowhere.png\n");
    scenefiles::writeText(work("box.obj"),
        "mtllib box.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
        "o a\nusemtl wood\nf 1/1 2/2 3/3\no b\nusemtl lost\nf 1/1 3/3 4/2\n");
    Scene scene = coreScene();
    Node root;
    defstest::LogLines log;
    ASSERT_EQ(hv::didod_sdk::importFile(S(work("box.obj")), scene, root, nullptr, false), 0);
    EXPECT_TRUE(log.contains("Failed to find texture: nowhere.png"));
    NodeVector materials = nodesOf(scene, "quickMaterial");
    ASSERT_EQ(materials.size(), 2u);
    Node wood = materials[0].displayName() == S("wood") ? materials[0] : materials[1];
    Node lost = materials[0].displayName() == S("wood") ? materials[1] : materials[0];
    ASSERT_EQ(wood.displayName(), S("wood"));
    NodeVector textures = nodesOf(scene, "fileTexture");
    ASSERT_EQ(textures.size(), 1u);
    Node file = textures[0];
    EXPECT_EQ(file.id(), wood.id() + "_file");
    EXPECT_EQ(file.asPath(), hv::Path::canonical(S(work("textures/wood.png"))));
    ASSERT_TRUE(wood["color"].connected());
    EXPECT_EQ(wood["color"].output().node(), file);
    EXPECT_EQ(wood["color"].output().name(), S("outColor"));
    EXPECT_FALSE(lost["color"].connected());
    EXPECT_DOUBLE_EQ(lost["color"].asRgba(false, nullptr).b, static_cast<double>(0.3f));

    // The same file again into the same scene: the materials come back unchanged.
    wood["roughness"] = 12.5;
    Node again;
    ASSERT_EQ(hv::didod_sdk::importFile(S(work("box.obj")), scene, again, nullptr, true), 0);
    EXPECT_EQ(nodesOf(scene, "quickMaterial").size(), 2u);
    EXPECT_EQ(wood["roughness"].asReal(false, nullptr), 12.5);
    bool usesWood = false;
    for (Node x : nodesOf(scene, "xform"))
        if (x["material"].asNode(false, nullptr) == wood && again.pathsTo(x, false).size() > 0)
            usesWood = true;
    EXPECT_TRUE(usesWood);
}

} // namespace

namespace {

// A texture path written on another system: found beside the model by its name in another
// case, else by its name without extension; the file taken is logged, and a name that matches
// nothing still fails.
TEST_F(ModelImportMaterials, AnUnresolvedTextureIsFoundBesideTheModelByNameThenBaseName)
{
    fs::create_directories(work("near"));
    scenefiles::writeText(work("near/test.png"), "not read by the import");
    scenefiles::writeText(work("near/Bark.jpg"), "not read by the import");
    const struct {
        const char* what;
        const char* map;
        const char* taken; // empty: none
    } rows[] = {
        {"other case", "TEST.PNG", "test.png"},
        {"other case and a foreign folder", "C:\\Art\\maps\\Test.Png", "test.png"},
        {"another kind of image", "textures/bark.tga", "Bark.jpg"},
        {"nothing of that name", "leaf.png", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        scenefiles::writeText(
            work("near/m.mtl"), std::string("newmtl m\nKd 0.5 0.5 0.5\nmap_Kd ") + r.map + "\n");
        scenefiles::writeText(
            work("near/m.obj"), "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl m\nf 1/1 2/1 3/1\n");
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        ASSERT_EQ(hv::didod_sdk::importFile(S(work("near/m.obj")), scene, root, nullptr, false), 0);
        NodeVector textures = nodesOf(scene, "fileTexture");
        if (!*r.taken) {
            EXPECT_TRUE(textures.empty());
            EXPECT_TRUE(log.contains(std::string("Failed to find texture: ") + r.map));
            continue;
        }
        ASSERT_EQ(textures.size(), 1u);
        const hv::String want = hv::Path::canonical(S(work(std::string("near/") + r.taken)));
        EXPECT_EQ(textures[0].asPath(), want);
        EXPECT_TRUE(log.contains(
            std::string("Texture '") + r.map + "' not found as named; using '" + want.buf() + "'."));
    }
}

} // namespace

namespace {

// The file's own names reach the nodes as their display names: objects on their transforms
// and meshes, materials on theirs; the unique names stay the tags.
TEST_F(ModelImportMaterials, ObjectAndMaterialNamesOfTheFileBecomeDisplayNames)
{
    scenefiles::writeText(
        work("named.mtl"), "newmtl redgloss\nKd 1 0 0\nKs 0.5 0.5 0.5\nNs 50\nnewmtl blue\nKd 0 0 1\n");
    scenefiles::writeText(work("named.obj"),
        "mtllib named.mtl\no RedSphere\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl redgloss\nf 1 2 3\n"
        "o BlueBox\nv 0 0 1\nv 1 0 1\nv 0 1 1\nusemtl blue\nf 4 5 6\n");
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(hv::didod_sdk::importFile(S(work("named.obj")), scene, root, nullptr, false), 0);
    auto displayNames = [&](const char* kind) {
        std::vector<std::string> names;
        for (Node n : nodesOf(scene, kind)) names.push_back(n.displayName().buf());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(displayNames("quickMaterial"), (std::vector<std::string> {"blue", "redgloss"}));
    EXPECT_EQ(displayNames("mesh"), (std::vector<std::string> {"BlueBox", "RedSphere"}));
    bool sphereHasItsMaterial = false;
    for (Node x : nodesOf(scene, "xform"))
        if (x.displayName() == S("RedSphere"))
            sphereHasItsMaterial = x["material"].asNode(false, nullptr).displayName() == S("redgloss");
    EXPECT_TRUE(sphereHasItsMaterial);
}

} // namespace

namespace {

// A Collada file of the version with one triangle of a phong material of the given <transparent>
// (with its opaque attribute when not empty) and <transparency>.
std::string colladaTriangle(
    const char* version, const char* opaque, const char* colour, const char* transparency)
{
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version=")")
        + version + R"(">
 <library_effects><effect id="fx"><profile_COMMON><technique sid="t"><phong>
  <diffuse><color>0.2 0.4 0.6 1</color></diffuse>
  <transparent)"
        + (*opaque ? std::string(" opaque=\"") + opaque + "\"" : std::string()) + "><color>" + colour
        + "</color></transparent>\n  <transparency><float>" + transparency + R"(</float></transparency>
 </phong></technique></profile_COMMON></effect></library_effects>
 <library_materials><material id="paint" name="paint"><instance_effect url="#fx"/></material></library_materials>
 <library_geometries><geometry id="g"><mesh>
  <source id="pos"><float_array id="pos-a" count="9">0 0 0 1 0 0 0 1 0</float_array><technique_common>
   <accessor source="#pos-a" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/>
   <param name="Z" type="float"/></accessor></technique_common></source>
  <vertices id="v"><input semantic="POSITION" source="#pos"/></vertices>
  <triangles count="1" material="m"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
 </mesh></geometry></library_geometries>
 <library_visual_scenes><visual_scene id="s"><node id="n" name="n"><instance_geometry url="#g"><bind_material>
  <technique_common><instance_material symbol="m" target="#paint"/></technique_common></bind_material>
 </instance_geometry></node></visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)";
}

// Collada opacity as each version defines it. From 1.4.1 the "opaque" mode says how: A_ONE (the
// default) is transparency x the colour's alpha, RGB_ZERO 1 - transparency x the colour's
// luminance. Before 1.4.1 there were no modes, and the exporters wrote <transparency> as the share
// of light let through: 0 opaque, 0.3 mostly opaque but not quite; 1 stays opaque (the library
// does not hand over the colour that would tell white from Maya's black).
TEST_F(ModelImportMaterials, ColladaOpacityFollowsTheFilesVersionAndMode)
{
    const struct {
        const char* what;
        const char* version;
        const char* opaque;
        const char* colour;
        const char* transparency;
        const char* type;
    } rows[] = {
        {"1.4.0, nothing let through", "1.4.0", "", "1 1 1 1", "0", "plastic"},
        {"1.4.0, a share let through", "1.4.0", "", "1 1 1 1", "0.3", "archGlass"},
        {"1.4.0, Maya's black at 1", "1.4.0", "", "0 0 0 1", "1", "plastic"},
        {"1.4.0 naming RGB_ZERO, clear", "1.4.0", "RGB_ZERO", "1 1 1 1", "1", "archGlass"},
        {"1.4.0 naming RGB_ZERO, opaque", "1.4.0", "RGB_ZERO", "1 1 1 1", "0", "plastic"},
        {"1.4.1 A_ONE by default, transparency 0 is clear", "1.4.1", "", "1 1 1 1", "0", "archGlass"},
        {"1.4.1 A_ONE, transparency 1 is opaque", "1.4.1", "A_ONE", "1 1 1 1", "1", "plastic"},
        {"1.4.1 RGB_ZERO, black is opaque", "1.4.1", "RGB_ZERO", "0 0 0 1", "1", "plastic"},
        {"1.4.1 RGB_ZERO, white at 0.5 lets half through", "1.4.1", "RGB_ZERO", "1 1 1 1", "0.5",
            "archGlass"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        scenefiles::writeText(
            work("paint.dae"), colladaTriangle(r.version, r.opaque, r.colour, r.transparency));
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(hv::didod_sdk::importFile(S(work("paint.dae")), scene, root, nullptr, true), 0);
        const NodeVector materials = nodesOf(scene, "quickMaterial");
        ASSERT_EQ(materials.size(), 1u);
        EXPECT_EQ(materials[0]["type"].asString(false, nullptr), S(r.type));
    }
}

} // namespace
