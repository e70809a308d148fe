// The upgrade frame, the shared rule helpers, and the blocks for versions 20181004 and up
// to 20191122.
#include <algorithm>
#include <cmath>
#include <limits>

#include "didod_sdk/api/InputLookup.h"
#include "didod_sdk/files/UpgradeRules.h"
#include "didod_sdk/scene/Replace.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "hv_core/math/Constants.h"

namespace hv::didod_sdk {

namespace {

using Block = void (*)(Scene&, UpgradeSkipSet&);

struct BlockEntry {
    unsigned long threshold;
    Block run;
};

// Blocks that run for every version at or below their threshold, oldest first.
constexpr BlockEntry kBlocks[] = {
    {20191122ul, upgrade::block20191122},
    {20200325ul, upgrade::block20200325},
    {20200427ul, upgrade::block20200427},
    {20200520ul, upgrade::block20200520},
    {20200620ul, upgrade::block20200620},
    {20210319ul, upgrade::block20210319},
    {20211215ul, upgrade::block20211215},
    {20220413ul, upgrade::block20220413},
    {20220609ul, upgrade::block20220609},
    {20221123ul, upgrade::block20221123},
    {20221203ul, upgrade::block20221203},
    {20221229ul, upgrade::block20221229},
    {20230411ul, upgrade::block20230411},
    {20240924ul, upgrade::block20240924},
    {20241014ul, upgrade::block20241014},
};

} // namespace

std::vector<unsigned long> upgradeBlocksFor(unsigned long version)
{
    std::vector<unsigned long> out;
    if (version == 20181004ul) out.push_back(20181004ul);
    for (const BlockEntry& b : kBlocks)
        if (version <= b.threshold) out.push_back(b.threshold);
    return out;
}

void upgradeScene(Scene scene, unsigned long version, UpgradeSkipSet& skip)
{
    if (scene.isNullHandle()) return;
    if (version == 20181004ul) upgrade::block20181004(scene, skip);
    for (const BlockEntry& b : kBlocks)
        if (version <= b.threshold) b.run(scene, skip);
    static_cast<impl::Scene*>(scene.impl())->setFileVersion(sceneVersions[0]);
}

namespace upgrade {

Input find(const Node& node, const char* name) { return inputIfPresent(node, name); }

Input find(const Input& container, const char* name) { return inputIfPresent(container, name); }

bool has(const Node& node, const char* name, AttrType type) { return node.hasInput(name, type); }

Input target(Node& node, const char* name, AttrType type)
{
    if (Input in = find(node, name); ok(in)) return in;
    return node.createInput(name, type);
}

bool skipped(UpgradeSkipSet& skip, const Node& node) { return skip.find(node) != nullptr; }

NodeVector listed(Scene& scene, hv::StringVector types, UpgradeSkipSet& skip, bool useSkip)
{
    NodeVector out;
    for (const Node& n : scene.nodes(types, false))
        if (!useSkip || !skipped(skip, n)) out.push_back(n);
    return out;
}

bool copyValue(Node& node, const char* targetName, const Input& source, AttrType createType)
{
    if (source.isNullHandle()) return false;
    const bool existed = node.hasInput(targetName, AttrType::Null);
    Input dst = target(node, targetName, createType);
    if (dst.isNullHandle()) return false;
    if (dst.set(source)) return true;
    if (!existed) node.removeInput(targetName);
    return false;
}

void warnKept(const Node& node, const char* inputName)
{
    hv::logWarning("Upgrade: node '%s' keeps its input '%s', whose value its new input did not take.",
        node.id().buf(), inputName);
}

bool moveInput(Node& node, const char* targetName, const char* sourceName, AttrType createType)
{
    Input source = find(node, sourceName);
    if (source.isNullHandle()) return false;
    if (copyValue(node, targetName, source, createType)) {
        node.removeInput(sourceName);
        return true;
    }
    warnKept(node, sourceName);
    return false;
}

bool setFinite(Input input, double value)
{
    if (input.isNullHandle() || !std::isfinite(value)) return false;
    return input.setReal(value);
}

long truncToLong(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<long>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<long>::min();
    return static_cast<long>(value);
}

int truncToInt(double value)
{
    const long v = truncToLong(value);
    return static_cast<int>(
        std::clamp<long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

hv::math::Mat3d mat3(std::initializer_list<double> rowMajor)
{
    hv::math::Mat3d m {};
    unsigned long i = 0;
    for (double v : rowMajor)
        if (i < 9) m.m[i++] = v;
    return m;
}

hv::math::Mat4d identity4()
{
    hv::math::Mat4d m {};
    for (unsigned long i = 0; i < 4; ++i) m(i, i) = 1.0;
    return m;
}

Input stepXform(const Node& node)
{
    Input steps = find(node, "steps");
    if (steps.isNullHandle() || steps.inputCount() == 0) return Input();
    Input first = steps.input(0ul);
    return first.hasInput("xform", AttrType::Mat4) ? first.input("xform") : Input();
}

// ---- Block 20181004 --------------------------------------------------------------------

namespace {

// Moves the nested inputs of an object into top-level inputs; the object is removed when
// every nested value present was taken.
void flattenObject(
    Node& node, const char* objectName, std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    if (!node.hasInput(objectName, AttrType::Object)) return;
    Input object = node.input(objectName);
    bool all = true;
    for (const auto& [top, nested] : pairs) {
        Input src = find(object, nested);
        if (src.isNullHandle()) continue;
        if (!copyValue(node, top, src)) all = false;
    }
    if (all)
        node.removeInput(objectName);
    else
        warnKept(node, objectName);
}

} // namespace

void block20181004(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"material"}, skip)) {
        if (!n.hasInput("layers", AttrType::Array)) continue;
        Input layers = n.input("layers");
        Node first = layers.inputCount() > 0 ? layers.input(0ul).asNode(false, nullptr) : Node();
        if (ok(first)) {
            const bool existed = n.hasInput("layer", AttrType::Null);
            Input layer = target(n, "layer", AttrType::Node);
            if (!layer.setNode(first)) {
                if (!existed) n.removeInput("layer");
                warnKept(n, "layers");
                continue;
            }
        }
        n.removeInput("layers");
    }

