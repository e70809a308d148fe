// Fuzzes the mesh optimiser: a mesh node (of a small library shaped like the core one) built from bytes (buffers of any
// element type and count, the "optimized" flag, the number of motion steps, a triangle list) and
// optimised. It must never crash or read outside a buffer.
//
// Layout: byte 0 flags (bit 0: an "optimized" input, bit 1: its value, bits 2-3: steps 0-3);
// then up to six buffers (polygons, triangles, then points, normals, uvs, tangents of every step),
// each a type byte, a 16-bit element count and the element bytes (missing bytes read as 0, for
// at most kMissingElements elements beyond those the input holds: a count no input fills costs
// megabytes per run and finds nothing a shorter one does not).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "didod/core/geometry/MeshOptimizer.h"
#include "didod_sdk/defs/NodeLibrary.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"

using hv::String;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;

namespace {

void quiet(void*, hv::LogType, const char*) { }

// The mesh kind as the core library declares what the optimiser and the mesh check read.
const char* kMeshLibrary = R"({"libInfo": {"prefix": "f", "version": "1", "sdkVersion": "1"},
    "node": {"inputs": {"name": {"type": "string"}, "_libID": {"type": "string"}, "_libPrefix": {"type": "string"}}},
    "geometry": {"abstract": true},
    "mesh": {"bases": ["geometry"], "inputs": {
        "polygons": {"type": "vec4u[]"},
        "renderAs": {"type": "string", "value": "mesh"},
        "steps": {"type": "object[]", "inputs": {"time": {"type": "real"}, "points": {"type": "pos3f[]"},
            "normals": {"type": "vec3f[]"}, "uvs": {"type": "vec2f[]"}, "tangents": {"type": "vec4f[]"}}}}},
    "camera": {}})";

constexpr unsigned long kMissingElements = 1024;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

// Sets input to a buffer read from the bytes; a type byte of 0 leaves the input without one.
void readBuffer(Reader& r, Input in)
{
    const uint8_t t = r.byte();
    if (t == 0 || in.isNullHandle()) return;
    const hv::DataType type = static_cast<hv::DataType>(t % hv::kDataTypeCount);
    unsigned long count = r.byte() | (unsigned long)(r.byte()) << 8;
    const unsigned long elem = hv::typeSize(type);
    if (elem == 0) return;
    const unsigned long held = (r.size - std::min(r.at, r.size)) / elem;
    count = std::min(count, held + kMissingElements);
    std::vector<uint8_t> bytes(count * elem, 0);
    for (auto& b : bytes) {
        if (r.at >= r.size) break;
        b = r.byte();
    }
    hv::BufRef b;
    b.ptr = bytes.data();
    b.type = type;
    b.count = count;
    in.set(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static hv::didod_sdk::Scene* scene = [] {
        hv::subscribeLog(nullptr, &quiet);
        auto* impl = static_cast<hv::didod_sdk::impl::Scene*>(impl_createScene());
        auto* s = new hv::didod_sdk::Scene(impl);
        hv::didod_sdk::impl::parseNodeLibrary(impl, String(kMeshLibrary), nullptr);
        return s;
    }();
    Reader r {data, size};
    const uint8_t flags = r.byte();
    Node m = scene->createNode(String("mesh"), String("m"), String(""));
    if (m.isNullHandle()) return 0;
    if (flags & 1) m.createInput(String("optimized"), AttrType::Bool).set(bool(flags & 2));
    readBuffer(r, m[String("polygons")]);
    readBuffer(r, m.createInput(String("triangles"), AttrType::Buffer));
    const int steps = (flags >> 2) & 3;
    const size_t stepStart = r.at;
    for (int s = 0; s < steps; ++s) {
        r.at = stepStart; // every step holds the same buffers
        Input step = m[String("steps")].appendElement();
        for (const char* name : {"points", "normals", "uvs", "tangents"})
            readBuffer(r, step.createInput(String(name), AttrType::Buffer));
    }
    // One node, on this thread: the worker fan-out's waits would add coverage that depends on
    // timing, and it hands a single node to one worker anyway.
    bool ok = true;
    hv::didod::optimizeMeshNode(m, ok);
    scene->removeNode(m);
    return 0;
}
