// The scene switches and the scene defaults of the importers.
#include "didod_sdk/import/ImportShared.h"

#include <algorithm>
#include <cmath>

#include "didod_sdk/util/CameraNav.h"
#include "didod_sdk/api/RenderRange.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod_sdk {

namespace {

// The default camera's orientation: 30 degrees about the vertical, 20 degrees down.
hv::math::Mat4d defaultOrientation()
{
    const double c = 0.8660254037844387, s = 0.49999999999999994;
    const double c2 = 0.9396926207859084, s2 = 0.3420201433256687;
    return hv::math::Mat4d {{c, -s, 0, 0, -s * s2, -c * s2, -c2, 0, s * c2, c * c2, -s2, 0, 0, 0, 0, 1}};
}

Input lensStep(const Node& lens) { return lens["steps"][0ul]; }

hv::math::Pos3d transformPoint(const hv::math::Pos3d& p, const hv::math::Mat4d& t)
{
    hv::math::Pos3d out;
    for (unsigned j = 0; j < 3; ++j) out[j] = p[0] * t(0, j) + p[1] * t(1, j) + p[2] * t(2, j) + t(3, j);
    return out;
}

// Every corner of the box a..b counts: a turned box's extremes are seldom at the two corners
// that bound it locally.
void growByTransformedBox(const hv::math::Pos3d& a, const hv::math::Pos3d& b, const hv::math::Mat4d& t,
    hv::math::Pos3d& lo, hv::math::Pos3d& hi)
{
    for (unsigned corner = 0; corner < 8; ++corner) {
        const hv::math::Pos3d p {
            {(corner & 1) ? b[0] : a[0], (corner & 2) ? b[1] : a[1], (corner & 4) ? b[2] : a[2]}};
        const hv::math::Pos3d q = transformPoint(p, t);
        for (unsigned c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], q[c]);
            hi[c] = std::max(hi[c], q[c]);
        }
    }
}

bool hasActiveCamera(const Scene& scene)
{
    const Path path = scene.cameraPath();
    return !path.isNullHandle() && path.count() != 0;
}

} // namespace

bool importStopped(const hv::String& path)
{
    if (!hv::os::stopAsked()) return false;
    hv::logWarning("The import of '%s' is stopped.", path.buf());
    return true;
}

ImportSwitches::ImportSwitches(Scene scene)
    : m_scene(scene), m_undo(scene.undoEnabled()), m_events(scene.eventsEnabled())
{
    if (m_undo) m_scene.disableUndo();
    if (m_events) m_scene.disableEvents();
}

ImportSwitches::~ImportSwitches()
{
    if (m_undo) m_scene.enableUndo();
    if (m_events) m_scene.enableEvents();
}

void addImportBeautyPass(Scene scene)
{
    if (!scene.beautyPass().isNullHandle()) return;
    scene.settings(true)["beautyPass"] = scene.createNode("beautyPass", hv::String(), hv::String());
}

bool importSceneHasLight(Scene scene)
{
    for (Node node : scene.stateDependencies(hv::StringVector {"xform", "light"}, false)) {
        if (node.isTypeOf("light")) return true;
        if (node.isTypeOf("xform") && node.hasInput("material", AttrType::Null)
            && node["material"].asNode(false, nullptr).isTypeOf("emitter"))
            return true;
    }
    return false;
}

void addImportSkyDome(Scene scene)
{
    scene.settings(true)["environment"] = scene.createNode("skyDome", hv::String(), hv::String());
}

void importFramingBox(Scene scene, const ImportShapeBox& shapeBox, hv::math::Pos3d& lo, hv::math::Pos3d& hi)
{
    lo = hv::math::Pos3d {{0.0, 0.0, 0.0}};
    hi = lo;
    for (Path path : scene.world(true).paths(hv::String(), false)) {
        Node leaf = path.leaf();
        hv::math::Pos3d a, b;
        if (leaf.isTypeOf("mesh")) {
            a = leaf["bboxMin"].asPos3(false, nullptr);
            b = leaf["bboxMax"].asPos3(false, nullptr);
        } else if (!shapeBox || !shapeBox(leaf, a, b)) {
            continue;
        }
        // What the render leaves out as beyond its range is not framed either.
        const hv::math::Mat4d t = path.transform(0.0, ~0ul);
        hv::math::Pos3d boxLo {{HUGE_VAL, HUGE_VAL, HUGE_VAL}}, boxHi {{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
        growByTransformedBox(a, b, t, boxLo, boxHi);
        const float box[6] = {float(boxLo[0]), float(boxLo[1]), float(boxLo[2]), float(boxHi[0]),
            float(boxHi[1]), float(boxHi[2])};
        if (withinTracedReach(box)) growByTransformedBox(a, b, t, lo, hi);
    }
}

void addImportDefaultCamera(Scene scene, Node camera, const ImportShapeBox& shapeBox)
{
    Node settings = scene.settings(true);
    if (hasActiveCamera(scene)) return;
    PathVector paths = scene.paths(hv::String("camera"), true);
    if (!paths.empty()) {
        settings["camera"] = paths[0].leaf();
        if (hasActiveCamera(scene)) return;
    }

    hv::String name("camera"), display("Camera");
    if (!camera.isNullHandle()) {
        name = camera.id();
        display = camera.displayName();
    } else {
        camera = scene.createNode("camera", name, display);
        camera["pinhole"] = true;
        camera["resolution"] = hv::math::Vec2d {{800.0, 600.0}};
        Node sensor = scene.createNode("sensor", hv::String(), hv::String());
        Node lens = scene.createNode("thinLens", hv::String(), hv::String());
        camera["sensor"] = sensor;
        camera["lens"] = lens;
        Node response = scene.createNode("cameraResponse", hv::String(), hv::String());
        sensor["tonemapping"] = response;
        response["model"] = "AGFACHROME_RSX2_200CD";
        response["exposureBias"] = 0.5;
        response["burn"] = 100.0;
    }
    Node outer = scene.createNode("xform", name + "_xf", display);
    Node inner = scene.createNode("xform", name + "_xfl", "local");
    camera.parentTo(inner);
    inner.parentTo(outer);
    outer["steps"][0ul]["xform"] = defaultOrientation();
    Input element = scene.world(true)["children"].appendElement();
    element = outer;
    settings["camera"] = camera;

    hv::math::Pos3d lo, hi;
    importFramingBox(scene, shapeBox, lo, hi);
    const hv::math::Vec3d centre {{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}};
    const double radius = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1])
                              + (hi[2] - lo[2]) * (hi[2] - lo[2]))
        / 2;
    const Path cameraPath = scene.cameraPath();
    zoomExtents(cameraPath, centre, radius);

    Input step = lensStep(camera["lens"].asNode(false, nullptr));
    if (std::fabs(step["fStop"].asReal(false, nullptr)) < 1e-12) step["fStop"] = 22.0;
    if (std::fabs(step["focusDist"].asReal(false, nullptr)) < 1e-12) {
        const bool off
            = std::fabs(centre[0]) >= 1e-12 || std::fabs(centre[1]) >= 1e-12 || std::fabs(centre[2]) >= 1e-12;
        if (off) {
            const hv::math::Mat4d m = cameraPath.transform(0.0, ~0ul);
            const double dx = centre[0] - m(3, 0), dy = centre[1] - m(3, 1), dz = centre[2] - m(3, 2);
            step["focusDist"] = std::sqrt(dx * dx + dy * dy + dz * dz);
        } else {
            step["focusDist"] = 10.0;
        }
    }
}

} // namespace hv::didod_sdk
