// Preview surfaces on stages written by the tests: the default "uber", the glass rules and their
// strict bounds, the opacity wiring (threshold, "didod:opacity", the diffuse texture's alpha),
// normal and bump maps chained, and node graphs as surfaces and as sources.
#include "tests/didod_sdk/UsdMaterialSupport.h"

namespace {

using namespace usdmattest;

class UsdMaterialSurface : public UsdMaterial { };

TEST_F(UsdMaterialSurface, DefaultUber)
{
    ASSERT_TRUE(load(material("Mat", "")));
    const Node m = node("/Mat/Surf");
    ASSERT_TRUE(ok(m));
    EXPECT_EQ(std::string(m.type().buf()), "uber");
    EXPECT_EQ(std::string(m.displayName().buf()), "Mat");
    const hv::math::Rgbad c = rgba(m, "base.color");
    EXPECT_EQ(c.r, double(0.18f));
    EXPECT_EQ(c.g, double(0.18f));
    EXPECT_EQ(c.b, double(0.18f));
    EXPECT_EQ(c.a, 1.0);
    EXPECT_DOUBLE_EQ(real(m, "base.metallicRoughness"), 50);
    EXPECT_DOUBLE_EQ(real(m, "specular.roughness"), 50);
    EXPECT_DOUBLE_EQ(real(m, "specular.ior"), 1.5);
    EXPECT_DOUBLE_EQ(real(m, "opacity"), 100);
    EXPECT_DOUBLE_EQ(real(m, "subsurface.anisotropy"), 3);
    EXPECT_EQ(text(m, "thinFilm.applyTo"), "both");
    for (const char* in :
        {"opacity", "normal", "base.weight", "base.color", "base.metallic", "specular.weight",
            "specular.roughness", "transmission.color", "subsurface.radius", "thinMedium.scattering"})
        EXPECT_EQ(source(m, in), "") << in;
}

// The glass candidate and its strict bounds on ior and roughness.
TEST_F(UsdMaterialSurface, GlassCandidate)
{
    struct Row {
        const char* what;
        const char* ior;
        const char* roughness;
        bool glass;
    } rows[] = {{"glass", "1.5", "0.05", true}, {"ior at the bound", "1.6", "0.05", false},
        {"roughness at the bound", "1.5", "0.1", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(load(material("Mat",
            std::string(
                "float inputs:opacity = 0.05\n color3f inputs:diffuseColor = (0, 0, 0)\n float inputs:ior = ")
                + r.ior + "\n float inputs:roughness = " + r.roughness)));
        const Node m = node("/Mat/Surf");
        ASSERT_TRUE(ok(m));
        const double rough = r.glass ? 0.0 : std::stod(r.roughness) * 100;
        for (const char* in : {"base.metallicRoughness", "specular.roughness", "transmission.roughness"})
            EXPECT_NEAR(real(m, in), rough, 1e-4) << in;
        EXPECT_EQ(text(m, "thinMedium.substrate") == "disabled", r.glass);
        EXPECT_NEAR(real(m, "opacity"), r.glass ? 100.0 : 5.0, 1e-4);
    }
}

TEST_F(UsdMaterialSurface, OpacityWiring)
{
    // A cut-out threshold through a "scalarOp", fed by the texture's alpha or its named channel.
    for (const char* channel : {"a", "r"}) {
        SCOPED_TRACE(channel);
        ASSERT_TRUE(load(material("Mat",
            std::string("float inputs:opacity = 0.8\n float inputs:opacityThreshold = 0.5\n float "
                        "inputs:opacity.connect "
                        "= </Mat/T.outputs:")
                + channel + ">",
            texture("T", "asset inputs:file = @a.png@"))));
        const Node m = node("/Mat/Surf");
        const Node sop = node("/Mat/Surf", "_sop");
        ASSERT_TRUE(ok(m) && ok(sop));
        EXPECT_EQ(std::string(sop.type().buf()), "scalarOp");
        EXPECT_EQ(text(sop, "operation"), "thresholdValue");
        EXPECT_EQ(source(sop, "valueA"), name("/Mat/T") + (*channel == 'a' ? ".outAlpha" : ".outR"));
        EXPECT_DOUBLE_EQ(real(sop, "valueB"), 0.5);
        EXPECT_EQ(source(m, "opacity"), name("/Mat/Surf") + "_sop.outValue");
        EXPECT_NEAR(real(m, "opacity"), 80, 1e-4);
    }
    // "didod:opacity" counts with its prefix; under its plain name only "authored" sees it.
    struct Row {
        const char* line;
        double opacity;
    } rows[] = {{"float inputs:didod:opacity = 0.3", 30}, {"float didod:opacity = 0.3", 100}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        ASSERT_TRUE(load(material("Mat", std::string("float inputs:opacity = 0.8\n") + r.line)));
        EXPECT_NEAR(real(node("/Mat/Surf"), "opacity"), r.opacity, 1e-4);
    }
    // The diffuse texture's alpha cuts the surface when opacity is not connected.
    ASSERT_TRUE(load(material("Mat", "color3f inputs:diffuseColor.connect = </Mat/T.outputs:rgb>",
        texture("T", "asset inputs:file = @a.png@"))));
    const Node m = node("/Mat/Surf");
    EXPECT_EQ(source(m, "opacity"), name("/Mat/T") + ".outAlpha");
    EXPECT_EQ(source(m, "base.color"), name("/Mat/T") + ".outColor");
    EXPECT_EQ(source(m, "subsurface.radius"), name("/Mat/T") + ".outColor");
}

TEST_F(UsdMaterialSurface, GlassByName)
{
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet);
        ASSERT_TRUE(load(material("Window_Glass", sheet ? "token inputs:didod:type = \"Sheet \"" : "")));
        const Node m = node("/Window_Glass/Surf");
        ASSERT_TRUE(ok(m));
        EXPECT_DOUBLE_EQ(real(m, "specular.weight"), sheet ? 1.0 : 0.0);
        EXPECT_DOUBLE_EQ(real(m, "transmission.weight"), sheet ? 0.0 : 1.0);
        EXPECT_DOUBLE_EQ(real(m, "transmission.roughness"), 0.0);
        EXPECT_DOUBLE_EQ(real(m, "base.metallic"), 0.0);
        // A sheet is clear: roughness 0 and no substrate.
        EXPECT_EQ(text(m, "thinMedium.substrate") == "disabled", sheet);
    }
}

