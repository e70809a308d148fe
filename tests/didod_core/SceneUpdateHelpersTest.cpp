// The render scene's helpers for the scene update: node-keyed maps, removing intersectors with
// their instances (checked against a plain linear-scan removal written here), binding the SDK
// scene, material lookups and the modifier order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/scene/LambertMaterials.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/CurveSet.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// Nodes of one scene until some bucket of a node map holds `want` of them; their order of
// creation is their order in the bucket.
std::vector<sdk::Node> nodesSharingABucket(sdk::Scene& scene, unsigned want)
{
    std::map<uint64_t, std::vector<sdk::Node>> byBucket;
    for (int i = 0; i < 4000; ++i) {
        sdk::Node n = scene.createNode(String("lambert"), String::format("n%d", i), String());
        auto& list = byBucket[NodeMap<sdk::PathVector>::keyOf(n) & 255];
        list.push_back(n);
        if (list.size() == want) return list;
    }
    return {};
}

TEST(NodeMap, InsertFindReplaceAndNullKeys)
{
    sdk::Scene scene = coreonly::coreScene();
    NodeMap<sdk::PathVector> map;
    sdk::Node a = scene.createNode(String("lambert"), String("a"), String());
    // A fresh map: operator[] inserts an empty value.
    EXPECT_EQ(map.find(a), nullptr);
    EXPECT_EQ(map[a].size(), 0u);
    EXPECT_EQ(map.size(), 1u);
    const sdk::PathVector first, second;
    map.insert(a, first);
    sdk::PathVector* stored = map.insert(a, second);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(stored->impl(), second.impl()); // the stored handle shares the second vector
    // A null node is a key: 0, bucket 0 (which a's hash may share: a then comes first there).
    const bool aInBucketZero = &map.bucketOf(a) == &map.buckets[0];
    map.insert(sdk::Node(), first);
    EXPECT_EQ(map.buckets[0].count, aInBucketZero ? 2u : 1u);
    EXPECT_TRUE(map.contains(sdk::Node()));
    const sdk::NodeVector keys = map.keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[aInBucketZero ? 1 : 0].isNullHandle()); // bucket 0 first
    // After clear every bucket is empty; the next insert allocates room for 2.
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    map.insert(a, first);
    EXPECT_EQ(map.bucketOf(a).capacity, 2u);
}

TEST(NodeMap, SharedBucketsGrowByDoublingAndEraseKeepsOrder)
{
    sdk::Scene scene = coreonly::coreScene();
    const std::vector<sdk::Node> nodes = nodesSharingABucket(scene, 3);
    ASSERT_EQ(nodes.size(), 3u);
    NodeMap<sdk::PathVector> map;
    for (const sdk::Node& n : nodes) map.insert(n, sdk::PathVector());
    auto& bucket = map.bucketOf(nodes[0]);
    ASSERT_EQ(bucket.count, 3u);
    EXPECT_EQ(bucket.capacity, 4u);
    // Same bucket, told apart by the full key.
    EXPECT_EQ(map.keys().size(), 3u);
    for (const sdk::Node& n : nodes) EXPECT_TRUE(map.contains(n));
    // Erasing the last entry only resets it; erasing entry 0 keeps the order of the others.
    NodeMap<sdk::PathVector>::eraseAt(bucket, 2);
    EXPECT_EQ(bucket.count, 2u);
    EXPECT_EQ(bucket.entries[2].hash, 0u);
    EXPECT_TRUE(bucket.entries[2].node.isNullHandle());
    map.insert(nodes[2], sdk::PathVector());
    NodeMap<sdk::PathVector>::eraseAt(bucket, 0);
    ASSERT_EQ(bucket.count, 2u);
    EXPECT_TRUE(bucket.entries[0].node == nodes[1]);
    EXPECT_TRUE(bucket.entries[1].node == nodes[2]);
    EXPECT_EQ(bucket.capacity, 4u);
    EXPECT_FALSE(map.erase(nodes[0]));
    EXPECT_TRUE(map.erase(nodes[1]));
}

TEST(NodeMap, AnEntryKeepsItsNodeAlive)
{
    sdk::Scene scene = coreonly::coreScene();
    NodeMap<sdk::NodeVector> map;
    {
        sdk::Node kept = scene.createNode(String("lambert"), String("kept"), String());
        map.insert(kept, sdk::NodeVector());
        scene.removeNode(kept);
    }
    const sdk::NodeVector keys = map.keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].name(), "kept");
}

