#include <gtest/gtest.h>
#include <atomic>

#include <string>
#include <thread>
#include <vector>

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "didod_sdk/scene/SceneObserver.h"

using namespace scenekit;
using hv::didod_sdk::impl::Output;
using hv::didod_sdk::impl::typesCompatible;

TEST(OutputConnect, TypeRulesDecideWhichInputsAnOutputFeeds)
{
    using T = AttrType;
    struct Case {
        T output;
        T input;
        bool ok;
    };
    const Case cases[] = {
        {T::Bool, T::Real, true},
        {T::Real, T::Bool, false},
        {T::Real, T::Vec3, true},
        {T::Vec3, T::Real, false},
        {T::Mat3, T::Mat4, true},
        {T::Mat4, T::Mat3, true},
        {T::String, T::String, true},
        {T::String, T::Int, false},
        {T::Int, T::String, false},
        {T::Null, T::Int, false},
        {T::Rgba, T::Vec2, true},
        {T::Node, T::Node, true},
        {T::Buffer, T::Buffer, true},
        {T::UInt, T::Int, true},
        {T::Quat, T::Mat3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typesCompatible(c.output, c.input), c.ok)
            << hv::didod_sdk::attrTypeName(c.output) << " -> " << hv::didod_sdk::attrTypeName(c.input);

    SceneRef s;
    defineCoreKinds(s.get());
    INode* tex = s->createNode("texture", "tex", "");
    INode* mat = s->createNode("material", "mat", "");
    EXPECT_TRUE(out(tex, "outFlag")->connect(in(mat, "roughness")));
    EXPECT_FALSE(out(tex, "outAlpha")->connect(in(tex, "flag")));
    EXPECT_FALSE(out(tex, "outText")->connect(in(mat, "roughness")));
    EXPECT_TRUE(out(tex, "outAlpha")->connect(in(mat, "color")));
}

namespace {

struct ConnectRecorder : hv::didod_sdk::SceneObserver {
    int connected = 0;
    void onInputConnected(const hv::didod_sdk::Input&) override { ++connected; }
};

} // namespace

TEST(OutputConnect, ConnectionsMoveBetweenOutputsAndRefuseCyclesAndOtherScenes)
{
    SceneRef s;
    defineCoreKinds(s.get());
    ConnectRecorder rec;
    s->subscribe(&rec);
    INode* t1 = s->createNode("texture", "t1", "");
    INode* t2 = s->createNode("texture", "t2", "");
    INode* mat = s->createNode("material", "mat", "");
    IInput* color = in(mat, "color");
    ASSERT_TRUE(out(t1, "outColor")->connect(color));
    EXPECT_EQ(rec.connected, 1);
    EXPECT_TRUE(out(t1, "outColor")->connect(color));
    EXPECT_EQ(rec.connected, 1);
    ASSERT_TRUE(out(t2, "outColor")->connect(color));
    EXPECT_EQ(rec.connected, 2);
    EXPECT_FALSE(out(t1, "outColor")->connectedTo(color));
    EXPECT_EQ(out(t1, "outColor")->inputCount(), 0u);
    EXPECT_EQ(color->output(), out(t2, "outColor"));

    // mat now depends on t2: feeding t2 from mat would close a loop.
    EXPECT_FALSE(out(mat, "outColor")->connect(in(t2, "scale")));
    // Its own node is refused silently.
    EXPECT_FALSE(out(mat, "outColor")->connect(in(mat, "roughness")));

    SceneRef other;
    defineCoreKinds(other.get());
    INode* foreign = other->createNode("material", "foreign", "");
    EXPECT_FALSE(out(t1, "outColor")->connect(in(foreign, "color")));

    out(t2, "outColor")->disconnect(color);
    EXPECT_FALSE(color->connected());
    EXPECT_EQ(rec.connected, 3);
    out(t2, "outColor")->disconnect(color);
    EXPECT_EQ(rec.connected, 3);
    s->unsubscribe(&rec);
}

TEST(OutputConnect, QueriesNamesAndHashes)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* tex = s->createNode("texture", "tex", "");
    INode* mat = s->createNode("material", "mat", "");
    IOutput* color = out(tex, "outColor");
    ASSERT_TRUE(color->connect(in(mat, "color")));
    EXPECT_EQ(color->inputNamed("COLOR"), in(mat, "color"));
    EXPECT_EQ(color->inputNamed("other"), nullptr);
    EXPECT_EQ(color->input(1), nullptr);
    EXPECT_STREQ(color->path().buf(), "tex.outColor");
    EXPECT_STREQ(color->typeString().buf(), "Rgba");
    EXPECT_EQ(color->index(), 0u);
    EXPECT_STREQ(color->label("en").buf(), "outColor");
    hv::StringVector ignore {"OUTCOLOR"};
    EXPECT_EQ(color->hash(ignore), 0u);
    EXPECT_NE(color->hash(hv::StringVector()), 0u);

    Output* orphan = hv::newCounted<Output>(nullptr, "loose", hv::DataType::Float);
    EXPECT_STREQ(orphan->typeString().buf(), "Float[]");
    EXPECT_EQ(orphan->index(), 0u);
    float value = 0;
    hv::BufRef buffer;
    EXPECT_FALSE(orphan->asBuffer(buffer, nullptr));
    double real = value;
    EXPECT_FALSE(orphan->asReal(real, nullptr));
    orphan->decRef();
    Output* unknown = hv::newCounted<Output>(nullptr, "odd", static_cast<hv::DataType>(60));
    EXPECT_STREQ(unknown->typeString().buf(), "<unknown>[]");
    unknown->decRef();
}

