// Named UV channels and the context inputs of texture nodes (a step of the preprocessing pass).
#include "didod/core/update/NamedUvChannels.h"

#include "didod/core/raytrace/UvChannels.h"
#include "didod/core/raytrace/ContextInputs.h"
#include "didod/core/update/Preprocess.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/graph/TextureSlots.h"
#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"

namespace hv::didod_sdk {

namespace {

constexpr unsigned kMaxUvChannels = 16;

const hv::StringVector& wrapperInputs()
{
    static const hv::StringVector names {hv::String("map"), hv::String("xAxis"), hv::String("yAxis"),
        hv::String("zAxis"), hv::String("vec2"), hv::String("vec3"), hv::String("vec4")};
    return names;
}

bool hasUvCoord(const Node& n) { return n.hasInput(hv::String("uvCoord"), AttrType::Null); }

// The number of the "defaultUVs" output o is ("uv0" .. "uv15"), or -1.
int64_t defaultUvIndex(const Output& o)
{
    const hv::String name = o.name();
    for (unsigned c = 0; c < kMaxUvChannels; ++c)
        if (name == hv::String::format("uv%u", c)) return c;
    return kUvUnconnected;
}

NamedUVNodeInfo* channelMap(const Node& namedUv) { return static_cast<NamedUVNodeInfo*>(namedUv.data()); }

uint64_t keyOf(const Node& transform) { return reinterpret_cast<uintptr_t>(transform.impl()); }

} // namespace

Node findUVChannel(Node n, int64_t& channel)
{
    channel = kUvUnconnected;
    while (!n.isNullHandle() && !hasUvCoord(n)) {
        Node next;
        for (const hv::String& name : wrapperInputs()) {
            if (!n.hasInput(name, AttrType::Null)) continue;
            const Input in = n[name];
            if (!in.connected()) continue;
            next = in.output().node();
            break;
        }
        if (next.isNullHandle()) break;
        n = next;
    }
    if (n.isNullHandle() || !hasUvCoord(n)) return Node();
    for (;;) {
        const Output o = n[hv::String("uvCoord")].output();
        if (o.isNullHandle()) return n;
        const Node source = o.node();
        if (source.isTypeOf("defaultUVs")) {
            channel = defaultUvIndex(o);
            return n;
        }
        if (source.isTypeOf("namedUV")) {
            channel = kUvNamed;
            return n;
        }
        if (source.isNullHandle() || !hasUvCoord(source)) return Node();
        n = source;
    }
}

size_t collectChannelAssignments(const Node& transform, hv::ds::Vector<ChannelAssignment>& out)
{
    out.release();
    if (!transform.hasInput(hv::String("channels"), AttrType::Null)) return 0;
    const InputVector entries = transform[hv::String("channels")].inputs();
    for (unsigned long i = 0; i < entries.size(); ++i) {
        const Input e = entries[i];
        const Node texture = hv::didod_sdk::acceptedNode(e, "texture");
        int64_t channel = kUvUnconnected;
        const Node user = findUVChannel(texture, channel);
        if (user.isNullHandle()) continue;
        out.push_back(
            ChannelAssignment {e[hv::String("channel")].asString(true, nullptr), texture, user, channel});
    }
    return out.size;
}

void assignUVChannels(Scene scene, NodeVector nodes)
{
    if (scene.findNode(hv::String("defaultUVs")).isNullHandle()) return;
    NodeVector changed;
    for (unsigned long i = 0; i < nodes.size(); ++i)
        if (nodes[i].isTypeOf("xform") && nodes[i].dirty(true)) changed.push_back(nodes[i]);

    const NodeVector named = scene.nodes(hv::String("namedUV"), false);
    for (unsigned long i = 0; i < named.size(); ++i) {
        NamedUVNodeInfo* map = channelMap(named[i]);
        if (map)
            for (unsigned long k = 0; k < changed.size(); ++k) map->channels.erase(keyOf(changed[k]));
        if (!map || map->channels.empty()) scene.removeNode(named[i]);
    }

    hv::ds::Vector<NamedUvAssignment> found;
    hv::ds::Vector<ChannelAssignment> assignments;
    for (unsigned long x = 0; x < changed.size(); ++x) {
        const Node transform = changed[x];
        const Input children = transform[hv::String("children")];
        if (children.inputCount() == 0) continue;
        if (collectChannelAssignments(transform, assignments) == 0) continue;
        for (unsigned long y = 0; y < children.inputCount(); ++y) {
            const Node child = hv::didod_sdk::acceptedNode(children[y]);
            if (!child.hasInput(hv::String("channels"), AttrType::Array)) continue;
            const Input names = child[hv::String("channels")];
            if (names.arrayType() != AttrType::String) continue;
            unsigned long n = names.inputCount();
            if (n > kMaxUvChannels) {
                hv::logWarning(
                    "Too many UV channels on '%s', clamping to maximum of 16.", child.name().buf());
                n = kMaxUvChannels;
            }
            for (uint64_t a = 0; a < assignments.size; ++a) {
                ChannelAssignment& assignment = assignments.data[a];
                unsigned long k = 0;
                while (k < n && !(names[k].asString(true, nullptr) == assignment.name)) ++k;
                if (k == n) continue;
                found.push_back(NamedUvAssignment {transform, assignment.texture, assignment.user, k});
                if (assignment.channel != kUvNamed && assignment.channel != static_cast<int64_t>(k)) {
                    const Node fresh = scene.createNode(hv::String("namedUV"), hv::String(), hv::String(""));
                    Input uv = assignment.user[hv::String("uvCoord")];
                    uv |= fresh.output(hv::String("uv"));
                    assignment.channel = static_cast<int64_t>(k);
                }
            }
        }
    }
    for (uint64_t r = 0; r < found.size; ++r) {
        const NamedUvAssignment& fact = found.data[r];
        const Output source = fact.user[hv::String("uvCoord")].output();
        const Node v = source.isNullHandle() ? Node() : source.node();
        if (!v.isTypeOf("namedUV")) continue;
        NamedUVNodeInfo* map = channelMap(v);
        if (!map) {
            hv::logError("Null data on named UV for assignment %s -> %s (index %llu).",
                fact.transform.name().buf(), fact.user.name().buf(),
                static_cast<unsigned long long>(fact.position));
            continue;
        }
        map->channels.set(keyOf(fact.transform), fact.position);
    }
}

void connectContextInputs(Scene scene, NodeVector nodes)
{
    Node defaultUvs = scene.findNode(hv::String("defaultUVs"));
    if (defaultUvs.isNullHandle())
        defaultUvs = scene.createNode(hv::String("defaultUVs"), hv::String(), hv::String(""));
    Node impact = scene.findNode(hv::String("impactInfo"));
    if (impact.isNullHandle())
        impact = scene.createNode(hv::String("impactInfo"), hv::String(), hv::String(""));
    assignUVChannels(scene, nodes);
    hv::LogProgress progress(hv::String("Connect context inputs"), nodes.size(), 0, true);
    for (unsigned long i = 0; i < nodes.size(); ++i) {
        progress.step(-1);
        const Node n = nodes[i];
        if (n.isTypeOf("texform"))
            hv::didod::connectContextInput(
                n, hv::String("uvCoord"), defaultUvs, hv::String("uv0"), AttrType::Vec2);
        if (n.isTypeOf("texture3d")) {
            hv::didod::connectSameNamedInput(n, hv::String("tangentFrame"), impact, AttrType::Mat3);
            hv::didod::connectSameNamedInput(n, hv::String("localPosition"), impact, AttrType::Pos3);
        }
    }
    progress.end();
}

} // namespace hv::didod_sdk
