// Material binding on stages written by the tests: the choice among several preview surfaces,
// surfaces deep in node graphs, embedded scene text (a blend material first; none: a warning),
// one translation for many bound prims, and merge mode keeping the text's other nodes out.
#include "tests/didod_sdk/UsdMaterialSupport.h"

namespace {

using namespace usdmattest;

const char* kBound = R"(def Sphere "S" (prepend apiSchemas = ["MaterialBindingAPI"]) {
    rel material:binding = </Mat>
}
)";

std::string surface(const std::string& name, const std::string& lines = "")
{
    return "def Shader \"" + name + "\" {\n uniform token info:id = \"UsdPreviewSurface\"\n" + lines
        + "\n token outputs:surface\n }\n";
}

class UsdMaterialBinding : public UsdMaterial {
protected:
    Node boundTo(const char* prim) const
    {
        const Node xf = scene.findNode(S(name(prim) + "_xf"));
        return ok(xf) ? xf["material"].asNode(false, nullptr) : Node();
    }
};

TEST_F(UsdMaterialBinding, SurfaceChoice)
{
    struct Row {
        const char* what;
        std::string shaders;
        const char* chosen;
    } rows[] = {
        {"PBRShader first", surface("material_shader") + surface("surface") + surface("PBRShader"),
            "/Mat/PBRShader"},
        {"material_shader second", surface("other") + surface("material_shader"), "/Mat/material_shader"},
        {"alpha before beta", surface("alpha") + surface("beta"), "/Mat/alpha"},
        {"two node graphs down",
            "def NodeGraph \"G\" {\n def NodeGraph \"H\" {\n" + surface("Deep") + "}\n}\n", "/Mat/G/H/Deep"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(load("def Material \"Mat\" {\n" + r.shaders + "}\n" + kBound));
        const Node bound = boundTo("/S");
        ASSERT_TRUE(ok(bound));
        EXPECT_EQ(std::string(bound.name().buf()), name(r.chosen));
        EXPECT_EQ(std::string(bound.displayName().buf()), "Mat");
    }
    // Below an inactive prim: no surface, no node.
    ASSERT_TRUE(load("def Material \"Mat\" {\n def Scope \"Off\" (active = false) {\n" + surface("Hidden")
        + "}\n}\n" + kBound));
    EXPECT_FALSE(ok(boundTo("/S")));
    EXPECT_FALSE(ok(node("/Mat/Off/Hidden")));
}

TEST_F(UsdMaterialBinding, EmbeddedText)
{
    struct Row {
        const char* text;
        bool merge;
    } rows[] = {{"uber first;\\nblendMaterial mix;\\nuber second;", false},
        {"blendMaterial mix;\\nuber first;\\nuber second;", false},
        {"uber first;\\nblendMaterial mix;", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        scene = coreScene();
        root = Node();
        const std::string body = "def Material \"Mat\" {\n custom string didod_qsa = \"" + std::string(r.text)
            + "\"\n" + surface("Surf") + "}\n" + kBound;
        ASSERT_EQ(importText("qsa.usda", usda(body), scene, root, r.merge), 0);
        const Node bound = boundTo("/S");
        ASSERT_TRUE(ok(bound));
        EXPECT_EQ(std::string(bound.type().buf()), "blendMaterial");
        EXPECT_FALSE(ok(node("/Mat/Surf")));
        // Merged, the text's other nodes stay out of the target scene.
        EXPECT_EQ(ok(scene.findNode("first")), !r.merge);
    }
    // Text that defines no material: the warning, then the preview surface.
    defstest::LogLines log;
    ASSERT_TRUE(load("def Material \"Mat\" {\n custom string didod_qsa = \"xform lonely;\"\n"
        + surface("Surf") + "}\n" + kBound));
    EXPECT_TRUE(log.contains("USD: Failed to find material in QSA text: xform lonely;"));
    ASSERT_TRUE(ok(boundTo("/S")));
    EXPECT_EQ(std::string(boundTo("/S").type().buf()), "uber");
}

// A material bound to 100 meshes, met first by the walk: one translation, one node everywhere.
TEST_F(UsdMaterialBinding, OneTranslationForManyMeshes)
{
    std::string body = "def Material \"Mat\" {\n" + surface("Surf", "float inputs:roughness = 0.3") + "}\n";
    for (int i = 0; i < 100; ++i)
        body += "def Mesh \"M" + std::to_string(i)
            + "\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n point3f[] points = [(0,0,0), (1,0,0), "
              "(0,1,0)]\n "
              "int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, 2]\n rel material:binding = "
              "</Mat>\n}\n";
    ASSERT_TRUE(load(body));
    EXPECT_EQ(scene.nodes(hv::String("uber"), false).size(), 1u);
    const Node m = node("/Mat/Surf");
    ASSERT_TRUE(ok(m));
    for (int i = 0; i < 100; ++i) {
        const std::string prim = "/M" + std::to_string(i);
        ASSERT_EQ(boundTo(prim.c_str()).impl(), m.impl()) << prim;
    }
}

// With fallback materials a material without a preview surface gets a magenta placeholder; the
// helpers the import does not call translate a subtree and make a colour node per shader.
TEST_F(UsdMaterialBinding, PlaceholdersAndSubtrees)
{
    const std::string body = "def Material \"Empty\" {}\ndef Scope \"Looks\" {\n def Material \"Mat\" {\n"
        + surface("Surf") + surface("Other") + "}\n}\n";
    scene = coreScene();
    ImporterUsd importer(S(writeStage("fb.usda", usda(body))), scene, root, nullptr, true);
    importer.fallbackMaterials = true;
    ASSERT_EQ(importer.import(), 0);
    const Node* empty = importer.materialNodes.find(root.id() + "/Empty");
    ASSERT_TRUE(empty && ok(*empty));
    EXPECT_EQ(std::string(empty->type().buf()), "quickMaterial");
    const hv::math::Rgbad c = rgba(*empty, "color");
    EXPECT_EQ(c.r, 1.0);
    EXPECT_EQ(c.g, 0.0);
    EXPECT_EQ(c.b, 1.0);

    const hvusd::UsdPrim looks = importer.stage->GetPrimAtPath(hvusd::SdfPath("/Looks"));
    importer.createShaderPlaceholders(looks);
    EXPECT_EQ(importer.colorNodes.keys().size, 2u);
    const Node* placeholder = importer.colorNodes.find(root.id() + "/Looks/Mat/Other");
    ASSERT_TRUE(placeholder && ok(*placeholder));
    EXPECT_EQ(std::string(placeholder->type().buf()), "color");
    EXPECT_EQ(std::string(placeholder->name().buf()), name("/Looks/Mat/Other"));
    importer.readSubtreeMaterials(looks);
    EXPECT_TRUE(importer.materialNodes.contains(root.id() + "/Looks/Mat"));
}

} // namespace
