#include "didod_sdk/graph/MeshCheck.h"

#include "didod_sdk/graph/GraphAccess.h"

#include <cstdint>

#include <emmintrin.h>

namespace hv::didod_sdk::impl {

namespace {

// Length of a buffer input in elements of the named type.
unsigned long measure(IInput* input, hv::DataType as)
{
    hv::BufRef buffer;
    if (!input || !input->asBuffer(buffer, false, nullptr) || !buffer.ptr || buffer.count == 0) return 0;
    const hv::DataType t = buffer.type;
    const unsigned long size = hv::typeSize(t);
    if (t == hv::DataType::Null || size == 0) return 0;
    if (t == as || (size == hv::typeSize(as) && hv::typeElemSize(t) == 4)) return buffer.count;
    return static_cast<unsigned long>(double(buffer.count) * (1.0 / double(hv::typeSize(as))) * double(size));
}

hv::String fail(MeshCheckReport& report, hv::String message)
{
    report.message = message;
    return message;
}

using ull = unsigned long long;

// The largest of n indices, four lanes at a time: the values are moved by 2^31 so that the signed
// compare of SSE2 orders them.
unsigned int largestIndex(const unsigned int* v, unsigned long n)
{
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    __m128i a = bias, b = bias;
    unsigned long i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)), bias);
        const __m128i y = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 4)), bias);
        const __m128i gx = _mm_cmpgt_epi32(x, a), gy = _mm_cmpgt_epi32(y, b);
        a = _mm_or_si128(_mm_and_si128(gx, x), _mm_andnot_si128(gx, a));
        b = _mm_or_si128(_mm_and_si128(gy, y), _mm_andnot_si128(gy, b));
    }
    alignas(16) unsigned int lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(a, bias));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), _mm_xor_si128(b, bias));
    unsigned int largest = 0;
    for (unsigned int l : lanes) largest = l > largest ? l : largest;
    for (; i < n; ++i) largest = v[i] > largest ? v[i] : largest;
    return largest;
}

} // namespace

unsigned int meshPointsNeeded(INode* node)
{
    if (!node || !node->isTypeOf("mesh")) return 0;
    unsigned int largest = 0;
    hv::BufRef buffer;
    IInput* polygons = childNamed(node, "polygons");
    if (polygons && polygons->asBuffer(buffer, false, nullptr) && buffer.ptr) {
        const unsigned long n = measure(polygons, hv::DataType::Vec4u);
        const unsigned int* indices
            = reinterpret_cast<const unsigned int*>(static_cast<const char*>(buffer.ptr) + buffer.offset);
        largest = largestIndex(indices, n * 4);
    }
    return largest + 1u;
}

bool validateMesh(INode* node, MeshCheckReport& report)
{
    report = MeshCheckReport();
    if (!node) {
        fail(report, "Node '': Node::checkMesh() reports this is a '' node, not a mesh.");
        return false;
    }
    const hv::String id = node->id();
    if (!node->isTypeOf("mesh")) {
        fail(report,
            hv::String::format("Node '%s': Node::checkMesh() reports this is a '%s' node, not a mesh.",
                id.buf(), node->type().buf()));
        return false;
    }
    IInput* renderAs = childNamed(node, "renderAs");
    hv::String mode;
    if (!renderAs || !renderAs->asString(mode, false, nullptr) || mode != "mesh") return true;
    IInput* steps = childNamed(node, "steps");
    if (!steps) {
        fail(report, hv::String::format("Mesh '%s' has no steps array.", id.buf()));
        return false;
    }
    if (!steps->isArray(AttrType::Null)) {
        fail(report, hv::String::format("Mesh '%s' steps input is not an array.", id.buf()));
        return false;
    }
    if (steps->inputCount() == 0) {
        fail(report, hv::String::format("Mesh '%s' steps array has no elements.", id.buf()));
        return false;
    }
    if (measure(childNamed(node, "polygons"), hv::DataType::Vec4u) == 0) {
        fail(report, hv::String::format("Mesh '%s': polygons buffer is empty.", id.buf()));
        return false;
    }
    report.pointsNeeded = meshPointsNeeded(node);
    const unsigned int p = report.pointsNeeded;
    if (p == 0) {
        // The largest index wrapped: it is 4294967295, one past any point a mesh can hold.
        fail(report,
            hv::String::format("Mesh '%s': polygon index 4294967295 is out of range (the largest point index "
                               "is 4294967294).",
                id.buf()));
        return false;
    }
    for (unsigned long i = 0; i < steps->inputCount(); ++i) {
        IInput* step = inputAt(steps, i);
        if (!step) {
            fail(report, hv::String::format("Mesh '%s': step %llu is null.", id.buf(), ull(i)));
            return false;
        }
        if (!step->isObject()) {
            fail(report, hv::String::format("Mesh '%s': step %llu is not an object.", id.buf(), ull(i)));
            return false;
        }
        const unsigned long points = measure(childNamed(step, "points"), hv::DataType::Pos3f);
        const unsigned long normals = measure(childNamed(step, "normals"), hv::DataType::Vec3f);
        const unsigned long uvs = measure(childNamed(step, "uvs"), hv::DataType::Vec2f);
        const unsigned long tangents = measure(childNamed(step, "tangents"), hv::DataType::Vec4f);
        const unsigned int channels = static_cast<unsigned int>(uvs) / p;
        report.uvChannels.push_back(channels);
        if (channels > 16) {
            fail(report,
                hv::String::format(
                    "Mesh '%s' has too many (%llu) UV channels on step %llu (only %llu allowed).", id.buf(),
                    ull(channels), ull(i), ull(16)));
            return false;
        }
        if (p > points) {
            fail(report,
                hv::String::format("Mesh '%s': step %llu has too few points: %llu (need %llu).", id.buf(),
                    ull(i), ull(points), ull(p)));
            return false;
        }
        if (normals != 0 && p > normals) {
            fail(report,
                hv::String::format("Mesh '%s': step %llu has too few normals: %llu (need %llu).", id.buf(),
                    ull(i), ull(normals), ull(p)));
            return false;
        }
        const unsigned int needed = p * channels;
        if (tangents != 0 && needed > tangents) {
            fail(report,
                hv::String::format("Mesh '%s': step %llu has too few tangents: %llu (need: %llu).", id.buf(),
                    ull(i), ull(tangents), ull(needed)));
            return false;
        }
    }
    return true;
}

hv::String checkMeshMessage(INode* node)
{
    MeshCheckReport report;
    validateMesh(node, report);
    return report.message;
}

hv::StringVector checkMeshesMessages(const std::vector<INode*>& nodes)
{
    hv::StringVector messages;
    for (INode* node : nodes) {
        const hv::String message = checkMeshMessage(node);
        if (!message.isEmpty()) messages.push_back(message);
    }
    return messages;
}

} // namespace hv::didod_sdk::impl
