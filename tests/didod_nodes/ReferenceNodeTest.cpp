// The reference kind: scene files written by the test are read into a private reference scene,
// with the files they reference, cycles and missing files reported, settings nodes dropped and
// the record of what was read kept for the next Prep.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/didod_nodes/NodeKindTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using namespace kindtest;
using defstest::LogLines;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::NodeVector;

// A folder of scene files: each holds a world with one xform "part_<tag>" and reference nodes
// naming other files of the folder.
class RefFiles {
public:
    RefFiles()
    {
        char dir[] = "/tmp/didod-reference-XXXXXX";
        if (::mkdtemp(dir)) m_dir = dir;
    }
    ~RefFiles()
    {
        for (const std::string& f : m_files) std::remove(f.c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string path(const std::string& file) const { return m_dir + "/" + file; }
    const std::string& dir() const { return m_dir; }

    // file.qsa (the tag is the file name) with references to each of refs (names with extensions).
    void write(const std::string& file, const std::vector<std::string>& refs, bool settingsNodes = false)
    {
        Scene s = coreonly::coreScene();
        Node world = s.world(true);
        const std::string tag = file.substr(0, file.find('.'));
        Node part = s.createNode(String("xform"), String(("part_" + tag).c_str()), String());
        ASSERT_TRUE(part.parentTo(world));
        for (size_t i = 0; i < refs.size(); ++i) {
            const std::string name = "ref_" + tag + "_" + std::to_string(i);
            Node ref = s.createNode(String("reference"), String(name.c_str()), String());
            const std::string base = refs[i].substr(0, refs[i].rfind('.'));
            const std::string ext = refs[i].substr(refs[i].rfind('.'));
            ASSERT_TRUE(ref.setPath(String(m_dir.c_str()), String(base.c_str()), String(ext.c_str())));
            ASSERT_TRUE(ref.parentTo(world));
        }
        if (settingsNodes) {
            Node settings = s.settings(true);
            for (const char* kind : {"camera", "sun", "skyDome", "groundPlane"}) {
                Node n
                    = s.createNode(String(kind), String((std::string(kind) + "_" + tag).c_str()), String());
                const char* input = std::string(kind) == "skyDome" ? "environment" : kind;
                EXPECT_TRUE(settings.input(String(input)).set(n)) << kind;
            }
        }
        ASSERT_TRUE(s.write(String(path(file).c_str()), nullptr)) << file;
        m_files.push_back(path(file));
    }
    // file (any scene extension) with one xform "cloud_<tag>" that carries a buffer input "data"
    // of n floats, i / 2 at i.
    void writeCloud(const std::string& file, unsigned long n)
    {
        Scene s = coreonly::coreScene();
        const std::string tag = file.substr(0, file.find('.'));
        Node cloud = s.createNode(String("xform"), String(("cloud_" + tag).c_str()), String());
        ASSERT_TRUE(cloud.parentTo(s.world(true)));
        std::vector<float> values(n);
        for (unsigned long i = 0; i < n; ++i) values[i] = 0.5f * static_cast<float>(i);
        hv::didod_sdk::Input data = cloud.createInput(String("data"), AttrType::Buffer);
        ASSERT_TRUE(data.set(hv::BufRef {values.data(), hv::DataType::Float, n, 0, 0, false}));
        ASSERT_TRUE(s.write(String(path(file).c_str()), nullptr)) << file;
        m_files.push_back(path(file));
    }
    void writeBytes(const std::string& file, const std::string& bytes)
    {
        std::ofstream(path(file), std::ios::binary) << bytes;
        m_files.push_back(path(file));
    }
    // Moves the file's modification time one minute on.
    void touch(const std::string& file) const
    {
        struct stat st { };
        ASSERT_EQ(::stat(path(file).c_str(), &st), 0);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += 60;
        ASSERT_EQ(::utimensat(AT_FDCWD, path(file).c_str(), times, 0), 0);
    }

private:
    std::string m_dir;
    std::vector<std::string> m_files;
};

// A private reference scene with one reference node naming dir/file.
struct Private {
    Scene scene = coreonly::coreScene();
    Node ref;
    explicit Private(const RefFiles& files, const char* file, const char* ext = ".qsa")
    {
        scene.setReferenceScene(true);
        ref = scene.createNode(String("reference"), String("ref"), String());
        EXPECT_TRUE(ref.setPath(String(files.dir().c_str()), String(file), String(ext)));
    }
    bool has(const char* name) const { return !scene.findNode(String(name)).isNullHandle(); }
    unsigned long count(const char* kind) const { return scene.nodes(String(kind), false).size(); }
};

std::vector<std::string> warningsWith(const LogLines& log, const std::string& start)
{
    std::vector<std::string> out;
    for (const std::string& l : log.lines())
        if (l.rfind(start, 0) == 0) out.push_back(l);
    return out;
}

TEST(ReferenceNode, AnEmptyPathReadsNothingAndDropsTheRecord)
{
    RefFiles files;
    Private p(files, "");
    ASSERT_TRUE(p.ref.setPath(String(), String(), String()));
    for (const char* name : {"_path", "_mtime", "_hash"}) p.ref.createInput(String(name), AttrType::String);
    LogLines log;
    EXPECT_TRUE(p.ref.nodePrep());
    EXPECT_TRUE(warningsWith(log, "Failed").empty());
    for (const char* name : {"_path", "_mtime", "_hash"})
        EXPECT_FALSE(p.ref.hasInput(String(name), AttrType::Null)) << name;
}

TEST(ReferenceNode, AMissingFileIsReportedThenReadOnceItExists)
{
    RefFiles files;
    Private p(files, "a");
    LogLines log;
    EXPECT_TRUE(p.ref.nodePrep());
    EXPECT_EQ(warningsWith(log, "Failed to find file"),
        (std::vector<std::string> {"Failed to find file for ref: " + files.path("a.qsa")}));
    EXPECT_FALSE(p.has("part_a"));
    files.write("a.qsa", {});
    EXPECT_TRUE(p.ref.nodePrep());
    EXPECT_TRUE(p.has("part_a"));
    EXPECT_EQ(p.ref.input(String("_path")).asString(false, nullptr), files.path("a.qsa").c_str());
}

// The copy that heads the read content, and the record that the next Prep compares (every file read,
// with its stamp): unchanged reads nothing, a touched file two levels down or a change of children
// reads everything again.
TEST(ReferenceNode, TheCopyHoldsTheContentAndTheRecordDecidesTheNextRead)
{
    RefFiles files;
    files.write("c.qsa", {});
    files.write("b.qsa", {"c.qsa"});
    files.write("a.qsa", {"b.qsa"});
    Private p(files, "a");
    hv::didod_sdk::Input steps = p.ref.input(String("steps"));
    hv::didod_sdk::Input step = steps.inputCount() ? steps.input(0ul) : steps.appendElement();
    ASSERT_TRUE(
        step.input(String("xform")).set(hv::math::Mat4d {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}}));
    ASSERT_TRUE(p.ref.nodePrep());
    for (const char* part : {"part_a", "part_b", "part_c"}) EXPECT_TRUE(p.has(part)) << part;

    Node copy = p.scene.world(false);
    ASSERT_FALSE(copy.isNullHandle());
    EXPECT_EQ(copy.type(), "reference");
    EXPECT_EQ(copy.displayName(), "cloneref for a.qsa");
    const hv::math::Mat4d m
        = copy.input(String("steps")).input(0ul).input(String("xform")).asMat4(false, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    const NodeVector children = copy.children(0);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_TRUE(children[0].isTypeOf("xform"));
    EXPECT_EQ(copy.input(String("_path")).asString(false, nullptr), files.path("a.qsa").c_str());
    EXPECT_EQ(copy.input(String("_hash")).asUInt(false, nullptr),
        copy.input(String("children")).hash(hv::StringVector()));
    EXPECT_TRUE(p.ref.hasInput(String("_mtime"), AttrType::UInt));
    const hv::didod_sdk::Input read = copy.input(String("_files"));
    ASSERT_EQ(read.inputCount(), 3u);
    EXPECT_EQ(read.input(0ul).asString(false, nullptr), files.path("a.qsa").c_str());
    EXPECT_EQ(copy.input(String("_stamps")).inputCount(), 3u);

    {
        ASSERT_TRUE(p.ref.nodePrep());
        EXPECT_EQ(p.scene.world(false), copy); // nothing read again
    }
    files.touch("c.qsa");
    ASSERT_TRUE(p.ref.nodePrep());
    EXPECT_NE(p.scene.world(false), copy);
    EXPECT_TRUE(p.has("part_c"));

    // A fresh node (a fresh block: no list of files) whose stored record matches is not read;
    // once its children change, it is.
    Private q(files, "a");
    q.ref.createInput(String("_path"), AttrType::String)
        .set(p.ref.input(String("_path")).asString(false, nullptr));
    q.ref.createInput(String("_mtime"), AttrType::UInt)
        .set(p.ref.input(String("_mtime")).asUInt(false, nullptr));
    q.ref.createInput(String("_hash"), AttrType::UInt)
        .set(q.ref.input(String("children")).hash(hv::StringVector()));
    // The record of every file read, as the first node keeps it.
    for (const auto& [name, type] : {std::pair {"_files", AttrType::String}, {"_stamps", AttrType::UInt}}) {
        const hv::didod_sdk::Input from = p.ref.input(String(name));
        ASSERT_EQ(from.inputCount(), 3u) << name; // a.qsa, b.qsa, c.qsa
        hv::didod_sdk::Input to = q.ref.createArray(String(name), type);
        for (unsigned long i = 0; i < from.inputCount(); ++i) to.appendElement().set(from.input(i));
    }
    ASSERT_TRUE(q.ref.nodePrep());
    EXPECT_FALSE(q.has("part_a"));
    Node extra = q.scene.createNode(String("xform"), String("extra"), String());
    ASSERT_TRUE(extra.parentTo(q.ref));
    ASSERT_TRUE(q.ref.nodePrep());
    EXPECT_TRUE(q.has("part_a"));
    EXPECT_FALSE(q.has("extra")); // the node's children were replaced by what it read
}

TEST(ReferenceNode, CyclesAndMissingNestedFilesAreSkippedWithTheChain)
{
    const struct {
        std::vector<std::pair<std::string, std::vector<std::string>>> files;
        const char* top;
        std::vector<std::string> warnings;
        std::vector<std::string> parts;
    } cases[] = {
        {{{"a.qsa", {"a.qsa"}}}, "a", {"Found reference cycle: a.qsa"}, {"part_a"}},
        {{{"a.qsa", {"b.qsa"}}, {"b.qsa", {"a.qsa"}}}, "a", {"Found reference cycle: a.qsa -> b.qsa"},
            {"part_a", "part_b"}},
        // A.QSA and a.qsa name one file where names ignore case; here both exist.
        {{{"a.qsa", {"A.QSA"}}, {"A.QSA", {}}}, "a", {"Found reference cycle: a.qsa"}, {"part_a"}},
        {{{"a.qsa", {"gone.qsa"}}}, "a", {"Reference not found: a.qsa"}, {"part_a"}},
        {{{"a.qsa", {"b.qsa"}}, {"b.qsa", {"gone.qsa"}}}, "a", {"Reference not found: a.qsa -> b.qsa"},
            {"part_a", "part_b"}},
    };
    for (const auto& c : cases) {
        RefFiles files;
        for (const auto& [name, refs] : c.files) files.write(name, refs);
        Private p(files, c.top);
        LogLines log;
        ASSERT_TRUE(p.ref.nodePrep());
        std::vector<std::string> got = warningsWith(log, "Found reference cycle");
        for (const std::string& l : warningsWith(log, "Reference not found")) got.push_back(l);
        EXPECT_EQ(got, c.warnings) << c.warnings[0];
        for (const std::string& part : c.parts) EXPECT_TRUE(p.has(part.c_str())) << part;
    }
}

TEST(ReferenceNode, TwoReferencesToOneFileReadItTwice)
{
    RefFiles files;
    files.write("b.qsa", {});
    files.write("a.qsa", {"b.qsa", "b.qsa"});
    Private p(files, "a");
    ASSERT_TRUE(p.ref.nodePrep());
    for (const char* ref : {"ref_a_0", "ref_a_1"}) {
        Node nested = p.scene.findNode(String(ref));
        ASSERT_FALSE(nested.isNullHandle()) << ref;
        EXPECT_EQ(nested.children(0).size(), 1u) << ref;
    }
}

TEST(ReferenceNode, SettingsNodesOfTheReadFilesAreDropped)
{
    RefFiles files;
    files.write("b.qsa", {}, true);
    files.write("a.qsa", {"b.qsa"}, true);
    Private p(files, "a");
    ASSERT_TRUE(p.ref.nodePrep());
    EXPECT_TRUE(p.has("part_a"));
    EXPECT_TRUE(p.has("part_b"));
    for (const char* kind : {"camera", "sun", "environment", "groundPlane"})
        EXPECT_EQ(p.count(kind), 0u) << kind;
    Node settings = p.scene.settings(false);
    if (!settings.isNullHandle()) {
        for (const char* input : {"camera", "environment", "sun", "groundPlane"}) {
            EXPECT_TRUE(settings.input(String(input)).asNode(false, nullptr).isNullHandle()) << input;
        }
    }
}

// Row-vector 4x4 product: a is applied first.
hv::math::Mat4d times(const hv::math::Mat4d& a, const hv::math::Mat4d& b)
{
    hv::math::Mat4d m {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m.m[r * 4 + c] += a.m[r * 4 + k] * b.m[k * 4 + c];
    return m;
}

std::string matText(const hv::math::Mat4d& m)
{
    std::string text = "mat4(";
    for (int i = 0; i < 16; ++i) text += (i ? " " : "") + std::to_string(m.m[i]);
    return text + ")";
}

// A turn of 90 degrees about z when turn is set, a scale and a move.
hv::math::Mat4d placement(bool turn, double scale, double x, double y, double z)
{
    const double c = turn ? 0 : scale, s = turn ? scale : 0;
    return hv::math::Mat4d {{c, s, 0, 0, -s, c, 0, 0, 0, 0, scale, 0, x, y, z, 1}};
}

// A chain of files that name their nodes alike (a world "w", a sphere "pl" with its lambert "m",
// references "r0", "r1"): the second file references the third twice, and the first and the third
// both reference the fourth. Each sphere arrives once per way down, with its own file's radius and
// material, placed by the composition of the references' transforms on that way.
TEST(ReferenceNode, AChainOfAlikeNamedFilesPlacesEachFileByTheComposedTransforms)
{
    struct Ref {
        int file;
        hv::math::Mat4d xform;
    };
    const std::vector<std::vector<Ref>> refs = {
        {{1, placement(false, 2, 1, 0, 0)}, {3, placement(true, 1, 0, 0, 9)}},
        {{2, placement(true, 1.5, 0, 2, 0)}, {2, placement(false, 1, 0, -3, 1)}},
        {{3, placement(true, 0.5, 4, 0, 0)}},
        {{4, placement(false, 3, 0, 0, -1)}},
        {},
    };
    RefFiles files;
    for (size_t k = 0; k < refs.size(); ++k) {
        std::string text
            = "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\nxform w:\n  .children[*] = pl;\n";
        for (size_t i = 0; i < refs[k].size(); ++i) text += "  .children[*] = r" + std::to_string(i) + ";\n";
        text += "lambert m:\n  .diffuse = vec3(" + std::to_string(0.1 * double(k + 1)) + " 0 0);\n";
        text += "sphere pl:\n  .radius = " + std::to_string(k + 1) + ";\n  .material = m;\n";
        for (size_t i = 0; i < refs[k].size(); ++i)
            text += "reference r" + std::to_string(i) + ":\n  .dir = \"" + files.dir() + "\";\n  .file = \"c"
                + std::to_string(refs[k][i].file)
                + "\";\n  .ext = \".qsa\";\n  .steps[0].xform = " + matText(refs[k][i].xform) + ";\n";
        files.writeBytes("c" + std::to_string(k) + ".qsa", text);
    }
    // The placements of each file's sphere, composed here from the table: the innermost first.
    std::vector<std::vector<hv::math::Mat4d>> expected(refs.size());
    std::function<void(int, const hv::math::Mat4d&)> place = [&](int file, const hv::math::Mat4d& above) {
        expected[file].push_back(above);
        for (const Ref& r : refs[file]) place(r.file, times(r.xform, above));
    };
    place(0, placement(false, 1, 0, 0, 0));

    Private p(files, "c0");
    LogLines log;
    ASSERT_TRUE(p.ref.nodePrep());
    EXPECT_TRUE(warningsWith(log, "Found reference cycle").empty());
    std::vector<std::vector<hv::math::Mat4d>> placed(refs.size());
    for (const hv::didod_sdk::Path& path : p.scene.paths(String("sphere"), false)) {
        const Node sphere = path.leaf();
        const long file = std::lround(sphere.input(String("radius")).asReal(false, nullptr)) - 1;
        ASSERT_TRUE(file >= 0 && file < long(refs.size())) << sphere.name().buf();
        const Node material = sphere.input(String("material")).asNode(false, nullptr);
        ASSERT_FALSE(material.isNullHandle()) << sphere.name().buf();
        EXPECT_NEAR(material.input(String("diffuse")).asVec3(false, nullptr)[0], 0.1 * double(file + 1), 1e-6)
            << sphere.name().buf();
        placed[file].push_back(path.transform(0.0, 0));
    }
    for (size_t k = 0; k < refs.size(); ++k) {
        ASSERT_EQ(placed[k].size(), expected[k].size()) << "file c" << k;
        // Each expected placement is found once.
        std::vector<bool> used(placed[k].size(), false);
        for (const hv::math::Mat4d& want : expected[k]) {
            bool found = false;
            for (size_t j = 0; j < placed[k].size() && !found; ++j) {
                bool same = !used[j];
                for (int i = 0; i < 16 && same; ++i) same = std::abs(placed[k][j].m[i] - want.m[i]) < 1e-9;
                if (same) found = used[j] = true;
            }
            EXPECT_TRUE(found) << "file c" << k << ": " << matText(want);
        }
    }
}

// A large buffer two levels down arrives whole in the private scene; on its way the nested
// scenes' ownership marker lets each clone move the buffer instead of copying it.
TEST(ReferenceNode, ABufferTwoLevelsDownMovesIntoTheParent)
{
    const unsigned long n = 1ul << 20;
    RefFiles files;
    files.writeCloud("c.qsx", n);
    files.write("b.qsx", {"c.qsx"});
    files.write("a.qsx", {"b.qsx"});
    Private p(files, "a", ".qsx");
    ASSERT_TRUE(p.ref.nodePrep());
    Node cloud = p.scene.findNode(String("cloud_c"));
    ASSERT_FALSE(cloud.isNullHandle());
    const hv::BufRef got = cloud.input(String("data")).asBuffer(false, nullptr);
    ASSERT_EQ(got.count, n);
    ASSERT_EQ(got.type, hv::DataType::Float);
    for (unsigned long i : {0ul, 1ul, 12345ul, n - 1})
        EXPECT_EQ(*static_cast<const float*>(got.at(i)), 0.5f * static_cast<float>(i)) << i;

    // The move itself: a scene that carries the marker gives its buffers away to the clone.
    Scene nested = coreonly::coreScene();
    Node marker = nested.createNode(String("node"), String("__take_ownership__"), String());
    marker.createInput(String("enabled"), AttrType::Bool).set(true);
    Node source = nested.createNode(String("xform"), String("src"), String());
    std::vector<float> values(n, 2.0f);
    source.createInput(String("data"), AttrType::Buffer)
        .set(hv::BufRef {values.data(), hv::DataType::Float, n, 0, 0, false});
    const void* before = source.input(String("data")).asBuffer(false, nullptr).ptr;
    Node moved = p.scene.cloneNode(source, true, false);
    ASSERT_FALSE(moved.isNullHandle());
    EXPECT_EQ(moved.input(String("data")).asBuffer(false, nullptr).ptr, before);
    EXPECT_EQ(source.input(String("data")).asBuffer(false, nullptr).count, 0u);
}

// A file that the reader cannot parse, at either level: its message, what was read stays, the
// rest goes on.
TEST(ReferenceNode, UnreadableFilesLeaveWhatWasReadAndTheRestGoesOn)
{
    std::mt19937 random(46);
    std::string noise(4096, '\0');
    for (char& ch : noise) ch = static_cast<char>(random() & 0xff);
    for (bool nested : {true, false}) {
        RefFiles files;
        files.write("c.qsa", {});
        files.write("a.qsa", {"b.qsa", "c.qsa"});
        std::ifstream in(files.path("a.qsa"));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files.writeBytes("b.qsa", nested ? noise : text.substr(0, text.size() / 2));
        Private p(files, nested ? "a" : "b");
        LogLines log;
        EXPECT_TRUE(p.ref.nodePrep());
        EXPECT_FALSE(log.lines().empty());
        if (nested) {
            EXPECT_TRUE(p.has("part_a"));
            EXPECT_TRUE(p.has("part_c"));
        }
        EXPECT_FALSE(p.scene.world(false).isNullHandle());
    }
}

// Outside a private reference scene Prep refuses and the user's scene keeps every node.
TEST(ReferenceNode, PrepOutsideAPrivateReferenceSceneLeavesTheSceneUntouched)
{
    RefFiles files;
    files.write("a.qsa", {});
    Kit kit;
    for (int i = 0; i < 10; ++i) kit.make("xform", ("user" + std::to_string(i)).c_str());
    Node ref = kit.make("reference", "ref");
    ASSERT_TRUE(ref.setPath(String(files.dir().c_str()), String("a"), String(".qsa")));
    const unsigned long before = kit.scene.nodeCount();
    LogLines log;
    EXPECT_FALSE(ref.nodePrep());
    EXPECT_TRUE(log.contains("Reference node 'ref' can only be prepared in a private reference scene."));
    EXPECT_EQ(kit.scene.nodeCount(), before);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(kit.scene.findNode(String(("user" + std::to_string(i)).c_str())).isNullHandle());
    EXPECT_TRUE(kit.scene.findNode(String("part_a")).isNullHandle());
    // clearNodes keeps the mark.
    kit.scene.setReferenceScene(true);
    kit.scene.clearNodes(false, hv::StringVector());
    EXPECT_TRUE(kit.scene.isReferenceScene());
}

TEST(ReferenceNode, InitAndPrepReportMissingInputsAndNullArguments)
{
    Kit kit;
    Node other = kit.make("xform", "plain");
    void* data = nullptr;
    LogLines log;
    EXPECT_FALSE(proc<InitProc>("referenceInit")(nullptr, &data));
    EXPECT_TRUE(log.contains("Null node passed to initNodeInfo."));
    EXPECT_FALSE(proc<InitProc>("referenceInit")(other.impl(), &data));
    EXPECT_TRUE(log.contains("nodeInit() failed for dir"));
    EXPECT_FALSE(proc<PrepProc>("referencePrep")(other.impl(), nullptr));
    EXPECT_TRUE(log.contains("Null data passed to getNodeInfo."));
    EXPECT_FALSE(proc<PrepProc>("referencePrep")(nullptr, data));
    EXPECT_TRUE(log.contains("Null node passed to getNodeInfo."));
    EXPECT_TRUE(proc<InitProc>("referenceFree")(other.impl(), &data));
    EXPECT_EQ(data, nullptr);
}

} // namespace