// Both value types: an entry holds the only reference to its node until the entry goes, values
// are shared handles, and a cleared map refills from arrays of 2.
template <class V>
class NodeMapValues : public ::testing::Test { };
using NodeMapValueTypes = ::testing::Types<sdk::PathVector, sdk::NodeVector>;
TYPED_TEST_SUITE(NodeMapValues, NodeMapValueTypes);

TYPED_TEST(NodeMapValues, EntriesOwnTheirNodesAndShareTheirValues)
{
    sdk::Scene scene = coreonly::coreScene();
    NodeMap<TypeParam> map;
    const long before = sdk::Node::instanceCount();
    TypeParam value;
    {
        sdk::Node n = scene.createNode(String("lambert"), String("held"), String());
        EXPECT_EQ(map.insert(n, value)->impl(), value.impl());
        EXPECT_EQ(map[n].impl(), value.impl()); // operator[] finds the stored handle
        scene.removeNode(n);
    }
    EXPECT_EQ(sdk::Node::instanceCount(), before + 1); // kept alive by the entry alone
    map.clear();
    EXPECT_EQ(sdk::Node::instanceCount(), before);
    for (const auto& b : map.buckets) EXPECT_EQ(b.entries, nullptr);
    sdk::Node again = scene.createNode(String("lambert"), String("again"), String());
    EXPECT_EQ(map[again].size(), 0u); // a fresh empty value
    EXPECT_EQ(map.bucketOf(again).capacity, 2u);
    {
        NodeMap<TypeParam> scoped;
        scoped.insert(again, value);
    }
    EXPECT_EQ(sdk::Node::instanceCount(), before + 1); // only `again` itself
}

TEST(SceneReferenceMap, FindOrInsertStoresOneNewSceneAndReleasesItWithTheEntry)
{
    sdk::Scene scene = coreonly::coreScene();
    sdk::Node ref = scene.createNode(String("reference"), String("r"), String());
    SceneReferenceMap map;
    const long before = sdk::Scene::instanceCount();
    sdk::Scene first = map.findOrInsert(ref);
    EXPECT_FALSE(first.isNullHandle());
    EXPECT_EQ(first.nodeCount(), 0u);
    EXPECT_TRUE(map.findOrInsert(ref) == first);
    EXPECT_EQ(sdk::Scene::instanceCount(), before + 1);
    first = sdk::Scene(nullptr);
    EXPECT_TRUE(map.erase(ref));
    EXPECT_EQ(sdk::Scene::instanceCount(), before);
}

// ---- removeIntersectors ---------------------------------------------------------------

struct Filled {
    Scene scene;
    std::vector<Intersector*> made; // positions 2 on
    std::vector<Instance*> placed;  // positions 10 on

    // Intersectors of alternating classes; instance j shows intersector shows[j].
    Filled(unsigned intersectorCount, const std::vector<unsigned>& shows)
    {
        for (unsigned i = 0; i < intersectorCount; ++i) {
            Intersector* p = i % 3 == 0 ? static_cast<Intersector*>(scene.createMesh())
                : i % 3 == 1            ? static_cast<Intersector*>(scene.createSphereSurface())
                                        : static_cast<Intersector*>(scene.createQuadSurface());
            made.push_back(p);
        }
        for (unsigned j = 0; j < shows.size(); ++j) {
            Instance* inst = scene.createInstance(
                sdk::Path(), 1000 + j, made[shows[j]], kIdentity, nullptr, {}, false, true);
            scene.instanceTable.set(inst->index, inst);
            placed.push_back(inst);
        }
    }
};

// The removal as the plain rule states it, on copies of the lists: every lookup a scan of the set.
struct Expected {
    std::vector<Intersector*> intersectors, meshes, spheres, quads;
    std::vector<Instance*> instances;
    uint32_t removed = 0;
};

Expected removeByScanning(const Scene& s, const std::vector<Intersector*>& set)
{
    auto inSet = [&](const void* p) {
        for (Intersector* q : set)
            if (q == p) return true;
        return false;
    };
    Expected e;
    for (uint64_t i = 0; i < s.intersectors.size; ++i)
        if (i < 2 || !inSet(s.intersectors[i]))
            e.intersectors.push_back(s.intersectors[i]);
        else
            ++e.removed;
    for (uint64_t i = 0; i < s.instances.size; ++i)
        if (e.removed == 0 || i < 10 || !inSet(s.instances[i]->intersector))
            e.instances.push_back(s.instances[i]);
    auto keep = [&](auto const& list, auto& out) {
        for (auto* p : list)
            if (e.removed == 0 || !inSet(p)) out.push_back(p);
    };
    keep(s.meshes, e.meshes);
    keep(s.sphereSurfaces, e.spheres);
    keep(s.quadSurfaces, e.quads);
    return e;
}

