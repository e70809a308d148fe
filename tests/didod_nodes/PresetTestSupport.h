#pragma once
// Scenes of preset nodes: the hidden nodes they build, read back by name and checked against rows
// of expected values, and an observer that counts every scene event a Prep raises.
#include <functional>
#include <string>
#include <vector>

#include "didod_sdk/scene/SceneObserver.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace presettest {

using hv::String;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::Output;
using hv::didod_sdk::Scene;
using hv::math::Rgbad;

// The input at a dotted path ("materials.3.opacity", "base.color") of the node.
inline Input at(const Node& node, const std::string& path)
{
    Input in;
    size_t from = 0;
    bool first = true;
    while (from <= path.size()) {
        const size_t dot = path.find('.', from);
        const std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        const bool index = !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
        if (first)
            in = node.input(String(part.c_str()));
        else if (index)
            in = in.input(std::stoul(part));
        else
            in = in.input(String(part.c_str()));
        first = false;
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    return in;
}

inline String outNode(const Node& preset) { return kindtest::text(preset, "outNode"); }

// What one hidden input (or node) is expected to be.
struct Want {
    enum What { Real, Color, Text, NodeRef, Conn, Unconnected, Exists, Absent, Kind, Count, OutNode } what;
    const char* node = "";
    const char* path = "";
    double v = 0;
    Rgbad c {};
    const char* s = "";   // text, node name, kind, or the source node of a connection
    const char* out = ""; // the output of a connection
    double tol = 1e-9;
};

inline Want real(const char* n, const char* p, double v, double tol = 1e-9)
{
    return {Want::Real, n, p, v, {}, "", "", tol};
}
inline Want color(const char* n, const char* p, Rgbad c, double tol = 1e-9)
{
    return {Want::Color, n, p, 0, c, "", "", tol};
}
inline Want text(const char* n, const char* p, const char* s) { return {Want::Text, n, p, 0, {}, s}; }
inline Want ref(const char* n, const char* p, const char* node) { return {Want::NodeRef, n, p, 0, {}, node}; }
inline Want conn(const char* n, const char* p, const char* src, const char* out)
{
    return {Want::Conn, n, p, 0, {}, src, out};
}
inline Want loose(const char* n, const char* p) { return {Want::Unconnected, n, p}; }
inline Want exists(const char* n) { return {Want::Exists, n}; }
inline Want absent(const char* n) { return {Want::Absent, n}; }
inline Want kind(const char* n, const char* k) { return {Want::Kind, n, "", 0, {}, k}; }
inline Want count(const char* n, const char* p, double k) { return {Want::Count, n, p, k}; }
inline Want root(const char* name) { return {Want::OutNode, "", "", 0, {}, name}; }

// An edit of the preset node before a Prep.
using Setup = std::function<void(Node&)>;

struct Row {
    const char* label;
    const char* kind;
    const char* name;
    Setup setup;
    Setup again; // an edit before a second Prep, or null
    std::vector<Want> wants;
};

inline void set(Node& n, const char* path, double v) { at(n, path).set(v); }
inline void set(Node& n, const char* path, Rgbad c) { at(n, path).set(c); }
inline void set(Node& n, const char* path, const char* s) { at(n, path).set(String(s)); }
inline void plug(Node& n, const char* path, const char* src, const char* out)
{
    at(n, path) |= n.scene(true).findNode(String(src)).output(String(out));
}

inline void check(const Scene& scene, const Node& preset, const Want& w, const std::string& label)
{
    SCOPED_TRACE(label + " " + w.node + " " + w.path);
    const Node n = scene.findNode(String(w.node));
    if (w.what == Want::OutNode) {
        EXPECT_EQ(outNode(preset), w.s);
        return;
    }
    if (w.what == Want::Absent) {
        EXPECT_TRUE(n.isNullHandle());
        return;
    }
    ASSERT_FALSE(n.isNullHandle());
    if (w.what == Want::Exists) return;
    if (w.what == Want::Kind) {
        EXPECT_EQ(n.type(), w.s);
        return;
    }
    const Input in = at(n, w.path);
    ASSERT_FALSE(in.isNullHandle());
    switch (w.what) {
    case Want::Real:
        EXPECT_NEAR(in.asReal(false, nullptr), w.v, w.tol);
        break;
    case Want::Color: {
        const Rgbad c = in.asRgba(false, nullptr);
        EXPECT_NEAR(c.r, w.c.r, w.tol);
        EXPECT_NEAR(c.g, w.c.g, w.tol);
        EXPECT_NEAR(c.b, w.c.b, w.tol);
        EXPECT_NEAR(c.a, w.c.a, w.tol);
        break;
    }
    case Want::Text:
        EXPECT_EQ(in.asString(false, nullptr), w.s);
        break;
    case Want::NodeRef:
        EXPECT_EQ(in.asNode(false, nullptr).id(), w.s);
        break;
    case Want::Conn:
        ASSERT_TRUE(in.connected());
        EXPECT_EQ(in.output().node().id(), w.s);
        EXPECT_EQ(in.output().name(), w.out);
        break;
    case Want::Unconnected:
        EXPECT_FALSE(in.connected());
        break;
    case Want::Count:
        EXPECT_EQ(in.inputCount(), static_cast<unsigned long>(w.v));
        break;
    default:
        break;
    }
}

// Counts every event of the scene while it lives.
class EventCounter : public hv::didod_sdk::SceneObserver {
public:
    explicit EventCounter(Scene scene) : m_scene(scene) { m_scene.subscribe(this); }
    ~EventCounter() override { m_scene.unsubscribe(this); }
    EventCounter(const EventCounter&) = delete;
    EventCounter& operator=(const EventCounter&) = delete;

    void onNodeAdded(const Node&) override { ++count; }
    void onNodeRemoved(const Node&) override { ++count; }
    void onNodeRenamed(const Node&, const String&) override { ++count; }
    void onInputAdded(const Input&) override { ++count; }
    void onInputRemoved(const Input&) override { ++count; }
    void onInputChanged(const Input& in) override
    {
        ++count;
        last = in.path().buf();
    }
    void onInputConnected(const Input& in) override
    {
        ++count;
        last = in.path().buf();
    }
    void onUndoGroupBegin() override { ++count; }

    int count = 0;
    std::string last; // the path of the last input changed or connected

private:
    Scene m_scene;
};

// Each row in a scene of its own: the sources made, the preset set up and prepared (again after
// the row's edit), then every expectation checked.
inline void runRows(const std::vector<Row>& rows, const std::function<void(kindtest::Kit&)>& sources)
{
    for (const Row& r : rows) {
        kindtest::Kit kit;
        sources(kit);
        Node preset = kit.make(r.kind, r.name);
        if (r.setup) r.setup(preset);
        EXPECT_TRUE(preset.nodePrep()) << r.label;
        if (r.again) {
            r.again(preset);
            EXPECT_TRUE(preset.nodePrep()) << r.label;
        }
        for (const Want& w : r.wants) check(kit.scene, preset, w, r.label);
    }
}

} // namespace presettest
