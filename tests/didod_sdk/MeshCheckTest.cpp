#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/graph/MeshCheck.h"

using namespace scenekit;
using hv::didod_sdk::impl::checkMeshesMessages;
using hv::didod_sdk::impl::checkMeshMessage;
using hv::didod_sdk::impl::meshPointsNeeded;

namespace {

void setBuffer(IInput* input, hv::DataType type, std::vector<float> data)
{
    hv::BufRef b;
    b.ptr = data.data();
    b.type = type;
    b.count = data.size() * sizeof(float) / hv::typeSize(type);
    input->setBuffer(b);
}

void setPolygons(INode* mesh, std::vector<unsigned int> indices)
{
    hv::BufRef b;
    b.ptr = indices.data();
    b.type = hv::DataType::Vec4u;
    b.count = indices.size() / 4;
    in(mesh, "polygons")->setBuffer(b);
}

// A step with the given numbers of points, normals, uv values and tangents.
void addStep(INode* mesh, unsigned points, unsigned normals = 0, unsigned uvs = 0, unsigned tangents = 0)
{
    IInput* step = in(mesh, "steps")->appendElement();
    setBuffer(
        step->createInput("points", AttrType::Buffer), hv::DataType::Pos3f, std::vector<float>(points * 3));
    if (normals)
        setBuffer(step->createInput("normals", AttrType::Buffer), hv::DataType::Vec3f,
            std::vector<float>(normals * 3));
    if (uvs)
        setBuffer(
            step->createInput("uvs", AttrType::Buffer), hv::DataType::Vec2f, std::vector<float>(uvs * 2));
    if (tangents)
        setBuffer(step->createInput("tangents", AttrType::Buffer), hv::DataType::Vec4f,
            std::vector<float>(tangents * 4));
}

} // namespace

TEST(MeshCheck, EachFaultGetsItsMessage)
{
    struct Case {
        const char* what;
        const char* type;
        std::function<void(INode*)> build;
        const char* message;
    };
    const std::vector<unsigned int> cube8 {0, 1, 2, 3, 4, 5, 6, 7};
    const Case cases[] = {
        {"not a mesh", "sphere", [](INode*) {},
            "Node 'm': Node::checkMesh() reports this is a 'sphere' node, not a mesh."},
        {"drawn otherwise", "mesh", [](INode* m) { in(m, "renderAs")->setString("points"); }, ""},
        {"no renderAs", "bareMesh", [](INode*) {}, ""},
        {"no steps", "stepless", [](INode* m) { in(m, "renderAs")->setString("mesh"); },
            "Mesh 'm' has no steps array."},
        {"steps not an array", "flatMesh", [](INode* m) { in(m, "renderAs")->setString("mesh"); },
            "Mesh 'm' steps input is not an array."},
        {"no steps elements", "mesh", [](INode* m) { in(m, "renderAs")->setString("mesh"); },
            "Mesh 'm' steps array has no elements."},
        {"empty polygons", "mesh",
            [](INode* m) {
                in(m, "renderAs")->setString("mesh");
                addStep(m, 8);
            },
            "Mesh 'm': polygons buffer is empty."},
        {"index past the largest point", "mesh",
            [](INode* m) {
                in(m, "renderAs")->setString("mesh");
                setPolygons(m, {0xffffffffu, 0, 0, 0});
                addStep(m, 8);
            },
            "Mesh 'm': polygon index 4294967295 is out of range (the largest point index is 4294967294)."},
        {"step not an object", "realSteps",
            [&cube8](INode* m) {
                in(m, "renderAs")->setString("mesh");
                setPolygons(m, cube8);
                in(m, "steps")->appendElement();
            },
            "Mesh 'm': step 0 is not an object."},
        {"too many uv channels", "mesh",
            [&cube8](INode* m) {
                in(m, "renderAs")->setString("mesh");
                setPolygons(m, cube8);
                addStep(m, 8, 0, 136);
            },
            "Mesh 'm' has too many (17) UV channels on step 0 (only 16 allowed)."},
        {"too few points", "mesh",
            [&cube8](INode* m) {
                in(m, "renderAs")->setString("mesh");
                setPolygons(m, cube8);
                addStep(m, 7);
            },
            "Mesh 'm': step 0 has too few points: 7 (need 8)."},
        {"too few normals", "mesh",
            [&cube8](INode* m) {
                in(m, "renderAs")->setString("mesh");
                setPolygons(m, cube8);
                addStep(m, 8, 5);
            },
            "Mesh 'm': step 0 has too few normals: 5 (need 8)."},
        {"too few tangents", "mesh",
            [&cube8](INode* m) {
                in(m, "renderAs")->setString("mesh");
                setPolygons(m, cube8);
                addStep(m, 8, 8, 16, 15);
            },
            "Mesh 'm': step 0 has too few tangents: 15 (need: 16)."},
        {"fault on the third step", "mesh",
            [&cube8](INode* m) {
                in(m, "renderAs")->setString("mesh");
                setPolygons(m, cube8);
                addStep(m, 8);
                addStep(m, 8);
                addStep(m, 3);
            },
            "Mesh 'm': step 2 has too few points: 3 (need 8)."},
        {"sound", "mesh",
            [&cube8](INode* m) {
                in(m, "renderAs")->setString("mesh");
                setPolygons(m, cube8);
                addStep(m, 8, 8, 128, 128);
            },
            ""},
    };
    for (const Case& c : cases) {
        SceneRef s;
        defineCoreKinds(s.get());
        define(s.get(), "sphere", {}, {{"renderAs", AttrType::String}});
        define(s.get(), "bareMesh", {"mesh"}, {{"polygons", AttrType::Buffer}});
        define(
            s.get(), "stepless", {"mesh"}, {{"renderAs", AttrType::String}, {"polygons", AttrType::Buffer}});
        define(s.get(), "flatMesh", {"mesh"},
            {{"renderAs", AttrType::String}, {"polygons", AttrType::Buffer}, {"steps", AttrType::String}});
        define(s.get(), "realSteps", {"mesh"},
            {{"renderAs", AttrType::String}, {"polygons", AttrType::Buffer},
                {"steps", AttrType::Array, AttrType::Real}});
        INode* m = s->createNode(c.type, "m", "");
        ASSERT_NE(m, nullptr) << c.what;
        c.build(m);
        EXPECT_STREQ(checkMeshMessage(m).buf(), c.message) << c.what;
    }
}

