// Upgrade blocks for versions 20200427 to 20220609: texture coordinates, texture
// transforms, bump strengths, exposure and solver names, time limits, tone mapping,
// complex indices of refraction, triangle lists and parallel cameras.
#include <cmath>
#include <cstring>
#include <vector>

#include "didod_sdk/files/UpgradeRules.h"

namespace hv::didod_sdk::upgrade {

namespace {

// The bytes of a view, packed, and its count re-counted in elements of the given size:
// unchanged when its elements already are that many 4-byte components.
std::vector<unsigned char> packedBytes(const hv::BufRef& view, unsigned long components, unsigned long& count)
{
    const unsigned long size = hv::typeSize(view.type);
    std::vector<unsigned char> bytes;
    if (!view.ptr || size == 0) {
        count = 0;
        return bytes;
    }
    bytes.resize(view.count * size);
    for (unsigned long i = 0; i < view.count; ++i) std::memcpy(bytes.data() + i * size, view.at(i), size);
    const bool exact = hv::typeElemCount(view.type) == components && hv::typeElemSize(view.type) == 4;
    const double factor = components == 2 ? 0.125 : 0.08333333333333333;
    count = exact ? view.count : static_cast<unsigned long>(static_cast<double>(view.count) * size * factor);
    return bytes;
}

} // namespace

void block20200427(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"mesh"}, skip)) {
        if (!n.hasInput("steps", AttrType::Array)) continue;
        Input steps = n.input("steps");
        for (unsigned long i = 0; i < steps.inputCount(); ++i) {
            Input step = steps.input(i);
            Input uvs = find(step, "uvs");
            if (uvs.isNullHandle()) continue;
            unsigned long pairs = 0;
            std::vector<unsigned char> bytes = packedBytes(uvs.asBuffer(false, nullptr), 2, pairs);
            std::vector<float> values(pairs * 2);
            if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
            for (unsigned long p = 0; p < pairs; ++p) values[2 * p + 1] = 1.0f - values[2 * p + 1];
            hv::BufRef out;
            out.ptr = values.data();
            out.type = hv::DataType::Vec2f;
            out.count = pairs;
            uvs.setBuffer(out);
        }
    }

    for (Node n : listed(scene, {"texform"}, skip)) {
        if (has(n, "repeatUV")) moveInput(n, "repeat", "repeatUV", AttrType::Vec2);
        if (has(n, "rotateUV")) moveInput(n, "rotate", "rotateUV", AttrType::Vec2);
        if (n.isTypeOf("mayaTexform")) target(n, "flipV", AttrType::Bool).setBool(true);
    }
}

void block20200520(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"bumpMap", "normalMap"}, skip)) {
        Input strength = find(n, "strength");
        if (strength.isNullHandle()) continue;
        const double v = strength.asReal(false, nullptr);
        if (std::abs(static_cast<long>(truncToInt(v))) > 1) setFinite(strength, v * 0.01);
    }
}

void block20200620(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"camera"}, skip)) {
        Input mode = find(n, "exposureMode");
        if (mode.isNullHandle() || mode.asString(false, nullptr) != "both") continue;
        Input sensorIn = find(n, "sensor");
        Node sensor = ok(sensorIn) ? sensorIn.asNode(false, nullptr) : Node();
        Input iso = ok(sensor) ? find(sensor, "iso") : Input();
        const double value = ok(iso) ? iso.asReal(false, nullptr) : 0.0;
        if (truncToLong(value) != 100) mode.setString("aperture");
    }
    for (Node n : listed(scene, {"beautyPass"}, skip)) {
        Input solver = find(n, "solver");
        if (ok(solver) && solver.asString(false, nullptr) == "apollo") solver.setString("dudiv");
    }
}

void block20210319(Scene& scene, UpgradeSkipSet& skip)
{
    Node pass = scene.beautyPass();
    if (ok(pass) && !skipped(skip, pass)) {
        Input solver = find(pass, "solver");
        if (ok(solver) && solver.asString(false, nullptr) == "ares") solver.setString("ziziro");
        Input stopAt = find(pass, "stopAt");
        Input targetTime = find(pass, "targetTime");
        bool keepTargetTime = false;
        // Only a stored target time moves into the time limit; writers leave defaults out.
        if (ok(stopAt) && ok(targetTime) && stopAt.asString(false, nullptr) != "level") {
            const bool existed = pass.hasInput("timeLimit", AttrType::Null);
            if (!target(pass, "timeLimit", AttrType::Real).setReal(targetTime.asReal(false, nullptr))) {
                if (!existed) pass.removeInput("timeLimit");
                keepTargetTime = true;
                warnKept(pass, "targetTime");
            }
        }
        if (ok(targetTime) && !keepTargetTime) pass.removeInput("targetTime");
        if (ok(stopAt)) pass.removeInput("stopAt");
    }

    for (Node n : listed(scene, {"sensor"}, skip)) {
        Input tm = find(n, "tonemapping");
        Node filmic = ok(tm) ? tm.asNode(false, nullptr) : Node();
        if (!ok(filmic) || !filmic.isTypeOf("filmic")) continue;
        Input type = find(filmic, "type");
        if (ok(type) && type.asString(false, nullptr) == "aces") {
            Node aces = scene.createNode("aces", "", "");
            tm.setNode(aces);
        } else {
            tm.setNode(Node());
        }
    }
}

void block20211215(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"complexIor"}, skip)) {
        Input path = find(n, "path");
        Node p = ok(path) ? path.asNode(false, nullptr) : Node();
        if (!ok(p)) continue;
        bool all = true;
        for (const char* part : {"dir", "file", "ext"}) {
            Input src = find(p, part);
            if (ok(src) && !copyValue(n, part, src)) all = false;
        }
        if (all)
            n.removeInput("path");
        else
            warnKept(n, "path");
    }
}

void block20220413(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"mesh"}, skip)) {
        Input triangles = find(n, "triangles");
        if (triangles.isNullHandle()) continue;
        unsigned long count = 0;
        std::vector<unsigned char> bytes = packedBytes(triangles.asBuffer(false, nullptr), 3, count);
        std::vector<uint32_t> idx(count * 3);
        if (!idx.empty()) std::memcpy(idx.data(), bytes.data(), idx.size() * sizeof(uint32_t));
        std::vector<uint32_t> polys(count * 4);
        for (unsigned long t = 0; t < count; ++t) {
            polys[4 * t] = idx[3 * t];
            polys[4 * t + 1] = idx[3 * t + 1];
            polys[4 * t + 2] = idx[3 * t + 2];
            polys[4 * t + 3] = idx[3 * t + 2];
        }
        hv::BufRef out;
        out.ptr = polys.data();
        out.type = hv::DataType::Vec4u;
        out.count = count;
        const bool existed = n.hasInput("polygons", AttrType::Null);
        Input dst = target(n, "polygons", AttrType::Buffer);
        if (dst.setBuffer(out)) {
            n.removeInput("triangles");
        } else {
            if (!existed) n.removeInput("polygons");
            warnKept(n, "triangles");
        }
    }
}

void block20220609(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"camera"}, skip)) {
        Input parallel = find(n, "parallel");
        if (parallel.isNullHandle()) continue;
        if (parallel.asBool(false, nullptr)
            && !target(n, "projection", AttrType::String).setString("parallel")) {
            warnKept(n, "parallel");
            continue;
        }
        n.removeInput("parallel");
    }
}

} // namespace hv::didod_sdk::upgrade
