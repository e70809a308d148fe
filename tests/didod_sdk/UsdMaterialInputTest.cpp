// Shader inputs read through the importer on stages written by the tests: values with their
// fallbacks and float rounding, "authored", connected sources translated first, interface
// inputs, connection look-up, and cyclic networks that end with a warning.
#include "tests/didod_sdk/UsdMaterialSupport.h"

namespace {

using namespace usdmattest;
namespace sdk = hv::didod_sdk;

class UsdMaterialInput : public UsdMaterial {
protected:
    // An importer on the stage, its fields ready for the readers.
    std::unique_ptr<ImporterUsd> open(const std::string& body)
    {
        scene = coreScene();
        auto importer
            = std::make_unique<ImporterUsd>(S(writeStage("in.usda", usda(body))), scene, root, nullptr, true);
        importer->stage = hvusd::UsdStage::Open(work("in.usda"));
        EXPECT_TRUE(importer->stage != nullptr);
        return importer;
    }
    hvusd::UsdShadeConnectableAPI shaderAt(ImporterUsd& importer, const char* path)
    {
        return hvusd::UsdShadeConnectableAPI(importer.stage->GetPrimAtPath(hvusd::SdfPath(path)));
    }
};

const char* const kInputs = R"(def Material "Mat" {
    color3f inputs:tint = (1, 0, 0)
    def Shader "S" {
        uniform token info:id = "UsdPreviewSurface"
        float inputs:roughness = 0.2
        float roughness = 0.7
        float inputs:metallic = 0.4
        color3f inputs:diffuseColor = (0, 0.5, 0)
        color3f inputs:diffuseColor.connect = </Mat/Tex.outputs:rgb>
        color3f inputs:emissiveColor = (0, 1, 0)
        color3f inputs:emissiveColor.connect = </Mat.inputs:tint>
        float inputs:clearcoat.connect = </Mat/Reader.outputs:result>
        token outputs:surface
    }
    def Shader "Tex" {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @t.png@
        float3 outputs:rgb
    }
    def Shader "Reader" {
        uniform token info:id = "UsdPrimvarReader_float"
        float inputs:fallback = 0.75
        float outputs:result
    }
}
)";

TEST_F(UsdMaterialInput, ValuesAuthoredAndSources)
{
    auto importer = open(kInputs);
    const hvusd::UsdPrim material = importer->stage->GetPrimAtPath(hvusd::SdfPath("/Mat"));
    const hvusd::UsdShadeConnectableAPI s = shaderAt(*importer, "/Mat/S");
    const hvusd::UsdPrim none;

    float roughness = 0.5f;
    auto r = importer->readShaderInput(material, none, s, "roughness", roughness);
    EXPECT_FLOAT_EQ(roughness, 0.2f);
    EXPECT_TRUE(r.authored);
    EXPECT_FALSE(ok(r.source));
    EXPECT_EQ(std::string(r.sourceOutputName.buf()), "");

    float opacity = 0.5f;
    r = importer->readShaderInput(material, none, s, "opacity", opacity);
    EXPECT_FLOAT_EQ(opacity, 0.5f);
    EXPECT_FALSE(r.authored);

    // The colour keeps no alpha of the default; unset doubles come back float-rounded.
    hv::math::Rgbad color {0.5, 0.5, 0.5, 0.3};
    importer->readShaderInput(material, none, s, "specularColor", color);
    EXPECT_EQ(color.a, 1.0);
    EXPECT_EQ(color.r, double(0.5f));
    hv::math::Vec2d st {{0.1, 0.1}};
    importer->readShaderInput(material, none, s, "st", st);
    EXPECT_EQ(st[0], double(0.1f));
    EXPECT_NE(st[0], 0.1);

    // Connected to a texture output: the texture node, "rgb", and the shader's own value.
    color = {0.3, 0.3, 0.3, 1};
    r = importer->readShaderInput(material, none, s, "diffuseColor", color);
    ASSERT_TRUE(ok(r.source));
    EXPECT_EQ(std::string(r.source.type().buf()), "fileTexture");
    EXPECT_EQ(std::string(r.sourceOutputName.buf()), "rgb");
    EXPECT_EQ(r.sourceType, hvusd::UsdShadeAttributeType::Output);
    EXPECT_EQ(color.g, 0.5);

    // Connected to the material's interface input: its value, no node.
    color = {0, 0, 0, 1};
    r = importer->readShaderInput(material, none, s, "emissiveColor", color);
    EXPECT_FALSE(ok(r.source));
    EXPECT_EQ(std::string(r.sourceOutputName.buf()), "tint");
    EXPECT_EQ(color.r, 1.0);
    EXPECT_EQ(color.g, 0.0);

    // A source that makes no node: the value of its input named like the output (none here).
    float clearcoat = 0.25f;
    r = importer->readShaderInput(material, none, s, "clearcoat", clearcoat);
    EXPECT_FALSE(ok(r.source));
    EXPECT_EQ(std::string(r.sourceOutputName.buf()), "result");
    EXPECT_FLOAT_EQ(clearcoat, 0.25f);
}