TEST(MeshCheck, PointsNeededAndListsOfMeshes)
{
    SceneRef s;
    defineCoreKinds(s.get());
    std::vector<INode*> meshes;
    for (const char* name : {"a", "b", "c"}) {
        INode* m = s->createNode("mesh", name, "");
        in(m, "renderAs")->setString("mesh");
        setPolygons(m, {0, 1, 2, 7});
        addStep(m, std::string(name) == "b" ? 2 : 8);
        meshes.push_back(m);
    }
    EXPECT_EQ(meshPointsNeeded(meshes[0]), 8u);
    EXPECT_EQ(meshPointsNeeded(s->createNode("texture", "t", "")), 0u);
    INode* empty = s->createNode("mesh", "empty", "");
    EXPECT_EQ(meshPointsNeeded(empty), 1u);
    const hv::StringVector messages = checkMeshesMessages(meshes);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_STREQ(messages[0].buf(), "Mesh 'b': step 0 has too few points: 2 (need 8).");
}

// The points a mesh needs come from its largest index wherever it stands, above 2^31 too.
TEST(MeshCheck, PointsNeededIsOneAboveTheLargestIndex)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* m = s->createNode("mesh", "m", "");
    std::mt19937 g(7);
    for (const unsigned int quads : {1u, 2u, 3u, 9u, 33u}) {
        for (const unsigned int top : {5u, 0x7fffffffu, 0x80000000u, 0xfffffffeu}) {
            for (unsigned int at = 0; at < 4 * quads; at += 1 + at / 4) {
                std::vector<unsigned int> indices(4 * quads);
                for (unsigned int& i : indices) i = g() % top;
                indices[at] = top;
                setPolygons(m, indices);
                SCOPED_TRACE(testing::Message() << quads << " quads, " << top << " at " << at);
                EXPECT_EQ(meshPointsNeeded(m), top + 1u);
            }
        }
    }
}
