// Steps of the build at render start: live-light groups mapped onto emitter records and
// environment roles, the material preparation order and the data emitters get, identification
// colours of materials, and the environment lights' suns and sphere areas.
#include <cmath>

#include "tests/didod_core/SceneBuildFixture.h"
#include "didod/core/materials/MaterialComposition.h"
#include "hv_core/random/PcgRng.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace buildtest;

// Live lights: groups of the settings' "liveLights" node, each a list of element nodes.
void setGroups(BuildScene& b, const std::vector<std::vector<sdk::Node>>& groups)
{
    sdk::Node live = b.s.createNode(String("liveLights"), String("live"), String());
    b.s.settings(true)[String("liveLights")] = live;
    for (const auto& elements : groups) {
        sdk::Input group = live[String("groups")].appendElement();
        for (const sdk::Node& e : elements) group[String("elements")].appendElement() = e;
    }
}

struct LiveScene : BuildScene {
    sdk::Node dome;
    Instance* lampA = nullptr;
    Instance* lampB = nullptr;
    Emitter* glowA = nullptr;

    LiveScene()
    {
        dome = s.createNode(String("colorDome"), String("dome"), String());
        s.settings(true)[String("environment")] = dome;
        glowA = emitter("glowA");
        lampA = place(shape(), glowA, "lampA");
        lampB = place(shape(), emitter("glowB"), "lampB");
    }
    sdk::Node node(const char* name) { return s.findNode(String(name)); }
    std::vector<int32_t> roleGroups()
    {
        std::vector<int32_t> out;
        for (Environment* e : scene.environment.current) out.push_back(e ? e->liveLightGroup : -99);
        return out;
    }
};

TEST(LiveLightGroups, GroupsDefaultGroupAndConflicts)
{
    struct Case {
        const char* what;
        std::vector<std::vector<const char*>> groups;
        int32_t a, b, roles;
        uint32_t count;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"no groups", {}, -1, -1, -1, 0, nullptr},
        {"one xform of two", {{"lampA"}}, 0, 1, 1, 2, nullptr},
        {"everything named", {{"lampA", "lampB", "dome"}}, 0, 0, 0, 1, nullptr},
        {"emitters in two groups", {{"lampA"}, {"glowB", "dome"}}, 0, 1, 1, 2, nullptr},
        {"the same xform twice is skipped silently", {{"lampA"}, {"lampA"}}, 0, 2, 2, 3, nullptr},
        {"the material first, then its xform", {{"glowA"}, {"lampA"}}, 0, 2, 2, 3, "lampA (xform)"},
        {"a sun without a sun instance", {{"sun"}}, 1, 1, 1, 2, nullptr},
        {"empty and unsupported elements", {{"paint"}}, 1, 1, 1, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveScene b;
        b.s.createNode(String("sun"), String("sun"), String());
        b.s.createNode(String("lambert"), String("paint"), String());
        std::vector<std::vector<sdk::Node>> groups;
        for (const auto& g : c.groups) {
            groups.emplace_back();
            for (const char* name : g) groups.back().push_back(b.node(name));
        }
        if (!groups.empty()) setGroups(b, groups);
        LogCapture log;
        EXPECT_TRUE(b.build());
        EXPECT_EQ(b.lampA->lightRecord->liveLightGroup, c.a);
        EXPECT_EQ(b.lampB->lightRecord->liveLightGroup, c.b);
        EXPECT_EQ(b.roleGroups(), std::vector<int32_t>(4, c.roles));
        EXPECT_EQ(b.scene.lights.liveLightGroupCount, c.count);
        const std::string warning
            = c.warning ? std::string("assigned to multiple Live Lights groups: ") + c.warning : "";
        bool found = false;
        for (const std::string& l : log.lines())
            if (l.find("assigned to multiple Live Lights groups") != std::string::npos) {
                EXPECT_NE(l.find(warning), std::string::npos) << l;
                found = true;
            }
        EXPECT_EQ(found, c.warning != nullptr);
    }
}

// Materials that note the order of their preparation and what was prepared before them.
struct Recorder : Material {
    Recorder(std::vector<int>& order, int tag, std::vector<Material*> watched = {})
        : order(order), tag(tag), watched(std::move(watched))
    { }
    void prepare() override
    {
        order.push_back(tag);
        for (Material* w : watched) compositionsDone += w->changed ? 0 : 1;
    }
    std::vector<int>& order;
    int tag;
    std::vector<Material*> watched;
    int compositionsDone = 0;
};