template <class T>
std::vector<T*> asVector(const Vector<T*>& v)
{
    return std::vector<T*>(v.begin(), v.end());
}

void expectMatches(const Scene& s, const Expected& e)
{
    EXPECT_EQ(asVector(s.intersectors), e.intersectors);
    EXPECT_EQ(asVector(s.instances), e.instances);
    std::vector<Intersector*> meshes(s.meshes.begin(), s.meshes.end());
    EXPECT_EQ(asVector(s.meshes).size(), e.meshes.size());
    EXPECT_EQ(asVector(s.sphereSurfaces).size(), e.spheres.size());
    EXPECT_EQ(asVector(s.quadSurfaces).size(), e.quads.size());
    for (uint64_t i = 2; i < s.intersectors.size; ++i) EXPECT_EQ(s.intersectors[i]->sceneIndex, i);
    for (uint64_t i = 10; i < s.instances.size; ++i) EXPECT_EQ(s.instances[i]->id, i);
}

TEST(RemoveIntersectors, TableOfSets)
{
    struct Case {
        const char* what;
        std::vector<int> set; // intersector positions (-1: one not in the scene)
        uint32_t removed;
    };
    // Seven intersectors (positions 2 to 8); instances at 10 to 14 show positions 4, 6, 4, 7, 8.
    const std::vector<Case> cases = {
        {"empty set", {}, 0},
        {"only the reserved positions", {0, 1}, 0},
        {"one not in the scene", {-1}, 0},
        {"one shown twice", {4}, 1},
        {"repeats and order do not matter", {8, 4, 8, 4}, 2},
        {"one no instance shows", {5}, 1},
        {"all of them", {2, 3, 4, 5, 6, 7, 8}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Filled f(7, {2, 4, 2, 5, 6});
        f.scene.intersectors[1] = nullptr;
        SphereSurface stranger;
        std::vector<Intersector*> set;
        for (int p : c.set) set.push_back(p < 0 ? &stranger : f.scene.intersectors[uint64_t(p)]);
        const Expected e = removeByScanning(f.scene, set);
        const void* meshStorage = f.scene.meshes.data;
        EXPECT_EQ(f.scene.removeIntersectors(set.data(), uint32_t(set.size())), c.removed);
        EXPECT_EQ(e.removed, c.removed);
        expectMatches(f.scene, e);
        if (c.removed == 0) {
            EXPECT_EQ(f.scene.meshes.data, meshStorage);
        }
    }
}

TEST(RemoveIntersectors, ShiftsAndRenumbersTheLaterEntries)
{
    // Intersector at position 4 of 7 (positions 2..8 made: 9 entries); instances 10, 12 show it.
    Filled f(7, {2, 3, 2, 5});
    Intersector* at5 = f.scene.intersectors[5];
    Instance* at11 = f.scene.instances[11];
    Intersector* target = f.scene.intersectors[4];
    EXPECT_EQ(f.scene.removeIntersectors(&target, 1), 1u);
    EXPECT_EQ(f.scene.intersectors[4], at5);
    EXPECT_EQ(at5->sceneIndex, 4u);
    EXPECT_EQ(f.scene.instances[10], at11);
    EXPECT_EQ(at11->id, 10u);
    EXPECT_EQ(f.scene.instances.size, 12u);
    // The instance table lost the removed ids and kept the others.
    EXPECT_EQ(f.scene.instanceTable.find(1000), nullptr);
    EXPECT_EQ(f.scene.instanceTable.find(1002), nullptr);
    ASSERT_NE(f.scene.instanceTable.find(1001), nullptr);
    EXPECT_EQ(*f.scene.instanceTable.find(1001), at11);
}

TEST(RemoveIntersectors, TypedListsKeepStorageUnlessTheyLoseElements)
{
    Filled f(6, {}); // meshes at 2, 5; spheres at 3, 6; quads at 4, 7
    const void* sphereStorage = f.scene.sphereSurfaces.data;
    std::vector<Intersector*> set
        = {f.scene.intersectors[2], f.scene.intersectors[5], f.scene.intersectors[4]};
    EXPECT_EQ(f.scene.removeIntersectors(set.data(), 3), 3u);
    EXPECT_EQ(f.scene.meshes.size, 0u);
    EXPECT_EQ(f.scene.meshes.data, nullptr);
    EXPECT_EQ(f.scene.sphereSurfaces.data, sphereStorage);
    ASSERT_EQ(f.scene.quadSurfaces.size, 1u);
    EXPECT_EQ(f.scene.quadSurfaces.capacity, 1u);
}

TEST(RemoveIntersectors, RandomSetsAgreeWithTheLinearScan)
{
    std::mt19937 rng(38);
    for (int round = 0; round < 40; ++round) {
        const unsigned n = 1 + rng() % 60;
        std::vector<unsigned> shows;
        const unsigned instances = rng() % 80;
        for (unsigned j = 0; j < instances; ++j) shows.push_back(rng() % n);
        Filled f(n, shows);
        std::vector<Intersector*> set;
        const unsigned k = rng() % (n + 3);
        for (unsigned i = 0; i < k; ++i) set.push_back(f.made[rng() % n]);
        const Expected e = removeByScanning(f.scene, set);
        EXPECT_EQ(f.scene.removeIntersectors(set.data(), uint32_t(set.size())), e.removed);
        expectMatches(f.scene, e);
    }
}

TEST(RemoveIntersectors, TablesLoseTheRemovedNodesAndGrassFollowsTheMeshNodes)
{
    Scene scene;
    scene.sdkScene = coreonly::coreScene();
    sdk::Scene& s = scene.sdkScene;
    sdk::Node grass = s.createNode(String("grass"), String("g"), String());
    auto meshNode = [&](const char* name, const char* renderAs, bool withGrass) {
        sdk::Node m = s.createNode(String("mesh"), String(name), String());
        m[String("renderAs")] = String(renderAs);
        if (withGrass) m[String("grass")] = grass;
        return m;
    };
    const sdk::Node keeps = meshNode("keeps", "mesh", true);
    const sdk::Node box = meshNode("box", "box", true);
    const sdk::Node bare = meshNode("bare", "mesh", false);
    const sdk::Node removed = meshNode("removed", "mesh", true);
    Mesh* gone = scene.createMesh();
    gone->node = removed;
    Grass* g1 = scene.createGrass();
    scene.meshTable.set(removed, gone);
    for (const sdk::Node& n : {keeps, box, bare, removed}) scene.grassTable.set(n, g1);
    Intersector* set[] = {gone};
    EXPECT_EQ(scene.removeIntersectors(set, 1), 1u);
    EXPECT_NE(scene.grassTable.find(keeps), nullptr);
    EXPECT_EQ(scene.grassTable.find(box), nullptr);
    EXPECT_EQ(scene.grassTable.find(bare), nullptr);
    EXPECT_EQ(scene.grassTable.find(removed), nullptr);
    EXPECT_EQ(scene.meshTable.find(removed), nullptr);
    ASSERT_EQ(scene.grasses.size, 1u);
}

TEST(RemoveIntersectors, TheHashMapEraseShiftsTheBucket)
{
    hv::ds::HashMap<uint64_t, int> table;
    table.set(1, 10);
    table.set(257, 20);
    table.set(513, 30);
    EXPECT_TRUE(table.erase(257));
    EXPECT_FALSE(table.erase(257));
    ASSERT_EQ(table.buckets[1].size, 2u);
    EXPECT_EQ(table.buckets[1].data[0].value, 10);
    EXPECT_EQ(table.buckets[1].data[1].value, 30);
}

TEST(PruneIntersectors, RemovesWhatNoInstanceShowsAndNotesInvalidOnes)
{
    Filled f(4, {0, 2});
    bool changed = false;
    f.scene.pruneIntersectors(&changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(
        asVector(f.scene.intersectors), (std::vector<Intersector*> {nullptr, nullptr, f.made[0], f.made[2]}));
    // An instance whose intersector is not valid marks the scene changed and loses it.
    f.made[2]->valid = false;
    f.scene.pruneIntersectors(&changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(f.scene.intersectors.size, 3u);
    EXPECT_EQ(f.scene.instances.size, 11u);
    // With no instance beyond the reserved ten every intersector from position 2 goes.
    Filled bare(3, {});
    bare.scene.pruneIntersectors(&changed);
    EXPECT_EQ(bare.scene.intersectors.size, 2u);
}

// ---- binding and lookups ------------------------------------------------------------------

TEST(SetSdkScene, SharesAMarkedSceneAndCopiesAnyOther)
{
    sdk::Scene plain = coreonly::coreScene();
    plain.createNode(String("lambert"), String("paint"), String());
    Scene scene;
    Mesh* stale = scene.createMesh();
    (void)stale;
    scene.referenceScenes.findOrInsert(plain.findNode(String("paint")));
    EXPECT_TRUE(scene.setSdkScene(plain));
    EXPECT_FALSE(scene.sdkScene == plain);
    EXPECT_FALSE(scene.sdkScene.findNode(String("paint")).isNullHandle());
    EXPECT_EQ(scene.meshes.size, 0u);
    EXPECT_EQ(scene.referenceScenes.size(), 0u);
    EXPECT_EQ(scene.intersectors.size, 2u);
    // Later edits of the caller's scene do not reach the copy.
    plain.createNode(String("lambert"), String("later"), String());
    EXPECT_TRUE(scene.sdkScene.findNode(String("later")).isNullHandle());

    sdk::Scene shared = coreonly::coreScene();
    ASSERT_TRUE(shared.parseDefs(String(R"({ "libInfo": { "name": "cli", "prefix": "c", "version": "1.0.0.0",
        "sdkVersion": "26.4.0.0" }, "__cli__shared__scene__": {} })")));
    shared.enableUndo();
    EXPECT_TRUE(shared.undoEnabled());
    EXPECT_TRUE(scene.setSdkScene(shared));
    EXPECT_TRUE(scene.sdkScene == shared);
    EXPECT_FALSE(shared.undoEnabled());
    EXPECT_FALSE(shared.eventsEnabled());

    EXPECT_TRUE(scene.setSdkScene(sdk::Scene(nullptr)));
    EXPECT_TRUE(scene.sdkScene.isNullHandle());
}

TEST(MaterialLookups, IndexOfAndPlainKinds)
{
    Scene scene;
    scene.sdkScene = coreonly::coreScene();
    sdk::Scene& s = scene.sdkScene;
    const sdk::Node lambert = s.createNode(String("lambert"), String("l"), String());
    const sdk::Node other = s.createNode(String("lambert"), String("o"), String());
    MaterialLambert* m = lambertMaterialFor(scene, lambert);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(scene.materialIndexOf(lambert), 10);
    EXPECT_EQ(scene.materialIndexOf(other), -1);
    EXPECT_EQ(scene.materialIndexOf(sdk::Node()), -1);

    ASSERT_TRUE(s.parseDefs(String(R"({ "libInfo": { "name": "derived", "prefix": "d", "version": "1.0.0.0",
        "sdkVersion": "26.4.0.0" }, "dEmitter": { "bases": ["emitter"] }, "dLambert": { "bases": ["lambert"] } })")));
    const struct {
        const char* type;
        bool plain;
    } kinds[] = {{"lambert", true}, {"dLambert", true}, {"conductor", true}, {"emitter", false},
        {"dielectric", false}, {"sheet", false}, {"complexMaterial", false}, {"complexSheet", false},
        {"dEmitter", false}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        const sdk::Node n = s.createNode(String(k.type), String(), String());
        ASSERT_FALSE(n.isNullHandle());
        EXPECT_EQ(isPlainMaterialNode(n), k.plain);
    }
    EXPECT_TRUE(isPlainMaterialNode(sdk::Node()));
}

TEST(SortByPriority, HigherFirstAndMissingPriorityCountsAsZero)
{
    sdk::Scene s = coreonly::coreScene();
    auto modifier = [&](const char* name, long priority) {
        sdk::Node n = s.createNode(String("subdivision"), String(name), String());
        if (priority != -1) n[String("priority")] = priority;
        return n;
    };
    std::vector<sdk::Node> nodes = {modifier("five", 5), modifier("default", -1), modifier("seven", 7)};
    nodes.push_back(s.createNode(String("invert"), String("none"), String()));
    ASSERT_FALSE(nodes.back().hasInput(String("priority"), sdk::AttrType::Null));
    sortByPriority(nodes.data(), nodes.data() + nodes.size());
    std::vector<std::string> order;
    for (const sdk::Node& n : nodes) order.push_back(n.name().buf());
    EXPECT_EQ(order, (std::vector<std::string> {"seven", "five", "none", "default"}));
    EXPECT_FALSE(nodes[2].hasInput(String("priority"), sdk::AttrType::Null)); // not created by the read
}

TEST(MakeNodeRef, TakesACountedReference)
{
    sdk::Scene s = coreonly::coreScene();
    sdk::Node source = s.createNode(String("lambert"), String("x"), String());
    sdk::Node handle;
    sdk::interfaces::INode* impl = source.impl();
    EXPECT_TRUE(makeNodeRef(handle, &impl) == source);
    sdk::interfaces::INode* none = nullptr;
    EXPECT_TRUE(makeNodeRef(handle, &none).isNullHandle());
}

} // namespace
