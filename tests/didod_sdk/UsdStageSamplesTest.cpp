// Real text from outside: the converter's text layers of our sample scenes open without an
// error and hold as many specs as the table of their crate twins lists.
#include "tests/didod_sdk/UsdStageTestSupport.h"

#include <filesystem>
#include <sstream>

using namespace hvusd;

namespace {

// Specs per scene (prims, properties, variant sets, variants and the layer), from the samples'
// table of the crate twins.
size_t expectedSpecs(const std::string& file)
{
    static const std::pair<const char*, size_t> table[] = {{"01_", 37}, {"02_", 29}, {"03_", 10}, {"04_", 71},
        {"05_", 71}, {"06_asset", 5}, {"06_composition", 45}, {"06_payload", 4}, {"06_sublayer_b", 3},
        {"06_sublayer", 4}, {"07_", 22}, {"08_", 101}, {"09_", 22}, {"10_", 4}, {"11_", 3}, {"12_", 3},
        {"13_", 6}, {"14_", 26}, {"15_", 3}};
    for (auto& [prefix, n] : table)
        if (file.rfind(prefix, 0) == 0) return n;
    return 0;
}

std::vector<std::string> sampleTexts()
{
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(usdtest::dataDir()))
        if (e.path().extension() == ".usda") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

bool readLayer(const std::string& path, SdfLayer& layer)
{
    std::string text = usdtest::readFile(path), error;
    bool ok = readTextLayer(text.data(), text.size(), path, layer, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

TEST(UsdStageSamples, EveryTextOpensWithItsSpecCount)
{
    std::vector<std::string> names = sampleTexts();
    ASSERT_GE(names.size(), 40u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string path = usdtest::dataDir() + "/" + name;
        SdfLayer layer;
        if (!readLayer(path, layer)) continue;
        if (size_t n = expectedSpecs(name))
            EXPECT_EQ(layer.specCount(), n);
        else
            EXPECT_EQ(name, "16_package.twin.usda"); // the package's root layer is not in the table
        usdtest::Diagnostics diag;
        UsdStageRefPtr stage = UsdStage::Open(path);
        EXPECT_TRUE(stage);
        EXPECT_TRUE(diag.errors.empty()) << diag.errors[0];
        // Every attribute of every prim reads without fault.
        if (stage)
            for (auto& [k, spec] : layer.specs)
                if (spec.type == SdfSpecType::Prim)
                    for (const UsdAttribute& a : stage->GetPrimAtPath(SdfPath(k)).GetAttributes()) {
                        VtValue v;
                        a.Get(&v, UsdTimeCode::EarliestTime());
                    }
    }
}

// The helper layers as written by hand equal the converter's text of them, spec by spec and
// value by value.
TEST(UsdStageSamples, HandWrittenLayersEqualTheirTwins)
{
    for (const char* scene : {"06_asset", "06_payload", "06_sublayer", "06_sublayer_b"}) {
        SCOPED_TRACE(scene);
        SdfLayer a, b;
        ASSERT_TRUE(readLayer(usdtest::dataDir() + "/" + scene + ".usda", a));
        ASSERT_TRUE(readLayer(usdtest::dataDir() + "/" + scene + ".twin.usda", b));
        ASSERT_EQ(a.specCount(), b.specCount());
        for (auto& [path, spec] : a.specs) {
            SCOPED_TRACE(path);
            const SdfSpec* other = b.spec(SdfPath(path));
            ASSERT_TRUE(other);
            EXPECT_EQ(spec.type, other->type);
            for (auto& [key, value] : spec.fields) {
                const VtValue* v = other->field(key.GetString());
                ASSERT_TRUE(v) << key.GetString();
                EXPECT_TRUE(*v == value) << key.GetString();
            }
            EXPECT_EQ(spec.fields.size(), other->fields.size());
        }
    }
}

TEST(UsdStageSamples, CompositionSampleComposes)
{
    usdtest::Diagnostics diag;
    UsdStageRefPtr st = UsdStage::Open(usdtest::dataDir() + "/06_composition.twin.usda");
    ASSERT_TRUE(st);
    EXPECT_TRUE(diag.errors.empty());
    // Variant selections: color blue brings the knob, whose finish matte gives roughness 0.9;
    // the local radius 1 is stronger than the one of the size variant.
    double radius = 0;
    EXPECT_TRUE(st->GetPrimAtPath(SdfPath("/World/Chair")).GetAttribute(TfToken("radius")).Get(&radius));
    EXPECT_EQ(radius, 1);
    float rough = 0;
    EXPECT_TRUE(
        st->GetPrimAtPath(SdfPath("/World/Chair/Knob")).GetAttribute(TfToken("roughness")).Get(&rough));
    EXPECT_FLOAT_EQ(rough, 0.9f);
    // Two instances of one reference share a prototype.
    EXPECT_EQ(st->GetPrototypes().size(), 1u);
    EXPECT_TRUE(st->GetPrimAtPath(SdfPath("/World/Instances/Copy_A")).IsInstance());
    EXPECT_FALSE(st->GetPrimAtPath(SdfPath("/World/Instances/NotInstanced")).IsInstance());
    // Inherited and specialized opinions.
    TfToken purpose;
    EXPECT_TRUE(
        st->GetPrimAtPath(SdfPath("/World/Inheriting")).GetAttribute(TfToken("purpose")).Get(&purpose));
    EXPECT_EQ(purpose, "render");
    double size = 0;
    EXPECT_TRUE(st->GetPrimAtPath(SdfPath("/World/Specialized")).GetAttribute(TfToken("size")).Get(&size));
    EXPECT_EQ(size, 3);
    // A reference without a prim path takes the layer's default prim.
    EXPECT_TRUE(st->GetPrimAtPath(SdfPath("/World/ExternalRef/Body")).IsA<UsdGeomCube>());
    EXPECT_TRUE(st->GetPrimAtPath(SdfPath("/World/SinglePayload")).HasPayload());
}

} // namespace