    for (Node n : listed(scene, {"layer", "sheet"}, skip)) {
        flattenObject(n, "surface",
            {{"opacity", "opacity"}, {"roughness", "roughness"}, {"anisotropy", "anisotropy"},
                {"rotation", "rotation"}, {"ior", "ior"}, {"thinFilm", "coating"}});
        flattenObject(n, "medium",
            {{"mediumOpacity", "opacity"}, {"transmittance", "transmittance"}, {"scattering", "scattering"}});
        if (n.type() == "layer" && n.hasInput("opacity", AttrType::Real))
            moveInput(n, "surfaceOpacity", "opacity");
    }

    for (Node n : listed(scene, {"surface"}, skip))
        if (n.hasInput("coating", AttrType::Node)) moveInput(n, "thinFilm", "coating");

    for (Node n : listed(scene, {"lens"}, skip)) {
        if (!n.hasInput("diaphragm", AttrType::Object)) continue;
        Input diaphragm = n.input("diaphragm");
        Input aperture = n.hasInput("aperture", AttrType::Object) ? n.input("aperture") : Input();
        bool all = true;
        for (unsigned long i = 0; i < diaphragm.inputCount(); ++i) {
            Input src = diaphragm.input(i);
            const hv::String name = src.name();
            if (aperture.isNullHandle() || !aperture.hasInput(name, src.type())) continue;
            if (!aperture.input(name).set(src)) all = false;
        }
        if (all)
            n.removeInput("diaphragm");
        else
            warnKept(n, "diaphragm");
    }
}

// ---- Block 20191122 --------------------------------------------------------------------

namespace {

using hv::math::kPi;
constexpr double kDegToRad = 0.017453292519943295;

double rowLength(const hv::math::Mat3d& m, unsigned long r)
{
    return std::sqrt(m(r, 0) * m(r, 0) + m(r, 1) * m(r, 1) + m(r, 2) * m(r, 2));
}

hv::math::Mat3d normalisedByRows(hv::math::Mat3d m)
{
    const double len = std::max({rowLength(m, 0), rowLength(m, 1), rowLength(m, 2)});
    if (len > 0.0)
        for (double& v : m.m) v /= len;
    return m;
}

bool matches(const hv::math::Mat3d& a, const hv::math::Mat3d& k)
{
    for (unsigned long i = 0; i < 9; ++i)
        if (!(std::fabs(a.m[i] - k.m[i]) < 1e-12)) return false;
    return true;
}

// Reads and removes a Real angle input; false when the node has none.
bool takeAngle(Node& node, const char* name, double& value)
{
    if (!node.hasInput(name, AttrType::Real)) return false;
    value = node.input(name).asReal(false, nullptr);
    node.removeInput(name);
    return true;
}

} // namespace

void block20191122(Scene& scene, UpgradeSkipSet& skip)
{
    const hv::math::Mat4d axes = scene.axisSystem();
    hv::math::Mat3d a {};
    for (unsigned long r = 0; r < 3; ++r)
        for (unsigned long c = 0; c < 3; ++c) a(r, c) = axes(r, c);
    a = normalisedByRows(a);

    for (Node n : listed(scene, {"imageDome"}, skip)) {
        double heading = 0.0, elevation = 0.0, bank = 0.0;
        const bool hasHeading = takeAngle(n, "heading", heading);
        const bool hasElevation = takeAngle(n, "elevation", elevation);
        const bool hasBank = takeAngle(n, "bank", bank);
        const double h = hasHeading ? (heading + 180.0) * kDegToRad : kPi;
        const double e = hasElevation ? elevation * kDegToRad : 0.0;
        const double b = hasBank ? bank * kDegToRad : 0.0;
        const bool rotated = (hasHeading && std::fabs(kPi - h) >= 1e-12)
            || (hasElevation && std::fabs(e) >= 1e-12) || (hasBank && std::fabs(b) >= 1e-12);

        Input xformIn = find(n, "xform");
        const hv::math::Mat3d x = ok(xformIn) ? xformIn.asMat3(false, nullptr) : hv::math::Mat3d {};
        const auto setXform
            = [&](const hv::math::Mat3d& m) { target(n, "xform", AttrType::Mat3).setMat3(m); };

        if (matches(a, mat3({1, 0, 0, 0, 1, 0, 0, 0, -1}))) {
            if (matches(normalisedByRows(x), mat3({1, 0, 0, 0, -1, 0, 0, 0, 1})))
                setXform(mat3({-x.m[0], x.m[1], -x.m[2], x.m[3], -x.m[4], x.m[5], x.m[6], -x.m[7], x.m[8]}));
            else
                setXform(impl::eulerToMat3(b, h, e));
        } else if (matches(a, mat3({1, 0, 0, 0, 0, 1, 0, 1, 0}))) {
            setXform(mat3({-x.m[7], x.m[8], x.m[6], -x.m[4], x.m[5], x.m[3], x.m[1], -x.m[2], -x.m[0]}));
            if (Input scale = find(n, "scale"); ok(scale)) {
                const hv::math::Vec2d s = scale.asVec2(false, nullptr);
                // A zero height has no reciprocal: the scale keeps its value.
                if (s[1] != 0.0 && std::isfinite(-10000.0 / s[1]))
                    scale.setVec2(hv::math::Vec2d {{s[0], -10000.0 / s[1]}});
            }
        } else if (rotated) {
            setXform(impl::eulerToMat3(b, h, e));
        }
    }

    for (Node n : listed(scene, {"environment"}, skip))
        if (n.hasInput("ground", AttrType::Bool)) moveInput(n, "hemispherical", "ground");
}

} // namespace upgrade
} // namespace hv::didod_sdk