TEST_F(UsdMaterialInput, ConnectedSourceLookUp)
{
    auto importer = open(kInputs);
    const hvusd::UsdShadeConnectableAPI s = shaderAt(*importer, "/Mat/S");
    for (const char* name : {"roughness", "missing"}) {
        SCOPED_TRACE(name);
        hv::String out = "x";
        hvusd::UsdShadeAttributeType type = hvusd::UsdShadeAttributeType::Output;
        const hvusd::UsdShadeConnectableAPI source = sdk::getUsdConnectedSource(s, name, out, type);
        EXPECT_FALSE(source.GetPrim().IsValid());
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(type, hvusd::UsdShadeAttributeType::Invalid);
    }
    hv::String out;
    hvusd::UsdShadeAttributeType type;
    const hvusd::UsdShadeConnectableAPI source = sdk::getUsdConnectedSource(s, "diffuseColor", out, type);
    EXPECT_EQ(source.GetPrim().GetPath().GetString(), "/Mat/Tex");
    EXPECT_EQ(std::string(out.buf()), "rgb");
}

// A shader fed by itself and a loop of three shaders import, each cyclic input reported once.
TEST_F(UsdMaterialInput, CyclicNetworksEnd)
{
    const std::string self
        = material("Self", "color3f inputs:diffuseColor.connect = </Self/Surf.outputs:surface>");
    const std::string loop = material("Loop", "color3f inputs:diffuseColor.connect = </Loop/A.outputs:rgb>",
        texture("A", "float2 inputs:st.connect = </Loop/B.outputs:result>")
            + "def Shader \"B\" {\n uniform token info:id = \"UsdTransform2d\"\n float2 inputs:in.connect = "
              "</Loop/C.outputs:rgb>\n float inputs:rotation = 10\n float2 outputs:result\n }\n"
            + texture("C", "float2 inputs:st.connect = </Loop/A.outputs:rgb>"));
    const std::string meshes = R"(def Sphere "S1" (prepend apiSchemas = ["MaterialBindingAPI"]) {
    rel material:binding = </Self>
}
def Sphere "S2" (prepend apiSchemas = ["MaterialBindingAPI"]) {
    rel material:binding = </Loop>
}
)";
    defstest::LogLines log;
    ASSERT_TRUE(load(self + loop + meshes));
    const Node selfNode = node("/Self/Surf");
    ASSERT_TRUE(ok(selfNode));
    EXPECT_EQ(source(selfNode, "base.color"), "");
    const Node loopNode = node("/Loop/Surf");
    ASSERT_TRUE(ok(loopNode));
    EXPECT_EQ(source(loopNode, "base.color"), name("/Loop/A") + ".outColor");
    int selfLines = 0, loopLines = 0;
    for (const std::string& line : log.lines()) {
        if (line.find(
                "USD: Cyclic shader connection at /Self/Surf.inputs:diffuseColor, input left unconnected.")
            != std::string::npos)
            ++selfLines;
        if (line.find("USD: Cyclic shader connection at /Loop/C.inputs:st, input left unconnected.")
            != std::string::npos)
            ++loopLines;
    }
    EXPECT_EQ(selfLines, 1);
    EXPECT_EQ(loopLines, 1);
}

// A chain of 300 textures, each fed by the next: cut at the depth limit, with one warning.
TEST_F(UsdMaterialInput, DeepNetworksEnd)
{
    std::string shaders;
    for (int i = 0; i < 300; ++i)
        shaders += texture("T" + std::to_string(i),
            i + 1 < 300 ? "float2 inputs:st.connect = </Deep/T" + std::to_string(i + 1) + ".outputs:rgb>"
                        : "");
    defstest::LogLines log;
    ASSERT_TRUE(load(material("Deep", "color3f inputs:diffuseColor.connect = </Deep/T0.outputs:rgb>", shaders)
        + "def Sphere \"S\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n rel material:binding = "
          "</Deep>\n}\n"));
    EXPECT_TRUE(ok(node("/Deep/T0")));
    EXPECT_TRUE(ok(node("/Deep/T254")));
    EXPECT_FALSE(ok(node("/Deep/T255")));
    EXPECT_TRUE(log.contains(
        "USD: Shader network deeper than 256 shaders at /Deep/T254.inputs:st, input left unconnected."));
}

} // namespace
