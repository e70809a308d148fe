#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/graph/Path.h"
#include "didod_sdk/graph/PathIterator.h"
#include "didod_sdk/graph/Transform.h"

using namespace scenekit;
using hv::didod_sdk::impl::identityMat4;
using hv::didod_sdk::impl::Mat4d;
using hv::didod_sdk::impl::Path;
using hv::didod_sdk::impl::PathIterator;

namespace {

Mat4d translation(double x, double y, double z)
{
    Mat4d m = identityMat4();
    m(3, 0) = x, m(3, 1) = y, m(3, 2) = z;
    return m;
}

// Adds a motion step (time, matrix) to a transform's "steps".
void addStep(INode* xform, double time, const Mat4d& m)
{
    IInput* element = in(xform, "steps")->appendElement();
    element->createInput("time", AttrType::Real)->setReal(time);
    element->createInput("xform", AttrType::Mat4)->setMat4(m);
}

std::vector<std::string> pathTexts(PathIterator* it)
{
    std::vector<std::string> out;
    for (auto* p = it->first(); p; p = it->next()) out.push_back(p->path().buf());
    it->decRef();
    return out;
}

struct Tree {
    SceneRef s;
    Stage st {};
    INode *xf1 = nullptr, *m1 = nullptr, *m2 = nullptr;
    Tree()
    {
        defineCoreKinds(s.get());
        st = makeStage(s.get());
        xf1 = s->createNode("xform", "xf1", "");
        m1 = s->createNode("mesh", "m1", "");
        m2 = s->createNode("mesh", "m2", "");
        addChild(st.world, xf1);
        addChild(st.world, m1);
        addChild(xf1, m2);
    }
};

} // namespace

TEST(PathTransform, StepsBlendInsideAndHoldTheNearestOutside)
{
    Tree t;
    addStep(t.xf1, 0.0, translation(0, 0, 0));
    addStep(t.xf1, 1.0, translation(10, 0, 0));
    Path* p = static_cast<Path*>(t.s->firstPathTo(t.m2, false));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->path().buf(), "world|xf1|m2");
    struct Case {
        double time;
        double x;
    };
    for (const Case c : {Case {0.5, 5.0}, Case {0.0, 0.0}, Case {1.0, 10.0}, Case {0.25, 2.5},
             Case {-3.0, 0.0}, Case {7.0, 10.0}})
        EXPECT_NEAR(p->transform(c.time, ~0ul)(3, 0), c.x, 1e-12) << c.time;
    // A change of a step is seen at the next call.
    hv::didod_sdk::impl::inputAt(in(t.xf1, "steps"), 1)
        ->input(hv::String("xform"))
        ->setMat4(translation(20, 0, 0));
    EXPECT_NEAR(p->transform(1.0, ~0ul)(3, 0), 20.0, 1e-12);
    // The world's own step applies on top.
    addStep(t.st.world, 0.0, translation(0, 1, 0));
    Path* fresh = static_cast<Path*>(t.s->firstPathTo(t.m2, false));
    EXPECT_NEAR(fresh->transform(0.5, ~0ul)(3, 1), 1.0, 1e-12);
    EXPECT_NEAR(fresh->transform(0.5, ~0ul)(3, 0), 10.0, 1e-12);
    fresh->decRef();
    p->decRef();
}

TEST(PathTransform, ParentsVisibilityAndMaterials)
{
    Tree t;
    Path* p = static_cast<Path*>(t.s->firstPathTo(t.m2, false));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parent(0), t.xf1);
    EXPECT_EQ(p->parent(1), t.st.world);
    EXPECT_EQ(p->parent(2), nullptr);
    EXPECT_EQ(p->root(), t.st.world);
    EXPECT_EQ(p->leaf(), t.m2);
    EXPECT_TRUE(p->visible());
    in(t.xf1, "visibility")->setString("inherit");
    in(t.st.world, "visibility")->setString("visible");
    EXPECT_TRUE(p->visible());
    in(t.xf1, "visibility")->setString("HIDDEN");
    EXPECT_FALSE(p->visible());

    INode* wood = t.s->createNode("material", "wood", "");
    INode* steel = t.s->createNode("material", "steel", "");
    INode* tex = t.s->createNode("texture", "tex", "");
    in(t.st.world, "material")->setNode(wood);
    EXPECT_EQ(p->material(), wood);
    in(t.xf1, "material")->setNode(steel);
    EXPECT_EQ(p->material(), steel);
    in(t.xf1, "material")->setNode(tex);
    EXPECT_EQ(p->material(), wood);
    EXPECT_EQ(p->subdivision(), nullptr);
    p->decRef();

    Path empty;
    EXPECT_EQ(empty.root(), nullptr);
    EXPECT_TRUE(empty.visible());
    EXPECT_FALSE(empty.dirty());
    EXPECT_EQ(empty.transform(0.0, ~0ul)(0, 0), 1.0);
}

