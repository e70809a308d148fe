// The referenced material over scene files the tests write: the node input wins, the file's
// material is copied with what it depends on (once per file state), reference cycles end with a
// warning, and the path outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/didod_nodes/PresetTestSupport.h"
#include "tests/didod_nodes/TextureFilesSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using namespace kindtest;
using namespace presettest;
using defstest::LogLines;

// A scene of the core library with a default material "fallback".
struct RefScene {
    Kit kit;
    RefScene()
    {
        Node fallback = kit.make("lambert", "fallback");
        kit.scene.settings(true).input(String("defaultMaterial")).set(fallback);
    }
    Node ref(const std::string& path, const char* name = "r")
    {
        Node r = kit.make("refMaterial", name);
        if (!path.empty()) r.setPath(String(path.c_str()));
        return r;
    }
    // The nodes of the scene whose kind is or derives from the kind.
    unsigned long count(const char* kind) const { return kit.scene.nodes(String(kind), false).size(); }
};

// Writes a scene file: a blend "bm" over an Oren-Nayar "on" coloured by a checker "ck" (when
// withBlend), and a plain material "plain".
void writeMaterials(const std::string& path, bool withBlend)
{
    Kit kit;
    kit.make("conductor", "plain");
    if (withBlend) {
        Node ck = kit.make("checker", "ck");
        Node on = kit.make("orenNayar", "on");
        on.input(String("reflectance")) |= ck.output(String("outColor"));
        Node bm = kit.make("blendMaterial", "bm");
        at(bm, "materials.0.material").set(on);
    }
    ASSERT_TRUE(kit.scene.write(String(path.c_str()), nullptr)) << path;
}

// Writes a scene file whose only material is a refMaterial naming the target file.
void writeReference(const std::string& path, const std::string& target)
{
    Kit kit;
    kit.make("refMaterial", "inner").setPath(String(target.c_str()));
    ASSERT_TRUE(kit.scene.write(String(path.c_str()), nullptr)) << path;
}

TEST(RefMaterial, TheNodeInputWinsOverThePath)
{
    texfiles::ScratchDir dir;
    writeMaterials(dir.path("m.qsa"), true);
    RefScene s;
    Node mine = s.kit.make("conductor", "mine");
    Node r = s.ref(dir.path("m.qsa"));
    r.input(String("node")).set(mine);
    ASSERT_TRUE(r.nodePrep());
    EXPECT_EQ(outNode(r), "mine");
    EXPECT_EQ(s.count("blendMaterial"), 0u);
}

TEST(RefMaterial, WithoutAFileTheDefaultMaterialIsNamed)
{
    texfiles::ScratchDir dir;
    writeReference(dir.path("empty.qsa"), ""); // a file whose only material names nothing
    struct R {
        const char* label;
        std::string path;
    };
    for (const R& r : {R {"no file name", ""}, R {"a missing file", dir.path("missing.qsa")}}) {
        RefScene s;
        Node ref = s.ref(r.path);
        ASSERT_TRUE(ref.nodePrep()) << r.label;
        EXPECT_EQ(outNode(ref), "fallback") << r.label;
    }
}

TEST(RefMaterial, TheFilesBlendIsCopiedWithItsDependencies)
{
    texfiles::ScratchDir dir;
    writeMaterials(dir.path("m.qsa"), true);
    writeMaterials(dir.path("plain.qsa"), false);
    {
        RefScene s;
        Node r = s.ref(dir.path("m.qsa"));
        ASSERT_TRUE(r.nodePrep());
        const Node copy = s.kit.scene.findNode(outNode(r));
        ASSERT_FALSE(copy.isNullHandle());
        EXPECT_EQ(copy.type(), "blendMaterial");
        const Node member = at(copy, "materials.0.material").asNode(false, nullptr);
        ASSERT_FALSE(member.isNullHandle());
        EXPECT_EQ(member.type(), "orenNayar");
        EXPECT_EQ(member.scene(false), s.kit.scene);
        EXPECT_EQ(member.input(String("reflectance")).output().node().type(), "checker");
        EXPECT_EQ(s.count("conductor"), 0u); // only the chosen material and what it depends on
    }
    {
        RefScene s;
        Node r = s.ref(dir.path("plain.qsa"));
        ASSERT_TRUE(r.nodePrep());
        EXPECT_EQ(s.kit.scene.findNode(outNode(r)).type(), "conductor");
    }
}

TEST(RefMaterial, AnExtensionWithoutItsDotIsReadWithOne)
{
    texfiles::ScratchDir dir;
    writeMaterials(dir.path("m.qsa"), false);
    RefScene s;
    Node r = s.ref("");
    r.setPath(String(dir.dir.c_str()), String("m"), String(".qsa"));
    r.input(String("ext")).set(String("qsa"));
    ASSERT_TRUE(r.nodePrep());
    EXPECT_EQ(s.kit.scene.findNode(outNode(r)).type(), "conductor");
    EXPECT_EQ(text(r, "outPath"), hv::Path::join(String(dir.dir.c_str()), String("mqsa")));
    EXPECT_EQ(text(r, "outExt"), "qsa");
}

