#pragma once
// Scenes of preset nodes: the hidden nodes they build, read back by name, and an observer that
// counts every scene event a Prep raises.
#include <string>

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

} // namespace presettest
