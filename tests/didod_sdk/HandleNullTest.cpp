// Null handles answer the empty value of every result, or the special answers of their class.
#include <functional>
#include <gtest/gtest.h>

#include "tests/didod_sdk/AttrTestSupport.h"
#include "didod_sdk/api/Handles.h"

namespace {

using namespace hv::didod_sdk;
using hv::String;
using hv::StringVector;

bool isIdentity4(const hv::math::Mat4d& m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m(i, j) != (i == j ? 1.0 : 0.0)) return false;
    return true;
}
bool isIdentity3(const hv::math::Mat3d& m)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (m(i, j) != (i == j ? 1.0 : 0.0)) return false;
    return true;
}
bool emptyView(const hv::BufRef& b)
{
    return !b.ptr && b.type == hv::DataType::Null && b.count == 0 && b.stride == 0 && b.offset == 0
        && !b.takeOwnership;
}

struct Case {
    const char* what;
    std::function<bool()> check;
};

TEST(HandleNull, EveryHandleClassAnswersTheEmptyValue)
{
    const Node n;
    const Input in;
    const Output out;
    const Layout lay;
    const EnumItem item;
    const Path path;
    const LibInfo lib;
    const Scene scene(nullptr);
    const Svg svg(nullptr);
    const PbrTextureSet pbr(nullptr);
    Node nm;
    Input inm;
    Output outm;
    Scene scenem(nullptr);
    Svg svgm(nullptr);
    LibInfo libm;
    PbrTextureSet pbrm(nullptr);

    const std::vector<Case> cases = {
        // Node
        {"Node::id", [&] { return n.id().isEmpty() && n.name().isEmpty() && n.type().isEmpty(); }},
        {"Node::bases", [&] { return n.bases().empty(); }},
        {"Node::isTypeOf", [&] { return !n.isTypeOf(String("xform")) && !n.isTypeOf(StringVector {"a"}); }},
        {"Node::inputs",
            [&] { return n.inputCount() == 0 && n.inputs().empty() && n.input(String("x")).isNullHandle(); }},
        {"Node::outputs",
            [&] { return n.outputCount() == 0 && n.outputs().empty() && n.output(0ul).isNullHandle(); }},
        {"Node::indexIn", [&] { return n.indexIn(Node()) == -1; }},
        {"Node::scene", [&] { return n.scene(false).isNullHandle(); }},
        {"Node::children", [&] { return n.children(-1).empty() && n.dependencies(true, false).empty(); }},
        {"Node::paths",
            [&] {
                return n.paths(String(), false).empty() && n.firstPathTo(String("a"), false).isNullHandle();
            }},
        {"Node::hash", [&] { return n.hash(StringVector()) == 0 && !n.dirty(true); }},
        {"Node::data", [&] { return n.data() == nullptr && n.pointCloudCount() == 0; }},
        {"Node::pointCloud", [&] { return emptyView(nm.pointCloud(1.0, 10)); }},
        {"Node::svgIcon",
            [&] { return n.svgIcon(true).isEmpty() && n.svgIcon(false).contains(String("<svg")); }},
        {"Node::clone",
            [&] { return nm.clone(true).isNullHandle() && nm.convertTo(String("x")).isNullHandle(); }},
        {"Node::renderSvg", [&] { return n.renderSvg(16, 16, 0, false).isNullHandle(); }},
        {"Node::nodeChanged", [&] { return !nm.nodePrep() && !nm.nodeChanged(Input()); }},
        // Input
        {"Input::typeString", [&] { return in.typeString() == "Null" && in.type() == AttrType::Null; }},
        {"Input::help",
            [&] {
                return in.help(String("en")) == "(no help available)" && in.label(String("en")).isEmpty();
            }},
        {"Input::precision", [&] { return in.precision() == 3 && in.step() == 1.0 && in.realtime(); }},
        {"Input::setPrecision",
            [&] { return !inm.setPrecision(5) && !inm.setStep(2.0) && !inm.setUnits(String("m")); }},
        {"Input::enumItems",
            [&] { return !in.isEnum() && in.enumItemCount() == 0 && in.enumItems().empty(); }},
        {"Input::findEnumItem",
            [&] { return in.findEnumItem(1l).isNullHandle() && in.enumItem(0).isNullHandle(); }},
        {"Input::asBool",
            [&] {
                return !in.asBool(true, nullptr) && in.asInt(true, nullptr) == 0
                    && in.asReal(true, nullptr) == 0.0;
            }},
        {"Input::asVec3",
            [&] {
                auto v = in.asVec3(true, nullptr);
                return v[0] == 0 && v[1] == 0 && v[2] == 0;
            }},
        {"Input::asQuat",
            [&] {
                auto q = in.asQuat(true, nullptr);
                return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1;
            }},
        {"Input::asRgba",
            [&] {
                auto c = in.asRgba(true, nullptr);
                return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 1;
            }},
        {"Input::asMat",
            [&] { return isIdentity3(in.asMat3(true, nullptr)) && isIdentity4(in.asMat4(true, nullptr)); }},
        {"Input::asString",
            [&] { return in.asString(true, nullptr).isEmpty() && in.asNode(true, nullptr).isNullHandle(); }},
        {"Input::asBuffer", [&] { return emptyView(in.asBuffer(true, nullptr)); }},
        {"Input::set",
            [&] {
                return !inm.set(2.5) && !inm.setString("x") && !inm.set(Input()) && !inm.setNode(Node());
            }},
        {"Input::connect",
            [&] { return !inm.connect(Output()) && !in.connected() && in.output().isNullHandle(); }},
        {"Input::inputs",
            [&] { return in.inputCount() == 0 && in.inputs().empty() && in.parent().isNullHandle(); }},
        {"Input::defaultVal",
            [&] { return in.defaultVal<String>(String("d")) == "d" && in.defaultVal<double>(4.0) == 4.0; }},
        {"Input::bufferType",
            [&] { return in.bufferType() == hv::DataType::Null && in.arrayType() == AttrType::Null; }},
        // Output
        {"Output::typeString", [&] { return out.typeString() == "Null" && out.desc().isEmpty(); }},
        {"Output::help", [&] { return out.help(String()) == "(no help available)"; }},
        {"Output::reads", [&] { return out.asReal(nullptr) == 0.0 && isIdentity4(out.asMat4(nullptr)); }},
        {"Output::sample",
            [&] {
                auto c = out.sample(hv::math::Vec2d {{0.5, 0.5}});
                return c.r == 0 && c.a == 1;
            }},
        {"Output::connect",
            [&] { return !outm.connect(Input()) && out.inputCount() == 0 && out.inputs().empty(); }},
        {"Output::hash", [&] { return out.hash(StringVector()) == 0 && out.node().isNullHandle(); }},
        // Layout
        {"Layout::expand", [&] { return lay.expand() && lay.type() == 0 && lay.layoutCount() == 0; }},
        {"Layout::kinds",
            [&] {
                return !lay.isInvalid() && !lay.isLayout() && !lay.isHeader() && !lay.isInput()
                    && !lay.isObject() && !lay.isObjectArray() && !lay.isSeparator();
            }},
        {"Layout::layouts", [&] { return lay.layouts().empty() && lay.layout(0).isNullHandle(); }},
        // EnumItem
        {"EnumItem::values",
            [&] { return item.index() == -1 && item.intValue() == -1 && item.realValue() == -1.0; }},
        {"EnumItem::texts",
            [&] { return !item.isValid() && item.strValue().isEmpty() && item.label(String()).isEmpty(); }},
        // Path
        {"Path::visible", [&] { return path.visible() && isIdentity4(path.transform(0.0, 0)); }},
        {"Path::nodes",
            [&] { return path.count() == 0 && path.nodes().empty() && path.root().isNullHandle(); }},
        {"Path::texts", [&] { return path.path().isEmpty() && path.hash() == 0 && !path.dirty(); }},
        // LibInfo
        {"LibInfo::load", [&] { return !libm.load(String("x.qnd")) && !lib.ok() && lib.status().isEmpty(); }},
        {"LibInfo::fields",
            [&] { return lib.name().isEmpty() && lib.id().isEmpty() && lib.qndText().isEmpty(); }},
        {"LibInfo::renderSvg", [&] { return lib.renderSvg(8, 8, 0, false).isNullHandle(); }},
        // Scene
        {"Scene::id", [&] { return scene.id() == ~0ul && scene.undoLimit() == -1; }},
        {"Scene::colour",
            [&] {
                return scene.ocioConfig() == "OCIO" && scene.colorSpace() == "sRGB"
                    && scene.applyOcioConfig() == "Cannot apply OCIO config.";
            }},
        {"Scene::axisSystem",
            [&] {
                auto s = scene.scale();
                return isIdentity4(scene.axisSystem()) && s[0] == 1 && s[1] == 1 && s[2] == 1;
            }},
        {"Scene::nodes",
            [&] {
                return scene.nodes(String(), false).empty() && scene.findNode(String("a")).isNullHandle();
            }},
        {"Scene::defs",
            [&] {
                return scene.defCount() == 0 && scene.defCategories().empty() && scene.defs(String()).empty();
            }},
        {"Scene::numThreads", [&] { return scene.numThreads(false) == Scene::computeNumThreads(0); }},
        {"Scene::removeNodes", [&] { return scenem.removeNodes(NodeVector {Node()}).empty(); }},
        {"Scene::read", [&] { return scenem.read(String("x.qsa"), false, nullptr).isNullHandle(); }},
        {"Scene::clone", [&] { return scene.clone().isNullHandle() && scene.cameraPath().isNullHandle(); }},
        {"Scene::undo", [&] { return !scene.canUndo() && !scenem.undo(0) && scene.undoList().empty(); }},
        {"Scene::events",
            [&] { return !scene.eventsEnabled() && !scene.inEventGroup() && !scene.isDirty(); }},
        {"Scene::writeHtmlHelp",
            [&] {
                String e;
                return scenem.writeHtmlHelp(e, String()).isEmpty();
            }},
        // Svg
        {"Svg::res", [&] { return svg.xres() == -1 && svg.yres() == -1 && !svg.ok(); }},
        {"Svg::render", [&] { return !svgm.render(8, 8, String("<svg/>"), 0, false) && !svgm.swapRB(); }},
        {"Svg::pixels",
            [&] { return svg.getPixel(0, 0) == 0 && svg.bg() == 0 && !svg.bgr() && emptyView(svg.buf()); }},
        {"Svg::write",
            [&] { return !svg.write(String("a.png")) && svg.svg().isEmpty() && svg.status().isEmpty(); }},
        // PbrTextureSet
        {"PbrTextureSet::resolve",
            [&] { return pbrm.resolve(String("/tmp"), Node()) == 0 && pbr.numResolvedPaths() == 0; }},
        {"PbrTextureSet::channels", [&] { return pbr.color().isEmpty() && !pbr.hasColor() && !pbr.hasAO(); }},
        {"PbrTextureSet::lists",
            [&] { return pbr.getMatches(String("color")).empty() && pbr.summary().isEmpty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.check()) << c.what;
    }
}

TEST(HandleNull, NullHandlesLogNothingExceptIndex)
{
    didod_test::LogRecorder log;
    Node n;
    Input in;
    Output out;
    n.input(String("x"));
    in.asReal(true, nullptr);
    out.asRgba(nullptr);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(in.index(), 0u);
    EXPECT_TRUE(log.contains("index() called on orphan Input, returning 0"));
    EXPECT_EQ(out.index(), 0u);
    EXPECT_TRUE(log.contains("index() called on orphan Output, returning 0"));
}

TEST(HandleNull, NullHandlesCompareEqualAndAssignSafely)
{
    EXPECT_TRUE(Node() == Node());
    EXPECT_TRUE(Path() == Path());
    Svg a;
    Svg b;
    EXPECT_FALSE(a == b) << "two images with equal content are different objects";
    Svg c = a;
    EXPECT_TRUE(a == c);
    c = c;
    a = c;
    EXPECT_TRUE(a.impl() != nullptr);
    EXPECT_FALSE(Scene().isNullHandle());
    EXPECT_FALSE(Svg().isNullHandle());
    EXPECT_FALSE(PbrTextureSet().isNullHandle());
}

} // namespace
