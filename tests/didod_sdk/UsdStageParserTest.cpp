// The text-layer reader: every value form, and bad texts that give one diagnostic and no stage.
#include "tests/didod_sdk/UsdStageTestSupport.h"

#include <charconv>
#include <cmath>
#include <cstring>

using namespace hvusd;

namespace {

UsdStageRefPtr openText(
    usdtest::TempFiles& files, const std::string& text, const std::string& name = "a.usda")
{
    return UsdStage::Open(files.write(name, text));
}

const char* kValues = R"(#usda 1.0
(
    "layer documentation"
    defaultPrim = "W"
    metersPerUnit = 0.5
    upAxis = "Z"
    customLayerData = { string who = "us"; int n = 3 }
)
# a line comment
def Xform "W" (
    kind = "component"
    customData = {
        dictionary inner = { double x = 1.5 }
        int64 big = 123456789012
        string s = 'single'
    }
)
{
    bool b = true
    uchar u8 = 255
    int i = -7
    uint u = 4000000000
    int64 i64 = -5000000000000
    uint64 u64 = 18446744073709551615
    half h = 0.5
    float f = 3.25
    double d = 1e-3
    double dinf = -inf
    timecode tc = 12.5
    string s1 = "double \"quoted\""
    string s2 = 'single'
    string s3 = """three
lines"""
    token t = "aToken"
    asset a = @./tex.png@
    asset a3 = @@@odd@name@@@
    int2 i2 = (1, -2)
    float3 f3 = (1, 2, 3.5)
    half4 h4 = (0.5, 1, 1.5, 2)
    point3f p = (0.25, 0.5, 0.75)
    color3f c = (1, 0, 0)
    quatf q = (1, 0, 0, 0)
    matrix2d m2 = ((1, 2), (3, 4))
    matrix4d m4 = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (5, 6, 7, 1))
    int[] ia = [1, 2, 3,]
    float[] empty = []
    texCoord2f[] st = [(0, 0), (1, 0.5)]
    string[] sa = ["x", 'y']
    token[] ta = ["p", "q"]
    bool[] ba = [true, false, 1]
    double blocked = None
    float samples.timeSamples = {
        2: 20,
        1: 10,
        3: None,
    }
    float wired.connect = </W/Src.outputs:out>
    rel r = [</W/A>, </W/B>]
    prepend rel pr = </W/C>
    custom uniform token v = "u" (
        interpolation = "vertex"
        elementSize = 2
        doc = "an attribute"
    )
    /* a block
       comment */
    def "A" (
        prepend references = [@./other.usda@</X> (offset = 2; scale = 0.5), </W/B>]
        append inherits = </C>
        delete specializes = </D>
        payload = @./p.usda@
        variants = { string look = "red" }
        prepend variantSets = "look"
        active = false
        apiSchemas = ["MaterialBindingAPI"]
    )
    {
        variantSet "look" = {
            "red" { float r = 1 }
            "blue" (doc = "b") { float r = 0 }
        }
        reorder nameChildren = ["Z", "Y"]
    }
    def "B" {}
}
)";