TEST(PrepareMaterials, PlainMaterialsInDescendingPositionThenCompositions)
{
    Scene scene;
    std::vector<int> order;
    auto* c10 = new MaterialComposition();
    auto* c12 = new MaterialComposition();
    std::vector<Recorder*> defaults;
    for (int i = 0; i < 10; ++i) {
        defaults.push_back(new Recorder(order, i, {c10, c12}));
        scene.materials[uint64_t(i)] = defaults.back();
    }
    *scene.materials.appendSlot() = c10;
    *scene.materials.appendSlot() = new Recorder(order, 11);
    *scene.materials.appendSlot() = c12;
    *scene.materials.appendSlot() = new Recorder(order, 13);
    for (Material* m : scene.materials) m->changed = true;
    scene.prepareMaterials();
    EXPECT_EQ(order, (std::vector<int> {13, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(defaults[0]->compositionsDone, 0); // the last plain one still sees both unprepared
    for (Material* m : scene.materials) EXPECT_FALSE(m->changed);
    for (Recorder* r : defaults) delete r;
    for (uint64_t i = 0; i < 10; ++i) scene.materials[i] = &scene.defaultMaterial;
}

TEST(PrepareMaterials, EmittersLearnTheSceneAndMaterialsGetColoursByName)
{
    BuildScene b;
    TestShape* ground = b.shape();
    ground->setBox(0, 0, 0, 2, 4, 4); // centre (1, 2, 2), half-diagonal 3
    b.place(ground, b.lambert("paint"), "ground");
    Emitter* glow = b.emitter("glow");
    b.place(b.shape(), glow, "lamp");
    b.scene.camera->eye = {1, 1, 1};
    b.scene.camera->focusPoint = {4, 5, 1};
    EXPECT_TRUE(b.build());
    EXPECT_EQ(glow->sceneCentre[0], 1.0);
    EXPECT_EQ(glow->sceneCentre[1], 2.0);
    EXPECT_EQ(glow->sceneCentre[2], 2.0);
    EXPECT_DOUBLE_EQ(glow->sceneRadius, 3.0 * 1.001);
    EXPECT_DOUBLE_EQ(glow->boundingDiskPdf, 1.0 / (hv::math::kPi * glow->sceneRadius * glow->sceneRadius));
    EXPECT_EQ(glow->cameraDistance, 5.0);

    // Colours come from the node's name: equal names (in two scenes) give equal colours.
    sdk::Scene other = coreonly::coreScene();
    Material* twin
        = b.own(new MaterialLambert(other.createNode(String("lambert"), String("paint"), String()), {}));
    Material* bare = b.own(new MaterialLambert(sdk::Node(), {}));
    Material* kept = b.lambert("kept");
    kept->idColor[2] = 0.25f;
    b.scene.prepareMaterials();
    auto rgb = [](const Material* m) {
        return std::vector<float> {m->idColor[0], m->idColor[1], m->idColor[2]};
    };
    auto colourOf = [](const hv::String& name) {
        hv::PcgRng rng(name.hash());
        std::vector<float> c;
        for (int i = 0; i < 3; ++i) c.push_back(std::fma(rng.uniformFloat(), 0.85f, 0.025f));
        return c;
    };
    EXPECT_EQ(rgb(twin), colourOf(String("paint")));
    EXPECT_EQ(rgb(b.scene.materials[10]), rgb(twin));
    EXPECT_EQ(rgb(bare), colourOf(String()));
    EXPECT_EQ(rgb(kept), (std::vector<float> {0, 0, 0.25f}));
}

// Environment lights: a scene whose four roles hold colour domes, with sun instances the test places.
struct RoleScene {
    Scene scene;
    sdk::Scene s = coreonly::coreScene();
    EmitterDirectional* sunEmitter(const char* node)
    {
        auto* e = new EmitterDirectional(
            node ? s.createNode(String("sun"), String(node), String()) : sdk::Node());
        e->scale = 1.0;
        *scene.materials.appendSlot() = e;
        return e;
    }
    Instance* sunAt(unsigned role, Material* m, float3 direction)
    {
        Instance* i = scene.setInstance(3 + 2 * role, sdk::Path(), 0, nullptr, kIdentity, m, {});
        i->normalZ = direction;
        scene.environment.slots[role].sunInstance = i;
        return i;
    }
    RoleScene()
    {
        for (unsigned r = 0; r < 4; ++r) scene.environment.current[r] = &scene.environment.slots[r].colorEnv;
    }
    const DirectionalLightRecord& record(unsigned role)
    {
        return scene.environment.current[role]->directionalLight;
    }
};

TEST(EnvironmentLights, ARoleShowingTheIlluminationSunUsesItsInstance)
{
    RoleScene r;
    EmitterDirectional* shared = r.sunEmitter("sky");
    r.sunAt(1, shared, {0, 0, 1});
    r.sunAt(2, shared, {1, 0, 0});                // same node as the illumination sun
    r.sunAt(3, r.sunEmitter("other"), {0, 1, 0}); // another node
    r.scene.setupEnvironmentLights();
    EXPECT_TRUE(r.record(1).valid);
    EXPECT_EQ(r.record(2).direction[2], 1.0f); // bound to the illumination role's instance
    EXPECT_EQ(r.record(3).direction[1], 1.0f);
    EXPECT_FALSE(r.record(0).valid); // no sun
}

TEST(EnvironmentLights, SphereAreasOfTheFirstThreeRolesAndEmptyRecordsWithoutSuns)
{
    for (double radius : {1.0, 1e-13}) {
        SCOPED_TRACE(radius);
        RoleScene r;
        r.scene.lights.sphereRadius = radius;
        EmitterRecord records[4];
        for (unsigned role = 0; role < 4; ++role) {
            Instance* dome
                = r.scene.setInstance(2 + 2 * role, sdk::Path(), 0, nullptr, kIdentity, nullptr, {});
            dome->lightRecord = &records[role];
            r.scene.environment.slots[role].imageInstance = dome;
        }
        r.scene.environment.current[0]->directionalLight.valid = true;
        r.scene.setupEnvironmentLights();
        const float area = float(4.0 * hv::math::kPi * radius * radius);
        for (unsigned role = 0; role < 3; ++role) {
            EXPECT_FLOAT_EQ(records[role].sphereArea, area);
            EXPECT_EQ(records[role].inverseSphereArea, radius == 1.0 ? 1.0f / area : 0.0f);
        }
        EXPECT_EQ(records[3].sphereArea, 0.0f);
        for (unsigned role = 0; role < 4; ++role) EXPECT_FALSE(r.record(role).valid);
        for (unsigned role = 0; role < 4; ++role)
            r.scene.environment.slots[role].imageInstance->lightRecord = nullptr;
    }
}

} // namespace
