// Merging recorded edits into the core scene (a clone of the user's scene made in the test) and
// the update flags each edit raises. Flags are named by their byte position in the record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/didod_core/EngineRig.h"

namespace {

using namespace enginerig;
using Flags = std::set<int>;
using hv::didod::UpdateFlags;

Flags raised(const UpdateFlags& f)
{
    uint8_t b[16];
    static_assert(sizeof(UpdateFlags) == sizeof(b));
    std::memcpy(b, &f, sizeof(b));
    Flags out;
    for (int i = 0; i < 16; ++i)
        if (b[i]) out.insert(i);
    return out;
}

std::string text(const Flags& f)
{
    std::string s = "{";
    for (int i : f) s += (s.size() > 1 ? "," : "") + std::to_string(i);
    return s + "}";
}

// A user scene (a camera rig and whatever a test adds) and the engine whose operations merge and
// classify; the core scene is cloned from the user's scene when a test asks for it.
struct MergeKit {
    sdk::Engine engine;
    sdk::impl::Engine* e = implOf(engine);
    updatekit::World w;
    sdk::Scene s = w.s;
    sdk::Scene core;
    sdk::impl::DependencyLists deps;

    MergeKit() { w.camera(); }
    sdk::Node make(const char* kind, const char* name) { return w.make(kind, name); }
    void cloneCore()
    {
        core = s.clone();
        const sdk::NodeVector nodes = core.nodes(String(), false);
        for (unsigned long i = 0; i < nodes.size(); ++i) nodes[i].setDirty(false);
    }
    sdk::Node coreNode(const char* name) const { return core.findNode(String(name)); }
    // The flags of classifying an edit of the user input (its counterpart in the core scene).
    Flags classify(const sdk::Node& userNode, const char* path, UpdateFlags flags = UpdateFlags())
    {
        const sdk::Node node = core.findNode(userNode.id());
        const sdk::Input input = path ? node.findInput(String(path)) : sdk::Input();
        EXPECT_TRUE(!path || !input.isNullHandle()) << path;
        e->classifyEdit(deps, core, camDeps(), core.cameraPath(), node, input, userNode, flags);
        return raised(flags);
    }
    sdk::NodeVector camDeps() const
    {
        const sdk::Node cam = core.camera();
        return cam.isNullHandle() ? sdk::NodeVector() : cam.dependencies(false, false);
    }
    Flags merge(int kind, const sdk::Node& node, const sdk::Input& input)
    {
        UpdateFlags flags;
        e->mergeChange(
            sdk::impl::ChangeRecord {kind, node, input}, deps, core, camDeps(), core.cameraPath(), flags);
        return raised(flags);
    }
    Flags changed(const sdk::Input& input) { return merge(sdk::impl::InputChanged, input.node(), input); }
};

// ---- Classification into flags --------------------------------------------------------------

// The xform right above the camera.
sdk::Node cameraXform(const sdk::Scene& s)
{
    const sdk::NodeVector nodes = s.cameraPath().nodes();
    EXPECT_GE(nodes.size(), 2u);
    const sdk::Node x = nodes[nodes.size() - 2];
    EXPECT_TRUE(x.isTypeOf("xform"));
    return x;
}

TEST(EngineClassify, EveryRuleRaisesItsFlags)
{
    MergeKit k;
    sdk::Node settings = k.s.settings(true);
    sdk::Node cam = k.s.findNode(String("cam"));
    sdk::Node camX = cameraXform(k.s);
    sdk::Node mesh = k.w.mesh("mesh");
    k.w.place(mesh);
    sdk::Node meshX = k.w.place(k.w.mesh("mesh2")); // not under a scatter node's surface
    sdk::Node grass = k.make("grass", "grass");
    sdk::Node mat = k.make("lambert", "mat");
    sdk::Node tex = k.make("noise", "tex");
    sdk::Node dome = k.make("colorDome", "dome");
    settings[String("environment")].set(dome);
    sdk::Node ground = k.make("groundPlane", "ground");
    settings[String("groundPlane")].set(ground);
    sdk::Node ref = k.make("reference", "ref");
    k.w.place(ref);
    sdk::Node refMat = k.make("refMaterial", "refMat");
    sdk::Node quick = k.make("quickMaterial", "quick");
    sdk::Node flags = k.make("renderFlags", "rf");
    sdk::Node point = k.make("pointLight", "point");
    k.w.place(point);
    sdk::Node filter = k.make("ndFilter", "nd");
    sdk::Node scatter = k.make("scatter", "scatter");
    sdk::Node pebble = k.w.mesh("pebble");
    scatter[String("children")].appendElement().set(pebble);
    scatter[String("surfaces")].appendElement().set(mesh);
    k.w.place(scatter);
    sdk::Node pass = k.make("beautyPass", "extra");
    settings[String("extraPasses")].appendElement().set(pass);
    k.cloneCore();
    {
        // The path index of the user's scene, as the apply step would copy it.
        sdk::Engine indexer;
        sdk::impl::Engine* ie = implOf(indexer);
        ASSERT_TRUE(indexer.loadScene(k.s));
        std::lock_guard<std::mutex> lock(ie->pendingMutex);
        ie->rebuildPathIndex();
        k.deps.scatter = ie->pathIndex.scatterDependencies.dup();
        k.deps.surface = ie->pathIndex.surfaceDependencies.dup();
    }

    struct Row {
        const char* what;
        sdk::Node node;
        const char* input; // null for a node record
        Flags want;
    };
    const Row rows[] = {
        {"a modifier", grass, "density", {15}},
        {"visibility of an xform", meshX, "visibility", {6, 13}},
        {"an extra pass", settings, "extraPasses[0]", {10}},
        {"the live lights choice", settings, "liveLights", {8}},
        {"the camera's own xform", camX, "steps[0].xform", {1}},
        {"another xform's xform", meshX, "steps[0].xform", {6, 12}},
        {"the sensor", k.s.findNode(String("sensor")), "iso", {0}},
        {"the camera", cam, "zoom", {0}},
        {"the IPR scale", settings, "iprScale", {0}},
        {"a lens filter", filter, "ndNumber", {0}},
        {"a reference's file", ref, "file", {6, 11}},
        {"a reference's xform", ref, "steps[0].xform", {12}},
        {"a reference's flags", ref, "renderFlags", {6}},
        {"a generator", scatter, "density", {6, 14}},
        {"a scatter child", pebble, "smoothAngle", {6, 14}},
        {"a scatter surface", mesh, "smoothAngle", {6, 14}},
        {"a material", mat, "reflectance", {2}},
        {"a texture", tex, "scale", {2}},
        {"the default material", settings, "defaultMaterial", {2, 5}},
        {"the environment", dome, "color", {3}},
        {"the environment choice", settings, "environment", {3}},
        {"the ground plane", ground, "elevation", {4}},
        {"the ground plane choice", settings, "groundPlane", {4}},
        {"a material reference", refMat, "node", {2, 5}},
        {"a quick material's type", quick, "type", {2, 5}},
        {"an xform's material", meshX, "material", {5, 6}},
        {"render flags", flags, "castShadows", {6}},
        {"subdivision settings", settings, "maxSubdivLevel", {6}},
        {"a light", point, "unit", {2, 6, 7}},
        {"the sun choice", settings, "sun", {9}},
    };
    for (const Row& r : rows) EXPECT_EQ(text(k.classify(r.node, r.input)), text(r.want)) << r.what;
}

TEST(EngineClassify, CameraXformsSunChildrenAndRepeatedEdits)
{
    struct Case {
        const char* what;
        const char* extra; // a second child of the camera's xform: "mesh", "hidden" or none
        Flags want;
    };
    for (const Case& c :
        {Case {"the camera alone", nullptr, {1}}, Case {"and a visible mesh", "mesh", {0, 1, 6, 12}},
            Case {"and an invisible xform", "hidden", {1}}}) {
        MergeKit k;
        sdk::Node cam = k.s.findNode(String("cam"));
        sdk::Node camX = cameraXform(k.s);
        if (c.extra && std::string(c.extra) == "mesh")
            camX[String("children")].appendElement().set(k.w.mesh("m"));
        if (c.extra && std::string(c.extra) == "hidden") {
            sdk::Node hidden = k.make("xform", "hidden");
            hidden[String("visibility")].setString(String("hidden"));
            camX[String("children")].appendElement().set(hidden);
        }
        k.cloneCore();
        EXPECT_EQ(text(k.classify(camX, "steps[0].xform")), text(c.want)) << c.what;
    }
    {
        // A child added under the sun's xform.
        MergeKit k;
        sdk::Node sun = k.make("sun", "sun");
        k.s.settings(true)[String("sun")].set(sun);
        sdk::Node sunX = k.w.place(sun);
        sunX[String("children")].appendElement().set(k.w.mesh("m"));
        k.cloneCore();
        EXPECT_EQ(text(k.classify(sunX, "children[1]")), text(Flags {6, 9}));
    }
    {
        // A second edit of the same kind adds nothing; a raised flag skips its rule.
        MergeKit k;
        sdk::Node mat = k.make("lambert", "mat");
        sdk::Node grass = k.make("grass", "grass");
        k.cloneCore();
        UpdateFlags once;
        const sdk::Node coreMat = k.coreNode("mat");
        k.e->classifyEdit(k.deps, k.core, k.camDeps(), k.core.cameraPath(), coreMat,
            coreMat[String("reflectance")], mat, once);
        EXPECT_EQ(text(k.classify(mat, "reflectance", once)), text(raised(once)));
        UpdateFlags modifiers;
        modifiers.modifiers = true;
        EXPECT_EQ(text(k.classify(grass, "density", modifiers)), text(Flags {6, 15}))
            << "past the modifier rule, a modifier is an instance edit";
    }
    {
        // Nodes no rule names, and node records without a region, environment or solar context.
        MergeKit k;
        sdk::Node number = k.make("number", "n");
        k.cloneCore();
        EXPECT_EQ(text(k.classify(number, "value")), text(Flags {}));
        EXPECT_EQ(text(k.classify(number, nullptr)), text(Flags {}));
        EXPECT_EQ(text(k.classify(k.s.findNode(String("cam")), nullptr)), text(Flags {0}));
    }
}

TEST(EngineClassify, ARecordThatChoosesAnotherWellKnownNodeCountsForTheRecordsAfterIt)
{
    // One run's records through one set of dependency lists: an edit elsewhere, a record that makes
    // another node the camera or the environment, then an edit of that node, which raises its role's flag.
    struct Case {
        const char* choice; // the settings' input
        const char* kind;   // of the node chosen mid-run
        const char* input;  // edited after the choice
        Flags want;
    };
    for (const Case& c :
        {Case {"camera", "camera", "zoom", {0}}, Case {"environment", "colorDome", "color", {3}}}) {
        MergeKit k;
        sdk::Node settings = k.s.settings(true);
        settings[String("environment")].set(k.make("colorDome", "dome"));
        sdk::Node mat = k.make("lambert", "mat");
        sdk::Node other = k.make(c.kind, "other");
        k.cloneCore();
        mat[String("reflectance")].set(hv::math::Rgbad {0.2, 0.2, 0.2, 1.0});
        EXPECT_EQ(text(k.changed(mat[String("reflectance")])), text(Flags {2})) << c.choice;
        settings[String(c.choice)].set(other);
        k.changed(settings[String(c.choice)]);
        if (std::string(c.kind) == "camera")
            other[String(c.input)].set(2.0);
        else
            other[String(c.input)].set(hv::math::Rgbad {0.5, 0.5, 0.5, 1.0});
        EXPECT_EQ(text(k.changed(other[String(c.input)])), text(c.want)) << c.choice;
    }
}

// Edits of nodes the rules name by nothing but their kind are answered from what one run has
// seen; a node of the same kind and input that is well known (or a scatter surface) must not be.
TEST(EngineClassify, AWellKnownNodeIsNeverAnsweredAsAPlainNodeOfItsKind)
{
    struct Pair {
        const char* kind;
        const char* input;
        Flags plain, special; // the plain node's flags, the special one's
    };
    const Pair pairs[] = {
        {"colorDome", "color", {}, {3}},
        {"camera", "zoom", {}, {0}},
        {"groundPlane", "elevation", {}, {4}},
        {"mesh", "smoothAngle", {6}, {6, 14}},
    };
    // Both nodes of a pair in one scene: the special one is chosen in the settings (a mesh is
    // listed as a scatter surface); the camera rig's camera is "cam".
    struct PairKit {
        MergeKit k;
        sdk::Node plain, special;
        explicit PairKit(const Pair& p)
        {
            plain = k.make(p.kind, "plain");
            const std::string kind = p.kind;
            special = kind == "camera" ? k.s.findNode(String("cam")) : k.make(p.kind, "special");
            sdk::Node settings = k.s.settings(true);
            if (kind == "colorDome") settings[String("environment")].set(special);
            if (kind == "groundPlane") settings[String("groundPlane")].set(special);
            k.cloneCore();
            if (kind == "mesh") k.deps.surface.push_back(special);
        }
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.kind);
        for (const bool plainFirst : {true, false}) {
            PairKit pk(p);
            if (plainFirst) {
                EXPECT_EQ(text(pk.k.classify(pk.plain, p.input)), text(p.plain));
            }
            EXPECT_EQ(text(pk.k.classify(pk.special, p.input)), text(p.special));
            EXPECT_EQ(text(pk.k.classify(pk.plain, p.input)), text(p.plain));
            EXPECT_EQ(text(pk.k.classify(pk.special, p.input)), text(p.special)) << "asked again";
        }
        // What one scene's run has seen does not answer for another scene's node.
        PairKit a(p), b(p);
        EXPECT_EQ(text(a.k.classify(a.plain, p.input)), text(p.plain));
        b.k.deps = a.k.deps;
        if (std::string(p.kind) == "mesh") b.k.deps.surface.push_back(b.special);
        EXPECT_EQ(text(b.k.classify(b.special, p.input)), text(p.special)) << "another scene";
    }
}