TEST(PathTransform, InstancersMultiplyTheirInstances)
{
    Tree t;
    INode* inst = t.s->createNode("instancer", "inst", "");
    addChild(t.xf1, inst);
    INode* leaf = t.s->createNode("mesh", "leaf", "");
    addChild(inst, leaf);
    IInput* element = in(inst, "steps")->appendElement();
    element->createInput("time", AttrType::Real)->setReal(0.0);
    element->createInput("xform", AttrType::Mat4)->setMat4(identityMat4());
    std::vector<float> mats;
    for (int i = 0; i < 3; ++i) {
        const Mat4d m = translation(i, 0, 0);
        for (double v : m.m) mats.push_back(float(v));
    }
    hv::BufRef buffer;
    buffer.ptr = mats.data();
    buffer.type = hv::DataType::Mat4f;
    buffer.count = 3;
    element->createInput("instances", AttrType::Buffer)->setBuffer(buffer);
    Path* p = static_cast<Path*>(t.s->firstPathTo(leaf, false));
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->transform(0.0, 2)(3, 0), 2.0, 1e-6);
    EXPECT_NEAR(p->transform(0.0, 5)(3, 0), 0.0, 1e-12);
    const std::vector<Mat4d> all = Path::transformSteps(*p);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NEAR(all[1](3, 0), 1.0, 1e-6);
    Path* plain = static_cast<Path*>(t.s->firstPathTo(t.m2, false));
    EXPECT_TRUE(Path::transformSteps(*plain).empty());
    plain->decRef();
    p->decRef();
}

TEST(PathIteration, PathsComeDepthFirstAndFilterByTypeAndVisibility)
{
    Tree t;
    auto* all = hv::newCounted<PathIterator>(t.st.world, hv::StringVector(), false, false);
    EXPECT_EQ(pathTexts(all), (std::vector<std::string> {"world|xf1", "world|xf1|m2", "world|m1"}));
    hv::StringVector meshes {"mesh"};
    EXPECT_EQ(pathTexts(hv::newCounted<PathIterator>(t.st.world, meshes, false, false)),
        (std::vector<std::string> {"world|xf1|m2", "world|m1"}));
    // One node under two parents: one path per placement.
    addChild(t.xf1, t.m1);
    EXPECT_EQ(pathTexts(hv::newCounted<PathIterator>(t.st.world, t.m1, false, false)),
        (std::vector<std::string> {"world|xf1|m1", "world|m1"}));
    in(t.xf1, "visibility")->setString("hidden");
    EXPECT_EQ(
        pathTexts(hv::newCounted<PathIterator>(t.st.world, t.m1, true, true)), (std::vector<std::string> {}));
    EXPECT_EQ(pathTexts(hv::newCounted<PathIterator>(t.st.world, t.m1, true, false)),
        (std::vector<std::string> {"world|m1"}));
    EXPECT_EQ(pathTexts(hv::newCounted<PathIterator>(t.m1, hv::StringVector(), false, false)),
        (std::vector<std::string> {}));
    EXPECT_EQ(pathTexts(hv::newCounted<PathIterator>(nullptr, hv::StringVector(), false, false)),
        (std::vector<std::string> {}));
}

TEST(PathIteration, ATransformThatIsItsOwnChildEndsTheSearch)
{
    Tree t;
    INode* xf2 = t.s->createNode("xform", "xf2", "");
    addChild(t.xf1, xf2);
    // Close the loop past the assignment's checks: xf2 -> xf1.
    IInput* element = in(xf2, "children")->appendElement();
    forceNodeValue(element, t.xf1);
    const long before = impl_pathInstanceCount();
    const auto paths = pathTexts(hv::newCounted<PathIterator>(t.st.world, hv::StringVector(), false, false));
    EXPECT_EQ(paths, (std::vector<std::string> {"world|xf1", "world|xf1|m2", "world|xf1|xf2", "world|m1"}));
    EXPECT_EQ(impl_pathInstanceCount(), before);
    forceNodeValue(element, nullptr);
}