TEST(OutputConnect, PathFollowsTheNodeThroughCopiesAndRenames)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* tex = s->createNode("texture", "tex", "");
    IOutput* color = out(tex, "outColor");
    EXPECT_STREQ(color->path().buf(), "tex.outColor");

    // A copy of the scene: the same name, types and information under the copied node.
    hv::didod_sdk::interfaces::IScene* copy = s->clone();
    ASSERT_NE(copy, nullptr);
    copy->incRef();
    INode* texCopy = copy->findNode("tex");
    ASSERT_NE(texCopy, nullptr);
    IOutput* colorCopy = out(texCopy, "outColor");
    ASSERT_NE(colorCopy, color);
    EXPECT_STREQ(colorCopy->path().buf(), "tex.outColor");
    EXPECT_EQ(colorCopy->node(), texCopy);
    EXPECT_EQ(colorCopy->type(), color->type());
    EXPECT_EQ(colorCopy->attrInfo(), color->attrInfo());
    copy->decRef();

    // A node made from its definition, then renamed.
    INode* other = s->createNode("texture", "", "");
    const std::string expected = std::string(other->name().buf()) + ".outColor";
    EXPECT_EQ(std::string(out(other, "outColor")->path().buf()), expected);
    ASSERT_TRUE(hv::didod_sdk::impl::setNodeName(other, "renamed"));
    EXPECT_STREQ(out(other, "outColor")->path().buf(), "renamed.outColor");
}

// Paths are built when first asked for: every thread reads the same text, renames and moves are
// followed, the meta mark is right without the text, and an input held past its removal keeps its
// path.
TEST(OutputConnect, InputPathsAreTheSameFromEveryThreadAndFollowRenames)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* mat = s->createNode("material", "mat", "");
    IInput* obj = mat->createInput(hv::String("obj"), AttrType::Object);
    IInput* x = obj->createInput(hv::String("x"), AttrType::Real);
    IInput* meta = mat->createInput(hv::String("_Meta"), AttrType::Object)
                       ->createInput(hv::String("k"), AttrType::Real);
    IInput* arr = mat->createArray(hv::String("arr"), AttrType::Real);
    IInput* e = arr->appendElement();
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (x->path() != "mat.obj.x" || e->path() != "mat.arr[0]"
                    || out(mat, "outColor")->path() != "mat.outColor")
                    ++wrong;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(meta->isMeta());
    EXPECT_FALSE(x->isMeta());
    EXPECT_STREQ(meta->path().buf(), "mat._Meta.k");
    ASSERT_TRUE(hv::didod_sdk::impl::setNodeName(mat, "renamed"));
    EXPECT_STREQ(x->path().buf(), "renamed.obj.x");
    EXPECT_STREQ(e->path().buf(), "renamed.arr[0]");
    x->incRef();
    ASSERT_TRUE(obj->removeInput(hv::String("x")));
    EXPECT_STREQ(x->path().buf(), "renamed.obj.x");
    x->decRef();
}

TEST(OutputConnect, DestroyingAnOutputLeavesItsInputsUnconnected)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* mat = s->createNode("material", "mat", "");
    INode* tex = s->createNode("texture", "tex", "");
    IInput* color = in(mat, "color");
    ASSERT_TRUE(out(tex, "outColor")->connect(color));
    const long before = impl_outputInstanceCount();
    tex->removeOutput(hv::String("outColor"));
    EXPECT_EQ(impl_outputInstanceCount(), before - 1);
    EXPECT_EQ(color->output(), nullptr);
}