// ---- Merge -------------------------------------------------------------------------------

TEST(EngineMerge, NodeRecordsCreateRestoreAndRemoveCounterparts)
{
    MergeKit k;
    k.cloneCore();
    // A node whose identifier is free in the core scene is created there with its inputs.
    sdk::Node dome = k.make("colorDome", "dome");
    dome[String("intensity")].set(2.5);
    EXPECT_EQ(text(k.merge(sdk::impl::NodeAdded, dome, sdk::Input())), text(Flags {}));
    ASSERT_FALSE(k.coreNode("dome").isNullHandle());
    EXPECT_EQ(k.coreNode("dome")[String("intensity")].asReal(false, nullptr), 2.5);
    // Removed, then added back: the core's removed node (kept while undo is on) is restored with
    // its own values.
    k.core.enableUndo();
    k.coreNode("dome")[String("intensity")].set(7.0);
    k.merge(sdk::impl::NodeRemoved, dome, sdk::Input());
    EXPECT_TRUE(k.coreNode("dome").isNullHandle());
    k.merge(sdk::impl::NodeAdded, dome, sdk::Input());
    ASSERT_FALSE(k.coreNode("dome").isNullHandle());
    EXPECT_EQ(k.coreNode("dome")[String("intensity")].asReal(false, nullptr), 7.0);
    // Removing a node the core never had changes nothing and raises nothing.
    sdk::Node lone = k.make("lambert", "lone");
    const unsigned long count = k.core.nodeCount();
    EXPECT_EQ(text(k.merge(sdk::impl::NodeRemoved, lone, sdk::Input())), text(Flags {}));
    EXPECT_EQ(k.core.nodeCount(), count);
}

