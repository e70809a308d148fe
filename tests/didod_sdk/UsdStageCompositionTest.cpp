// Composition: each multi-file stage equals, prim by prim and value by value, a hand-written
// single layer of what it composes to.
#include "tests/didod_sdk/UsdStageTestSupport.h"

#include <functional>

using namespace hvusd;

namespace {

struct Case {
    const char* name;
    std::map<std::string, std::string> files; // "root.usda" is opened
    std::string expected;
    size_t errors = 0;
    size_t warnings = 0;
};

// Prim by prim, property by property, value by value.
void expectSameStage(const UsdStageRefPtr& got, const UsdStageRefPtr& want)
{
    std::function<void(const UsdPrim&, const UsdPrim&)> walk = [&](const UsdPrim& g, const UsdPrim& w) {
        SCOPED_TRACE(w.GetPath().GetString());
        EXPECT_EQ(g.GetPath(), w.GetPath());
        EXPECT_EQ(g.GetTypeName(), w.GetTypeName());
        EXPECT_EQ(g.IsDefined(), w.IsDefined());
        EXPECT_EQ(g.IsAbstract(), w.IsAbstract());
        EXPECT_EQ(g.IsActive(), w.IsActive());
        EXPECT_EQ(g.GetAuthoredPropertyNames(), w.GetAuthoredPropertyNames());
        for (const TfToken& n : w.GetAuthoredPropertyNames()) {
            SCOPED_TRACE(n.GetString());
            if (w.HasRelationship(n)) {
                SdfPathVector a, b;
                g.GetRelationship(n).GetTargets(&a);
                w.GetRelationship(n).GetTargets(&b);
                EXPECT_EQ(a, b);
                continue;
            }
            VtValue a, b;
            EXPECT_EQ(g.GetAttribute(n).Get(&a), w.GetAttribute(n).Get(&b));
            EXPECT_TRUE(a == b);
            EXPECT_EQ(g.GetAttribute(n).GetTimeSamples(), w.GetAttribute(n).GetTimeSamples());
            SdfPathVector ca, cb;
            g.GetAttribute(n).GetConnections(&ca);
            w.GetAttribute(n).GetConnections(&cb);
            EXPECT_EQ(ca, cb);
        }
        auto gc = g.GetAllChildren();
        auto wc = w.GetAllChildren();
        std::vector<std::string> gn, wn;
        for (auto& c : gc) gn.push_back(c.GetName().GetString());
        for (auto& c : wc) wn.push_back(c.GetName().GetString());
        ASSERT_EQ(gn, wn);
        for (size_t i = 0; i < wc.size(); ++i) walk(gc[i], wc[i]);
    };
    walk(got->GetPseudoRoot(), want->GetPseudoRoot());
}

const std::string kLib = R"(#usda 1.0
(
    defaultPrim = "Thing"
)
def Xform "Thing"
{
    float x = 1
    def "Child" { float c = 2 }
}
)";

