// Texture shaders on stages written by the tests: the kind by the input reached through, the
// normal map's green channel by the file name, colour spaces, wraps and their "texform", the
// UsdTransform2d (identity or not) and "didod:strictAlpha".
#include <sys/stat.h>

#include "tests/didod_sdk/UsdMaterialSupport.h"

namespace {

using namespace usdmattest;
namespace sdk = hv::didod_sdk;

class UsdMaterialTexture : public UsdMaterial {
protected:
    // A material whose surface input reaches the texture "T" (with these lines) on its output.
    bool loadTexture(const std::string& input, const std::string& lines, const std::string& more = "")
    {
        writeFile("t.png", "not read");
        return load(material("Mat", input + ".connect = </Mat/T.outputs:rgb>",
            texture("T", "asset inputs:file = @t.png@\n" + lines) + more));
    }
};

TEST_F(UsdMaterialTexture, FlipGreenByName)
{
    struct Row {
        const char* path;
        bool flip;
    } rows[] = {{"rock_normal.png", true}, {"rock_normal_gl.png", false},
        {"textures/opengl/rock_dx.png", false}, {"glass_normal.png", false},
        {"maps/DirectX/rock_gl.png", true}, {"rock_NormalDX_gl.png", true}, {"rock_dx.png", true}};
    for (const Row& r : rows) EXPECT_EQ(sdk::usdNormalMapFlipGreen(r.path), r.flip) << r.path;
}

TEST_F(UsdMaterialTexture, KindsByInput)
{
    struct Row {
        const char* input;
        const char* kind;
        double strength;
        const char* interpolation;
        const char* consumer;
    } rows[] = {{"normal3f inputs:normal", "normalMap", 1.0, "bicubic", "normal"},
        {"float inputs:displacement", "bumpMap", 0.5, "bicubic", "normal"},
        {"color3f inputs:diffuseColor", "fileTexture", 0, nullptr, "base.color"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        ASSERT_TRUE(loadTexture(r.input, ""));
        const Node t = node("/Mat/T");
        ASSERT_TRUE(ok(t));
        EXPECT_EQ(std::string(t.type().buf()), r.kind);
        EXPECT_EQ(std::string(t.displayName().buf()), "Mat (t.png)");
        if (r.interpolation) {
            EXPECT_DOUBLE_EQ(real(t, "strength"), r.strength);
            EXPECT_EQ(text(t, "interpolation"), r.interpolation);
        } else {
            EXPECT_NE(text(t, "interpolation"), "bicubic");
        }
        EXPECT_NE(source(node("/Mat/Surf"), r.consumer), "");
    }
}

TEST_F(UsdMaterialTexture, ColorSpacesAndStrictAlpha)
{
    struct Row {
        const char* lines;
        const char* colorSpace;
        bool strictAlpha;
    } rows[] = {{"token inputs:sourceColorSpace = \"raw\"", "linear", true},
        {"token inputs:sourceColorSpace = \"sRGB\"\n bool didod:strictAlpha = 0", "sRGB", false},
        {"bool inputs:didod:strictAlpha = 0", "auto", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lines);
        ASSERT_TRUE(loadTexture("color3f inputs:diffuseColor", r.lines));
        const Node t = node("/Mat/T");
        ASSERT_TRUE(ok(t));
        EXPECT_EQ(text(t, "colorSpace"), r.colorSpace);
        EXPECT_EQ(flag(t, "strictAlpha"), r.strictAlpha);
    }
}

TEST_F(UsdMaterialTexture, WrapsAndTransforms)
{
    const std::string transform = "def Shader \"X\" {\n uniform token info:id = \"UsdTransform2d\"\n";
    struct Row {
        const char* what;
        std::string lines;
        std::string more;
        const char* texform; // the coordinate node's suffix after the texture's name, or "-" for none
        bool wrapU, wrapV, mirrorU, mirrorV;
    } rows[] = {
        {"clamp and mirror", "token inputs:wrapS = \"clamp\"\n token inputs:wrapT = \"mirror\"", "", "_xf",
            false, false, false, true},
        {"repeat: no texform", "token inputs:wrapS = \"repeat\"\n token inputs:wrapT = \"mirror\"", "", "-",
            false, false, false, false},
        {"identity transform", "float2 inputs:st.connect = </Mat/X.outputs:result>",
            transform
                + " float inputs:rotation = 0\n float2 inputs:scale = (1, 1)\n float2 outputs:result\n}\n",
            "-", false, false, false, false},
        {"scale 2",
            "token inputs:wrapS = \"useMetadata\"\n float2 inputs:st.connect = </Mat/X.outputs:result>",
            transform + " float2 inputs:scale = (2, 2)\n float2 outputs:result\n}\n", "X", false, false,
            false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(loadTexture("color3f inputs:diffuseColor", r.lines, r.more));
        const Node t = node("/Mat/T");
        ASSERT_TRUE(ok(t));
        if (std::string(r.texform) == "-") {
            EXPECT_EQ(source(t, "uvCoord"), "");
            EXPECT_FALSE(ok(node("/Mat/X")));
            continue;
        }
        const Node xf = std::string(r.texform) == "X" ? node("/Mat/X") : node("/Mat/T", r.texform);
        ASSERT_TRUE(ok(xf));
        EXPECT_EQ(std::string(xf.type().buf()), "texform");
        EXPECT_EQ(std::string(xf.displayName().buf()), "Mat (texform)");
        EXPECT_EQ(source(t, "uvCoord"), std::string(xf.name().buf()) + ".outUV");
        EXPECT_EQ(flag(xf, "wrapU"), r.wrapU);
        EXPECT_EQ(flag(xf, "wrapV"), r.wrapV);
        EXPECT_EQ(flag(xf, "mirrorU"), r.mirrorU);
        EXPECT_EQ(flag(xf, "mirrorV"), r.mirrorV);
        if (std::string(r.texform) == "X") {
            EXPECT_EQ(text(xf, "mode"), "usd");
            const hv::math::Vec2d repeat = at(xf, "repeat").asVec2(false, nullptr);
            const hv::math::Vec2d center = at(xf, "center").asVec2(false, nullptr);
            EXPECT_EQ(repeat[0], 2.0);
            EXPECT_EQ(repeat[1], 2.0);
            EXPECT_EQ(center[0], 0.0);
            EXPECT_EQ(center[1], 1.0);
        }
    }
}

TEST_F(UsdMaterialTexture, UnreadableFileIsReportedOnce)
{
    writeFile("fifo/.keep", "");
    ASSERT_EQ(::mkfifo(work("fifo/t.png").c_str(), 0600), 0);
    struct Row {
        std::string file; // as written in the stage
        std::string path; // the path the node keeps and the warning names
        const char* why;
    } rows[] = {{"missing.png", work("missing.png"), "not found"},
        {"fifo/t.png", work("fifo/t.png"), "not a regular file"},
        {"/dev/null", "/dev/null", "not a regular file"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        defstest::LogLines log;
        // The texture feeds two inputs: it is read twice, reported once.
        ASSERT_TRUE(load(material("Mat",
            "color3f inputs:diffuseColor.connect = </Mat/T.outputs:rgb>\n float inputs:roughness.connect = "
            "</Mat/T.outputs:r>",
            texture("T", "asset inputs:file = @" + r.file + "@"))));
        const std::string warning = "USD: Texture file of /Mat/T " + std::string(r.why) + ": " + r.path;
        EXPECT_EQ(log.count(warning), 1) << ::testing::PrintToString(log.lines());
        const Node t = node("/Mat/T");
        ASSERT_TRUE(ok(t));
        EXPECT_EQ(std::string(t.asPath().buf()), r.path);
    }
}

} // namespace