TEST(EngineMerge, ArraysGrowOnTheElementsChange)
{
    MergeKit k;
    sdk::Node lens = k.s.findNode(String("lens"));
    k.cloneCore();
    sdk::Node nd = k.make("ndFilter", "nd");
    sdk::Input element = lens[String("filters")].appendElement();
    k.merge(sdk::impl::InputAdded, lens, element);
    EXPECT_EQ(k.coreNode("lens")[String("filters")].inputCount(), 0u) << "an added element alone";
    element.set(nd);
    k.changed(element);
    const sdk::Input coreFilters = k.coreNode("lens")[String("filters")];
    ASSERT_EQ(coreFilters.inputCount(), 1u);
    EXPECT_EQ(coreFilters.input(0ul).asNode(false, nullptr).id(), String("nd"));
    EXPECT_NE(coreFilters.input(0ul).asNode(false, nullptr), nd) << "the core's own node";
}

TEST(EngineMerge, PolygonsClearTheTangentsAndQuickMaterialTypesRaiseInstancesForEmitters)
{
    MergeKit k;
    sdk::Node mesh = k.w.mesh("mesh");
    k.w.place(mesh);
    sdk::Node quick = k.make("quickMaterial", "quick");
    k.cloneCore();
    const std::vector<float> tangents {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    updatekit::setBuffer(
        k.coreNode("mesh")[String("steps")][0ul][String("tangents")], hv::DataType::Vec4f, tangents);
    ASSERT_NE(
        k.coreNode("mesh")[String("steps")][0ul][String("tangents")].asBuffer(false, nullptr).count, 0u);
    const std::vector<uint32_t> quad {0, 1, 2, 3, 0, 2, 3, 1};
    updatekit::setBuffer(mesh[String("polygons")], hv::DataType::Vec4u, quad);
    k.changed(mesh[String("polygons")]);
    EXPECT_EQ(
        k.coreNode("mesh")[String("steps")][0ul][String("tangents")].asBuffer(false, nullptr).count, 0u);
    EXPECT_EQ(k.coreNode("mesh")[String("polygons")].asBuffer(false, nullptr).count, 2u);

    struct Case {
        const char* from;
        const char* to;
        Flags want;
    };
    for (const Case& c : {Case {"diffuse", "emitter", {2, 5, 6}}, Case {"emitter", "metal", {2, 5, 6}},
             Case {"metal", "diffuse", {2, 5}}}) {
        quick[String("type")].setString(String(c.from));
        k.coreNode("quick")[String("type")].setString(String(c.from));
        quick[String("type")].setString(String(c.to));
        EXPECT_EQ(text(k.changed(quick[String("type")])), text(c.want)) << c.from << " to " << c.to;
        EXPECT_EQ(k.coreNode("quick")[String("type")].asString(false, nullptr), String(c.to));
    }
}

TEST(EngineMerge, ATextureUnderADisplacementDirtiesExactlyItsMeshes)
{
    MergeKit k;
    sdk::Node tex = k.make("noise", "tex");
    sdk::Node map = k.make("displacementMap", "map");
    sdk::Node other = k.make("displacementMap", "otherMap");
    ASSERT_TRUE(map[String("map")].connect(tex.output(String("outVector"))));
    sdk::Node onTex = k.w.mesh("onTex"), onOther = k.w.mesh("onOther"), plain = k.w.mesh("plain");
    ASSERT_TRUE(onTex[String("displacement")].connect(map.output(String("outDisplacement"))));
    ASSERT_TRUE(onOther[String("displacement")].connect(other.output(String("outDisplacement"))));
    k.cloneCore();
    tex[String("scale")].set(3.0);
    const Flags f = k.changed(tex[String("scale")]);
    EXPECT_TRUE(f.count(6)) << text(f);
    EXPECT_TRUE(k.coreNode("onTex").dirty(false));
    EXPECT_FALSE(k.coreNode("onOther").dirty(false));
    EXPECT_FALSE(k.coreNode("plain").dirty(false));
    EXPECT_EQ(k.coreNode("tex")[String("scale")].asReal(false, nullptr), 3.0);
}

// The deformed meshes are kept from one apply run to the next: a mesh displaced after a run has
// listed them must still be dirtied by an edit of its texture in a later run, or later in the
// same run when a record's merge made it.
TEST(EngineMerge, AMeshDisplacedBetweenTwoRunsIsDirtiedByItsTexture)
{
    struct Case {
        const char* how;
        std::function<sdk::Node(MergeKit&)> displace; // the core's displaced mesh
        bool oneRun = false;                          // all three steps in one apply run
    };
    const Case cases[] = {
        {"by a connection record",
            [](MergeKit& k) {
                sdk::Node mesh = k.s.findNode(String("mesh"));
                EXPECT_TRUE(mesh[String("displacement")].connect(
                    k.s.findNode(String("map")).output(String("outDisplacement"))));
                k.merge(sdk::impl::InputConnected, mesh, mesh[String("displacement")]);
                return k.coreNode("mesh");
            }},
        {"by a mesh the core scene gains without a record",
            [](MergeKit& k) {
                sdk::Node mesh = k.core.createNode(String("mesh"), String("late"), String());
                EXPECT_TRUE(mesh[String("displacement")].connect(
                    k.coreNode("map").output(String("outDisplacement"))));
                return mesh;
            }},
        {"by an element record whose merge creates the mesh, in the same run",
            [](MergeKit& k) {
                sdk::Node late = k.w.mesh("late");
                EXPECT_TRUE(late[String("displacement")].connect(
                    k.s.findNode(String("map")).output(String("outDisplacement"))));
                sdk::Node holder = k.s.findNode(String("holder"));
                sdk::Input element = holder[String("children")].appendElement();
                element.set(late);
                k.changed(element);
                return k.coreNode("late");
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        MergeKit k;
        sdk::Node tex = k.make("noise", "tex");
        sdk::Node map = k.make("displacementMap", "map");
        ASSERT_TRUE(map[String("map")].connect(tex.output(String("outVector"))));
        k.w.mesh("mesh");
        k.make("xform", "holder");
        k.cloneCore();
        sdk::impl::DeformedMeshes kept;
        k.deps.kept = &kept;
        auto run = [&](auto&& merges) { // one apply run
            if (!c.oneRun) {
                k.deps = sdk::impl::DependencyLists();
                k.deps.kept = &kept;
            }
            return merges();
        };
        tex[String("scale")].set(2.0);
        EXPECT_FALSE(run([&] { return k.changed(tex[String("scale")]); }).count(6));
        sdk::Node displaced = run([&] { return c.displace(k); });
        displaced.setDirty(false);
        tex[String("scale")].set(3.0);
        const Flags f = run([&] { return k.changed(tex[String("scale")]); });
        EXPECT_TRUE(f.count(6)) << text(f);
        EXPECT_TRUE(displaced.dirty(false));
    }
}

TEST(EngineMerge, ConnectionsToAnOutputTheCoreCannotHaveDisconnectAndStillClassify)
{
    MergeKit k;
    sdk::Node mat = k.make("lambert", "mat");
    sdk::Node tex = k.make("noise", "tex");
    ASSERT_TRUE(mat[String("reflectance")].connect(tex.output(String("outColor"))));
    k.cloneCore();
    ASSERT_TRUE(k.coreNode("mat")[String("reflectance")].connected());
    // A kind defined in the user's scene after the copy; the core holds a type whose name
    // differs only in case, so it can neither find nor define the kind.
    ASSERT_TRUE(k.s.parseDefs(String(R"({ "libInfo": { "name": "late", "prefix": "lt", "version": "1.0.0.0",
        "sdkVersion": "26.4.0.0" }, "lateColour": { "outputs": { "outColor": { "type": "rgba" } } } })")));
    ASSERT_FALSE(k.core.defineNode(String("LATEcolour")).isNullHandle());
    sdk::Node late = k.make("lateColour", "late");
    ASSERT_TRUE(mat[String("reflectance")].connect(late.output(String("outColor"))));
    const Flags f = k.merge(sdk::impl::InputConnected, mat, mat[String("reflectance")]);
    EXPECT_FALSE(k.coreNode("mat")[String("reflectance")].connected());
    EXPECT_TRUE(k.coreNode("late").isNullHandle());
    EXPECT_EQ(text(f), text(Flags {2}));
}

TEST(EngineMerge, ObjectMembersAreCopiedByName)
{
    struct Case {
        const char* what;
        std::vector<const char*> coreMembers;
    };
    for (const Case& c :
        {Case {"the core lacks the first member", {"b"}}, Case {"members in another order", {"b", "a"}}}) {
        MergeKit k;
        sdk::Node user = k.make("lambert", "mat");
        sdk::Input obj = user.createInput(String("extra"), sdk::AttrType::Object);
        obj.createInput(String("a"), sdk::AttrType::Real).set(1.0);
        obj.createInput(String("b"), sdk::AttrType::Real).set(2.0);
        k.cloneCore();
        sdk::Node coreMat = k.coreNode("mat");
        coreMat.removeInput(String("extra"));
        sdk::Input coreObj = coreMat.createInput(String("extra"), sdk::AttrType::Object);
        for (const char* m : c.coreMembers) coreObj.createInput(String(m), sdk::AttrType::Real).set(0.0);
        k.e->copyInput(obj, coreObj, false);
        EXPECT_EQ(coreObj[String("b")].asReal(false, nullptr), 2.0) << c.what;
        if (c.coreMembers.size() == 2) {
            EXPECT_EQ(coreObj[String("a")].asReal(false, nullptr), 1.0) << c.what;
        } else {
            EXPECT_FALSE(coreObj.hasInput(String("a"), sdk::AttrType::Null)) << "not created";
        }
    }
}

TEST(EngineMerge, ATypeMismatchCopiesOnlyTheOutputDisabledState)
{
    MergeKit k;
    sdk::Node user = k.make("lambert", "mat");
    user.createInput(String("odd"), sdk::AttrType::Real).set(4.0);
    k.cloneCore();
    sdk::Node coreMat = k.coreNode("mat");
    coreMat.removeInput(String("odd"));
    coreMat.createInput(String("odd"), sdk::AttrType::String).setString(String("kept"));
    EXPECT_EQ(text(k.changed(user[String("odd")])), text(Flags {}));
    EXPECT_EQ(coreMat[String("odd")].asString(false, nullptr), String("kept"));
}

// The record carries the value the input held when it was made: a later write of the user's
// input (on the editing thread, while the apply step merges) does not reach the core through it.
TEST(EngineMerge, TheCoreTakesTheValueTheRecordCaptured)
{
    MergeKit k;
    sdk::Node user = k.make("lambert", "mat");
    sdk::Node first = k.make("noise", "first");
    sdk::Node second = k.make("noise", "second");
    struct Case {
        const char* name;
        sdk::AttrType type;
        std::function<void(sdk::Input, bool)> set; // the first value, or the later one
        std::function<bool(const sdk::Input&)> isFirst;
    };
    const std::vector<uint32_t> firstBytes {1, 2, 3, 4, 5, 6, 7, 8}, secondBytes {9, 9, 9, 9};
    const std::vector<Case> cases {
        {"r", sdk::AttrType::Real, [](sdk::Input in, bool a) { in.set(a ? 0.25 : 0.75); },
            [](const sdk::Input& in) { return in.asReal(false, nullptr) == 0.25; }},
        {"c", sdk::AttrType::Rgba,
            [](sdk::Input in, bool a) {
                in.set(hv::math::Rgbad {a ? 0.1 : 0.9, 0.2, 0.3, 1.0});
            },
            [](const sdk::Input& in) { return in.asRgba(false, nullptr).r == 0.1; }},
        {"t", sdk::AttrType::String, [](sdk::Input in, bool a) { in.setString(String(a ? "one" : "two")); },
            [](const sdk::Input& in) { return in.asString(false, nullptr) == String("one"); }},
        {"n", sdk::AttrType::Node, [&](sdk::Input in, bool a) { in.set(a ? first : second); },
            [](const sdk::Input& in) { return in.asNode(false, nullptr).id() == String("first"); }},
        {"b", sdk::AttrType::Buffer,
            [&](sdk::Input in, bool a) {
                updatekit::setBuffer(in, hv::DataType::Vec4u, a ? firstBytes : secondBytes);
            },
            [&](const sdk::Input& in) {
                const hv::BufRef b = in.asBuffer(false, nullptr);
                return b.count == 2 && std::memcmp(b.at(0), firstBytes.data(), 32) == 0;
            }},
    };
    for (const Case& c : cases) user.createInput(String(c.name), c.type);
    k.cloneCore();
    for (const Case& c : cases) {
        sdk::Input in = user[String(c.name)];
        c.set(in, true);
        const sdk::impl::ChangeRecord record {sdk::impl::InputChanged, user, in};
        c.set(in, false);
        UpdateFlags flags;
        k.e->mergeChange(record, k.deps, k.core, k.camDeps(), k.core.cameraPath(), flags);
        EXPECT_TRUE(c.isFirst(k.coreNode("mat")[String(c.name)])) << c.name;
    }
}

// A record's input is found under the core's node by its place, then by its name when the core's
// inputs lie in another order; one the core lacks is left alone.
TEST(EngineMerge, TheCoresInputIsFoundByNameWhenItsPlaceDiffers)
{
    MergeKit k;
    sdk::Node user = k.make("lambert", "mat");
    user.createInput(String("x"), sdk::AttrType::Real).set(1.0);
    user.createInput(String("y"), sdk::AttrType::Real).set(2.0);
    sdk::Input obj = user.createInput(String("extra"), sdk::AttrType::Object);
    obj.createInput(String("a"), sdk::AttrType::Real).set(3.0);
    obj.createInput(String("b"), sdk::AttrType::Real).set(4.0);
    user.createInput(String("gone"), sdk::AttrType::Real).set(5.0);
    k.cloneCore();
    sdk::Node coreMat = k.coreNode("mat");
    // The core's x after its y, its members b before a, and no "gone".
    coreMat.removeInput(String("x"));
    coreMat.createInput(String("x"), sdk::AttrType::Real).set(1.0);
    coreMat.removeInput(String("extra"));
    sdk::Input coreObj = coreMat.createInput(String("extra"), sdk::AttrType::Object);
    coreObj.createInput(String("b"), sdk::AttrType::Real).set(4.0);
    coreObj.createInput(String("a"), sdk::AttrType::Real).set(3.0);
    coreMat.removeInput(String("gone"));

    user[String("x")].set(10.0);
    k.changed(user[String("x")]);
    obj[String("a")].set(30.0);
    k.changed(obj[String("a")]);
    user[String("gone")].set(50.0);
    k.changed(user[String("gone")]);
    EXPECT_EQ(coreMat[String("x")].asReal(false, nullptr), 10.0);
    EXPECT_EQ(coreMat[String("y")].asReal(false, nullptr), 2.0);
    EXPECT_EQ(coreMat[String("extra")][String("a")].asReal(false, nullptr), 30.0);
    EXPECT_EQ(coreMat[String("extra")][String("b")].asReal(false, nullptr), 4.0);
    EXPECT_FALSE(coreMat.hasInput(String("gone"), sdk::AttrType::Null));
}

} // namespace
