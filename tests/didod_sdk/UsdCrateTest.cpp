// The crate-layer reader: every supplied crate sample read equal, spec by spec and field by field,
// to the text twin the same converter wrote from it; damaged files refused whole.
#include "tests/didod_sdk/UsdStageTestSupport.h"
#include "didod_sdk/usdstage/TextReader.h"
#include "didod_sdk/usdstage/crate/CrateReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace hvusd;

namespace {

using usdtest::readFile;

std::vector<std::string> crateSamples()
{
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(usdtest::dataDir()))
        if (e.path().extension() == ".usdc") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string twinOf(const std::string& crate)
{
    std::string stem = crate.substr(0, crate.size() - 5);
    // This sample's twin was identical to the default version's and is not supplied.
    if (stem == "03_large_mesh_v0.6.0") stem = "03_large_mesh";
    return stem + ".twin.usda";
}

const char* kindName(SdfSpecType t)
{
    switch (t) {
    case SdfSpecType::Attribute:
        return "attribute";
    case SdfSpecType::Prim:
        return "prim";
    case SdfSpecType::PseudoRoot:
        return "pseudo root";
    case SdfSpecType::Relationship:
        return "relationship";
    case SdfSpecType::Variant:
        return "variant";
    case SdfSpecType::VariantSet:
        return "variant set";
    default:
        return "unknown";
    }
}

// Text forms of metadata no schema registers: the text reader reads such values by their own
// look (integers as int64, lists as value vectors), the crate keeps their authored types.
bool looselyEqual(const VtValue& crate, const VtValue& text);

template <class T>
bool arrayAsVector(const VtValue& crate, const VtValueVector& items)
{
    if (!crate.IsHolding<VtArray<T>>()) return false;
    const VtArray<T>& a = crate.UncheckedGet<VtArray<T>>();
    if (a.size() != items.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!looselyEqual(VtValue(T(a[i])), items[i])) return false;
    return true;
}

// The text form of a list op: the items of its one list.
template <class T>
bool listOpAsVector(const VtValue& crate, const VtValueVector& items)
{
    if (!crate.IsHolding<SdfListOp<T>>()) return false;
    const SdfListOp<T>& op = crate.UncheckedGet<SdfListOp<T>>();
    for (const std::vector<T>* l : {&op.explicitItems, &op.addedItems, &op.prependedItems, &op.appendedItems,
             &op.deletedItems, &op.orderedItems}) {
        if (l->empty()) continue;
        if (l->size() != items.size()) return false;
        for (size_t i = 0; i < l->size(); ++i)
            if (!looselyEqual(VtValue((*l)[i]), items[i])) return false;
        return true;
    }
    return false;
}

bool matrixAsVector(const VtValue& crate, const VtValueVector& rows)
{
    if (!crate.IsHolding<GfMatrix4d>() || rows.size() != 4) return false;
    const GfMatrix4d& m = crate.UncheckedGet<GfMatrix4d>();
    for (int r = 0; r < 4; ++r) {
        if (!rows[r].IsHolding<VtValueVector>() || rows[r].UncheckedGet<VtValueVector>().size() != 4)
            return false;
        for (int c = 0; c < 4; ++c)
            if (!looselyEqual(VtValue(m[r][c]), rows[r].UncheckedGet<VtValueVector>()[c])) return false;
    }
    return true;
}

bool looselyEqual(const VtValue& crate, const VtValue& text)
{
    if (crate == text) return true;
    if (crate.IsHolding<TfToken>() && text.IsHolding<std::string>())
        return crate.UncheckedGet<TfToken>().GetString() == text.UncheckedGet<std::string>();
    double a, b;
    if (crate.GetNumber(&a) && text.GetNumber(&b)) return a == b;
    if (crate.IsHolding<std::string>() && text.IsHolding<TfToken>())
        return crate.UncheckedGet<std::string>() == text.UncheckedGet<TfToken>().GetString();
    if (text.IsHolding<VtValueVector>()) {
        const VtValueVector& items = text.UncheckedGet<VtValueVector>();
        return arrayAsVector<std::string>(crate, items) || arrayAsVector<int>(crate, items)
            || arrayAsVector<int64_t>(crate, items) || arrayAsVector<double>(crate, items)
            || arrayAsVector<TfToken>(crate, items) || listOpAsVector<int>(crate, items)
            || listOpAsVector<uint32_t>(crate, items) || listOpAsVector<int64_t>(crate, items)
            || listOpAsVector<uint64_t>(crate, items) || listOpAsVector<std::string>(crate, items)
            || listOpAsVector<TfToken>(crate, items) || matrixAsVector(crate, items);
    }
    if (crate.IsHolding<VtDictionary>() && text.IsHolding<VtDictionary>()) {
        const VtDictionary& x = crate.UncheckedGet<VtDictionary>();
        const VtDictionary& y = text.UncheckedGet<VtDictionary>();
        if (x.size() != y.size()) return false;
        for (auto& [k, v] : x) {
            auto it = y.find(k);
            if (it == y.end() || !looselyEqual(v, it->second)) return false;
        }
        return true;
    }
    return false;
}

// Every difference between the two layers, one line each.
std::vector<std::string> differences(const SdfLayer& crate, const SdfLayer& text, bool loose)
{
    std::vector<std::string> out;
    for (auto& [path, spec] : text.specs)
        if (!crate.specs.count(path)) out.push_back(path + ": only in the text twin");
    for (auto& [path, spec] : crate.specs) {
        auto it = text.specs.find(path);
        if (it == text.specs.end()) {
            out.push_back(path + ": only in the crate layer");
            continue;
        }
        const SdfSpec& t = it->second;
        if (spec.type != t.type)
            out.push_back(path + ": a " + kindName(spec.type) + " against a " + kindName(t.type));
        for (auto& [name, v] : t.fields)
            if (!spec.field(name.GetString()))
                out.push_back(path + " " + name.GetString() + ": only in the text twin");
        for (auto& [name, v] : spec.fields) {
            const VtValue* w = t.field(name.GetString());
            // The converter writes the properties of the twin sorted by name: the authored order
            // is checked against the source scenes.
            if (w && name == "properties" && v.IsHolding<TfTokenVector>() && w->IsHolding<TfTokenVector>()) {
                TfTokenVector a = v.UncheckedGet<TfTokenVector>(), b = w->UncheckedGet<TfTokenVector>();
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
                if (a != b) out.push_back(path + " properties: other names");
                continue;
            }
            if (!w)
                out.push_back(path + " " + name.GetString() + ": only in the crate layer");
            else if (!(loose ? looselyEqual(v, *w) : v == *w)) {
                std::string line = path + " " + name.GetString() + ": the values differ (kinds "
                    + std::to_string(int(v.GetKind())) + ", " + std::to_string(int(w->GetKind())) + ")";
                if (v.IsHolding<TfTokenVector>() && w->IsHolding<TfTokenVector>()) {
                    line += ":";
                    for (auto& x : v.UncheckedGet<TfTokenVector>()) line += " " + x.GetString();
                    line += " against";
                    for (auto& x : w->UncheckedGet<TfTokenVector>()) line += " " + x.GetString();
                }
                out.push_back(line);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool readCrate(const std::string& bytes, const std::string& name, SdfLayer& layer, std::string* error,
    std::string* warning = nullptr)
{
    std::string w;
    return readCrateLayer(bytes.data(), bytes.size(), name, layer, error, warning ? warning : &w);
}

TEST(UsdCrate, EverySampleEqualsItsTextTwin)
{
    std::vector<std::string> samples = crateSamples();
    ASSERT_EQ(samples.size(), 46u);
    for (const std::string& name : samples) {
        SCOPED_TRACE(name);
        std::string bytes = readFile(usdtest::dataDir() + "/" + name);
        std::string text = readFile(usdtest::dataDir() + "/" + twinOf(name));
        ASSERT_TRUE(isCrateLayer(bytes.data(), bytes.size()));
        SdfLayer crate, twin;
        std::string error, warning;
        ASSERT_TRUE(readCrate(bytes, name, crate, &error, &warning)) << error;
        ASSERT_TRUE(readTextLayer(text.data(), text.size(), twinOf(name), twin, &error)) << error;
        // Splines have no value form in the stage layer: the text keeps their text, the crate
        // reader leaves them out with one warning.
        bool spline = name == "12_spline.usdc";
        if (spline) {
            EXPECT_NE(warning.find("spline"), std::string::npos) << warning;
            for (auto& [path, spec] : twin.specs)
                std::erase_if(spec.fields, [](auto& f) { return f.first == "spline"; });
        } else if (name == "15_unregistered_metadata.usdc") {
            // A list op of unregistered values has no value form either; the twin keeps only its
            // last list's items.
            EXPECT_NE(warning.find("studioOps"), std::string::npos) << warning;
            std::erase_if(twin.specs["/Tagged"].fields, [](auto& f) { return f.first == "studioOps"; });
        } else {
            EXPECT_EQ(warning, "");
        }
        // Metadata of unregistered keys (scene 15, and the plugin metadata of scene 08) has only
        // its untyped text form in the twin.
        bool loose = name.rfind("15_", 0) == 0 || name.rfind("08_", 0) == 0;
        std::vector<std::string> diff = differences(crate, twin, loose);
        std::string all;
        for (auto& d : diff) all += d + "\n";
        EXPECT_TRUE(diff.empty()) << all;
        // Through the stage, the root layer is the same layer.
        usdtest::Diagnostics diag;
        UsdStageRefPtr stage = UsdStage::Open(usdtest::dataDir() + "/" + name);
        ASSERT_TRUE(stage);
        EXPECT_TRUE(diag.errors.empty()) << diag.errors[0];
        EXPECT_TRUE(differences(*stage->GetRootLayer(), crate, false).empty());
    }
}

// The supplied package: its crate root layer, opened through the stage, equals its twin.
TEST(UsdCrate, SuppliedPackageEqualsItsTwin)
{
    usdtest::Diagnostics diag;
    UsdStageRefPtr stage = UsdStage::Open(usdtest::dataDir() + "/16_package.usdz");
    ASSERT_TRUE(stage);
    EXPECT_TRUE(diag.errors.empty() && diag.warnings.empty());
    std::string text = readFile(usdtest::dataDir() + "/16_package.twin.usda"), error;
    SdfLayer twin;
    ASSERT_TRUE(readTextLayer(text.data(), text.size(), "twin", twin, &error)) << error;
    std::vector<std::string> diff = differences(*stage->GetRootLayer(), twin, false);
    std::string all;
    for (auto& d : diff) all += d + "\n";
    EXPECT_TRUE(diff.empty()) << all;
    EXPECT_GT(twin.specCount(), 5u);
}

} // namespace

namespace {

// The authored order of properties and children, which the twins do not keep, against the source
// scenes the crate samples were converted from.
TEST(UsdCrate, AuthoredOrderKept)
{
    for (const char* scene : {"01_hierarchy_xforms", "04_material_network", "08_value_types"}) {
        SCOPED_TRACE(scene);
        std::string bytes = readFile(usdtest::dataDir() + "/" + scene + ".usdc");
        std::string text = readFile(usdtest::dataDir() + "/source/" + scene + ".usda");
        SdfLayer crate, source;
        std::string error;
        ASSERT_TRUE(readCrate(bytes, scene, crate, &error)) << error;
        ASSERT_TRUE(readTextLayer(text.data(), text.size(), scene, source, &error)) << error;
        size_t checked = 0;
        for (auto& [path, spec] : source.specs) {
            const SdfSpec* c = crate.spec(SdfPath(path));
            ASSERT_TRUE(c) << path;
            for (const char* f : {"properties", "primChildren"}) {
                if (!spec.field(f)) continue;
                EXPECT_EQ(c->get<TfTokenVector>(f), spec.get<TfTokenVector>(f)) << path << " " << f;
                ++checked;
            }
        }
        EXPECT_GE(checked, 3u);
    }
}

} // namespace

namespace {

// --- damaged files ------------------------------------------------------------------------

template <class T>
T getAt(const std::string& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <class T>
void putAt(std::string& b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}

// The record of a section in the table of contents.
size_t tocRecord(const std::string& b, const std::string& name)
{
    size_t toc = size_t(getAt<int64_t>(b, 16));
    uint64_t n = getAt<uint64_t>(b, toc);
    for (uint64_t i = 0; i < n; ++i) {
        size_t rec = toc + 8 + size_t(i) * 32;
        if (name == b.c_str() + rec) return rec;
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
}

// A compressed integer block as a writer may give it: every value a full 32-bit delta, the
// buffer stored as one literal-only LZ4 block.
std::string intBlock(const std::vector<int32_t>& v)
{
    std::string buf(4, '\0');
    buf.append((2 * v.size() + 7) / 8, '\xff');
    if (v.size() % 4) buf.back() = char(0xff >> (8 - 2 * (v.size() % 4)));
    int32_t prev = 0;
    for (int32_t x : v) {
        int32_t d = int32_t(uint32_t(x) - uint32_t(prev));
        buf.append(reinterpret_cast<const char*>(&d), 4);
        prev = x;
    }
    std::string blob(1, '\0');
    size_t n = buf.size();
    blob += char(n < 15 ? n << 4 : 0xf0);
    if (n >= 15) {
        size_t rest = n - 15;
        for (; rest >= 255; rest -= 255) blob += '\xff';
        blob += char(rest);
    }
    blob += buf;
    std::string out(8, '\0');
    putAt<uint64_t>(out, 0, blob.size());
    return out + blob;
}

// The file with one section replaced: the new bytes and a new table of contents are appended.
std::string withSection(const std::string& b, const std::string& name, const std::string& content)
{
    size_t toc = size_t(getAt<int64_t>(b, 16));
    std::string out = b.substr(0, toc);
    size_t start = out.size();
    out += content;
    size_t newToc = out.size();
    out += b.substr(toc);
    putAt<int64_t>(out, 16, int64_t(newToc));
    size_t rec = tocRecord(out, name);
    putAt<int64_t>(out, rec + 16, int64_t(start));
    putAt<int64_t>(out, rec + 24, int64_t(content.size()));
    return out;
}

// The PATHS section of 06_sublayer_b ("/", "/World", "/World.note") with the given tree.
std::string pathsOf(uint64_t slots, const std::vector<int32_t>& elems, const std::vector<int32_t>& jumps)
{
    std::string s(16, '\0');
    putAt<uint64_t>(s, 0, slots);
    putAt<uint64_t>(s, 8, elems.size());
    std::vector<int32_t> ix;
    for (size_t i = 0; i < elems.size(); ++i) ix.push_back(int32_t(i));
    return s + intBlock(ix) + intBlock(elems) + intBlock(jumps);
}

TEST(UsdCrate, DamagedFilesFailWhole)
{
    const std::string good = readFile(usdtest::dataDir() + "/06_sublayer_b.usdc");
    const std::string old = readFile(usdtest::dataDir() + "/14_versions_v0.1.0.usdc");
    {
        // The test's own encoder gives the tree the sample holds.
        SdfLayer l;
        std::string error;
        ASSERT_TRUE(
            readCrate(withSection(good, "PATHS", pathsOf(3, {3, 1, -5}, {-1, -1, -2})), "x", l, &error))
            << error;
        EXPECT_TRUE(l.spec(SdfPath("/World.note")));
    }
    auto edit = [](std::string b, auto&& f) {
        f(b);
        return b;
    };
    const size_t tokens = size_t(getAt<int64_t>(good, tocRecord(good, "TOKENS") + 16));
    const size_t strings = size_t(getAt<int64_t>(good, tocRecord(good, "STRINGS") + 16));
    const size_t oldSets = tocRecord(old, "FIELDSETS");
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"bad magic", edit(good, [](std::string& b) { b[3] = 'X'; }), "not a USD crate layer (bad magic)"},
        {"newer minor", edit(good, [](std::string& b) { b[9] = 13; }),
            "USD crate version 0.13.0 is not supported"},
        {"other major", edit(good, [](std::string& b) { b[8] = 1; }),
            "USD crate version 1.9.0 is not supported"},
        {"unused version", edit(good, [](std::string& b) { b[9] = 3; }),
            "USD crate version 0.3.0 is not supported"},
        {"shorter than a header", good.substr(0, 40), "the file is shorter than a crate header"},
        {"table of contents count",
            edit(good, [](std::string& b) { putAt<uint64_t>(b, getAt<int64_t>(b, 16), 1u << 30); }),
            "the table of contents counts 1073741824 items, beyond its end"},
        {"section past the file",
            edit(good, [](std::string& b) { putAt<int64_t>(b, tocRecord(b, "SPECS") + 24, 100000); }),
            "the section SPECS lies outside the file"},
        {"overlapping sections",
            edit(good,
                [](std::string& b) {
                    putAt<int64_t>(
                        b, tocRecord(b, "STRINGS") + 16, getAt<int64_t>(b, tocRecord(b, "TOKENS") + 16) + 8);
                }),
            "the sections TOKENS and STRINGS overlap"},
        {"missing section", edit(good, [](std::string& b) { b[tocRecord(b, "SPECS")] = 'X'; }),
            "the section SPECS is missing"},
        {"token index", edit(good, [&](std::string& b) { putAt<uint32_t>(b, strings + 8, 200); }),
            "a token index 200 lies beyond the token table"},
        {"compressed size past its data",
            edit(good, [&](std::string& b) { putAt<uint64_t>(b, tokens + 16, 5000); }),
            "TOKENS has a compressed block larger than its data"},
        {"stated size larger than the data gives",
            edit(good, [&](std::string& b) { putAt<uint64_t>(b, tokens + 8, 200); }),
            "TOKENS decompressed to 109 bytes instead of the stated 200"},
        {"stated size beyond what the data can hold",
            edit(good, [&](std::string& b) { putAt<uint64_t>(b, tokens + 8, uint64_t(1) << 40); }),
            "TOKENS states 1099511627776 decompressed bytes, more than its 112 compressed bytes can hold"},
        {"path jump out of range", withSection(good, "PATHS", pathsOf(3, {3, 1, -5}, {-1, 5, -2})),
            "a path jump points outside the path tree"},
        {"path tree revisits", withSection(good, "PATHS", pathsOf(3, {3, 1, -5}, {2, 0, -2})),
            "the path tree loops"},
        {"path element beyond the tokens", withSection(good, "PATHS", pathsOf(3, {3, 99, -5}, {-1, -1, -2})),
            "a token index 99 lies beyond the token table"},
        {"path slots beyond the entries",
            withSection(good, "PATHS", pathsOf(uint64_t(1) << 40, {3, 1, -5}, {-1, -1, -2})),
            "the path table counts 1099511627776 slots for 3 paths"},
        {"field set without terminator",
            edit(old,
                [&](std::string& b) {
                    size_t start = size_t(getAt<int64_t>(b, oldSets + 16)),
                           n = size_t(getAt<uint64_t>(b, start));
                    putAt<uint32_t>(b, start + 8 + 4 * (n - 1), 0);
                }),
            "the last field set has no terminator"},
        {"negative sample", readFile(usdtest::dataDir() + "/negative/upgraded_midwrite.usdc"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdfLayer l;
        std::string error;
        EXPECT_FALSE(readCrate(c.bytes, "bad.usdc", l, &error));
        EXPECT_EQ(l.specCount(), 0u);
        EXPECT_EQ(error.rfind("bad.usdc: ", 0), 0u) << error;
        if (!c.reason.empty()) {
            EXPECT_EQ(error, "bad.usdc: " + c.reason);
        }
    }

    // Cut at every byte (so at every section boundary and inside every section), and every
    // section cut in its middle in the table of contents: an error each, never a layer.
    for (const std::string* sample : {&good, &old}) {
        for (size_t n = 0; n < sample->size(); ++n) {
            SdfLayer l;
            std::string error;
            ASSERT_FALSE(readCrate(sample->substr(0, n), "cut.usdc", l, &error)) << n;
            EXPECT_FALSE(error.empty());
        }
        for (const char* s : {"TOKENS", "STRINGS", "FIELDS", "FIELDSETS", "PATHS", "SPECS"}) {
            std::string b = *sample;
            size_t rec = tocRecord(b, s);
            putAt<int64_t>(b, rec + 24, getAt<int64_t>(b, rec + 24) / 2);
            SdfLayer l;
            std::string error;
            EXPECT_FALSE(readCrate(b, "cut.usdc", l, &error)) << s;
            EXPECT_EQ(error.rfind("cut.usdc: ", 0), 0u) << error;
        }
    }
}

// Through the stage: a damaged crate layer gives one error and no stage.
TEST(UsdCrate, StageRefusesDamagedLayer)
{
    usdtest::TempFiles files;
    std::string b = readFile(usdtest::dataDir() + "/06_sublayer_b.usdc");
    b[9] = 42;
    std::string path = files.write("damaged.usdc", b);
    usdtest::Diagnostics diag;
    EXPECT_FALSE(UsdStage::Open(path));
    ASSERT_EQ(diag.errors.size(), 1u);
    EXPECT_EQ(diag.errors[0], path + ": USD crate version 0.42.0 is not supported");
}

// A package made here from a crate sample and its texture: the root layer is read from the
// package, and its asset path resolves inside it.
TEST(UsdCrate, PackageOfCrateLayerResolvesTexture)
{
    usdtest::TempFiles files;
    std::string pkg = files.path("material.usdz");
    usdtest::writeZip(pkg,
        {{"material.usdc", readFile(usdtest::dataDir() + "/04_material_network.usdc")},
            {"textures/checker.png", readFile(usdtest::dataDir() + "/textures/checker.png")}});
    usdtest::Diagnostics diag;
    UsdStageRefPtr st = UsdStage::Open(pkg);
    ASSERT_TRUE(st) << (diag.errors.empty() ? "" : diag.errors[0]);
    EXPECT_EQ(st->GetRootLayer()->GetIdentifier(), pkg + "[material.usdc]");
    SdfAssetPath file;
    UsdPrim albedo = st->GetPrimAtPath(SdfPath("/Scene/Looks/Checker/Albedo"));
    ASSERT_TRUE(albedo);
    ASSERT_TRUE(albedo.GetAttribute(TfToken("inputs:file")).Get(&file));
    EXPECT_EQ(file.GetAssetPath(), "textures/checker.png");
    EXPECT_EQ(file.GetResolvedPath(), pkg + "[textures/checker.png]");
}

} // namespace

namespace {

// Past the prim cap a reader holds nothing more of the namespace: the crate layer and its text
// twin each keep the cap's number of prims, count the rest as skipped, and hold no property of
// a prim they skipped; a stage of such a layer says so.
TEST(UsdCrate, PrimCapHoldsNoMore)
{
    const std::string name = "01_hierarchy_xforms.usdc";
    const std::string bytes = readFile(usdtest::dataDir() + "/" + name);
    const std::string text = readFile(usdtest::dataDir() + "/" + twinOf(name));
    SdfLayer whole;
    std::string error;
    ASSERT_TRUE(readCrate(bytes, name, whole, &error)) << error;
    const size_t prims = whole.primSpecs;
    ASSERT_GT(prims, 6u);
    EXPECT_EQ(whole.skippedPrims, 0u);

    size_t& cap = hvusd::maxLayerPrims();
    const size_t saved = cap;
    cap = 5;
    SdfLayer crate, twin;
    const bool crateOk = readCrate(bytes, name, crate, &error);
    const bool twinOk = readTextLayer(text.data(), text.size(), twinOf(name), twin, &error);
    cap = saved;
    ASSERT_TRUE(crateOk && twinOk) << error;
    for (const SdfLayer* layer : {&crate, &twin}) {
        SCOPED_TRACE(layer == &crate ? "crate" : "text");
        EXPECT_EQ(layer->primSpecs, 5u);
        // The crate reader counts every skipped entry; the text reader the blocks it read past.
        if (layer == &crate) {
            EXPECT_EQ(layer->skippedPrims, prims - 5);
        } else {
            EXPECT_GE(layer->skippedPrims, 1u);
            EXPECT_LE(layer->skippedPrims, prims - 5);
        }
        size_t held = 0;
        for (const auto& [path, spec] : layer->specs) {
            if (spec.type == SdfSpecType::Prim) ++held;
            if (spec.type == SdfSpecType::Attribute || spec.type == SdfSpecType::Relationship) {
                const std::string prim = SdfPath(path).GetPrimPath().GetString();
                EXPECT_TRUE(layer->specs.count(prim)) << path;
            }
        }
        EXPECT_EQ(held, 5u);
    }
}

} // namespace