TEST(RefMaterial, ConnectedPathInputsAreEvaluated)
{
    RefScene s;
    Node r = s.ref("");
    Node name = s.kit.make("string", "name");
    name.input(String("value")).set(String("other"));
    ASSERT_TRUE(name.nodePrep());
    r.input(String("file")).set(String("stored"));
    r.input(String("file")) |= name.output(String("outValue"));
    ASSERT_TRUE(r.nodePrep());
    EXPECT_EQ(text(r, "outFile"), "other");
    EXPECT_EQ(text(r, "outDir"), "");
}

// The copy is made once per file state: further Preps name it again; a touched file gives a new one.
TEST(RefMaterial, RepeatedPrepsKeepOneCopyUntilTheFileChanges)
{
    texfiles::ScratchDir dir;
    const std::string file = dir.path("m.qsa");
    writeMaterials(file, true);
    RefScene s;
    Node r = s.ref(file);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.nodePrep());
    EXPECT_EQ(s.count("blendMaterial"), 1u);
    const String first = outNode(r);

    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    ASSERT_TRUE(r.nodePrep());
    EXPECT_EQ(s.count("blendMaterial"), 2u);
    EXPECT_NE(outNode(r), first);
    ASSERT_TRUE(r.nodePrep());
    EXPECT_EQ(s.count("blendMaterial"), 2u);

    // A copy removed from the scene is made again.
    ASSERT_TRUE(s.kit.scene.removeNode(s.kit.scene.findNode(outNode(r))));
    ASSERT_TRUE(r.nodePrep());
    EXPECT_EQ(s.count("blendMaterial"), 2u);
    EXPECT_FALSE(s.kit.scene.findNode(outNode(r)).isNullHandle());
}

TEST(RefMaterial, AReferenceCycleEndsWithAWarning)
{
    texfiles::ScratchDir dir;
    const std::string a = dir.path("a.qsa"), b = dir.path("b.qsa"), self = dir.path("self.qsa");
    writeReference(a, b);
    writeReference(b, a);
    writeReference(self, self);
    struct R {
        std::string file;
        const char* chain;
    };
    for (const R& row : {R {a, "a.qsa -> b.qsa -> a.qsa"}, R {self, "self.qsa -> self.qsa"}}) {
        SCOPED_TRACE(row.chain);
        RefScene s;
        Node r = s.ref(row.file);
        LogLines log;
        ASSERT_TRUE(r.nodePrep());
        int cycles = 0;
        for (const std::string& line : log.lines())
            if (line.find("Found reference cycle: ") != std::string::npos) {
                ++cycles;
                EXPECT_NE(line.find(row.chain), std::string::npos) << line;
            }
        EXPECT_EQ(cycles, 1);
        // The reference that closes the cycle names the default material.
        bool fallback = false;
        for (const Node& n : s.kit.scene.nodes(String("refMaterial"), false))
            fallback = fallback || outNode(n) == "fallback";
        EXPECT_TRUE(fallback);
    }
}

// The file's nodes "on"/"on0" and "ck"/"ck0" are copied into a scene that holds "on" and "ck", so
// the copies take the numbered names of other copied nodes: each copy still links to the copy of
// its own original's link.
TEST(RefMaterial, CopiesWhoseNamesClashLinkToTheirOwnCopies)
{
    texfiles::ScratchDir dir;
    {
        Kit file;
        Node bm = file.make("blendMaterial", "bm");
        bm.input(String("materials")).appendElement();
        for (const char* suffix : {"", "0"}) {
            Node ck = file.make("checker", (std::string("ck") + suffix).c_str());
            Node on = file.make("orenNayar", (std::string("on") + suffix).c_str());
            on.input(String("reflectance")) |= ck.output(String("outColor"));
            at(bm, *suffix ? "materials.1.material" : "materials.0.material").set(on);
        }
        ASSERT_TRUE(file.scene.write(String(dir.path("m.qsa").c_str()), nullptr));
    }
    RefScene s;
    const Node heldOn = s.kit.make("orenNayar", "on");
    const Node heldCk = s.kit.make("checker", "ck");
    Node r = s.ref(dir.path("m.qsa"));
    ASSERT_TRUE(r.nodePrep());
    const Node copy = s.kit.scene.findNode(outNode(r));
    ASSERT_FALSE(copy.isNullHandle());
    std::vector<Node> seen {heldOn, heldCk, copy};
    for (const char* member : {"materials.0.material", "materials.1.material"}) {
        SCOPED_TRACE(member);
        const Node on = at(copy, member).asNode(false, nullptr);
        ASSERT_FALSE(on.isNullHandle());
        const Node ck = on.input(String("reflectance")).output().node();
        ASSERT_FALSE(ck.isNullHandle());
        for (const Node& n : {on, ck}) {
            EXPECT_EQ(n.scene(false), s.kit.scene);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), n), 0) << n.name().buf();
            seen.push_back(n);
        }
        EXPECT_EQ(ck.type(), "checker");
    }
}

} // namespace