TEST_F(UsdMaterialSurface, NormalMapChainsBumpMap)
{
    ASSERT_TRUE(load(material("Mat",
        "normal3f inputs:normal.connect = </Mat/N.outputs:rgb>\n float inputs:displacement.connect = "
        "</Mat/B.outputs:r>",
        texture("N", "asset inputs:file = @n.png@") + texture("B", "asset inputs:file = @b.png@"))));
    const Node m = node("/Mat/Surf");
    const Node normalMap = node("/Mat/N");
    ASSERT_TRUE(ok(m) && ok(normalMap));
    EXPECT_EQ(std::string(normalMap.type().buf()), "normalMap");
    EXPECT_EQ(source(m, "normal"), name("/Mat/N") + ".outNormal");
    // The channel the connection names wins over "outAverage".
    EXPECT_EQ(source(normalMap, "normal"), name("/Mat/B") + ".outR");
    EXPECT_EQ(std::string(node("/Mat/B").type().buf()), "bumpMap");

    // A bump map alone feeds the material's normal.
    ASSERT_TRUE(load(material("Mat", "float inputs:displacement.connect = </Mat/B.outputs:a>",
        texture("B", "asset inputs:file = @b.png@"))));
    EXPECT_EQ(source(node("/Mat/Surf"), "normal"), name("/Mat/B") + ".outAverage");
}

// A node graph as the surface and as a source: its first child that yields a node.
TEST_F(UsdMaterialSurface, NodeGraphs)
{
    const std::string graph = R"(def NodeGraph "G" {
    float3 outputs:out.connect = </Mat/G/T2.outputs:rgb>
    def Shader "Reader" {
        uniform token info:id = "UsdPrimvarReader_float2"
        float2 outputs:result
    }
)" + texture("T1", "asset inputs:file = @one.png@")
        + texture("T2", "asset inputs:file = @two.png@") + "}\n";
    ASSERT_TRUE(load(material("Mat", "color3f inputs:diffuseColor.connect = </Mat/G.outputs:out>", graph)));
    const Node m = node("/Mat/Surf");
    ASSERT_TRUE(ok(m));
    EXPECT_EQ(source(m, "base.color"), name("/Mat/G/T1") + ".outColor");
    EXPECT_EQ(std::string(node("/Mat/G/T1").type().buf()), "fileTexture");

    // Called with a node graph that holds the surface.
    const std::string body = R"(def Material "Mat" {
    def NodeGraph "G" {
        def Shader "Other" {
            uniform token info:id = "SomethingElse"
        }
        def Shader "Surf" {
            uniform token info:id = "UsdPreviewSurface"
            float inputs:roughness = 0.25
        }
    }
}
)";
    scene = coreScene();
    ImporterUsd importer(S(writeStage("g.usda", usda(body))), scene, root, nullptr, true);
    importer.stage = hvusd::UsdStage::Open(work("g.usda"));
    ASSERT_TRUE(importer.stage != nullptr);
    const Node made = importer.readMaterial(importer.stage->GetPrimAtPath(hvusd::SdfPath("/Mat")),
        hvusd::UsdPrim(),
        hvusd::UsdShadeConnectableAPI(importer.stage->GetPrimAtPath(hvusd::SdfPath("/Mat/G"))), hv::String());
    ASSERT_TRUE(ok(made));
    EXPECT_EQ(std::string(made.type().buf()), "uber");
    EXPECT_DOUBLE_EQ(real(made, "specular.roughness"), 25);
}

} // namespace
