// The render scene's private scenes of reference nodes: made from the definitions-only scene,
// marked as reference scenes so the reference kind's Prep fills them from a scene file written
// here, replaced on a second preparation, and tied to the rendered scene.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

// A folder with "part.qsa": a world holding the xform "part" with the mesh "shape" under it.
class PartFile {
public:
    PartFile()
    {
        char dir[] = "/tmp/didod-refprep-XXXXXX";
        if (::mkdtemp(dir)) m_dir = dir;
        sdk::Scene s = coreonly::coreScene();
        sdk::Node part = s.createNode(String("xform"), String("part"), String());
        sdk::Node shape = s.createNode(String("mesh"), String("shape"), String());
        EXPECT_TRUE(part.parentTo(s.world(true)));
        EXPECT_TRUE(shape.parentTo(part));
        EXPECT_TRUE(s.write(String(file().c_str()), nullptr));
    }
    ~PartFile()
    {
        std::remove(file().c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string file() const { return m_dir + "/part.qsa"; }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

// A rendered scene with a reference node naming a file of the folder and holding a material.
struct Rendered {
    Scene scene;
    sdk::Node reference;
    sdk::Node paint;

    Rendered(const std::string& dir, const char* file, const char* name = "ref")
    {
        scene.sdkScene = coreonly::coreScene();
        paint = scene.sdkScene.createNode(String("lambert"), String("paint"), String());
        reference = addReference(dir, file, name);
    }
    sdk::Node addReference(const std::string& dir, const char* file, const char* name)
    {
        sdk::Node r = scene.sdkScene.createNode(String("reference"), String(name), String());
        EXPECT_TRUE(r.setPath(String(dir.c_str()), String(file), String(".qsa")));
        r[String("material")] = paint;
        EXPECT_TRUE(r.parentTo(scene.sdkScene.world(true)));
        return r;
    }
    sdk::Scene referenced(const sdk::Node& r) { return *scene.referenceScenes.find(r); }
};

TEST(ReferenceNodes, PreparationFillsAMarkedPrivateSceneTiedToTheRenderedOne)
{
    PartFile files;
    Rendered r(files.dir(), "part");
    EXPECT_EQ(r.scene.definitionsScene.defCount(), 0u);
    bool hadEntry = true, needsPaths = false;
    UpdateFlags flags;
    r.scene.prepareReferenceNodes(r.reference, hadEntry, needsPaths, flags);
    EXPECT_FALSE(hadEntry);
    EXPECT_TRUE(needsPaths);
    EXPECT_TRUE(flags.materials && flags.geometry && flags.instances);
    EXPECT_FALSE(flags.camera || flags.environment || flags.references);
    EXPECT_GT(r.scene.definitionsScene.defCount(), 0u);
    EXPECT_EQ(r.scene.definitionsScene.nodeCount(), 0u);

    ASSERT_NE(r.scene.referenceScenes.find(r.reference), nullptr);
    sdk::Scene x = r.referenced(r.reference);
    EXPECT_TRUE(x.isReferenceScene());
    EXPECT_FALSE(x == r.scene.sdkScene);
    // The Prep ran: the file's nodes are in the private scene, not in the rendered one.
    sdk::Node part = x.findNode(String("part"));
    sdk::Node shape = x.findNode(String("shape"));
    ASSERT_FALSE(part.isNullHandle());
    ASSERT_FALSE(shape.isNullHandle());
    EXPECT_TRUE(r.scene.sdkScene.findNode(String("part")).isNullHandle());

    // The world is a bare copy of the reference node with its file path.
    const sdk::Node world = x.state(false)[String("world")].asNode(false, nullptr);
    ASSERT_FALSE(world.isNullHandle());
    EXPECT_EQ(world.type(), "reference");
    EXPECT_EQ(world.asPath(), r.reference.asPath());
    EXPECT_TRUE(world[String("material")].asNode(false, nullptr).isNullHandle());
    EXPECT_TRUE(x.findNode(String("paint")).isNullHandle());

    // Every node answers the rendered scene, and its own private scene when asked for it.
    const sdk::NodeVector all = x.nodes(String(), false);
    ASSERT_GT(all.size(), 3u);
    for (const sdk::Node& n : all) {
        SCOPED_TRACE(n.name().buf());
        EXPECT_TRUE(n.scene(false) == r.scene.sdkScene);
        EXPECT_TRUE(n.scene(true) == x);
        // Geometry stays dirty for the geometry update; everything else is clean.
        EXPECT_EQ(n.dirty(false), n.isTypeOf("geometry"));
    }
    EXPECT_TRUE(shape.dirty(false));
}

TEST(ReferenceNodes, ASecondPreparationReplacesTheSceneAndTheDefinitionsLoadOnce)
{
    PartFile files;
    Rendered r(files.dir(), "part");
    bool hadEntry = false, needsPaths = false;
    UpdateFlags flags;
    r.scene.prepareReferenceNodes(r.reference, hadEntry, needsPaths, flags);
    const void* first = r.referenced(r.reference).impl();
    const sdk::Node oldPart = r.referenced(r.reference).findNode(String("part"));
    ASSERT_FALSE(oldPart.isNullHandle());
    // A definition added now reaches every later private scene: the definitions are not read again.
    ASSERT_TRUE(r.scene.definitionsScene.parseDefs(String(R"({ "libInfo": { "name": "extra", "prefix": "e",
        "version": "1.0.0.0", "sdkVersion": "26.4.0.0" }, "eMarker": {} })")));
    const unsigned long defs = r.scene.definitionsScene.defCount();
    const long scenesBefore = sdk::Scene::instanceCount();

    r.scene.prepareReferenceNodes(r.reference, hadEntry, needsPaths, flags);
    EXPECT_TRUE(hadEntry);
    const sdk::Scene second = r.referenced(r.reference);
    EXPECT_NE(second.impl(), first);
    // The replaced scene went with its entry; a node of it kept alive points at no scene.
    EXPECT_EQ(sdk::Scene::instanceCount(), scenesBefore);
    EXPECT_TRUE(oldPart.scene(true).isNullHandle());
    EXPECT_TRUE(oldPart.scene(false).isNullHandle());
    EXPECT_FALSE(second.findDef(String("eMarker")).isNullHandle());
    EXPECT_EQ(r.scene.definitionsScene.defCount(), defs);
    EXPECT_EQ(r.scene.referenceScenes.size(), 1u);

    // Another reference node gets an entry of its own.
    const sdk::Node other = r.addReference(files.dir(), "part", "ref2");
    r.scene.prepareReferenceNodes(other, hadEntry, needsPaths, flags);
    EXPECT_FALSE(hadEntry);
    EXPECT_EQ(r.scene.referenceScenes.size(), 2u);
    EXPECT_EQ(r.scene.definitionsScene.defCount(), defs);
    EXPECT_EQ(sdk::Scene::instanceCount(), scenesBefore + 1);
}

TEST(ReferenceNodes, AMissingFileStillGivesTheEntryTheFlagsAndABareWorld)
{
    PartFile files;
    Rendered r(files.dir(), "absent");
    bool hadEntry = true, needsPaths = false;
    UpdateFlags flags;
    r.scene.prepareReferenceNodes(r.reference, hadEntry, needsPaths, flags);
    EXPECT_FALSE(hadEntry);
    EXPECT_TRUE(needsPaths);
    EXPECT_TRUE(flags.materials && flags.geometry && flags.instances);
    sdk::Scene x = r.referenced(r.reference);
    const sdk::Node world = x.state(false)[String("world")].asNode(false, nullptr);
    ASSERT_FALSE(world.isNullHandle());
    EXPECT_EQ(world.type(), "reference");
    EXPECT_TRUE(x.findNode(String("part")).isNullHandle());
    // The copy, the scene's world node under it and the state.
    EXPECT_EQ(x.nodes(String(), false).size(), 3u);
}

} // namespace