TEST(UsdStageParser, EveryValueForm)
{
    usdtest::TempFiles files;
    usdtest::Diagnostics diag;
    UsdStageRefPtr stage = openText(files, kValues);
    ASSERT_TRUE(stage) << (diag.errors.empty() ? "" : diag.errors[0]);
    EXPECT_TRUE(diag.errors.empty());
    UsdPrim w = stage->GetPrimAtPath(SdfPath("/W"));
    ASSERT_TRUE(w);
    EXPECT_EQ(stage->GetDefaultPrim().GetPath(), SdfPath("/W"));
    EXPECT_EQ(UsdGeomGetStageMetersPerUnit(stage), 0.5);
    EXPECT_EQ(UsdGeomGetStageUpAxis(stage), "Z");
    EXPECT_EQ(stage->GetMetadata("documentation").Get<std::string>(), "layer documentation");
    EXPECT_EQ(stage->GetMetadata("customLayerData").Get<VtDictionary>().at("n").Get<int>(), 3);
    EXPECT_EQ(w.GetMetadata("kind").Get<TfToken>(), "component");
    EXPECT_EQ(w.GetCustomDataByKey(TfToken("inner:x")).Get<double>(), 1.5);
    EXPECT_EQ(w.GetCustomDataByKey(TfToken("big")).Get<int64_t>(), 123456789012);

    auto get = [&](const char* name, auto def) {
        decltype(def) v {};
        EXPECT_TRUE(w.GetAttribute(TfToken(name)).Get(&v)) << name;
        return v;
    };
    EXPECT_EQ(get("b", false), true);
    EXPECT_EQ(get("u8", uint8_t()), 255);
    EXPECT_EQ(get("i", 0), -7);
    EXPECT_EQ(get("u", uint32_t()), 4000000000u);
    EXPECT_EQ(get("i64", int64_t()), -5000000000000);
    EXPECT_EQ(get("u64", uint64_t()), 18446744073709551615ull);
    EXPECT_EQ(float(get("h", GfHalf())), 0.5f);
    EXPECT_EQ(get("f", 0.0f), 3.25f);
    EXPECT_EQ(get("d", 0.0), 1e-3);
    EXPECT_EQ(get("dinf", 0.0), -INFINITY);
    EXPECT_EQ(get("tc", SdfTimeCode()).GetValue(), 12.5);
    EXPECT_EQ(get("s1", std::string()), "double \"quoted\"");
    EXPECT_EQ(get("s2", std::string()), "single");
    EXPECT_EQ(get("s3", std::string()), "three\nlines");
    EXPECT_EQ(get("t", TfToken()), "aToken");
    EXPECT_EQ(get("a", SdfAssetPath()).GetAssetPath(), "./tex.png");
    EXPECT_EQ(get("a3", SdfAssetPath()).GetAssetPath(), "odd@name");
    EXPECT_EQ(get("i2", GfVec2i()), GfVec2i(1, -2));
    EXPECT_EQ(get("f3", GfVec3f()), GfVec3f(1, 2, 3.5f));
    EXPECT_EQ(float(get("h4", GfVec4h())[3]), 2.0f);
    EXPECT_EQ(get("p", GfVec3f()), GfVec3f(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(get("c", GfVec3f()), GfVec3f(1, 0, 0));
    EXPECT_EQ(get("q", GfQuatf()).GetReal(), 1.0f);
    EXPECT_EQ(get("m2", GfMatrix2d())[1][0], 3.0);
    EXPECT_EQ(get("m4", GfMatrix4d()).ExtractTranslation(), GfVec3d(5, 6, 7));
    EXPECT_EQ(get("ia", VtArray<int>()), (VtArray<int> {1, 2, 3}));
    EXPECT_TRUE(get("empty", VtArray<float>()).empty());
    EXPECT_EQ(get("st", VtArray<GfVec2f>())[1], GfVec2f(1, 0.5f));
    EXPECT_EQ(get("sa", VtArray<std::string>())[1], "y");
    EXPECT_EQ(get("ta", VtArray<TfToken>())[0], "p");
    EXPECT_EQ(get("ba", VtArray<bool>()), (VtArray<bool> {true, false, true}));

    double blocked = 0;
    EXPECT_FALSE(w.GetAttribute(TfToken("blocked")).Get(&blocked));
    EXPECT_TRUE(w.GetAttribute(TfToken("blocked")).IsValid());

    UsdAttribute samples = w.GetAttribute(TfToken("samples"));
    float f = 0;
    EXPECT_TRUE(samples.Get(&f, UsdTimeCode::EarliestTime()));
    EXPECT_EQ(f, 10);
    EXPECT_TRUE(samples.Get(&f, 2.5));
    EXPECT_EQ(f, 20);
    EXPECT_TRUE(samples.Get(&f, 0.0)); // before the first sample: the first
    EXPECT_EQ(f, 10);
    EXPECT_FALSE(samples.Get(&f, 3.0)); // a blocked sample
    EXPECT_EQ(samples.GetTimeSamples(), (std::vector<double> {1, 2, 3}));

    SdfPathVector paths;
    EXPECT_TRUE(w.GetAttribute(TfToken("wired")).GetConnections(&paths));
    EXPECT_EQ(paths, SdfPathVector {SdfPath("/W/Src.outputs:out")});
    EXPECT_TRUE(w.GetRelationship(TfToken("r")).GetTargets(&paths));
    EXPECT_EQ(paths, (SdfPathVector {SdfPath("/W/A"), SdfPath("/W/B")}));
    EXPECT_TRUE(w.GetRelationship(TfToken("pr")).GetTargets(&paths));
    EXPECT_EQ(paths, SdfPathVector {SdfPath("/W/C")});

    UsdAttribute v = w.GetAttribute(TfToken("v"));
    EXPECT_TRUE(v.IsCustom());
    EXPECT_EQ(v.GetVariability(), SdfVariabilityUniform);
    EXPECT_EQ(v.GetMetadata("interpolation").Get<TfToken>(), "vertex");
    EXPECT_EQ(v.GetMetadata("elementSize").Get<int>(), 2);
    EXPECT_EQ(v.GetMetadata("documentation").Get<std::string>(), "an attribute");

    // The layer itself keeps every list-op form and the variant specs.
    const SdfLayer& layer = *stage->GetRootLayer();
    const SdfSpec* a = layer.spec(SdfPath("/W/A"));
    ASSERT_TRUE(a);
    auto refs = a->get<SdfReferenceListOp>("references");
    ASSERT_EQ(refs.prependedItems.size(), 2u);
    EXPECT_EQ(refs.prependedItems[0].assetPath, "./other.usda");
    EXPECT_EQ(refs.prependedItems[0].primPath, SdfPath("/X"));
    EXPECT_EQ(refs.prependedItems[0].layerOffset, (SdfLayerOffset {2, 0.5}));
    EXPECT_EQ(refs.prependedItems[1].primPath, SdfPath("/W/B"));
    EXPECT_EQ(a->get<SdfPathListOp>("inherits").appendedItems, SdfPathVector {SdfPath("/C")});
    EXPECT_EQ(a->get<SdfPathListOp>("specializes").deletedItems, SdfPathVector {SdfPath("/D")});
    EXPECT_TRUE(a->get<SdfPayloadListOp>("payload").isExplicit);
    EXPECT_EQ(a->get<SdfVariantSelectionMap>("variantSelection").at("look"), "red");
    EXPECT_EQ(a->get<TfTokenVector>("primOrder"), (TfTokenVector {TfToken("Z"), TfToken("Y")}));
    EXPECT_EQ(a->get<bool>("active", true), false);
    ASSERT_TRUE(layer.spec(SdfPath("/W/A{look=blue}")));
    EXPECT_EQ(layer.spec(SdfPath("/W/A{look=}"))->type, SdfSpecType::VariantSet);
    EXPECT_EQ(layer.spec(SdfPath("/W/A{look=red}.r"))->type, SdfSpecType::Attribute);
    // An inactive prim is on the stage but not among the default children.
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/W/A")).IsActive());
    EXPECT_EQ(w.GetChildren().size(), 1u);
}

struct BadText {
    const char* what;
    std::string text;
    const char* where; // "<line>:<column>"
    const char* reason;
};

std::vector<BadText> badTexts()
{
    std::vector<BadText> v = {
        {"truncated", "#usda 1.0\ndef \"A\" {\n    float x = ", "3:15", "expected a value"},
        {"unbalanced", "#usda 1.0\ndef \"A\" {\n  def \"B\" {\n}\n", "5:1", "expected '}'"},
        {"bad number", "#usda 1.0\ndef \"A\" {\n    float x = 1.2.3\n}\n", "3:15", "bad number"},
        {"integer out of range", "#usda 1.0\ndef \"A\" {\n    int x = 3000000000\n}\n", "3:13",
            "integer out of range"},
        {"wrong header", "#usdx 1.0\n", "1:1", "first line must be"},
        {"wrong version", "#usda 9.0\n", "1:7", "unsupported text layer version"},
        {"duplicate prim", "#usda 1.0\ndef \"A\" {}\ndef \"A\" {}\n", "3:1", "duplicate prim \"A\""},
        {"unknown type", "#usda 1.0\ndef \"A\" {\n    floaty x = 1\n}\n", "3:5", "unknown value type"},
        {"unterminated string", "#usda 1.0\ndef \"A\" {\n    string s = \"abc\n}\n", "3:16",
            "unterminated string"},
        {"invalid UTF-8", std::string("#usda 1.0\ndef \"A\" { string s = \"\xc3\x28\" }\n"), "1:1",
            "not valid UTF-8"},
    };
    std::string deep = "#usda 1.0\n";
    for (int i = 0; i < 100000; ++i) deep += "def \"a\" {";
    v.push_back({"nesting 100,000 deep", deep, "2:", "nesting deeper than"});
    std::string deepValue = "#usda 1.0\n(\n    customLayerData = ";
    for (int i = 0; i < 100000; ++i) deepValue += "{ dictionary d = ";
    v.push_back({"value nesting 100,000 deep", deepValue, "3:", "nesting deeper than"});
    return v;
}

TEST(UsdStageParser, BadTextsGiveOneDiagnosticAndNoStage)
{
    usdtest::TempFiles files;
    for (const BadText& b : badTexts()) {
        SCOPED_TRACE(b.what);
        std::string path = files.write("bad.usda", b.text);
        usdtest::Diagnostics diag;
        EXPECT_FALSE(UsdStage::Open(path));
        ASSERT_EQ(diag.errors.size(), 1u);
        const std::string& e = diag.errors[0];
        EXPECT_EQ(e.rfind(path + ":" + b.where, 0), 0u) << e;
        EXPECT_NE(e.find(b.reason), std::string::npos) << e;
    }
}

TEST(UsdStageParser, RefusedFormats)
{
    usdtest::TempFiles files;
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        // A ".usd" file is read by its content: these bytes begin a crate layer, cut short.
        {files.write("crate.usd", std::string("PXR-USDC\0\x09\0\0", 12)),
            ": the file is shorter than a crate header"},
        {files.write("scene.abc", "anything"), ": Alembic files cannot be read by this build"},
    };
    for (const Case& c : cases) {
        usdtest::Diagnostics diag;
        EXPECT_FALSE(UsdStage::Open(c.path));
        ASSERT_EQ(diag.errors.size(), 1u);
        EXPECT_EQ(diag.errors[0], c.path + c.message);
    }
}

// Crate layers open by content, as plain files, under ".usd", and as a package's root layer.
TEST(UsdStageParser, CrateLayersOpen)
{
    usdtest::TempFiles files;
    std::string crate = usdtest::dataDir() + "/06_sublayer_b.usdc";
    std::ifstream in(crate, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& path : {crate, files.write("renamed.usd", bytes)}) {
        usdtest::Diagnostics diag;
        UsdStageRefPtr stage = UsdStage::Open(path);
        ASSERT_TRUE(stage) << path;
        EXPECT_TRUE(diag.errors.empty());
        UsdAttribute note = stage->GetPrimAtPath(SdfPath("/World")).GetAttribute(TfToken("note"));
        std::string v;
        EXPECT_TRUE(note.Get(&v));
        EXPECT_EQ(v, "weaker sublayer");
    }
    usdtest::Diagnostics diag;
    UsdStageRefPtr stage = UsdStage::Open(usdtest::dataDir() + "/16_package.usdz");
    ASSERT_TRUE(stage);
    EXPECT_TRUE(diag.errors.empty());
    EXPECT_EQ(stage->GetRootLayer()->GetIdentifier(),
        usdtest::dataDir() + "/16_package.usdz[16_package_root.usdc]");
}

TEST(UsdStageParser, UsdExtensionReadsTextByContent)
{
    usdtest::TempFiles files;
    UsdStageRefPtr stage = openText(files, "#usda 1.0\ndef Cube \"C\" {}\n", "plain.usd");
    ASSERT_TRUE(stage);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/C")).IsA<UsdGeomCube>());
}

} // namespace

