#include "didod/core/surfaces/MeshSettings.h"

#include <cstring>

#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/ds/DataType.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod {

namespace {

namespace sdk = hv::didod_sdk;

bool sameText(const hv::String& a, const char* b) { return a.compareNoCase(hv::String(b)) == 0; }

sdk::Node settingsNodeOf(const sdk::Input& input)
{
    const sdk::Node owner = input.node();
    return owner.isNullHandle() ? sdk::Node() : owner.scene(false).settings(true);
}

} // namespace

hv::BufRef typedView(const sdk::Input& input, hv::DataType expected)
{
    hv::BufRef view = input.asBuffer(false, nullptr);
    const unsigned long want = hv::typeSize(expected);
    if (!view.ptr || view.count == 0) return hv::BufRef {nullptr, expected, 0, want, 0, false};
    const unsigned long own = view.type == hv::DataType::Null ? 0 : hv::typeSize(view.type);
    if (own == 0 || (view.stride != 0 && view.stride != own))
        return hv::BufRef {nullptr, expected, 0, want, 0, false};
    if (view.type != expected && !(hv::typeElemSize(view.type) == 4 && own == want))
        view.count = static_cast<unsigned long>(double(view.count) * (double(own) / double(want)));
    view.type = expected;
    view.stride = want;
    return view;
}

int64_t resolveSubdivisionLevel(const hv::didod_sdk::Input& source, bool ipr)
{
    const sdk::Node settings = settingsNodeOf(source);
    const int64_t subdivLevel = settings["subdivLevel"].asInt(false, nullptr);
    const int64_t iprSubdivLevel = settings["iprSubdivLevel"].asInt(false, nullptr);
    const int64_t maxLevel = settings["maxSubdivLevel"].asInt(false, nullptr);
    const int64_t level = source["level"].asInt(false, nullptr);
    const int64_t iprLevel = source["iprLevel"].asInt(false, nullptr);
    int64_t l = ipr ? (iprLevel >= 0 ? iprLevel : iprSubdivLevel) : (level >= 0 ? level : subdivLevel);
    l = std::min(l, maxLevel);
    return std::max<int64_t>(l, 0);
}

