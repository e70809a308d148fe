// Upgrade block for scenes up to version 20200325: the old world transform baked into the
// transforms below the world, the local frames of cameras, geometry, sun directions and
// image domes, and four smaller changes.
#include <cmath>
#include <vector>

#include "didod_sdk/files/UpgradeRules.h"
#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/scene/Replace.h"

namespace hv::didod_sdk::upgrade {

namespace {

using hv::math::Mat3d;
using hv::math::Mat4d;

using impl::multiply;

Mat4d embed(const Mat3d& k)
{
    Mat4d r {};
    for (unsigned long i = 0; i < 3; ++i)
        for (unsigned long j = 0; j < 3; ++j) r(i, j) = k(i, j);
    r(3, 3) = 1.0;
    return r;
}

Mat4d swapColumns12(Mat4d m)
{
    for (unsigned long i = 0; i < 4; ++i) std::swap(m(i, 1), m(i, 2));
    return m;
}

bool contains(const std::vector<interfaces::INode*>& list, const Node& node)
{
    for (interfaces::INode* n : list)
        if (n == node.impl()) return true;
    return false;
}

const Mat3d kCamera = {{1, 0, 0, 0, -1, 0, 0, 0, 1}};
const Mat3d kGeometry = {{0, 0, -1, -1, 0, 0, 0, 1, 0}};

// Left-multiplies the node's transform by the 3 x 3 correction; false when it has none.
bool correct(const Node& node, const Mat3d& k)
{
    Input x = stepXform(node);
    if (x.isNullHandle()) return false;
    x.setMat4(multiply(embed(k), x.asMat4(false, nullptr)));
    return true;
}

} // namespace

void block20200325(Scene& scene, UpgradeSkipSet& skip)
{
    const Mat4d axes = scene.axisSystem();
    Node world = scene.world(true);

    // 1. The world transform becomes the identity.
    if (Input x = stepXform(world); ok(x)) x.setMat4(identity4());

    // 2. Children of the world take the old axis system.
    std::vector<interfaces::INode*> done;
    if (world.hasInput("children", AttrType::Array)) {
        Input children = world.input("children");
        for (unsigned long i = 0; i < children.inputCount(); ++i) {
            Node child = children.input(i).asNode(false, nullptr);
            if (!ok(child) || skipped(skip, child) || !child.isTypeOf("xform") || contains(done, child))
                continue;
            if (Input x = stepXform(child); ok(x))
                x.setMat4(swapColumns12(multiply(x.asMat4(false, nullptr), axes)));
            done.push_back(child.impl());
        }
    }

    // 3. Parents of cameras and geometry.
    done.clear();
    for (const Path& path : scene.paths(hv::StringVector {"camera", "geometry"}, false)) {
        Node leaf = path.leaf();
        if (!ok(leaf) || skipped(skip, leaf) || leaf.isTypeOf("mesh")) continue;
        Node parent = path.parent(0);
        if (!ok(parent) || contains(done, parent)) continue;
        correct(parent, leaf.isTypeOf("camera") ? kCamera : kGeometry);
        done.push_back(parent.impl());
    }

    // 4. Sun directions.
    done.clear();
    for (Node n : listed(scene, {"solarContext"}, skip)) {
        Input dir = find(n, "direction");
        Node d = ok(dir) ? dir.asNode(false, nullptr) : Node();
        if (!ok(d) || contains(done, d)) continue;
        correct(d, kGeometry);
        done.push_back(d.impl());
    }

    // 5. Image-dome orientations.
    constexpr double kHalfPi = 3.141592653589793 / 2.0;
    for (Node n : listed(scene, {"imageDome"}, skip)) {
        Input xformIn = find(n, "xform");
        if (xformIn.isNullHandle()) continue;
        const Mat3d x = xformIn.asMat3(false, nullptr);
        const double x02 = x(0, 2);
        Mat3d result;
        if (x02 < -0.999) {
            result = impl::eulerToMat3(std::atan2(x(1, 0), x(2, 0)), 0.0, -kHalfPi);
        } else if (x02 > 0.999) {
            result = impl::eulerToMat3(std::atan2(-x(1, 0), -x(2, 0)), 0.0, kHalfPi);
        } else if (std::isfinite(x02)) {
            const double s = std::asin(x02);
            const double k = 1.0 / std::sqrt(1.0 - x02 * x02);
            const double b = std::atan2(k * x(0, 1), k * x(0, 0));
            const double a = std::atan2(k * x(1, 2), k * x(2, 2));
            result = impl::eulerToMat3(a, -b, s);
        } else {
            continue;
        }
        xformIn.setMat3(result);
    }

    // 6. Material previews lose their own transform and focus distance.
    for (Node n : listed(scene, {"material"}, skip)) {
        if (!n.hasInput("preview", AttrType::Object)) continue;
        Input preview = n.input("preview");
        if (preview.hasInput("xform", AttrType::Null)) preview.removeInput("xform");
        if (preview.hasInput("focusDist", AttrType::Null)) preview.removeInput("focusDist");
    }

    // 7. File references held by a path node.
    for (Node n : listed(scene, {"fileTexture", "imageDome"}, skip)) {
        if (!n.hasInput("path", AttrType::Node)) continue;
        Node ref = n.input("path").asNode(false, nullptr);
        bool all = true;
        for (const char* part : {"dir", "file", "ext"}) {
            Input src = ok(ref) ? find(ref, part) : Input();
            const hv::String text = ok(src) ? src.asString(false, nullptr) : hv::String();
            if (!target(n, part, AttrType::String).setString(text)) all = false;
        }
        if (all)
            n.removeInput("path");
        else
            warnKept(n, "path");
    }

    // 8. The idle priority is now called low.
    for (Node n : listed(scene, {"settings"}, skip)) {
        Input p = n.hasInput("priority", AttrType::String) ? n.input("priority") : Input();
        if (ok(p) && p.asString(false, nullptr).compareNoCase("idle") == 0) p.setString("low");
    }
}

} // namespace hv::didod_sdk::upgrade