namespace {

// Numbers read as std::from_chars reads them, on the quick path and off it.
TEST(UsdStageParser, NumbersMatchFromChars)
{
    const char* texts[] = {"0.1", "-0.1", "1", "16777217", "16777219", "0.3333333333333333",
        "1.00000005960464477539", "3.4028235e38", "1e-45", "1.17549435e-38", "123456789012345678",
        "9007199254740993", "2.5e-22", "7e22", "8.589973e9", "0.000001", "1E5", "-0", "5e-324",
        "1.7976931348623157e308", "1234567890123456789.5", "1.", ".5", "123456789012345678.9",
        "0.12345678901234567890", "-7.25e+3"};
    usdtest::TempFiles files;
    std::string text = "#usda 1.0\ndef \"N\" {\n";
    for (size_t i = 0; i < std::size(texts); ++i)
        text += std::string("    float f") + std::to_string(i) + " = " + texts[i] + "\n    double d"
            + std::to_string(i) + " = " + texts[i] + "\n";
    text += "}\n";
    UsdStageRefPtr stage = UsdStage::Open(files.write("n.usda", text));
    ASSERT_TRUE(stage);
    UsdPrim n = stage->GetPrimAtPath(SdfPath("/N"));
    for (size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        const char* t = texts[i];
        float fw = 0, fg = -1;
        double dw = 0, dg = -1;
        bool floatRange = std::from_chars(t, t + std::strlen(t), fw).ec == std::errc();
        std::from_chars(t, t + std::strlen(t), dw);
        if (!floatRange)
            fw = float(dw); // out of the float range: the written value rounds to infinity or zero
        EXPECT_TRUE(n.GetAttribute(TfToken("f" + std::to_string(i))).Get(&fg));
        EXPECT_TRUE(n.GetAttribute(TfToken("d" + std::to_string(i))).Get(&dg));
        EXPECT_EQ(std::memcmp(&fg, &fw, sizeof fg), 0) << fg << " " << fw;
        EXPECT_EQ(std::memcmp(&dg, &dw, sizeof dg), 0) << dg << " " << dw;
    }
}

} // namespace