void MeshSettings::readFromNode(hv::didod_sdk::Node& node, bool ipr)
{
    const sdk::Input step0 = node["steps"][0ul];
    const sdk::Input sources[5]
        = {node["polygons"], step0["points"], step0["normals"], step0["uvs"], step0["tangents"]};
    polygonsView = typedView(sources[0], hv::DataType::Vec4u);
    pointsView = typedView(sources[1], hv::DataType::Pos3f);
    normalsView = typedView(sources[2], hv::DataType::Vec3f);
    uvsView = typedView(sources[3], hv::DataType::Vec2f);
    tangentsView = typedView(sources[4], hv::DataType::Vec4f);

    uint64_t h = 0;
    for (const sdk::Input& in : sources) {
        const uint64_t k = in.hash(hv::StringVector());
        h ^= k + 0x9E3779B9ull + (h << 6) + (h >> 2);
    }
    geometryHash = h;

    sdk::Input resolved = node.createInput("__resolvedSubdivision__", sdk::AttrType::Node);
    resolved = sdk::Node();
    const sdk::Node override = sdk::acceptedNode(node["subdivision"]["override"]);
    if (!override.isNullHandle()) resolved = override;
    const sdk::Node held = resolved.asNode(false, nullptr);
    if (!held.isNullHandle()) {
        subdivisionInput = resolved;
        subdivisionHash = held.hash(hv::StringVector());
    } else {
        subdivisionInput = node["subdivision"];
        subdivisionHash = subdivisionInput.hash(hv::StringVector());
    }
    subdivisionLevel = static_cast<uint64_t>(resolveSubdivisionLevel(subdivisionInput, ipr));
    subdivisionEnabled = subdivisionLevel != 0;
    maxMemory = subdivisionInput["maxMemory"].asUInt(false, nullptr);

    displacementInput = node["displacement"];
    displacementHash = displacementInput.hash(hv::StringVector());
    displacementEnabled = displacementInput.connected()
        && !sameText(settingsNodeOf(displacementInput)["displacement"].asString(false, nullptr), "disabled");

    smoothTerminator = sameText(node["terminator"].asString(false, nullptr), "smooth");
    flipU = node["flipU"].asBool(false, nullptr);
    flipV = node["flipV"].asBool(false, nullptr);
    flipNormals = node["flipNormals"].asBool(false, nullptr);
    renderAs = node["renderAs"].asString(false, nullptr);
    rounding = node["rounding"].asString(false, nullptr);
    radius = node["radius"].asReal(false, nullptr);
    // The fitted frame and size of a render-as shape, when the node carries them.
    if (node.hasInput("boxFrame", sdk::AttrType::Null)) {
        const hv::math::Mat4d frame = node["boxFrame"].asMat4(false, nullptr);
        std::memcpy(boxFrame, frame.m, sizeof boxFrame);
    }
    if (node.hasInput("boxSize", sdk::AttrType::Null)) {
        const hv::math::Vec3d size = node["boxSize"].asVec3(false, nullptr);
        for (int i = 0; i < 3; ++i) boxSize[i] = size[i];
    }
    const hv::String normalsMode = node["normals"].asString(false, nullptr);
    flatNormals = sameText(normalsMode, "flat") ? 1 : 0;
    recomputeNormals = sameText(normalsMode, "recompute");

    float a = static_cast<float>(node["smoothAngle"].asReal(false, nullptr) * 0.017453292519943295);
    if (!recomputeNormals) {
        a = 0.6981317f + 0.0001f;
    } else if (a < 1e-6f) {
        a = 0.0f;
        flatNormals = 1;
    } else {
        a += 0.0001f;
    }
    smoothAngle = a;
}

void MeshSettings::updateChangeFlags(const MeshSettings& previous)
{
    buffersChanged = polygonsView.ptr != previous.polygonsView.ptr
        || pointsView.ptr != previous.pointsView.ptr || normalsView.ptr != previous.normalsView.ptr
        || uvsView.ptr != previous.uvsView.ptr || tangentsView.ptr != previous.tangentsView.ptr;
    renderAsChanged = renderAs != previous.renderAs;
    geometryChanged = geometryHash != previous.geometryHash || buffersChanged || renderAsChanged
        || flipNormals != previous.flipNormals;
    subdivisionChanged = geometryChanged || subdivisionLevel != previous.subdivisionLevel
        || subdivisionEnabled != previous.subdivisionEnabled || subdivisionHash != previous.subdivisionHash;
    displacementChanged = subdivisionChanged || displacementEnabled != previous.displacementEnabled
        || displacementHash != previous.displacementHash;
}

bool MeshSettings::needsSubdivision() const
{
    return subdivisionEnabled && subdivisionLevel != 0
        && (geometryChanged || subdivisionChanged || displacementChanged);
}

bool MeshSettings::needsDisplacement() const
{
    return displacementEnabled
        && (geometryChanged || displacementChanged
            || (subdivisionEnabled && subdivisionLevel != 0 && subdivisionChanged));
}

bool MeshSettings::rendersAsBox() const
{
    return sameText(renderAs, "box") || sameText(renderAs, "infinityCove");
}
bool MeshSettings::rendersAsSphere() const { return sameText(renderAs, "sphere"); }
bool MeshSettings::rendersAsCylinder() const { return sameText(renderAs, "cylinder"); }
bool MeshSettings::rendersAsPlane() const { return sameText(renderAs, "plane"); }
bool MeshSettings::rendersAsDisk() const { return sameText(renderAs, "disk"); }
bool MeshSettings::rendersAsMesh() const
{
    return !rendersAsBox() && !rendersAsSphere() && !rendersAsCylinder() && !rendersAsPlane()
        && !rendersAsDisk();
}

} // namespace hv::didod