std::vector<Case> cases()
{
    return {
        {"sublayer strength",
            {{"root.usda",
                 "#usda 1.0\n(\n subLayers = [@./a.usda@, @./b.usda@]\n)\nover \"P\" { float z = 4 }\n"},
                {"a.usda", "#usda 1.0\nover \"P\" { float x = 1 }\n"},
                {"b.usda", "#usda 1.0\ndef Xform \"P\" { float x = 2\n float y = 3 }\n"}},
            "#usda 1.0\ndef Xform \"P\" { float x = 1\n float y = 3\n float z = 4 }\n"},
        {"reference forms",
            {{"root.usda", R"(#usda 1.0
def "A" (references = @./lib.usda@</Thing>) { float local = 1 }
def "B" (references = @./lib.usda@) { float x = 7 }
def "C" (references = </Lib/T>) {}
over "Lib" { def "T" { float t = 5 } }
)"},
                {"lib.usda", kLib}},
            R"(#usda 1.0
def Xform "A" { float local = 1
 float x = 1
 def "Child" { float c = 2 } }
def Xform "B" { float x = 7
 def "Child" { float c = 2 } }
def "C" { float t = 5 }
over "Lib" { def "T" { float t = 5 } }
)"},
        {"payload",
            {{"root.usda", "#usda 1.0\ndef \"P\" (payload = @./heavy.usda@</H>) {}\n"},
                {"heavy.usda", "#usda 1.0\ndef \"H\" { def \"Big\" { int n = 3 } }\n"}},
            "#usda 1.0\ndef \"P\" { def \"Big\" { int n = 3 } }\n"},
        {"inherits", {{"root.usda", R"(#usda 1.0
class "_C" { float k = 1
 float j = 2 }
def "I" (inherits = </_C>) { float k = 3 }
)"}},
            "#usda 1.0\nclass \"_C\" { float k = 1\n float j = 2 }\ndef \"I\" { float j = 2\n float k = 3 "
            "}\n"},
        {"specializes are weaker than references", {{"root.usda", R"(#usda 1.0
class "_Base" { float v = 1
 float w = 9 }
over "R" { float v = 2 }
def "S" (specializes = </_Base>
 references = </R>) {}
)"}},
            "#usda 1.0\nclass \"_Base\" { float v = 1\n float w = 9 }\nover \"R\" { float v = 2 }\ndef \"S\" "
            "{ float v = 2\n float w = 9 }\n"},
        {"variants", {{"root.usda", R"(#usda 1.0
def "V" (
    variants = { string look = "blue" }
    prepend variantSets = "look"
)
{
    float c = 0
    variantSet "look" = {
        "blue" { float c = 1
            float b = 1
            def "Knob" {} }
        "red" { float c = 2 }
    }
}
)"}},
            "#usda 1.0\ndef \"V\" { float b = 1\n float c = 0\n def \"Knob\" {} }\n"},
        {"list ops",
            {{"root.usda", R"(#usda 1.0
(
    subLayers = [@./weak.usda@]
)
over "L" {
    prepend rel r = </X>
    delete rel d = </Y>
    append float a.connect = </Q.outputs:o>
}
)"},
                {"weak.usda",
                    "#usda 1.0\ndef \"L\" {\n rel r = [</Y>, </Z>]\n rel d = [</Y>, </Z>]\n float a.connect "
                    "= </P.outputs:o>\n}\n"}},
            "#usda 1.0\ndef \"L\" {\n rel d = </Z>\n rel r = [</X>, </Y>, </Z>]\n float a.connect = "
            "[</P.outputs:o>, </Q.outputs:o>]\n}\n"},
        {"child order",
            {{"root.usda",
                 "#usda 1.0\n(\n subLayers = [@./weak.usda@]\n)\nover \"O\" { def \"B\" {}\n def \"A\" {} "
                 "}\nover \"R\" { reorder nameChildren = [\"C\", \"B\"] }\n"},
                {"weak.usda",
                    "#usda 1.0\ndef \"O\" { def \"C\" {}\n def \"A\" {} }\ndef \"R\" { def \"A\" {}\n def "
                    "\"B\" {}\n def \"C\" {} }\n"}},
            "#usda 1.0\ndef \"O\" { def \"B\" {}\n def \"A\" {}\n def \"C\" {} }\ndef \"R\" { def \"C\" {}\n "
            "def \"B\" {}\n def \"A\" {} }\n"},
        {"missing layer and prim", {{"root.usda", R"(#usda 1.0
(
    subLayers = [@./nope.usda@]
)
def "M" (references = [@./gone.usda@</X>, </Nothing>]) { float m = 1 }
)"}},
            "#usda 1.0\ndef \"M\" { float m = 1 }\n", 0, 3},
        {"cycle",
            {{"root.usda",
                 "#usda 1.0\ndef \"X\" (references = @./b.usda@</Y>) { float x = 1 }\ndef \"S\" (references "
                 "= </S>) {}\n"},
                {"b.usda", "#usda 1.0\ndef \"Y\" (references = @./root.usda@</X>) { float y = 1 }\n"}},
            "#usda 1.0\ndef \"X\" { float x = 1\n float y = 1 }\ndef \"S\" {}\n", 2, 0},
    };
}

TEST(UsdStageComposition, StagesEqualTheirSingleLayer)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        usdtest::TempFiles files;
        for (auto& [name, text] : c.files) files.write(name, text);
        std::string expected = files.write("expected.usda", c.expected);
        usdtest::Diagnostics diag;
        UsdStageRefPtr got = UsdStage::Open(files.path("root.usda"));
        ASSERT_TRUE(got);
        EXPECT_EQ(diag.errors.size(), c.errors) << (diag.errors.empty() ? "" : diag.errors[0]);
        EXPECT_EQ(diag.warnings.size(), c.warnings) << (diag.warnings.empty() ? "" : diag.warnings[0]);
        UsdStageRefPtr want = UsdStage::Open(expected);
        ASSERT_TRUE(want);
        expectSameStage(got, want);
    }
}

TEST(UsdStageComposition, InstancesShareOnePrototype)
{
    usdtest::TempFiles files;
    std::string root = files.write("root.usda", R"(#usda 1.0
def "I1" (instanceable = true
 references = </Proto>) { double3 xformOp:translate = (1, 0, 0) }
def "I2" (instanceable = true
 references = </Proto>) {}
def "I3" (instanceable = true
 references = </Other>) {}
def "NotInstanced" (instanceable = false
 references = </Proto>) {}
def "NoArc" (instanceable = true) { def "Kid" {} }
over "Proto" { def "K" { float k = 1 } }
over "Other" { def "L" {} }
)");
    UsdStageRefPtr stage = UsdStage::Open(root);
    ASSERT_TRUE(stage);
    auto protos = stage->GetPrototypes();
    ASSERT_EQ(protos.size(), 2u);
    EXPECT_EQ(protos[0].GetPath(), SdfPath("/__Prototype_1"));
    EXPECT_EQ(protos[1].GetPath(), SdfPath("/__Prototype_2"));
    UsdPrim i1 = stage->GetPrimAtPath(SdfPath("/I1"));
    UsdPrim i2 = stage->GetPrimAtPath(SdfPath("/I2"));
    EXPECT_TRUE(i1.IsInstance());
    EXPECT_EQ(i1.GetPrototype().GetPath(), protos[0].GetPath());
    EXPECT_EQ(i2.GetPrototype().GetPath(), protos[0].GetPath());
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/I3")).GetPrototype().GetPath(), protos[1].GetPath());
    // An instance's descendants come from its prototype only; its own opinions stay on it.
    EXPECT_TRUE(i1.GetAllChildren().empty());
    EXPECT_TRUE(i1.GetAttribute(TfToken("xformOp:translate")).IsValid());
    float k = 0;
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/__Prototype_1/K")).GetAttribute(TfToken("k")).Get(&k));
    EXPECT_EQ(k, 1);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/__Prototype_1/K")).IsInPrototype());
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/NotInstanced")).IsInstance());
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/NotInstanced")).GetAllChildren().size(), 1u);
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/NoArc")).IsInstance());
    // Prototypes are not children of the pseudo root.
    for (const UsdPrim& c : stage->GetPseudoRoot().GetAllChildren()) EXPECT_FALSE(c.IsPrototype());
}

TEST(UsdStageComposition, UnloadReleasesPayloads)
{
    usdtest::TempFiles files;
    files.write("heavy.usda", "#usda 1.0\ndef \"H\" { def \"Big\" {} }\n");
    std::string root = files.write("root.usda", "#usda 1.0\ndef \"P\" (payload = @./heavy.usda@</H>) {}\n");
    UsdStageRefPtr stage = UsdStage::Open(root);
    ASSERT_TRUE(stage);
    UsdPrim p = stage->GetPrimAtPath(SdfPath("/P"));
    EXPECT_TRUE(p.IsLoaded());
    EXPECT_TRUE(p.HasPayload());
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/P/Big")));
    stage->Unload(SdfPath::AbsoluteRootPath());
    EXPECT_FALSE(p.IsValid()); // handles of the earlier composition expire
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/P")).IsLoaded());
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/P/Big")));
    UsdStageRefPtr none = UsdStage::Open(root, UsdStage::LoadNone);
    EXPECT_FALSE(none->GetPrimAtPath(SdfPath("/P/Big")));
    EXPECT_FALSE(none->GetPrimAtPath(SdfPath("/P")).GetFilteredChildren(UsdPrimDefaultPredicate).size());
}

TEST(UsdStageComposition, PropertiesInDictionaryOrder)
{
    usdtest::TempFiles files;
    std::string root = files.write(
        "root.usda", "#usda 1.0\ndef \"P\" { float b10 = 0\n float B2 = 0\n float a = 0\n float b9 = 0\n}\n");
    UsdStageRefPtr stage = UsdStage::Open(root);
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->GetPrimAtPath(SdfPath("/P")).GetAuthoredPropertyNames(),
        (TfTokenVector {TfToken("a"), TfToken("B2"), TfToken("b9"), TfToken("b10")}));
}

} // namespace
